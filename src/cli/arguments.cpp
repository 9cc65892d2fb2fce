#include "cli/arguments.h"

#include <algorithm>

#include "events/event_formats.h"
#include "events/row_filter.h"

namespace tallymill::cli {

std::optional<std::int64_t> parseLength(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const int digit = text[i] - '0';
    value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
  }
  return negative ? -value : value;
}

std::vector<std::string> splitAtCommas(std::string_view text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    items.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

bool goodColumn(std::string_view column) {
  if (column.empty()) return false;
  const bool digits = column.find_first_not_of("0123456789") == std::string_view::npos;
  return !digits || column.find_first_not_of('0') != std::string_view::npos;
}

bool isOptionWord(std::string_view arg) { return arg.size() >= 2 && arg.substr(0, 2) == "--"; }

std::string missingValueError(std::string_view option, const std::vector<std::string_view>& args, std::size_t next) {
  if (next < args.size()) {
    return std::string(option) + " needs a value, not the option " + std::string(args[next]);
  }
  return std::string(option) + " needs a value";
}

bool isReadingValueOption(std::string_view option) {
  return option == "--format" || option == "--columns" || option == "--delimiter" || option == "--actors" ||
         option == "--weight-column";
}

std::optional<std::string> rowFilterValue(std::string_view value, EventReadOptions& read) {
  ParsedFilter filter = parseRowFilter(value);
  if (!filter.filter) return "--where " + filter.error;
  read.filters.push_back(std::move(*filter.filter));
  return std::nullopt;
}

std::optional<std::string> readingValue(std::string_view option, std::string_view v, EventReadOptions& read) {
  if (option == "--format") {
    const auto format = formatNamed(v);
    if (!format) {
      return "--format must be auto, classic, gdelt1, gdelt2, icews, polecat, phoenix or columns, not \"" +
             std::string(v) + "\"";
    }
    read.format = *format;
  } else if (option == "--columns") {
    read.columns = splitAtCommas(v);
    const auto& c = read.columns;
    if (c.size() < 4 || c.size() > 5 || !std::all_of(c.begin(), c.end(), [](const auto& x) { return goodColumn(x); })) {
      return "--columns needs DATE,SOURCE,TARGET,CODE[,WEIGHT], each a number from 1 or a name, not " + std::string(v);
    }
  } else if (option == "--delimiter") {
    if (v == "tab") {
      read.delimiter = FieldDelimiter::kTab;
    } else if (v == "comma") {
      read.delimiter = FieldDelimiter::kComma;
    } else if (v == "semicolon") {
      read.delimiter = FieldDelimiter::kSemicolon;
    } else if (v == "bar") {
      read.delimiter = FieldDelimiter::kBar;
    } else {
      return "--delimiter must be tab, comma, semicolon or bar, not " + std::string(v);
    }
  } else if (option == "--actors") {
    if (v != "code" && v != "country") return "--actors must be code or country, not " + std::string(v);
    read.actors = v == "code" ? ActorLevel::kCode : ActorLevel::kCountry;
  } else if (option == "--weight-column") {
    if (!goodColumn(v)) return std::string("--weight-column needs a column: a number from 1 or a name");
    read.weightColumn = v;
  }
  return std::nullopt;
}

std::optional<std::string> readingCombinationError(const EventReadOptions& r, const ReadingGiven& given) {
  const bool columns = r.format == EventFormat::kColumns || (r.format == EventFormat::kAuto && given.columns);
  if (given.columns && !columns) return std::string("--columns is for --format columns only");
  if (given.format && r.format == EventFormat::kColumns && !given.columns) {
    return std::string("--format columns needs --columns");
  }
  if ((given.delimiter || given.header) && !columns) {
    return given.delimiter ? std::string("--delimiter is for --format columns only")
                           : std::string("--header and --no-header are for --format columns only");
  }
  if (r.columns.size() > 4 && !r.weightColumn.empty()) {
    return std::string("the weight column is named twice: by --columns and by --weight-column");
  }
  return std::nullopt;
}

}  // namespace tallymill::cli
