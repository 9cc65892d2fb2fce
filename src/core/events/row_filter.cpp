#include "events/row_filter.h"

#include <array>

#include "events/read_options.h"

namespace tallymill {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool numeric(FilterOp op) {
  return op == FilterOp::kLess || op == FilterOp::kAtMost || op == FilterOp::kGreater || op == FilterOp::kAtLeast;
}

// The GDELT 2.0 event fields; GDELT 1.0 lacks the three ADM2 codes.
constexpr std::array<std::string_view, 61> kGdelt2 = {
    "GLOBALEVENTID",
    "SQLDATE",
    "MonthYear",
    "Year",
    "FractionDate",
    "Actor1Code",
    "Actor1Name",
    "Actor1CountryCode",
    "Actor1KnownGroupCode",
    "Actor1EthnicCode",
    "Actor1Religion1Code",
    "Actor1Religion2Code",
    "Actor1Type1Code",
    "Actor1Type2Code",
    "Actor1Type3Code",
    "Actor2Code",
    "Actor2Name",
    "Actor2CountryCode",
    "Actor2KnownGroupCode",
    "Actor2EthnicCode",
    "Actor2Religion1Code",
    "Actor2Religion2Code",
    "Actor2Type1Code",
    "Actor2Type2Code",
    "Actor2Type3Code",
    "IsRootEvent",
    "EventCode",
    "EventBaseCode",
    "EventRootCode",
    "QuadClass",
    "GoldsteinScale",
    "NumMentions",
    "NumSources",
    "NumArticles",
    "AvgTone",
    "Actor1Geo_Type",
    "Actor1Geo_FullName",
    "Actor1Geo_CountryCode",
    "Actor1Geo_ADM1Code",
    "Actor1Geo_ADM2Code",
    "Actor1Geo_Lat",
    "Actor1Geo_Long",
    "Actor1Geo_FeatureID",
    "Actor2Geo_Type",
    "Actor2Geo_FullName",
    "Actor2Geo_CountryCode",
    "Actor2Geo_ADM1Code",
    "Actor2Geo_ADM2Code",
    "Actor2Geo_Lat",
    "Actor2Geo_Long",
    "Actor2Geo_FeatureID",
    "ActionGeo_Type",
    "ActionGeo_FullName",
    "ActionGeo_CountryCode",
    "ActionGeo_ADM1Code",
    "ActionGeo_ADM2Code",
    "ActionGeo_Lat",
    "ActionGeo_Long",
    "ActionGeo_FeatureID",
    "DATEADDED",
    "SOURCEURL",
};

constexpr std::array<std::string_view, 26> kPhoenix = {
    "EventID",
    "Date",
    "Year",
    "Month",
    "Day",
    "SourceActorFull",
    "SourceActorEntity",
    "SourceActorRole",
    "SourceActorAttribute",
    "TargetActorFull",
    "TargetActorEntity",
    "TargetActorRole",
    "TargetActorAttribute",
    "EventCode",
    "EventRootCode",
    "PentaClass",
    "GoldsteinScore",
    "Issues",
    "Lat",
    "Lon",
    "LocationName",
    "StateName",
    "CountryCode",
    "SentenceID",
    "URLs",
    "NewsSources",
};

}  // namespace

std::optional<DecimalDigits> readDecimalDigits(std::string_view s) noexcept {
  DecimalDigits d;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  const std::size_t wholeStart = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  const std::size_t wholeEnd = i;
  std::size_t fractionStart = i, fractionEnd = i;
  if (i < s.size() && s[i] == '.') {
    fractionStart = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    fractionEnd = i;
  }
  if (i != s.size() || (wholeEnd == wholeStart && fractionEnd == fractionStart)) return std::nullopt;
  std::size_t w = wholeStart;
  while (w < wholeEnd && s[w] == '0') ++w;
  std::size_t f = fractionEnd;
  while (f > fractionStart && s[f - 1] == '0') --f;
  d.whole = s.substr(w, wholeEnd - w);
  d.fraction = s.substr(fractionStart, f - fractionStart);
  if (d.whole.empty() && d.fraction.empty()) d.negative = false;
  return d;
}

int compareDecimals(const DecimalDigits& a, const DecimalDigits& b) noexcept {
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  int magnitude = 0;  // |a| against |b|
  if (a.whole.size() != b.whole.size()) {
    magnitude = a.whole.size() < b.whole.size() ? -1 : 1;
  } else if (const int c = a.whole.compare(b.whole); c != 0) {
    magnitude = c < 0 ? -1 : 1;
  } else if (const int f = a.fraction.compare(b.fraction); f != 0) {
    // Without trailing zeros, a fraction that begins another is the smaller.
    magnitude = f < 0 ? -1 : 1;
  }
  return a.negative ? -magnitude : magnitude;
}

