#include "events/event_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <utility>

#include "common/compressed_input.h"
#include "common/descriptor.h"
#include "common/file_io.h"
#include "common/text_pool.h"
#include "events/event_chunks.h"
#include "events/event_parse.h"
#include "events/feed_chunks.h"

namespace tallymill {
namespace {

Refusal outOfMemory(std::string_view name) {
  return Refusal::unreadable(InputFile::kEvents, name, "Not Enough Memory");
}

// The classic reader: in chunks on all cores where the layout allows, else record by record.
Result<EventTable> parseClassic(std::string_view bytes, std::string_view path, const EventReadOptions& options,
                                Progress* progress) {
  if (progress != nullptr) progress->setTotal(bytes.size());
  if (auto table = parseEventLinesInChunks(bytes, options, progress)) {
    reportDone(progress, bytes.size());
    return std::move(*table);
  }
  reportDone(progress, 0);
  return parseEventBytesSequentially(bytes, path, options, progress);
}

// One file in a format already chosen (not kAuto).
Result<FeedTable> parseOneFile(std::string_view bytes, std::string_view path, EventFormat format,
                               const EventReadOptions& options, Progress* progress) {
  if (format == EventFormat::kClassic) {
    auto table = parseClassic(bytes, path, options, progress);
    if (!table) return table.refusal();
    return FeedTable{std::move(*table), {}};
  }
  auto layout = resolveFeedLayout(bytes, path, format, options);
  if (!layout) return layout.refusal();
  if (progress != nullptr) progress->setTotal(bytes.size());
  if (auto table = parseFeedInChunks(bytes, *layout, options, progress)) {
    reportDone(progress, bytes.size());
    return std::move(*table);
  }
  reportDone(progress, 0);
  return parseFeedSequentially(bytes, path, *layout, options, progress);
}

// A file's bytes, or one member of a compressed file, with the name its lines give it.
struct FilePiece {
  std::string name;
  FileBytes bytes;
};

// Reads one input whole: its bytes, or the members of a zip or gzip file.
Status readInput(const EventInput& input, std::vector<FilePiece>& out) {
  const auto unreadable = [&](const std::string& reason) {
    return Refusal::unreadable(InputFile::kEvents, input.path, reason);
  };
  Compression kind = input.fd < 0 ? compressionOfFile(input.path) : Compression::kNone;
  std::vector<Member> members;
  if (kind != Compression::kNone) {
    if (auto reason = readCompressedFile(input.path, kind, members)) return unreadable(*reason);
  } else {
    FileBytes bytes;
    const auto reason = input.fd >= 0 ? readStream(input.fd, bytes) : readWholeFile(input.path, bytes, Pipes::kRead);
    if (reason) return unreadable(*reason);
    kind = compressionOf(bytes.view());  // a pipe shows what it holds only once read
    if (kind == Compression::kNone) {
      out.push_back({input.path, std::move(bytes)});
      return std::nullopt;
    }
    const auto unpacked = readCompressedBytes(bytes.view(), kind, members);
    bytes.release();
    if (unpacked) return unreadable(*unpacked);
  }
  if (members.empty()) return Refusal::noRecords(InputFile::kEvents, input.path);
  for (Member& m : members) {
    out.push_back({members.size() == 1 ? input.path : input.path + " (" + m.name + ")", std::move(m.bytes)});
  }
  return std::nullopt;
}

// Grows a column geometrically, so that appending file after file copies each event a bounded
// number of times.
template <class Column>
void makeRoom(Column& column, std::size_t more) {
  const std::size_t needed = column.size() + more;
  if (needed > column.capacity()) column.reserve(std::max(needed, column.capacity() * 2));
}

// Appends the tables of several files into one: actors and codes are interned again in file
// order and the roster is sorted once at the end. A single table passes through untouched.
class TableAppender {
 public:
  explicit TableAppender(std::uint64_t seed) : actors_(seed), codeKeys_(seed) {}

  void append(EventTable&& table) {
    if (tables_ == 0) {
      first_ = std::move(table);
    } else {
      if (tables_ == 1) add(std::exchange(first_, EventTable{}));
      add(table);
    }
    ++tables_;
  }

  EventTable finish() {
    if (tables_ <= 1) return std::move(first_);
    out_.actors = buildActorRoster(actors_.pool(), out_.eventSources, out_.eventTargets);
    return std::move(out_);
  }

