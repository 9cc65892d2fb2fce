#pragma once
// Calendar dates as whole-day serials.
//
// A DateValue counts days from 1899-12-30 (serial 0), on the Gregorian calendar for every year;
// 1900-01-01 is serial 2, 1900-03-01 is 61 and 1993-01-05 is 33974. Weeks begin on Sunday.
// Every date the system makes is a whole day, so the serial is an integer and every operation
// here is exact integer arithmetic: no time of day, no time zone, no locale.
//
// Differences count calendar units, not elapsed time:
//
//   a            b            daysBetween  weeksBetween  monthsBetween  quartersBetween
//   1993-01-02   1993-01-03        1            1              0              0     (Sat -> Sun)
//   1993-01-31   1993-02-01        1            0              1              0
//   1993-03-31   1993-04-01        1            0              1              1
//
// Additions of months clamp the day to the end of a shorter month: 1993-01-31 plus one month is
// 1993-02-28, and 1996-02-29 plus one year is 1997-02-28.

#include <compare>
#include <cstdint>
#include <string>

namespace tallymill {

class DateValue {
 public:
  constexpr DateValue() = default;
  //! The date `serial` days after 1899-12-30.
  static constexpr DateValue fromSerial(std::int32_t serial) { return DateValue(serial); }
  constexpr std::int32_t serial() const { return serial_; }
  friend constexpr auto operator<=>(DateValue, DateValue) = default;

 private:
  constexpr explicit DateValue(std::int32_t serial) : serial_(serial) {}
  std::int32_t serial_ = 0;
};

//! Year, month (1-12) and day (1-31) of a calendar date.
struct CivilDate {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  friend constexpr bool operator==(const CivilDate&, const CivilDate&) = default;
};

//! Whether `year` is a Gregorian leap year.
constexpr bool isLeapYear(std::int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

//! Days in `month` (1-12) of `year`.
constexpr std::int32_t daysInMonth(std::int32_t year, std::int32_t month) {
  constexpr std::int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

//! Whether year, month and day name a real calendar day.
constexpr bool isCalendarDay(std::int32_t year, std::int32_t month, std::int32_t day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

//! Floor division and its non-negative remainder, for possibly negative operands.
constexpr std::int64_t floorDiv(std::int64_t x, std::int64_t y) {
  const std::int64_t q = x / y;
  return (x % y != 0 && ((x < 0) != (y < 0))) ? q - 1 : q;
}
constexpr std::int64_t floorMod(std::int64_t x, std::int64_t y) { return x - floorDiv(x, y) * y; }

//! The DateValue of a real calendar day (the caller checks with isCalendarDay).
constexpr DateValue dateFromParts(std::int32_t year, std::int32_t month, std::int32_t day) {
  // Days from civil, counted in 400-year eras that start on 1 March.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = floorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t unixDays = era * 146097 + doe - 719468;
  return DateValue::fromSerial(static_cast<std::int32_t>(unixDays + 25569));
}

//! Year, month and day of a date.
constexpr CivilDate civilOf(DateValue a) {
  const std::int64_t z = static_cast<std::int64_t>(a.serial()) - 25569 + 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {static_cast<std::int32_t>(y), static_cast<std::int32_t>(m), static_cast<std::int32_t>(d)};
}

// Parts of a date.
//! 1 to 7, Sunday = 1 ... Saturday = 7.
constexpr std::int32_t weekdayOf(DateValue a) { return static_cast<std::int32_t>(floorMod(a.serial() + 6, 7)) + 1; }
constexpr std::int32_t dayOfMonth(DateValue a) { return civilOf(a).day; }
constexpr std::int32_t monthOf(DateValue a) { return civilOf(a).month; }
constexpr std::int32_t yearOf(DateValue a) { return civilOf(a).year; }
//! 1 to 4; January to March is quarter 1.
constexpr std::int32_t quarterOf(DateValue a) { return (monthOf(a) - 1) / 3 + 1; }
//! 1 to 366.
constexpr std::int32_t dayOfYear(DateValue a) { return a.serial() - dateFromParts(yearOf(a), 1, 1).serial() + 1; }

// Additions; n may be negative.
constexpr DateValue addDays(DateValue a, std::int32_t n) { return DateValue::fromSerial(a.serial() + n); }
constexpr DateValue addWeeks(DateValue a, std::int32_t n) { return addDays(a, 7 * n); }
//! n calendar months on, with the same day of the month or the last day of a shorter month.
constexpr DateValue addMonths(DateValue a, std::int32_t n) {
  const CivilDate c = civilOf(a);
  const std::int64_t t = 12 * static_cast<std::int64_t>(c.year) + (c.month - 1) + n;
  const auto year = static_cast<std::int32_t>(floorDiv(t, 12));
  const auto month = static_cast<std::int32_t>(floorMod(t, 12)) + 1;
  const std::int32_t last = daysInMonth(year, month);
  return dateFromParts(year, month, c.day < last ? c.day : last);
}
constexpr DateValue addQuarters(DateValue a, std::int32_t n) { return addMonths(a, 3 * n); }
constexpr DateValue addYears(DateValue a, std::int32_t n) { return addMonths(a, 12 * n); }

// Differences, b minus a in each unit.
constexpr std::int32_t daysBetween(DateValue a, DateValue b) { return b.serial() - a.serial(); }
//! The Sunday on or before a.
constexpr DateValue sundayOnOrBefore(DateValue a) { return addDays(a, 1 - weekdayOf(a)); }
constexpr std::int32_t weeksBetween(DateValue a, DateValue b) {
  return daysBetween(sundayOnOrBefore(a), sundayOnOrBefore(b)) / 7;
}
constexpr std::int32_t monthsBetween(DateValue a, DateValue b) {
  const CivilDate ca = civilOf(a), cb = civilOf(b);
  return (12 * cb.year + cb.month) - (12 * ca.year + ca.month);
}
constexpr std::int32_t quartersBetween(DateValue a, DateValue b) {
  return (4 * yearOf(b) + quarterOf(b)) - (4 * yearOf(a) + quarterOf(a));
}
constexpr std::int32_t yearsBetween(DateValue a, DateValue b) { return yearOf(b) - yearOf(a); }

//! Month/day/four-digit year without leading zeros, as in 1/5/1990, whatever the locale.
std::string shortDateText(DateValue a);
//! Appends shortDateText(a) to `out`.
void appendShortDate(std::string& out, DateValue a);
//! ISO form, 1990-01-05, for messages and tests.
std::string isoDateText(DateValue a);

}  // namespace tallymill
