#include "events/event_parse.h"

#include <cstring>
#include <optional>

#include "common/text_pool.h"
#include "events/date_text.h"
#include "textfile/field_reader.h"
#include "textfile/limits.h"
#include "textfile/numbers.h"

namespace tallymill {

// Collects the columns and interns the codes; shared by both layouts.
class ClassicTableBuilder {
 public:
  ClassicTableBuilder(std::size_t expectedEvents, std::uint64_t seed) : actors_(seed), codes_(seed) {
    table_.eventDates.reserve(expectedEvents);
    table_.eventSources.reserve(expectedEvents);
    table_.eventTargets.reserve(expectedEvents);
    table_.eventCodes.reserve(expectedEvents);
  }

  // Adds one event; false when its date names no day.
  bool add(std::string_view date, std::string_view source, std::string_view target, std::string_view code) {
    std::int32_t serial;
    if (date.size() == lastDateText_.size() && !lastDateText_.empty() && date == lastDateText_) {
      serial = lastSerial_;
    } else {
      const auto day = decodeDateText(date);
      if (!day) return false;
      serial = day->serial();
      lastDateText_ = date;
      lastSerial_ = serial;
    }
    table_.eventDates.push_back(serial);
    table_.eventSources.push_back(actors_.intern(source));
    table_.eventTargets.push_back(actors_.intern(target));
    const std::size_t before = static_cast<std::size_t>(codes_.pool().size());
    const CodeId codeId = codes_.intern(code);
    if (static_cast<std::size_t>(codeId) == before) {
      // A new spelling: note its whole-number value.
      table_.codes.add(code, codeFieldValue(code));
    }
    table_.eventCodes.push_back(codeId);
    return true;
  }

  std::size_t count() const { return table_.eventDates.size(); }

  EventTable finish() {
    table_.actors = buildActorRoster(actors_.pool(), table_.eventSources, table_.eventTargets);
    return std::move(table_);
  }

 private:
  EventTable table_;
  Interner actors_;
  Interner codes_;
  std::string_view lastDateText_;
  std::int32_t lastSerial_ = 0;
};

namespace {

Refusal fault(RefusalKind kind, std::string_view path, std::uint64_t record, std::string_view field = {}) {
  return Refusal::inRecord(kind, InputFile::kEvents, path, record, field);
}

// A rough count of records, for reserving the columns once: one per line break.
std::size_t estimateRecords(std::string_view bytes) {
  std::size_t lines = 1;
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
    ++lines;
    ++p;
  }
  return lines;
}

std::uint64_t seedOf(const EventReadOptions& options) {
  return options.hashSeed != 0 ? options.hashSeed : processHashSeed();
}

// Trims spaces (not tabs, which separate the fields here).
std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

ClassicBlockReader::ClassicBlockReader(std::string path, EventLayout layout, const EventReadOptions& options,
                                       std::uint64_t recordsBefore, bool fileStart, std::uint64_t linesBefore)
    : path_(std::move(path)),
      layout_(layout),
      seed_(seedOf(options)),
      records_(recordsBefore),
      linesBefore_(linesBefore),
      fileStart_(fileStart) {}

Result<EventTable> ClassicBlockReader::read(std::string_view bytes, bool fileEnd) {
  std::string_view data = bytes;
  const bool kept = !pending_.empty();
  if (kept) {
    pending_.append(bytes);
    data = pending_;
  }
  // A record that ran past the end of the blocks so far is read again once the bytes held have
  // doubled, so that a record over many blocks costs linear time.
  const bool look = fileEnd || data.size() >= retryAt_;
  ClassicTableBuilder builder(look ? estimateRecords(data) : 0, seed_);
  std::size_t taken = 0;
  if (look) {
    Result<std::size_t> read = layout_ == EventLayout::kCoderTabs ? readCoderTabs(data, fileEnd, builder)
                                                                  : readDelimited(data, fileEnd, builder);
    if (!read) return read.refusal();
    taken = *read;
  }
  if (taken > 0) fileStart_ = false;
  retryAt_ = taken == 0 && !fileEnd ? data.size() * 2 : 0;
  if (fileEnd) {
    pending_.clear();
    pendingLineSoFar_ = 0;
  } else {
    // How much of the line the kept bytes start in lies before them.
    std::size_t lineStart = taken;
    while (lineStart > 0 && data[lineStart - 1] != '\n' && data[lineStart - 1] != '\r') --lineStart;
    pendingLineSoFar_ = taken - lineStart + (lineStart == 0 ? pendingLineSoFar_ : 0);
    if (kept) {
      pending_.erase(0, taken);
    } else {
      pending_.assign(data.substr(taken));
    }
  }
  return builder.finish();
}

std::optional<Refusal> ClassicBlockReader::faultIfLineFollows() const {
  if (pending_.empty()) return std::nullopt;
  ClassicBlockReader probe = *this;
  probe.retryAt_ = 0;
  const char sentinel = '\x01';  // no blank, no separator, no quote
  auto read = probe.read(std::string_view(&sentinel, 1), false);
  if (read) return std::nullopt;
  return read.refusal();
}

std::uint64_t ClassicBlockReader::nextRecord() const {
  if (layout_ == EventLayout::kCoderTabs) {
    std::uint64_t lines = lines_;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      const char c = pending_[i];
      if (c == '\n' || (c == '\r' && (i + 1 == pending_.size() || pending_[i + 1] != '\n'))) ++lines;
    }
    return lines + 1;
  }
  // The records the kept bytes complete come first.
  FieldReader reader(pending_, fileStart_, pendingLineSoFar_);
  std::uint64_t records = records_;
  Field fields[4];
  while (!reader.atEnd() && reader.nextRecord(fields, 4) == FieldFault::kNone) ++records;
  return records + 1;
}