 private:
  void add(const EventTable& t) {
    const std::size_t n = t.eventDates.size();
    if (out_.eventDates.size() + n > static_cast<std::size_t>(INT32_MAX)) throw std::bad_alloc();
    std::vector<ActorId> actorIds(static_cast<std::size_t>(t.actors.actorCount()));
    for (ActorId a = 0; a < t.actors.actorCount(); ++a)
      actorIds[static_cast<std::size_t>(a)] = actors_.intern(t.actors.at(a));
    const bool weighted = t.codes.weighted();
    if (weighted) out_.codes.setWeighted();
    std::vector<CodeId> codeIds(static_cast<std::size_t>(t.codes.size()));
    for (CodeId c = 0; c < t.codes.size(); ++c) {
      key_.clear();
      if (weighted) {
        appendWeightedKey(key_, t.codes.spelling(c), t.codes.weightText(c));
      } else {
        key_ = t.codes.spelling(c);
      }
      const std::int32_t before = codeKeys_.pool().size();
      const CodeId id = codeKeys_.intern(key_);
      if (id == before) {
        if (weighted) {
          out_.codes.addWeighted(t.codes.spelling(c), t.codes.value(c), t.codes.weightText(c), t.codes.weight(c));
        } else {
          out_.codes.add(t.codes.spelling(c), t.codes.value(c));
        }
      }
      codeIds[static_cast<std::size_t>(c)] = id;
    }
    makeRoom(out_.eventDates, n);
    makeRoom(out_.eventSources, n);
    makeRoom(out_.eventTargets, n);
    makeRoom(out_.eventCodes, n);
    out_.eventDates.insert(out_.eventDates.end(), t.eventDates.begin(), t.eventDates.end());
    const auto actorOf = [&](ActorId a) { return a == kNoActor ? kNoActor : actorIds[static_cast<std::size_t>(a)]; };
    for (std::size_t e = 0; e < n; ++e) {
      out_.eventSources.push_back(actorOf(t.eventSources[e]));
      out_.eventTargets.push_back(actorOf(t.eventTargets[e]));
      out_.eventCodes.push_back(codeIds[static_cast<std::size_t>(t.eventCodes[e])]);
    }
  }

