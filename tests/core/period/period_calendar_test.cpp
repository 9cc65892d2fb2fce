// Period calendars: each kind's first start, its chained steps and how many periods it has.

#include "period/period_calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output_fixtures.h"

namespace tallymill {
namespace {

using testing::day;

std::vector<std::string> isoStarts(const PeriodCalendar& calendar) {
  std::vector<std::string> out;
  for (const DateValue d : calendar.periodStarts) out.push_back(isoDateText(d));
  return out;
}

struct CalendarRow {
  PeriodKind kind;
  DateValue first;
  DateValue last;
  std::int32_t customDays;
  std::int64_t ruleCount;  // the kind's own count, before the calendar reaches lastDate
  std::int32_t count;      // periods in the calendar
  const char* firstStart;
  const char* secondStart;  // nullptr when there is one period
  const char* lastStart;
};

TEST(PeriodCalendar, WorkedYearFromTuesdayToTuesday) {
  const DateValue first = day(1993, 1, 5), last = day(1993, 12, 28);
  const CalendarRow rows[] = {
      {PeriodKind::kOneDay, first, last, 0, 358, 358, "1993-01-05", "1993-01-06", "1993-12-28"},
      {PeriodKind::kTwoDays, first, last, 0, 179, 179, "1993-01-05", "1993-01-07", "1993-12-27"},
      {PeriodKind::kOneWeek, first, last, 0, 53, 53, "1993-01-05", "1993-01-12", "1994-01-04"},
      {PeriodKind::kTwoWeeks, first, last, 0, 27, 27, "1993-01-05", "1993-01-19", "1994-01-04"},
      {PeriodKind::kOneMonth, first, last, 0, 12, 12, "1993-01-01", "1993-02-01", "1993-12-01"},
      // The quarters' own count stops at 1993-07-05; the quarter holding lastDate is added.
      {PeriodKind::kQuarterly, first, last, 0, 3, 4, "1993-01-05", "1993-04-05", "1993-10-05"},
      {PeriodKind::kSemiAnnually, first, last, 0, 3, 3, "1993-01-01", "1993-07-01", "1994-01-01"},
      {PeriodKind::kYearly, first, last, 0, 1, 1, "1993-01-01", nullptr, "1993-01-01"},
      {PeriodKind::kCustom, first, last, 10, 36, 36, "1993-01-05", "1993-01-15", "1993-12-21"},
  };
  for (const CalendarRow& r : rows) {
    SCOPED_TRACE(std::string(periodText(r.kind)));
    const PeriodCalendar c = buildPeriodCalendar(r.kind, r.first, r.last, r.customDays);
    EXPECT_EQ(rulePeriodCount(r.kind, r.first, r.last, r.customDays), r.ruleCount);
    ASSERT_EQ(c.periodCount(), r.count);
    const auto starts = isoStarts(c);
    EXPECT_EQ(starts.front(), r.firstStart);
    if (r.secondStart != nullptr) {
      EXPECT_EQ(starts[1], r.secondStart);
    }
    EXPECT_EQ(starts.back(), r.lastStart);
  }
}

TEST(PeriodCalendar, ShortSpansAndTheirBoundaries) {
  struct Row {
    const char* what;
    PeriodKind kind;
    DateValue first, last;
    std::int32_t customDays;
    std::int64_t ruleCount;
    std::vector<std::string> starts;
  };
  const Row rows[] = {
      {"one day", PeriodKind::kOneDay, day(1993, 1, 5), day(1993, 1, 5), 0, 1, {"1993-01-05"}},
      {"2 days over 5 days",
       PeriodKind::kTwoDays,
       day(1993, 1, 5),
       day(1993, 1, 10),
       0,
       3,
       {"1993-01-05", "1993-01-07", "1993-01-09"}},
      {"2 days over 4 days: the last day gets its period",
       PeriodKind::kTwoDays,
       day(1993, 1, 5),
       day(1993, 1, 9),
       0,
       2,
       {"1993-01-05", "1993-01-07", "1993-01-09"}},
      {"custom over a single day", PeriodKind::kCustom, day(1993, 1, 5), day(1993, 1, 5), 7, 0, {"1993-01-05"}},
      {"week Sunday to Saturday",
       PeriodKind::kOneWeek,
       day(1993, 1, 3),
       day(1993, 1, 16),
       0,
       1,
       {"1993-01-03", "1993-01-10"}},
      {"two weeks Sunday to Saturday", PeriodKind::kTwoWeeks, day(1993, 1, 3), day(1993, 1, 16), 0, 1, {"1993-01-03"}},
      {"week Sunday to the next Saturday",
       PeriodKind::kOneWeek,
       day(1993, 1, 3),
       day(1993, 1, 9),
       0,
       0,
       {"1993-01-03"}},
      {"week Wednesday to Wednesday",
       PeriodKind::kOneWeek,
       day(1993, 1, 6),
       day(1993, 1, 20),
       0,
       4,
       {"1993-01-06", "1993-01-13", "1993-01-20", "1993-01-27"}},
      {"two weeks Wednesday to Wednesday",
       PeriodKind::kTwoWeeks,
       day(1993, 1, 6),
       day(1993, 1, 20),
       0,
       2,
       {"1993-01-06", "1993-01-20"}},
      {"month: a first quarter",
       PeriodKind::kOneMonth,
       day(1993, 1, 1),
       day(1993, 3, 31),
       0,
       2,
       {"1993-01-01", "1993-02-01", "1993-03-01"}},
      {"quarter: a first quarter", PeriodKind::kQuarterly, day(1993, 1, 1), day(1993, 3, 31), 0, 1, {"1993-01-01"}},
      {"half year: a first quarter",
       PeriodKind::kSemiAnnually,
       day(1993, 1, 1),
       day(1993, 3, 31),
       0,
       1,
       {"1993-01-01"}},
      {"quarters clamp and stay clamped",
       PeriodKind::kQuarterly,
       day(1993, 11, 30),
       day(1994, 8, 15),
       0,
       3,
       {"1993-11-30", "1994-02-28", "1994-05-28"}},
      {"half years reach lastDate",
       PeriodKind::kSemiAnnually,
       day(1993, 11, 30),
       day(1994, 8, 15),
       0,
       2,
       {"1993-07-01", "1994-01-01", "1994-07-01"}},
      {"years", PeriodKind::kYearly, day(1993, 11, 30), day(1994, 8, 15), 0, 2, {"1993-01-01", "1994-01-01"}},
      {"year from 1 January within the year",
       PeriodKind::kYearly,
       day(1993, 1, 1),
       day(1993, 6, 1),
       0,
       0,
       {"1993-01-01"}},
      {"quarter from its last day",
       PeriodKind::kQuarterly,
       day(1993, 3, 31),
       day(1993, 5, 10),
       0,
       2,
       {"1993-03-31", "1993-06-30"}},
      // Worked by hand: quarters of three calendar months from 30 March. The day before and the
      // day after the first date are both in the first quarter, so the quarters' own count is the
      // three boundaries crossed; the quarter holding 29 December starts on 30 September.
      {"quarters from the day before a quarter's last day",
       PeriodKind::kQuarterly,
       day(1993, 3, 30),
       day(1993, 12, 29),
       0,
       3,
       {"1993-03-30", "1993-06-30", "1993-09-30"}},
      {"quarters from 30 March to a start",
       PeriodKind::kQuarterly,
       day(1993, 3, 30),
       day(1993, 12, 30),
       0,
       3,
       {"1993-03-30", "1993-06-30", "1993-09-30", "1993-12-30"}},
      {"half year from June",
       PeriodKind::kSemiAnnually,
       day(1993, 6, 15),
       day(1993, 6, 20),
       0,
       2,
       {"1993-01-01", "1993-07-01"}},
      {"half year from July",
       PeriodKind::kSemiAnnually,
       day(1993, 7, 15),
       day(1993, 7, 20),
       0,
       2,
       {"1993-07-01", "1994-01-01"}},
      {"month from the 31st across February",
       PeriodKind::kOneMonth,
       day(1996, 1, 31),
       day(1996, 3, 2),
       0,
       3,
       {"1996-01-01", "1996-02-01", "1996-03-01"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(rulePeriodCount(r.kind, r.first, r.last, r.customDays), r.ruleCount);
    EXPECT_EQ(isoStarts(buildPeriodCalendar(r.kind, r.first, r.last, r.customDays)), r.starts);
  }
}

TEST(PeriodCalendar, CustomOneDayEqualsOneDay) {
  const DateValue first = day(1993, 1, 5), last = day(1993, 2, 9);
  EXPECT_EQ(buildPeriodCalendar(PeriodKind::kCustom, first, last, 1),
            buildPeriodCalendar(PeriodKind::kOneDay, first, last, 0));
}

TEST(PeriodCalendar, NDayLengthsOfARange) {
  // 1993-01-05 to 1993-01-19: fourteen days.
  const DateValue first = day(1993, 1, 5), last = day(1993, 1, 19);
  struct Row {
    std::int64_t days;
    std::vector<std::string> starts;
  };
  const Row rows[] = {
      {7, {"1993-01-05", "1993-01-12", "1993-01-19"}},
      {5, {"1993-01-05", "1993-01-10", "1993-01-15"}},
      {14, {"1993-01-05", "1993-01-19"}},
      {20, {"1993-01-05"}},
      {2147483647, {"1993-01-05"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.days);
    EXPECT_EQ(isoStarts(buildNDayCalendar(first, last, r.days)), r.starts);
  }
}

TEST(PeriodCalendar, EveryKindHoldsLastDateAndStartsStrictlyIncrease) {
  // Every pair of dates over two years and a bit, for every kind: the first start is on or
  // before firstDate, the calendar reaches lastDate and never runs a whole period past it
  // unless the kind's own count asks for that.
  const PeriodKind kinds[] = {PeriodKind::kOneDay,       PeriodKind::kTwoDays,  PeriodKind::kOneWeek,
                              PeriodKind::kTwoWeeks,     PeriodKind::kOneMonth, PeriodKind::kQuarterly,
                              PeriodKind::kSemiAnnually, PeriodKind::kYearly,   PeriodKind::kCustom};
  const DateValue base = day(1995, 11, 20);
  for (const PeriodKind kind : kinds) {
    for (std::int32_t a = 0; a < 800; a += 3) {
      for (std::int32_t b = a; b < a + 420; b += 5) {
        const DateValue first = addDays(base, a), last = addDays(base, b);
        const PeriodCalendar c = buildPeriodCalendar(kind, first, last, 9);
        ASSERT_GE(c.periodCount(), 1);
        ASSERT_LE(c.periodStarts.front(), first) << periodText(kind);
        for (std::size_t i = 1; i < c.periodStarts.size(); ++i) ASSERT_LT(c.periodStarts[i - 1], c.periodStarts[i]);
        const std::int64_t rule = rulePeriodCount(kind, first, last, 9);
        const auto startsUpToLast =
            std::count_if(c.periodStarts.begin(), c.periodStarts.end(), [&](DateValue s) { return s <= last; });
        ASSERT_EQ(c.periodCount(), std::max<std::int64_t>(rule, startsUpToLast))
            << periodText(kind) << " " << isoDateText(first) << " " << isoDateText(last);
        if (c.periodCount() > rule) {
          ASSERT_LE(c.periodStarts.back(), last);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tallymill
