#include "events/event_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <new>
#include <utility>

#include "common/compressed_input.h"
#include "common/cores.h"
#include "common/descriptor.h"
#include "common/file_io.h"
#include "common/parallel.h"
#include "common/text_pool.h"
#include "events/block_merge.h"
#include "events/event_chunks.h"
#include "events/event_parse.h"
#include "events/event_stream.h"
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
                               const EventReadOptions& options, Progress* progress, bool& headerAssumed) {
  if (format == EventFormat::kClassic) {
    if (weightsFromColumn(options)) return Refusal::classicWeighted(path);
    if (!options.filters.empty()) return Refusal::classicFiltered(path);
    if (!options.classColumn.empty()) return Refusal::classicClassed(path);
    auto table = parseClassic(bytes, path, options, progress);
    if (!table) return table.refusal();
    return FeedTable{std::move(*table), {}};
  }
  auto layout = resolveFeedLayout(bytes, path, format, options);
  if (!layout) return layout.refusal();
  headerAssumed = layout->headerAssumed;
  if (progress != nullptr) progress->setTotal(bytes.size());
  if (auto table = parseFeedInChunks(bytes, *layout, options, progress)) {
    reportDone(progress, bytes.size());
    return std::move(*table);
  }
  reportDone(progress, 0);
  return parseFeedSequentially(bytes, path, *layout, options, progress);
}

// Grows a column geometrically, so that appending block after block copies each event a bounded
// number of times.
template <class Column>
void makeRoom(Column& column, std::size_t more) {
  const std::size_t needed = column.size() + more;
  if (needed > column.capacity()) column.reserve(std::max(needed, column.capacity() * 2));
}

// Appends the tables of the blocks into one. A block's turn is kept short, so that the workers
// reading the blocks after it never wait for it: its columns are copied as they are, with the
// block's own ids, and only its distinct actors and codes are interned, in file order. The ids
// of the events are put right at the end on every core, once the roster is sorted: each block's
// events through the block's own maps, straight to roster positions and the run's codes. The
// columns are sized once from the first block's events per byte where the input's size is
// known, so that a load holds little more than 16 bytes an event; the blocks' maps, a few ids
// for each distinct actor and code of a block, are put to use early where they would grow
// beyond a small part of that.
class TableSink final : public EventSink {
 public:
  explicit TableSink(std::uint64_t seed) : actors_(seed), codes_(seed), written_(seed) {}

  void expectBytes(std::uint64_t bytes) override { expected_ = bytes; }

  void take(const EventTable& t, std::uint64_t bytes) override {
    const std::size_t n = t.eventDates.size();
    if (out_.eventDates.size() + n > static_cast<std::size_t>(INT32_MAX)) throw std::bad_alloc();
    if (out_.eventDates.empty() && expected_ > bytes && bytes > 0) {
      const double perByte = static_cast<double>(n) / static_cast<double>(bytes);
      const auto guess = static_cast<std::size_t>(
          std::min(static_cast<double>(INT32_MAX), perByte * static_cast<double>(expected_) * 1.02 + 1024.0));
      std::size_t column = 0;
      for (std::vector<std::int32_t>* c : columns()) {
        c->reserve(guess);
        bases_[column++].store(reinterpret_cast<std::uintptr_t>(c->data()), std::memory_order_relaxed);
      }
      faulted_.store(n, std::memory_order_relaxed);
      room_.store(guess, std::memory_order_release);
    }
    // The actors as written, where the read kept them: -1 for events of a file that has none.
    const std::size_t before = out_.eventDates.size();
    if (!t.eventWritten.empty() || !out_.eventWritten.empty()) {
      out_.eventWritten.resize(before, -1);
      makeRoom(out_.eventWritten, n);
      writtenIds_.resize(static_cast<std::size_t>(t.writtenPairs.size()));
      for (std::int32_t w = 0; w < t.writtenPairs.size(); ++w) {
        writtenIds_[static_cast<std::size_t>(w)] = written_.intern(t.writtenPairs.at(w));
      }
      for (std::size_t e = 0; e < n; ++e) {
        out_.eventWritten.push_back(t.eventWritten.empty() ? -1
                                                           : writtenIds_[static_cast<std::size_t>(t.eventWritten[e])]);
      }
    }
    Span span;
    span.begin = before;
    span.end = before + n;
    span.actors = actors_.merge(t.actors);
    span.codes = codes_.merge(t.codes);
    if (out_.eventDates.size() + n > out_.eventDates.capacity()) {
      // The guess fell short: the columns move, and their pages are no longer faulted ahead.
      room_.store(0, std::memory_order_relaxed);
      for (std::vector<std::int32_t>* c : columns()) makeRoom(*c, n);
    }
    out_.eventDates.insert(out_.eventDates.end(), t.eventDates.begin(), t.eventDates.end());
    out_.eventSources.insert(out_.eventSources.end(), t.eventSources.begin(), t.eventSources.end());
    out_.eventTargets.insert(out_.eventTargets.end(), t.eventTargets.begin(), t.eventTargets.end());
    out_.eventCodes.insert(out_.eventCodes.end(), t.eventCodes.begin(), t.eventCodes.end());
    mapped_ += span.actors.size() + span.codes.size();
    spans_.push_back(std::move(span));
    if (mapped_ > out_.eventDates.size() / 8 + kFewIds) settle();
  }

