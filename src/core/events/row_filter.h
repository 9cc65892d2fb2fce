#pragma once
// Row filters: conditions on a feed's columns that a row must meet to be read at all.
//
// A filter is NAME OP VALUE. NAME is a column: a number from 1, a header name (whatever its
// letter case), or for the headerless feeds (GDELT 1.0, GDELT 2.0, Phoenix) the field's name in
// the format's codebook (IsRootEvent, NumSources, ActionGeo_CountryCode, ...). The operators:
//
//   =     the field is one of the comma-separated texts      IsRootEvent=1, ActionGeo_CountryCode=US,CA
//   !=    the field is none of them                          Actor1Type1Code!=GOV
//   ~     the field holds the text                           Source Sectors~Military
//   <  <=  >  >=   the field's number against the value's    NumSources>=2
//
// Texts are compared byte for byte with the field as the readers take it (trimmed of spaces,
// unquoted in a `columns` file). Numbers are compared exactly, as decimals: an optional sign,
// digits, an optional point and digits; a field that is no such number fails a comparison of
// numbers. A filter is parsed once; a row is compared without allocating.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallymill {

enum class FilterOp : std::uint8_t { kOneOf, kNoneOf, kContains, kLess, kAtMost, kGreater, kAtLeast };

//! A decimal number as digits: no leading zeros in `whole`, no trailing zeros in `fraction`;
//! zero is never negative. Views into the text it was read from.
struct DecimalDigits {
  bool negative = false;
  std::string_view whole, fraction;
};

//! The number `text` writes, if it writes one.
std::optional<DecimalDigits> readDecimalDigits(std::string_view text) noexcept;
//! -1, 0 or 1 as a is less than, equal to or greater than b.
int compareDecimals(const DecimalDigits& a, const DecimalDigits& b) noexcept;

struct RowFilter {
  std::string text;    //!< the expression as given, for lines
  std::string column;  //!< NAME
  FilterOp op = FilterOp::kOneOf;
  std::vector<std::string> values;  //!< the texts of = and !=; one text for the others

  friend bool operator==(const RowFilter&, const RowFilter&) = default;
};

//! Why a text writes no filter.
enum class FilterFault : std::uint8_t {
  kNone,
  kForm,       //!< no operator, or '!' without '='
  kNoColumn,   //!< nothing before the operator
  kNoText,     //!< nothing after ~
  kNotNumber,  //!< no number after < <= > >=
};

//! The filter `text` writes, or the reason it writes none (worded for a usage line).
struct ParsedFilter {
  std::optional<RowFilter> filter;
  std::string error;
  FilterFault fault = FilterFault::kNone;
};
ParsedFilter parseRowFilter(std::string_view text);

//! A filter bound to a column of one file's layout.
struct BoundFilter {
  std::uint32_t column = 0;  //!< 0-based
  FilterOp op = FilterOp::kOneOf;
  std::vector<std::string> values;
  std::string number;  //!< the value of a comparison of numbers (its digits point into it)
  DecimalDigits digits;

  BoundFilter() = default;
  BoundFilter(const RowFilter& filter, std::uint32_t at);
  BoundFilter(const BoundFilter& other) : BoundFilter() { *this = other; }
  BoundFilter& operator=(const BoundFilter& other);

  //! Whether a row whose field in the column is `field` meets the filter.
  bool holds(std::string_view field) const noexcept;
};

//! Whether every filter holds for a row; `field(i)` gives its field at position i.
template <class Field>
bool allHold(const std::vector<BoundFilter>& filters, Field&& field) {
  for (const BoundFilter& f : filters) {
    if (!f.holds(field(f.column))) return false;
  }
  return true;
}

enum class EventFormat : std::uint8_t;

//! The 0-based position of a codebook field name of a headerless feed (GDELT 1.0 and 2.0,
//! Phoenix), whatever its letter case; nothing for another format or name.
std::optional<std::uint32_t> codebookColumn(EventFormat format, std::string_view name);
//! The codebook names of such a format's fields, in order; empty for the other formats.
std::vector<std::string_view> codebookNames(EventFormat format);

}  // namespace tallymill
