#include "events/event_formats.h"

#include <algorithm>
#include <array>

#include "events/date_text.h"
#include "textfile/field_reader.h"

namespace tallymill {
namespace {

struct FormatNames {
  EventFormat format;
  std::string_view name;
  std::string_view title;
};

constexpr std::array<FormatNames, 8> kFormats = {{
    {EventFormat::kAuto, "auto", "Automatic"},
    {EventFormat::kClassic, "classic", "Classic"},
    {EventFormat::kGdelt1, "gdelt1", "GDELT 1.0"},
    {EventFormat::kGdelt2, "gdelt2", "GDELT 2.0"},
    {EventFormat::kIcews, "icews", "ICEWS"},
    {EventFormat::kPolecat, "polecat", "POLECAT"},
    {EventFormat::kPhoenix, "phoenix", "Phoenix"},
    {EventFormat::kColumns, "columns", "Columns"},
}};

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The first line of `bytes` (a byte-order mark skipped), without its line end.
std::string_view firstLine(std::string_view bytes) {
  bytes = withoutByteOrderMark(bytes);
  std::string_view line = bytes.substr(0, bytes.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::vector<std::string_view> splitAt(std::string_view line, char delimiter) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = line.find(delimiter, start);
    fields.push_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return fields;
    start = at + 1;
  }
}

std::optional<std::uint32_t> findName(const std::vector<std::string_view>& names, std::string_view wanted,
                                      bool unquote) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (sameLetters(cleanField(names[i], unquote), wanted)) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

bool namesAll(const std::vector<std::string_view>& names, std::initializer_list<std::string_view> wanted) {
  return std::all_of(wanted.begin(), wanted.end(), [&](std::string_view w) { return findName(names, w, false); });
}

// Whether the first line's date field is a column's name rather than a row's date: it names no
// day and holds a letter (any byte beyond ASCII counts as one). A field of digits and signs
// such as 2020-02-30 is a date that names no day, refused as any row's.
bool isColumnName(std::string_view field) {
  if (decodeDateText(field)) return false;
  return std::any_of(field.begin(), field.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 0x80;
  });
}

// A column number from 1: decimal digits only.
std::optional<std::uint32_t> columnNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::uint32_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (n == 0) return std::nullopt;
  return n;
}

Refusal lacksColumn(std::string_view path, std::string_view name) {
  return Refusal::inRecord(RefusalKind::kHeaderLacksColumn, InputFile::kEvents, path, 1, name);
}

Refusal noSuchColumn(std::string_view path, std::string_view column, const FeedLayout& layout) {
  return Refusal::noSuchColumn(path, column, layout.widthsText());
}

// The field count of a line; the counts of a header's rows follow from it.
std::uint32_t fieldCount(std::string_view line, char delimiter) {
  return static_cast<std::uint32_t>(std::count(line.begin(), line.end(), delimiter)) + 1;
}

// The field counts of the first rows after line `skip` (0 or 1), at most kSampleRows of them.
constexpr std::size_t kSampleRows = 16;

std::vector<std::uint32_t> sampleCounts(std::string_view bytes, char delimiter, std::size_t skip) {
  const std::string_view lines = feedLines(bytes);
  std::vector<std::uint32_t> counts;
  std::size_t pos = 0;
  for (std::size_t line = 0; pos < lines.size() && counts.size() < kSampleRows; ++line) {
    std::size_t lf = lines.find('\n', pos);
    if (lf == std::string_view::npos) lf = lines.size();
    std::string_view l = lines.substr(pos, lf - pos);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (line >= skip) counts.push_back(fieldCount(l, delimiter));
    pos = lf + 1;
  }
  return counts;
}

// A header format's row width: as many fields as the header names, or one less when most of the
// first rows have one less (the header holds an extra name).
std::vector<std::uint32_t> headerWidths(std::string_view bytes, char delimiter) {
  const std::uint32_t names = fieldCount(firstLine(bytes), delimiter);
  std::size_t fewer = 0, fitting = 0;
  for (const std::uint32_t n : sampleCounts(bytes, delimiter, 1)) {
    if (n + 1 == names) ++fewer;
    if (n == names || n == names + 1) ++fitting;
  }
  if (names > 1 && fewer > fitting) return {names - 1};
  return {names};
}

