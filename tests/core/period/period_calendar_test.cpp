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

TEST(PeriodCalendar, CalendarAlignedAroundYearEndsAndLeapDays) {
  // Worked by hand: the weekdays from 1993-01-03, a Sunday, and 2000-12-25, a Monday.
  const WeekStart mon = WeekStart::kMonday, sun = WeekStart::kSunday;
  struct Row {
    const char* what;
    PeriodKind kind;
    WeekStart weekStart;
    DateValue first, last;
    std::vector<std::string> starts;
  };
  const Row rows[] = {
      {"Thursday to Tuesday across a year end, weeks from Monday",
       PeriodKind::kOneWeek,
       mon,
       day(1993, 12, 30),
       day(1994, 1, 4),
       {"1993-12-27", "1994-01-03"}},
      {"the same days, weeks from Sunday",
       PeriodKind::kOneWeek,
       sun,
       day(1993, 12, 30),
       day(1994, 1, 4),
       {"1993-12-26", "1994-01-02"}},
      {"a Monday to the leap day of its week",
       PeriodKind::kOneWeek,
       mon,
       day(1996, 2, 26),
       day(1996, 2, 29),
       {"1996-02-26"}},
      {"Sunday to Sunday over a leap day",
       PeriodKind::kOneWeek,
       sun,
       day(1996, 2, 25),
       day(1996, 3, 3),
       {"1996-02-25", "1996-03-03"}},
      {"a Sunday is the last day of a Monday week",
       PeriodKind::kOneWeek,
       mon,
       day(1996, 3, 3),
       day(1996, 3, 4),
       {"1996-02-26", "1996-03-04"}},
      {"two weeks from the first week's Monday",
       PeriodKind::kTwoWeeks,
       mon,
       day(2000, 12, 27),
       day(2001, 1, 22),
       {"2000-12-25", "2001-01-08", "2001-01-22"}},
      {"two weeks from the first week's Sunday",
       PeriodKind::kTwoWeeks,
       sun,
       day(2000, 12, 27),
       day(2001, 1, 22),
       {"2000-12-24", "2001-01-07", "2001-01-21"}},
      {"two weeks: the day before the next start",
       PeriodKind::kTwoWeeks,
       mon,
       day(2000, 12, 25),
       day(2001, 1, 7),
       {"2000-12-25"}},
      {"quarters across a year end",
       PeriodKind::kQuarterly,
       mon,
       day(1999, 12, 31),
       day(2000, 1, 1),
       {"1999-10-01", "2000-01-01"}},
      {"a leap day in the first quarter",
       PeriodKind::kQuarterly,
       mon,
       day(2000, 2, 29),
       day(2000, 3, 31),
       {"2000-01-01"}},
      {"quarters instead of 30 November, 28 February, 28 May",
       PeriodKind::kQuarterly,
       mon,
       day(1993, 11, 30),
       day(1994, 8, 15),
       {"1993-10-01", "1994-01-01", "1994-04-01", "1994-07-01"}},
      {"half-years without the empty one after the last date",
       PeriodKind::kSemiAnnually,
       mon,
       day(1993, 1, 5),
       day(1993, 12, 28),
       {"1993-01-01", "1993-07-01"}},
      {"months over a leap day",
       PeriodKind::kOneMonth,
       mon,
       day(1996, 2, 29),
       day(1996, 3, 1),
       {"1996-02-01", "1996-03-01"}},
      {"years across a year end",
       PeriodKind::kYearly,
       sun,
       day(1999, 12, 31),
       day(2000, 1, 1),
       {"1999-01-01", "2000-01-01"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(isoStarts(buildPeriodCalendar(r.kind, r.first, r.last, 0, CalendarAlignment{true, r.weekStart})),
              r.starts);
  }
}

TEST(PeriodCalendar, CalendarAlignmentLeavesDaysAndNDaysAlone) {
  const DateValue first = day(1993, 12, 30), last = day(1994, 2, 9);
  for (const PeriodKind kind : {PeriodKind::kOneDay, PeriodKind::kTwoDays, PeriodKind::kCustom}) {
    SCOPED_TRACE(std::string(periodText(kind)));
    EXPECT_EQ(buildPeriodCalendar(kind, first, last, 5, CalendarAlignment{true, WeekStart::kSunday}),
              buildPeriodCalendar(kind, first, last, 5));
  }
}

TEST(PeriodCalendar, CalendarAlignedPeriodsCoverTheSpanExactly) {
  // Every span of a few years: the first period holds firstDate, the last holds lastDate, each
  // start is a calendar boundary of its kind, and the starts follow by their step.
  const PeriodKind kinds[] = {PeriodKind::kOneWeek,   PeriodKind::kTwoWeeks,     PeriodKind::kOneMonth,
                              PeriodKind::kQuarterly, PeriodKind::kSemiAnnually, PeriodKind::kYearly};
  const auto boundary = [](PeriodKind kind, DateValue d, WeekStart ws) {
    const CivilDate c = civilOf(d);
    switch (kind) {
      case PeriodKind::kOneWeek:
      case PeriodKind::kTwoWeeks:
        return weekdayOf(d) == (ws == WeekStart::kSunday ? 1 : 2);
      case PeriodKind::kOneMonth:
        return c.day == 1;
      case PeriodKind::kQuarterly:
        return c.day == 1 && c.month % 3 == 1;
      case PeriodKind::kSemiAnnually:
        return c.day == 1 && c.month % 6 == 1;
      default:
        return c.day == 1 && c.month == 1;
    }
  };
  const DateValue base = day(1995, 11, 20);
  for (const WeekStart ws : {WeekStart::kMonday, WeekStart::kSunday}) {
    for (const PeriodKind kind : kinds) {
      SCOPED_TRACE(std::string(periodText(kind)) + (ws == WeekStart::kSunday ? ", Sunday" : ", Monday"));
      for (std::int32_t a = 0; a < 500; a += 3) {
        for (std::int32_t b = a; b < a + 900; b += 11) {
          const DateValue first = addDays(base, a), last = addDays(base, b);
          const PeriodCalendar c = buildPeriodCalendar(kind, first, last, 0, CalendarAlignment{true, ws});
          const auto& s = c.periodStarts;
          ASSERT_LE(s.front(), first);
          ASSERT_LE(s.back(), last);
          for (std::size_t i = 0; i < s.size(); ++i) ASSERT_TRUE(boundary(kind, s[i], ws)) << isoDateText(s[i]);
          for (std::size_t i = 1; i < s.size(); ++i) {
            if (kind == PeriodKind::kOneWeek || kind == PeriodKind::kTwoWeeks) {
              ASSERT_EQ(daysBetween(s[i - 1], s[i]), kind == PeriodKind::kOneWeek ? 7 : 14);
            } else {
              const std::int32_t months = kind == PeriodKind::kOneMonth    ? 1
                                          : kind == PeriodKind::kQuarterly ? 3
                                          : kind == PeriodKind::kYearly    ? 12
                                                                           : 6;
              ASSERT_EQ(monthsBetween(s[i - 1], s[i]), months);
            }
          }
          // The period after the first would start after firstDate; the one after the last, after lastDate.
          if (s.size() > 1) {
            ASSERT_GT(s[1], first);
          }
          const PeriodCalendar longer =
              buildPeriodCalendar(kind, first, addDays(last, 800), 0, CalendarAlignment{true, ws});
          ASSERT_GT(longer.periodStarts[s.size()], last);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tallymill
