#include "events/date_text.h"

namespace tallymill {
namespace {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number written by text[at..at+count), when those characters are all digits.
bool digitsAt(std::string_view text, std::size_t at, std::size_t count, std::int32_t& out) {
  std::int32_t value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!isDigit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  out = value;
  return true;
}

std::optional<DateValue> dayOf(std::int32_t year, std::int32_t month, std::int32_t day) {
  if (!isCalendarDay(year, month, day)) return std::nullopt;
  return dateFromParts(year, month, day);
}

}  // namespace

std::optional<DateValue> decodeDateText(std::string_view text) {
  std::int32_t year = 0, month = 0, day = 0;
  if (text.size() == 8 && digitsAt(text, 0, 8, year)) {
    year = year / 10000;
    digitsAt(text, 4, 2, month);
    digitsAt(text, 6, 2, day);
    if (year < 1000) return std::nullopt;
    return dayOf(year, month, day);
  }
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    if (!digitsAt(text, 0, 4, year) || !digitsAt(text, 5, 2, month) || !digitsAt(text, 8, 2, day)) {
      return std::nullopt;
    }
    if (year < 1000) return std::nullopt;
    return dayOf(year, month, day);
  }
  if (text.size() < 6) return std::nullopt;
  const std::size_t md = text.size() - 4;
  if (!digitsAt(text, 0, 2, year) || !digitsAt(text, md, 2, month) || !digitsAt(text, md + 2, 2, day)) {
    return std::nullopt;
  }
  return dayOf(windowedYear(year), month, day);
}

}  // namespace tallymill