// A headerless file's row width: the field count most of its first lines have (the larger
// where counts tie).
std::uint32_t commonWidth(std::string_view bytes, char delimiter) {
  const std::vector<std::uint32_t> counts = sampleCounts(bytes, delimiter, 0);
  std::uint32_t best = counts.empty() ? 1 : counts.front();
  std::size_t most = 0;
  for (const std::uint32_t n : counts) {
    const auto times = static_cast<std::size_t>(std::count(counts.begin(), counts.end(), n));
    if (times > most || (times == most && n > best)) {
      most = times;
      best = n;
    }
  }
  return best;
}

// The delimiter of a `columns` file: the one of tab, comma, semicolon and bar its first line
// holds most often (in that order where counts tie).
char detectDelimiter(std::string_view line) {
  char best = '\t';
  std::size_t most = 0;
  for (const char c : {'\t', ',', ';', '|'}) {
    const auto n = static_cast<std::size_t>(std::count(line.begin(), line.end(), c));
    if (n > most) {
      most = n;
      best = c;
    }
  }
  return best;
}

char delimiterOf(FieldDelimiter d, std::string_view line) {
  switch (d) {
    case FieldDelimiter::kTab:
      return '\t';
    case FieldDelimiter::kComma:
      return ',';
    case FieldDelimiter::kSemicolon:
      return ';';
    case FieldDelimiter::kBar:
      return '|';
    case FieldDelimiter::kDetect:
      break;
  }
  return detectDelimiter(line);
}

// Resolves one column named by number or by header name (`names` empty when there is no header).
Result<std::uint32_t> resolveColumn(std::string_view path, std::string_view column,
                                    const std::vector<std::string_view>& names, const FeedLayout& layout) {
  if (const auto n = columnNumber(column)) return *n - 1;
  if (names.empty()) return noSuchColumn(path, column, layout);
  if (const auto at = findName(names, column, layout.unquote)) return *at;
  return lacksColumn(path, column);
}

// The layouts whose columns stand at fixed positions.
void fixedLayout(FeedLayout& l, EventFormat format, bool country) {
  switch (format) {
    case EventFormat::kGdelt1:
    case EventFormat::kGdelt2:
      l.widths = format == EventFormat::kGdelt1 ? std::vector<std::uint32_t>{57, 58} : std::vector<std::uint32_t>{61};
      l.date = 1;
      l.source = country ? 7 : 5;
      l.target = country ? 17 : 15;
      l.code = 26;
      break;
    default:  // Phoenix
      l.widths = {26};
      l.date = 1;
      l.source = country ? 6 : 5;
      l.target = country ? 10 : 9;
      l.code = 13;
      break;
  }
}

}  // namespace

std::string_view formatName(EventFormat format) {
  for (const auto& f : kFormats) {
    if (f.format == format) return f.name;
  }
  return "";
}

std::string_view formatTitle(EventFormat format) {
  for (const auto& f : kFormats) {
    if (f.format == format) return f.title;
  }
  return "";
}

std::optional<EventFormat> formatNamed(std::string_view name) {
  for (const auto& f : kFormats) {
    if (f.name == name) return f.format;
  }
  return std::nullopt;
}

EventFormat detectEventFormat(std::string_view bytes) {
  const std::string_view line = firstLine(bytes);
  if (line.find('\t') == std::string_view::npos) return EventFormat::kClassic;
  const std::vector<std::string_view> fields = splitAt(line, '\t');
  if (namesAll(fields, {"Event Date", "CAMEO Code", "Source Name", "Target Name"})) return EventFormat::kIcews;
  if (namesAll(fields, {"Event Date", "Event Type", "Actor Name", "Recipient Name"})) return EventFormat::kPolecat;
  if (!decodeDateText(cleanField(fields[1], false))) return EventFormat::kClassic;
  // A delimiter at the end of the line adds an empty field.
  const std::size_t n = fields.size();
  const auto fits = [&](std::size_t width) { return n == width || (fields.back().empty() && n == width + 1); };
  if (fits(57) || fits(58)) return EventFormat::kGdelt1;
  if (fits(61)) return EventFormat::kGdelt2;
  if (fits(26)) return EventFormat::kPhoenix;
  return EventFormat::kClassic;
}

EventFormat chosenFormat(std::string_view bytes, const EventReadOptions& options) {
  if (options.format != EventFormat::kAuto) return options.format;
  if (!options.columns.empty()) return EventFormat::kColumns;
  return detectEventFormat(bytes);
}

std::uint32_t FeedLayout::lastUsed() const noexcept {
  std::uint32_t last = std::max({date, source, target, code});
  if (weight) last = std::max(last, *weight);
  if (writtenSource) last = std::max({last, *writtenSource, *writtenTarget});
  for (const BoundFilter& f : filters) last = std::max(last, f.column);
  if (classColumn) last = std::max(last, *classColumn);
  return last;
}

