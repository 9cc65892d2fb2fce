#pragma once
// The date field of an event record.
//
//   text            day                    rule
//   960315          1996-03-15             YYMMDD, two-digit years 30-99 in 1930-1999, 00-29 in 2000-2029
//   19960315        1996-03-15             exactly eight digits: YYYYMMDD
//   1996-03-15      1996-03-15             exactly YYYY-MM-DD
//   96x0315         1996-03-15             other texts of six or more characters: the first two
//                                          characters are the year, the last four month and day
//   50315           no day                 shorter than six characters
//   960431          no day                 31 April does not exist

#include <optional>
#include <string_view>

#include "calendar/date_value.h"

namespace tallymill {

//! The day a date text names, or nothing when it names no calendar day.
std::optional<DateValue> decodeDateText(std::string_view text);

//! The four-digit year of a two-digit year under the two-digit-year window.
constexpr std::int32_t windowedYear(std::int32_t twoDigitYear) {
  return twoDigitYear >= 30 ? 1900 + twoDigitYear : 2000 + twoDigitYear;
}

}  // namespace tallymill