ParsedFilter parseRowFilter(std::string_view text) {
  ParsedFilter out;
  std::string shown;
  shown.reserve(text.size() + 2);
  shown.push_back('"');
  shown.append(text);
  shown.push_back('"');
  const std::size_t at = text.find_first_of("=!<>~");
  if (at == std::string_view::npos) {
    out.error = "needs NAME OP VALUE, OP one of = != < <= > >= ~, not " + shown;
    out.fault = FilterFault::kForm;
    return out;
  }
  RowFilter f;
  f.text = std::string(text);
  f.column = std::string(trimmed(text.substr(0, at)));
  const char c = text[at];
  const bool equals = at + 1 < text.size() && text[at + 1] == '=';
  std::size_t valueAt = at + 1;
  switch (c) {
    case '=':
      f.op = FilterOp::kOneOf;
      break;
    case '!':
      if (!equals) {
        out.error = "needs NAME OP VALUE, OP one of = != < <= > >= ~, not " + shown;
        out.fault = FilterFault::kForm;
        return out;
      }
      f.op = FilterOp::kNoneOf;
      ++valueAt;
      break;
    case '<':
      f.op = equals ? FilterOp::kAtMost : FilterOp::kLess;
      valueAt += equals ? 1 : 0;
      break;
    case '>':
      f.op = equals ? FilterOp::kAtLeast : FilterOp::kGreater;
      valueAt += equals ? 1 : 0;
      break;
    default:
      f.op = FilterOp::kContains;
      break;
  }
  if (f.column.empty()) {
    out.error = "names no column in " + shown;
    out.fault = FilterFault::kNoColumn;
    return out;
  }
  const std::string_view value = trimmed(text.substr(valueAt));
  if (f.op == FilterOp::kOneOf || f.op == FilterOp::kNoneOf) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = value.find(',', start);
      f.values.emplace_back(
          trimmed(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  } else if (f.op == FilterOp::kContains) {
    if (value.empty()) {
      out.error = "needs a text after ~ in " + shown;
      out.fault = FilterFault::kNoText;
      return out;
    }
    f.values.emplace_back(value);
  } else {
    if (!readDecimalDigits(value)) {
      out.error = "compares numbers: " + shown + " needs a number such as 2 or -1.5 after the operator";
      out.fault = FilterFault::kNotNumber;
      return out;
    }
    f.values.emplace_back(value);
  }
  out.filter = std::move(f);
  return out;
}

BoundFilter::BoundFilter(const RowFilter& filter, std::uint32_t at) : column(at), op(filter.op), values(filter.values) {
  if (numeric(op)) {
    number = values.front();
    digits = *readDecimalDigits(number);
  }
}

BoundFilter& BoundFilter::operator=(const BoundFilter& other) {
  if (this == &other) return *this;
  column = other.column;
  op = other.op;
  values = other.values;
  number = other.number;
  digits = {};
  if (numeric(op)) digits = *readDecimalDigits(number);  // views into this copy's own text
  return *this;
}

bool BoundFilter::holds(std::string_view field) const noexcept {
  switch (op) {
    case FilterOp::kOneOf:
    case FilterOp::kNoneOf: {
      bool found = false;
      for (const std::string& v : values) {
        if (field == v) {
          found = true;
          break;
        }
      }
      return found == (op == FilterOp::kOneOf);
    }
    case FilterOp::kContains:
      return field.find(values.front()) != std::string_view::npos;
    default:
      break;
  }
  const auto n = readDecimalDigits(field);
  if (!n) return false;
  const int c = compareDecimals(*n, digits);
  switch (op) {
    case FilterOp::kLess:
      return c < 0;
    case FilterOp::kAtMost:
      return c <= 0;
    case FilterOp::kGreater:
      return c > 0;
    default:
      return c >= 0;
  }
}

std::vector<std::string_view> codebookNames(EventFormat format) {
  switch (format) {
    case EventFormat::kGdelt2:
      return {kGdelt2.begin(), kGdelt2.end()};
    case EventFormat::kGdelt1: {
      std::vector<std::string_view> names;
      for (const std::string_view n : kGdelt2) {
        if (n.find("ADM2Code") == std::string_view::npos) names.push_back(n);
      }
      return names;
    }
    case EventFormat::kPhoenix:
      return {kPhoenix.begin(), kPhoenix.end()};
    default:
      return {};
  }
}

std::optional<std::uint32_t> codebookColumn(EventFormat format, std::string_view name) {
  const std::vector<std::string_view> names = codebookNames(format);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (sameLetters(names[i], name)) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

}  // namespace tallymill