  std::size_t tables_ = 0;
  EventTable first_;
  EventTable out_;
  Interner actors_;  // every actor in first-seen order; the roster is made of it at the end
  Interner codeKeys_;
  std::string key_;
};

std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

Result<EventTable> parseEventBytes(std::string_view bytes, std::string_view path, const EventReadOptions& options,
                                   Progress* progress) {
  auto loaded = parseEvents(bytes, path, options, progress);
  if (!loaded) return loaded.refusal();
  return std::move(loaded->table);
}

Result<LoadedEvents> parseEvents(std::string_view bytes, std::string_view path, const EventReadOptions& options,
                                 Progress* progress) {
  LoadedEvents out;
  out.format = chosenFormat(bytes, options);
  auto read = parseOneFile(bytes, path, out.format, options, progress);
  if (!read) return read.refusal();
  out.table = std::move(read->table);
  out.inputs.emplace_back(path);
  out.files.push_back({std::string(path), read->skipped});
  return out;
}

Result<LoadedEvents> loadEventInputs(const std::vector<EventInput>& inputs, const EventReadOptions& options,
                                     Progress* progress) {
  LoadedEvents out;
  const std::uint64_t seed = options.hashSeed != 0 ? options.hashSeed : processHashSeed();
  TableAppender appender(seed);
  // One input reports its bytes as it goes; several report how many of them are done.
  Progress* const each = inputs.size() == 1 ? progress : nullptr;
  if (progress != nullptr && inputs.size() != 1) progress->setTotal(inputs.size());
  bool first = true;
  std::string_view current;
  try {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      current = inputs[i].path;
      out.inputs.push_back(inputs[i].path);
      std::vector<FilePiece> pieces;
      if (auto refused = readInput(inputs[i], pieces)) return *refused;
      for (FilePiece& piece : pieces) {
        current = inputs[i].path;
        if (first) out.format = chosenFormat(piece.bytes.view(), options);
        first = false;
        auto read = parseOneFile(piece.bytes.view(), piece.name, out.format, options, each);
        piece.bytes.release();
        if (!read) return read.refusal();
        out.files.push_back({piece.name, read->skipped});
        appender.append(std::move(read->table));
      }
      if (each == nullptr) reportDone(progress, i + 1);
    }
    if (first) return Refusal::noRecords(InputFile::kEvents, "");
    out.table = appender.finish();
  } catch (const std::bad_alloc&) {
    return outOfMemory(current);
  }
  return out;
}

Result<EventTable> loadEventFile(const std::string& path, const EventReadOptions& options, Progress* progress) {
  auto loaded = loadEventInputs({EventInput{path, -1}}, options, progress);
  if (!loaded) return loaded.refusal();
  return std::move(loaded->table);
}

Result<EventTable> loadEventStream(int fd, std::string_view name, const EventReadOptions& options, Progress* progress) {
  auto loaded = loadEventInputs({EventInput{std::string(name), fd}}, options, progress);
  if (!loaded) return loaded.refusal();
  return std::move(loaded->table);
}

std::vector<std::string> loadNoteLines(const LoadedEvents& loaded) {
  std::vector<std::string> lines;
  if (loaded.format == EventFormat::kClassic || loaded.format == EventFormat::kAuto) return lines;
  const EventTable& t = loaded.table;
  std::string name = loaded.inputs.empty() ? std::string() : loaded.inputs.front();
  if (loaded.inputs.size() > 1) name += " and " + counted(loaded.inputs.size() - 1, "More File", "More Files");
  std::uint64_t missing = 0;
  for (std::size_t e = 0; e < t.eventDates.size(); ++e) {
    if (t.eventSources[e] == kNoActor || t.eventTargets[e] == kNoActor) ++missing;
  }
  std::string line =
      name + ": " + std::string(formatTitle(loaded.format)) + ", " + counted(t.eventDates.size(), "Event", "Events");
  if (!t.eventDates.empty()) {
    const auto [lo, hi] = std::minmax_element(t.eventDates.begin(), t.eventDates.end());
    line += ", " + shortDateText(DateValue::fromSerial(*lo)) + " to " + shortDateText(DateValue::fromSerial(*hi));
  }
  line += ", " + std::to_string(missing) + " Without a Source or Target.";
  lines.push_back(std::move(line));

  for (const LoadedEvents::FileRead& file : loaded.files) {
    if (file.skipped.count == 0) continue;
    std::string skipped = file.name + ": " + counted(file.skipped.count, "Row", "Rows") + " Skipped (" +
                          (file.skipped.count == 1 ? "Record " : "Records ");
    for (std::size_t i = 0; i < file.skipped.first.size(); ++i) {
      if (i > 0) skipped += ", ";
      skipped += std::to_string(file.skipped.first[i]);
    }
    if (file.skipped.count > file.skipped.first.size()) skipped += ", ...";
    skipped += ").";
    lines.push_back(std::move(skipped));
  }

  if (t.codes.weighted()) {
    std::uint64_t empty = 0;
    for (const CodeId c : t.eventCodes) {
      if (t.codes.weightText(c).empty()) ++empty;
    }
    if (empty > 0) {
      lines.push_back(
          counted(empty, "Event Has an Empty Weight and Adds 0.", "Events Have an Empty Weight and Add 0."));
    }
  }
  return lines;
}

Result<std::string> readEventFileHead(const std::string& path, std::size_t size) {
  const Compression kind = compressionOfFile(path);
  std::string head;
  if (kind != Compression::kNone) {
    if (auto reason = readCompressedHead(path, kind, size, head)) {
      return Refusal::unreadable(InputFile::kEvents, path, *reason);
    }
    return head;
  }
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // The whole-file reader words why the file cannot be read.
    FileBytes bytes;
    if (auto reason = readWholeFile(path, bytes)) return Refusal::unreadable(InputFile::kEvents, path, *reason);
    return std::string(bytes.view().substr(0, size));
  }
  head.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd.get(), head.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Refusal::unreadable(InputFile::kEvents, path, reasonOfError(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  return head;
}

Result<EventPreview> previewEvents(std::string_view head, std::string_view path, const EventReadOptions& options,
                                   std::size_t rows) {
  EventPreview out;
  out.format = chosenFormat(head, options);
  if (out.format != EventFormat::kClassic) {
    auto layout = resolveFeedLayout(head, path, out.format, options);
    if (!layout) return layout.refusal();
    auto read = previewFeed(head, path, *layout, options, rows);
    if (!read) return read.refusal();
    out.rows = std::move(*read);
    return out;
  }
  // A classic file's first lines; its records are read as a load reads them.
  std::size_t cut = 0;
  for (std::size_t line = 0; line < rows && cut < head.size(); ++line) {
    const std::size_t lf = head.find('\n', cut);
    if (lf == std::string_view::npos) {
      if (line > 0) break;  // the last line may be cut short: leave it out
      cut = head.size();
      break;
    }
    cut = lf + 1;
  }
  EventReadOptions classic = options;
  classic.format = EventFormat::kClassic;
  auto table = parseEventBytesSequentially(head.substr(0, cut), path, classic);
  if (!table) return table.refusal();
  for (std::int32_t e = 0; e < table->eventCount() && static_cast<std::size_t>(e) < rows; ++e) {
    FeedPreviewRow r;
    r.record = static_cast<std::uint64_t>(e) + 1;
    r.date = isoDateText(table->dateOf(e));
    r.source = std::string(table->sourceOf(e));
    r.target = std::string(table->targetOf(e));
    r.code = std::string(table->codeOf(e));
    out.rows.push_back(std::move(r));
  }
  return out;
}

}  // namespace tallymill