  // The pages of the columns that the block's events will take are faulted in here, on the
  // worker that read the block, ahead of its turn: its turn then merely copies. Each block
  // claims as many events of the columns as it holds, past those claimed before, so that the
  // columns are faulted in about as far ahead of the turns as blocks are under way.
  std::unique_ptr<PreparedBlock> prepare(const EventTable& block) const override {
#ifdef MADV_POPULATE_WRITE
    const std::size_t room = room_.load(std::memory_order_acquire);
    if (room == 0) return nullptr;
    const std::size_t n = block.eventDates.size();
    const std::size_t from = faulted_.fetch_add(n, std::memory_order_relaxed);
    if (from >= room) return nullptr;
    const std::size_t to = std::min(room, from + n);
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (const std::atomic<std::uintptr_t>& base : bases_) {
      const std::uintptr_t at = base.load(std::memory_order_relaxed);
      const std::uintptr_t first = (at + from * sizeof(std::int32_t)) & ~(page - 1);
      const std::uintptr_t last = (at + to * sizeof(std::int32_t) + page - 1) & ~(page - 1);
      // Only a hint, which changes no byte: a kernel without it faults the pages in the turn.
      ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    }
#else
    (void)block;
#endif
    return nullptr;
  }

  EventTable finish(bool weighted) {
    out_.codes = std::move(codes_.book());
    if (weighted) out_.codes.setWeighted();
    std::vector<ActorId> rank;
    out_.actors = sortActorRoster(actors_.pool(), rank);
    // The settled events hold the run's actors in first-seen order: cut into pieces for the
    // cores, beside the blocks still to be mapped.
    for (std::size_t begin = 0; begin < settled_; begin += kPieceEvents) {
      Span piece;
      piece.begin = begin;
      piece.end = std::min(settled_, begin + kPieceEvents);
      piece.settled = true;
      spans_.push_back(std::move(piece));
    }
    forEachInParallel(spans_.size(), usableCores(), [&](std::size_t i) {
      Span& span = spans_[i];
      if (span.settled) {
        mapActors(span.begin, span.end, rank);
      } else {
        for (ActorId& a : span.actors) a = rank[static_cast<std::size_t>(a)];
        mapSpan(span);
      }
    });
    spans_.clear();
    if (!out_.eventWritten.empty()) {
      out_.eventWritten.resize(out_.eventDates.size(), -1);
      out_.writtenPairs = written_.pool();
    }
    // A guess well above the events is given back.
    const auto fit = [](auto& column) {
      if (column.capacity() > column.size() + column.size() / 16 + 4096) column.shrink_to_fit();
    };
    fit(out_.eventDates);
    fit(out_.eventSources);
    fit(out_.eventTargets);
    fit(out_.eventCodes);
    return std::move(out_);
  }