Result<std::size_t> ClassicBlockReader::readDelimited(std::string_view data, bool fileEnd,
                                                      ClassicTableBuilder& builder) {
  FieldReader reader(data, fileStart_, pendingLineSoFar_);
  const std::size_t mark = data.size() - reader.size();  // a byte-order mark skipped
  std::size_t taken = 0;
  std::uint64_t takenLine = 1;  // the reader's line at `taken`
  Field fields[4];
  // A fault names its line (counted over the whole file: the line of the field at fault, or
  // where the record starts) when that is not the record's number.
  const auto onLine = [&](RefusalKind kind, std::uint64_t line, std::string_view field = {}) {
    return Refusal::inRecordOnLine(kind, InputFile::kEvents, path_, records_, linesBefore_ + line, field);
  };
  while (!reader.atEnd()) {
    const std::uint64_t startLine = reader.line();
    const FieldFault read = reader.nextRecord(fields, 4);
    // Inside the file, a record that meets the end of the bytes may go on in the next block.
    if (!fileEnd &&
        (read == FieldFault::kCutShort || read == FieldFault::kQuoteNotClosed || reader.offset() >= reader.size())) {
      break;
    }
    ++records_;
    if (read != FieldFault::kNone) return onLine(refusalKindOf(read), startLine);
    if (!builder.add(fields[0].text, fields[1].text, fields[2].text, fields[3].text)) {
      return onLine(RefusalKind::kDateNoDay, fields[0].line, fields[0].text);
    }
    taken = reader.offset();
    takenLine = reader.line();
  }
  linesBefore_ += takenLine - 1;
  if (fileEnd) return data.size();
  return taken == 0 ? 0 : mark + taken;
}

Result<std::size_t> ClassicBlockReader::readCoderTabs(std::string_view data, bool fileEnd,
                                                      ClassicTableBuilder& builder) {
  const std::string_view bytes = fileStart_ ? withoutByteOrderMark(data) : data;
  const std::size_t mark = data.size() - bytes.size();
  std::size_t pos = 0;
  std::size_t taken = 0;
  const std::size_t n = bytes.size();
  std::size_t nonBlankAt = 0;  // first byte at or after pos that is no blank or line break
  bool nonBlankKnown = false;
  while (true) {
    // The end-of-file test between records: only blanks and line breaks remain. A blank run is
    // scanned once, however many lines it holds.
    if (!nonBlankKnown || nonBlankAt < pos) {
      nonBlankAt = pos;
      while (nonBlankAt < n && isBlankOrBreak(bytes[nonBlankAt])) ++nonBlankAt;
      nonBlankKnown = true;
    }
    if (nonBlankAt >= n) break;

    std::size_t end = pos;
    while (end < n && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    if (end - pos > kLongestLine) return fault(RefusalKind::kLineTooLong, path_, lines_ + 1);
    // Inside the file, a line whose end is not yet seen (or a CR that a LF may follow) waits.
    if (!fileEnd && (end == n || (bytes[end] == '\r' && end + 1 == n))) break;
    ++lines_;
    const std::string_view line = bytes.substr(pos, end - pos);
    pos = end;
    if (pos < n && bytes[pos] == '\r') {
      ++pos;
      if (pos < n && bytes[pos] == '\n') ++pos;
    } else if (pos < n && bytes[pos] == '\n') {
      ++pos;
    }

    std::string_view fields[4];
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < 4) {
      const std::size_t tab = line.find('\t', start);
      fields[count++] =
          trimSpaces(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (count < 4) return fault(RefusalKind::kFewerThanFourFields, path_, lines_);
    for (const std::string_view field : fields) {
      if (field.size() > kLongestField) return fault(RefusalKind::kFieldTooLong, path_, lines_);
    }
    taken = pos;
    if (fields[1] == "DOC" && fields[2] == "DOC") continue;
    if (!builder.add(fields[0], fields[1], fields[2], fields[3])) {
      return fault(RefusalKind::kDateNoDay, path_, lines_, fields[0]);
    }
  }
  if (fileEnd) return data.size();
  return taken == 0 ? 0 : mark + taken;
}

namespace {}  // namespace

EventLayout detectLayout(std::string_view bytes) {
  bytes = withoutByteOrderMark(bytes);
  const std::size_t first = bytes.find_first_of(",\t\r\n");
  return first != std::string_view::npos && bytes[first] == '\t' ? EventLayout::kCoderTabs : EventLayout::kDelimited;
}

Result<EventTable> parseEventBytesSequentially(std::string_view bytes, std::string_view path,
                                               const EventReadOptions& options, Progress* progress) {
  if (progress != nullptr) progress->setTotal(bytes.size());
  ClassicBlockReader reader{std::string(path), detectLayout(bytes), options, 0, true};
  auto result = reader.read(bytes, true);
  reportDone(progress, bytes.size());
  if (result && result->eventDates.empty()) return Refusal::noRecords(InputFile::kEvents, path);
  return result;
}

}  // namespace tallymill