std::string FeedLayout::widthsText() const {
  std::string text;
  for (const std::uint32_t w : widths) {
    if (!text.empty()) text += ' ';
    text += std::to_string(w);
  }
  return text;
}

std::string_view feedLines(std::string_view bytes) { return blockLines(bytes, BlockPlace{}); }

std::string_view blockLines(std::string_view bytes, BlockPlace place) {
  if (place.fileStart) bytes = withoutByteOrderMark(bytes);
  if (!place.fileEnd) return bytes;
  std::size_t last = bytes.size();
  while (last > 0 && isBlankOrBreak(bytes[last - 1])) --last;
  if (last == 0) return bytes.substr(0, 0);
  // Keep the rest of the last line that is not blank: its delimiters at the end belong to it.
  std::size_t end = last;
  while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
  return bytes.substr(0, end);
}

namespace {

// The columns of a file of named columns (--format columns): the delimiter, the header, the four
// columns the options name. `weight` becomes a fifth column's name when one is given.
std::optional<Refusal> namedColumnsLayout(std::string_view bytes, std::string_view path,
                                          const EventReadOptions& options, FeedLayout& l,
                                          std::vector<std::string_view>& names, std::string_view& weight) {
  l.unquote = true;
  if (options.columns.size() < 4) return Refusal::columnsNotNamed();
  if (options.columns.size() > 4 && weight.empty()) weight = options.columns[4];
  const std::string_view line = firstLine(bytes);
  l.delimiter = delimiterOf(options.delimiter, line);
  bool header = options.header == HeaderRow::kPresent;
  if (options.header == HeaderRow::kDetect) {
    // A header when a column is named by name, or when the first line's date is no date.
    const auto named = [](std::string_view c) { return !columnNumber(c); };
    header =
        std::any_of(options.columns.begin(), options.columns.begin() + 4, named) || (!weight.empty() && named(weight));
    if (!header) {
      const std::vector<std::string_view> first = splitAt(line, l.delimiter);
      const std::uint32_t date = *columnNumber(options.columns[0]) - 1;
      header = date < first.size() && isColumnName(cleanField(first[date], true));
      l.headerAssumed = header;
    }
  }
  l.header = header;
  if (header) {
    names = splitAt(line, l.delimiter);
    l.widths = headerWidths(bytes, l.delimiter);
  } else {
    l.widths = {commonWidth(bytes, l.delimiter)};
  }
  std::uint32_t* slots[4] = {&l.date, &l.source, &l.target, &l.code};
  for (int i = 0; i < 4; ++i) {
    auto at = resolveColumn(path, options.columns[static_cast<std::size_t>(i)], names, l);
    if (!at) return at.refusal();
    *slots[i] = *at;
  }
  return std::nullopt;
}

// The four columns of an ICEWS or POLECAT file, by its header's names.
std::optional<Refusal> headerNamedLayout(std::string_view bytes, std::string_view path, EventFormat format,
                                         FeedLayout& l, std::vector<std::string_view>& names) {
  const bool icews = format == EventFormat::kIcews;
  l.header = true;
  names = splitAt(firstLine(bytes), '\t');
  l.widths = headerWidths(bytes, '\t');
  const std::string_view wanted[4] = {
      "Event Date",
      icews ? (l.country ? "Source Country" : "Source Name") : (l.country ? "Actor Country" : "Actor Name"),
      icews ? (l.country ? "Target Country" : "Target Name") : (l.country ? "Recipient Country" : "Recipient Name"),
      icews ? "CAMEO Code" : "Event Type"};
  std::uint32_t* slots[4] = {&l.date, &l.source, &l.target, &l.code};
  for (int i = 0; i < 4; ++i) {
    const auto at = findName(names, wanted[i], false);
    if (!at) return lacksColumn(path, wanted[i]);
    *slots[i] = *at;
  }
  return std::nullopt;
}

// The actors as written, beside their countries, where a duplicate filter compares them.
std::optional<Refusal> writtenActorsLayout(std::string_view path, EventFormat format, FeedLayout& l,
                                           const std::vector<std::string_view>& names) {
  if (format == EventFormat::kIcews || format == EventFormat::kPolecat) {
    const bool icews = format == EventFormat::kIcews;
    const std::string_view wanted[2] = {icews ? "Source Name" : "Actor Name", icews ? "Target Name" : "Recipient Name"};
    std::optional<std::uint32_t>* slots[2] = {&l.writtenSource, &l.writtenTarget};
    for (int i = 0; i < 2; ++i) {
      const auto at = findName(names, wanted[i], false);
      if (!at) return lacksColumn(path, wanted[i]);
      *slots[i] = *at;
    }
  } else {
    FeedLayout written;
    fixedLayout(written, format, false);
    l.writtenSource = written.source;
    l.writtenTarget = written.target;
  }
  return std::nullopt;
}

}  // namespace