 private:
  // Events [begin, end) of the table with the ids of one block, and the maps from those to the
  // run's: its actors' ids (first-seen order) and its codes'. Or, settled, events with the
  // run's codes and the run's actors in first-seen order.
  struct Span {
    std::size_t begin = 0, end = 0;
    std::vector<ActorId> actors;
    std::vector<CodeId> codes;
    bool settled = false;
  };
  // The maps of the blocks held at once never take more ids than this beyond an eighth of the
  // events.
  static constexpr std::size_t kFewIds = std::size_t{1} << 20;
  static constexpr std::size_t kPieceEvents = std::size_t{1} << 16;

  std::array<std::vector<std::int32_t>*, 4> columns() {
    return {&out_.eventDates, &out_.eventSources, &out_.eventTargets, &out_.eventCodes};
  }
  void mapSpan(const Span& span) {
    ActorId* const sources = out_.eventSources.data();
    ActorId* const targets = out_.eventTargets.data();
    CodeId* const codes = out_.eventCodes.data();
    const ActorId* const actor = span.actors.data();
    const CodeId* const code = span.codes.data();
    for (std::size_t e = span.begin; e < span.end; ++e) {
      sources[e] = sources[e] == kNoActor ? kNoActor : actor[sources[e]];
      targets[e] = targets[e] == kNoActor ? kNoActor : actor[targets[e]];
      codes[e] = code[codes[e]];
    }
  }
  void mapActors(std::size_t begin, std::size_t end, const std::vector<ActorId>& rank) {
    ActorId* const sources = out_.eventSources.data();
    ActorId* const targets = out_.eventTargets.data();
    for (std::size_t e = begin; e < end; ++e) {
      sources[e] = sources[e] == kNoActor ? kNoActor : rank[static_cast<std::size_t>(sources[e])];
      targets[e] = targets[e] == kNoActor ? kNoActor : rank[static_cast<std::size_t>(targets[e])];
    }
  }
  // Puts the maps of the blocks taken so far to use (the events then hold the run's ids, the
  // actors in first-seen order) and lets them go.
  void settle() {
    forEachInParallel(spans_.size(), usableCores(), [&](std::size_t i) { mapSpan(spans_[i]); });
    settled_ = out_.eventDates.size();
    spans_.clear();
    mapped_ = 0;
  }

  ActorMerger actors_;
  CodeMerger codes_;
  Interner written_;
  std::vector<std::int32_t> writtenIds_;
  EventTable out_;
  std::uint64_t expected_ = 0;
  std::vector<Span> spans_;  // the blocks after the settled events, in order
  std::size_t settled_ = 0;  // the events whose ids are the run's
  std::size_t mapped_ = 0;   // the ids the spans' maps hold
  // The columns as sized from the first block, for the workers that fault their pages in: where
  // each starts, the events they have room for (0 before the first block and once they move),
  // and the events claimed by the blocks read so far.
  std::array<std::atomic<std::uintptr_t>, 4> bases_{};
  std::atomic<std::size_t> room_{0};
  mutable std::atomic<std::size_t> faulted_{0};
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
  auto read = parseOneFile(bytes, path, out.format, options, progress, out.headerAssumed);
  if (!read) return read.refusal();
  if (read->table.codes.weighted()) read->table.codes.placeFirstEvents(path, 0);
  out.table = std::move(read->table);
  out.inputs.emplace_back(path);
  out.formats.push_back(out.format);
  out.files.push_back({std::string(path), read->skipped, read->filtered, out.format});
  out.filtering = !options.filters.empty();
  if (out.filtering && out.table.eventDates.empty()) {
    return Refusal::filtersLeaveNoEvent();
  }
  return out;
}

