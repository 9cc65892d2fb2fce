#include <gtest/gtest.h>

#include <chrono>

#include "calendar/date_value.h"

namespace tallymill {
namespace {

DateValue d(int y, int m, int day) { return dateFromParts(y, m, day); }

TEST(Calendar, SerialsOfKnownDays) {
  struct Row {
    CivilDate civil;
    std::int32_t serial;
    std::int32_t weekday;
  };
  const Row rows[] = {
      {{1899, 12, 30}, 0, 7},   {{1899, 12, 31}, 1, 1},   {{1900, 1, 1}, 2, 2},     {{1900, 3, 1}, 61, 5},
      {{1993, 1, 5}, 33974, 3}, {{1993, 1, 3}, 33972, 1}, {{1993, 1, 9}, 33978, 7}, {{2000, 2, 29}, 36585, 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.serial);
    const DateValue v = d(r.civil.year, r.civil.month, r.civil.day);
    EXPECT_EQ(v.serial(), r.serial);
    EXPECT_EQ(civilOf(v), r.civil);
    EXPECT_EQ(weekdayOf(v), r.weekday);
  }
}

// Every day from 1600 to 2400 against the standard library's civil calendar.
TEST(Calendar, EveryDayAgreesWithStdChrono) {
  using namespace std::chrono;
  const sys_days epoch = sys_days{year{1899} / December / 30};
  for (sys_days day = sys_days{year{1600} / January / 1}; day <= sys_days{year{2400} / December / 31}; day += days{1}) {
    const year_month_day ymd{day};
    const auto serial = static_cast<std::int32_t>((day - epoch).count());
    const DateValue v = dateFromParts(static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                                      static_cast<int>(unsigned(ymd.day())));
    ASSERT_EQ(v.serial(), serial) << isoDateText(v);
    ASSERT_EQ(weekdayOf(v), static_cast<std::int32_t>(weekday{day}.c_encoding()) + 1) << isoDateText(v);
    const CivilDate c = civilOf(DateValue::fromSerial(serial));
    ASSERT_EQ(c.year, static_cast<int>(ymd.year()));
    ASSERT_EQ(c.month, static_cast<int>(unsigned(ymd.month())));
    ASSERT_EQ(c.day, static_cast<int>(unsigned(ymd.day())));
  }
}

TEST(Calendar, Differences) {
  struct Row {
    const char* what;
    std::int32_t got;
    std::int32_t want;
  };
  const Row rows[] = {
      {"days", daysBetween(d(1993, 1, 5), d(1993, 12, 28)), 357},
      {"days back", daysBetween(d(1993, 12, 28), d(1993, 1, 5)), -357},
      {"weeks Sat->Sun", weeksBetween(d(1993, 1, 2), d(1993, 1, 3)), 1},
      {"weeks Sun->Sat", weeksBetween(d(1993, 1, 3), d(1993, 1, 9)), 0},
      {"weeks Sun->Sun", weeksBetween(d(1993, 1, 3), d(1993, 1, 10)), 1},
      {"weeks year", weeksBetween(d(1993, 1, 5), d(1993, 12, 28)), 51},
      {"weeks back", weeksBetween(d(1993, 1, 10), d(1993, 1, 3)), -1},
      {"weeks back mid-week", weeksBetween(d(1993, 1, 12), d(1993, 1, 5)), -1},
      {"months", monthsBetween(d(1993, 1, 31), d(1993, 2, 1)), 1},
      {"months same", monthsBetween(d(1993, 1, 1), d(1993, 1, 31)), 0},
      {"months back", monthsBetween(d(1994, 2, 1), d(1993, 11, 30)), -3},
      {"quarters", quartersBetween(d(1993, 3, 31), d(1993, 4, 1)), 1},
      {"quarters span", quartersBetween(d(1993, 11, 30), d(1994, 8, 15)), 3},
      {"years", yearsBetween(d(1993, 12, 31), d(1994, 1, 1)), 1},
      {"years back", yearsBetween(d(1994, 1, 1), d(1993, 12, 31)), -1},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST(Calendar, AdditionsClampToMonthEnd) {
  struct Row {
    const char* what;
    DateValue got;
    DateValue want;
  };
  const Row rows[] = {
      {"Jan 31 + 1 month", addMonths(d(1993, 1, 31), 1), d(1993, 2, 28)},
      {"leap Jan 31 + 1 month", addMonths(d(1996, 1, 31), 1), d(1996, 2, 29)},
      {"Mar 31 - 1 month", addMonths(d(1993, 3, 31), -1), d(1993, 2, 28)},
      {"Jan 15 - 13 months", addMonths(d(1993, 1, 15), -13), d(1991, 12, 15)},
      {"Nov 30 + 1 quarter", addQuarters(d(1993, 11, 30), 1), d(1994, 2, 28)},
      {"Feb 29 + 1 year", addYears(d(1996, 2, 29), 1), d(1997, 2, 28)},
      {"Feb 29 - 4 years", addYears(d(2000, 2, 29), -4), d(1996, 2, 29)},
      {"2 weeks", addWeeks(d(1993, 1, 5), 2), d(1993, 1, 19)},
      {"-1 week", addWeeks(d(1993, 1, 5), -1), d(1992, 12, 29)},
      {"days across year", addDays(d(1999, 12, 31), 1), d(2000, 1, 1)},
      {"days back", addDays(d(2000, 3, 1), -1), d(2000, 2, 29)},
  };
  for (const Row& r : rows) EXPECT_EQ(isoDateText(r.got), isoDateText(r.want)) << r.what;
  // A clamped day stays clamped when additions are chained.
  EXPECT_EQ(addQuarters(addQuarters(d(1993, 11, 30), 1), 1), d(1994, 5, 28));
}

TEST(Calendar, PartsOfADate) {
  EXPECT_EQ(dayOfYear(d(1993, 12, 31)), 365);
  EXPECT_EQ(dayOfYear(d(1996, 12, 31)), 366);
  EXPECT_EQ(dayOfYear(d(2024, 1, 1)), 1);
  EXPECT_EQ(quarterOf(d(1993, 3, 31)), 1);
  EXPECT_EQ(quarterOf(d(1993, 4, 1)), 2);
  EXPECT_EQ(quarterOf(d(1993, 12, 31)), 4);
  EXPECT_EQ(dayOfMonth(d(1993, 7, 1)), 1);
  EXPECT_EQ(monthOf(d(1993, 7, 1)), 7);
  EXPECT_EQ(yearOf(d(2099, 12, 31)), 2099);
  EXPECT_TRUE(isCalendarDay(2000, 2, 29));
  EXPECT_FALSE(isCalendarDay(1900, 2, 29));
  EXPECT_FALSE(isCalendarDay(1993, 4, 31));
  EXPECT_FALSE(isCalendarDay(1993, 13, 1));
}

TEST(Calendar, ShortDateHasNoLeadingZeros) {
  EXPECT_EQ(shortDateText(d(1990, 1, 5)), "1/5/1990");
  EXPECT_EQ(shortDateText(d(2029, 12, 31)), "12/31/2029");
  EXPECT_EQ(shortDateText(d(1000, 10, 10)), "10/10/1000");
}

}  // namespace
}  // namespace tallymill