Result<FeedLayout> resolveFeedLayout(std::string_view bytes, std::string_view path, EventFormat format,
                                     const EventReadOptions& options) {
  FeedLayout l;
  l.format = format;
  l.country = options.actors == ActorLevel::kCountry;
  std::vector<std::string_view> names;  // the header's names, when there is a header
  std::string_view weight = options.weightColumn;

  if (format == EventFormat::kGdelt1 || format == EventFormat::kGdelt2 || format == EventFormat::kPhoenix) {
    fixedLayout(l, format, l.country);
    if (sameLetters(weight, "goldstein")) l.weight = format == EventFormat::kPhoenix ? 16 : 30;
  } else if (format == EventFormat::kIcews || format == EventFormat::kPolecat) {
    if (auto refused = headerNamedLayout(bytes, path, format, l, names)) return *refused;
    if (sameLetters(weight, "intensity")) weight = "Intensity";
  } else if (auto refused = namedColumnsLayout(bytes, path, options, l, names, weight)) {
    return *refused;
  }

  if (!weight.empty() && !l.weight) {
    auto at = resolveColumn(path, weight, names, l);
    if (!at) return at.refusal();
    l.weight = *at;
  }
  if (options.keepWrittenActors && l.country && format != EventFormat::kColumns) {
    if (auto refused = writtenActorsLayout(path, format, l, names)) return *refused;
  }

  // The row filters' columns and the class column: a number, a header name, or a codebook's
  // field name.
  const auto namedColumn = [&](const std::string& column) -> Result<std::uint32_t> {
    if (const auto n = columnNumber(column)) return *n - 1;
    if (!names.empty()) {
      const auto at = findName(names, column, l.unquote);
      if (!at) return lacksColumn(path, column);
      return *at;
    }
    const auto at = codebookColumn(format, column);
    if (!at) {
      return format == EventFormat::kColumns ? Refusal::noHeaderNamesColumn(path, column)
                                             : Refusal::formatLacksColumn(path, formatTitle(format), column);
    }
    return *at;
  };
  for (const RowFilter& filter : options.filters) {
    auto at = namedColumn(filter.column);
    if (!at) return at.refusal();
    l.filters.emplace_back(filter, *at);
  }
  if (!options.classColumn.empty()) {
    auto at = namedColumn(options.classColumn);
    if (!at) return at.refusal();
    l.classColumn = *at;
  }

  // Every column read must lie inside the rows; a width too narrow for one is not allowed.
  const std::uint32_t last = l.lastUsed();
  std::vector<std::uint32_t> wide;
  for (const std::uint32_t w : l.widths) {
    if (w > last) wide.push_back(w);
  }
  if (wide.empty()) return noSuchColumn(path, std::to_string(last + 1), l);
  l.widths = std::move(wide);
  return l;
}

namespace {

void appendLength(std::string& out, std::size_t size) {
  if (size < 255) {
    out += static_cast<char>(size);
  } else {
    out += static_cast<char>(255);
    const auto n = static_cast<std::uint32_t>(size);
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((n >> shift) & 0xFF);
  }
}

}  // namespace

void appendWeightedKey(std::string& out, std::string_view code, std::string_view weight) {
  appendLength(out, code.size());
  out.append(code).append(weight);
}

void appendClassedKey(std::string& out, std::string_view classText, std::string_view codeKey) {
  appendLength(out, classText.size());
  out.append(classText).append(codeKey);
}

void splitWeightedKey(std::string_view key, std::string_view& code, std::string_view& weight) {
  std::size_t n = static_cast<unsigned char>(key[0]);
  std::size_t at = 1;
  if (n == 255) {
    n = 0;
    for (std::size_t i = 0; i < 4; ++i)
      n |= static_cast<std::size_t>(static_cast<unsigned char>(key[1 + i])) << (8 * i);
    at = 5;
  }
  code = key.substr(at, n);
  weight = key.substr(at + n);
}

}  // namespace tallymill