Result<LoadedEvents> loadEventInputs(const std::vector<EventInput>& inputs, const EventReadOptions& options,
                                     Progress* progress, const std::atomic<bool>* stop) {
  const std::uint64_t seed = options.hashSeed != 0 ? options.hashSeed : processHashSeed();
  std::string current = inputs.empty() ? std::string() : inputs.front().path;
  try {
    TableSink sink(seed);
    auto read = streamEventInputs(inputs, options, sink, progress, stop);
    if (!read) return read.refusal();
    if (!read->inputs.empty()) current = read->inputs.back();
    LoadedEvents out;
    out.table = sink.finish(read->weighted);
    out.format = read->format;
    out.formats = std::move(read->formats);
    out.filtering = read->filtering;
    out.inputs = std::move(read->inputs);
    out.files = std::move(read->files);
    out.headerAssumed = read->headerAssumed;
    return out;
  } catch (const std::bad_alloc&) {
    return outOfMemory(current);
  }
}

Result<EventTable> loadEventFile(const std::string& path, const EventReadOptions& options, Progress* progress) {
  auto loaded = loadEventInputs({EventInput{path, -1}}, options, progress);
  if (!loaded) return loaded.refusal();
  return std::move(loaded->table);
}

std::vector<std::string> loadNoteLines(const LoadedEvents& loaded) {
  // Only feeds have lines: a read of classic files alone needs no pass over its events.
  const auto feed = [](EventFormat f) { return f != EventFormat::kClassic && f != EventFormat::kAuto; };
  if (!feed(loaded.format) && std::none_of(loaded.formats.begin(), loaded.formats.end(), feed)) return {};
  EventsRead read;
  read.format = loaded.format;
  read.formats = loaded.formats;
  read.inputs = loaded.inputs;
  read.files = loaded.files;
  read.headerAssumed = loaded.headerAssumed;
  read.filtering = loaded.filtering;
  for (const FileRead& file : loaded.files) read.filtered += file.filtered;
  const EventTable& t = loaded.table;
  read.events = t.eventDates.size();
  read.weighted = t.codes.weighted();
  for (std::size_t e = 0; e < t.eventDates.size(); ++e) {
    if (t.eventSources[e] == kNoActor || t.eventTargets[e] == kNoActor) ++read.withoutActor;
  }
  if (!t.eventDates.empty()) {
    const auto [lo, hi] = dateRangeOf(t.eventDates);
    read.firstSerial = lo;
    read.lastSerial = hi;
  }
  if (read.weighted) {
    for (const CodeId c : t.eventCodes) {
      if (t.codes.weightText(c).empty()) ++read.emptyWeights;
    }
  }
  return loadNoteLines(read);
}

std::vector<std::string> loadNoteLines(const EventsRead& read) {
  std::vector<std::string> lines;
  std::vector<EventFormat> formats = read.formats;
  if (formats.empty()) formats.push_back(read.format);
  const bool feed = std::any_of(formats.begin(), formats.end(),
                                [](EventFormat f) { return f != EventFormat::kClassic && f != EventFormat::kAuto; });
  if (!feed) return lines;
  std::string titles;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (i > 0) titles += i + 1 == formats.size() ? " and " : ", ";
    titles += formatTitle(formats[i]);
  }
  std::string name = read.inputs.empty() ? std::string() : read.inputs.front();
  if (read.inputs.size() > 1) name += " and " + counted(read.inputs.size() - 1, "More File", "More Files");
  std::string line = name + ": " + titles + ", ";
  if (read.headerAssumed) line += "First Line Read as a Header, ";
  line += counted(read.events, "Event", "Events");
  if (read.events > 0) {
    line += ", " + shortDateText(DateValue::fromSerial(read.firstSerial)) + " to " +
            shortDateText(DateValue::fromSerial(read.lastSerial));
  }
  line += ", " + std::to_string(read.withoutActor) + " Without a Source or Target.";
  lines.push_back(std::move(line));
  if (read.filtering) {
    lines.push_back(counted(read.filtered, "Row", "Rows") + " Left Out by the Row Filters.");
  }

  for (const FileRead& file : read.files) {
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

  if (read.weighted && read.emptyWeights > 0) {
    lines.push_back(
        counted(read.emptyWeights, "Event Has an Empty Weight and Adds 0.", "Events Have an Empty Weight and Add 0."));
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
