#pragma once
// The periods of one output table: consecutive spans of time, each named by its start date.
//
// Every kind has a first start and a step from one start to the next; each start is the step
// applied to the one before it (so a day clamped to a month's end stays clamped). Period i runs
// from start i up to the day before start i + 1; the last period has no end and takes every
// later date. With firstDate 1993-01-05 (a Tuesday) and lastDate 1993-12-28:
//
//   kind            first start   step       periods  last start
//   "1 Day"         1993-01-05    1 day        358    1993-12-28
//   "2 Days"        1993-01-05    2 days       179    1993-12-27
//   "1 Week"        1993-01-05    1 week        53    1994-01-04
//   "2 Weeks"       1993-01-05    2 weeks       27    1994-01-04
//   "1 Month"       1993-01-01    1 month       12    1993-12-01
//   "Quarterly"     1993-01-05    3 months       4    1993-10-05
//   "Semi-annually" 1993-01-01    6 months       3    1994-01-01
//   "Yearly"        1993-01-01    1 year         1    1993-01-01
//
// How many periods a kind has follows its own counting rule (weeks are counted Sunday to
// Saturday, months by calendar month, and so on); where that rule falls short of the period
// that holds lastDate, the calendar runs on to it, so every event date has a period of its own.
// A calendar always has at least one period.
//
// Aligned to the calendar, weeks, two weeks and quarters start on calendar boundaries instead of
// on firstDate, and the calendar runs from the period that holds firstDate to the one that holds
// lastDate, no further. From Thursday 1993-12-30 to Tuesday 1994-04-05, weeks from Monday:
//
//   kind            first start   step       periods  last start
//   "1 Week"        1993-12-27    1 week        15    1994-04-04
//   "2 Weeks"       1993-12-27    2 weeks        8    1994-04-04
//   "Quarterly"     1993-10-01    3 months       3    1994-04-01
//   "Semi-annually" 1993-07-01    6 months       2    1994-01-01
//
// Months and years start as they always do; days, N days, Custom and Range keep firstDate.

#include <cstdint>
#include <vector>

#include "calendar/date_value.h"
#include "period/period_choice.h"

namespace tallymill {

//! The day calendar weeks begin on.
enum class WeekStart : std::uint8_t { kMonday, kSunday };

//! Where periods begin: on firstDate by each kind's own rule, or on calendar boundaries.
struct CalendarAlignment {
  bool calendar = false;
  WeekStart weekStart = WeekStart::kMonday;  //!< read for weeks under calendar alignment only
  friend bool operator==(const CalendarAlignment&, const CalendarAlignment&) = default;
};

struct PeriodCalendar {
  std::vector<DateValue> periodStarts;  //!< strictly increasing; period p (0-based) starts at entry p

  std::int32_t periodCount() const noexcept { return static_cast<std::int32_t>(periodStarts.size()); }
  friend bool operator==(const PeriodCalendar&, const PeriodCalendar&) = default;
};

//! The calendar of `kind` from the earliest event date to the latest (lastDate >= firstDate).
//! `customDays` (at least 1) is read for Custom only. Range has no calendar of its own: each of
//! its lengths is an N-day calendar.
PeriodCalendar buildPeriodCalendar(PeriodKind kind, DateValue firstDate, DateValue lastDate, std::int32_t customDays,
                                   const CalendarAlignment& alignment = {});

//! The first day of the calendar week that holds `date`.
DateValue weekStartOnOrBefore(DateValue date, WeekStart weekStart);

//! Periods of `periodDays` days (at least 1) from firstDate: floor(days / periodDays) + 1 of
//! them, so the last one holds lastDate.
PeriodCalendar buildNDayCalendar(DateValue firstDate, DateValue lastDate, std::int64_t periodDays);

//! How many periods the kind's own counting rule gives, before the calendar is run on to the
//! period that holds lastDate; may be 0. Exposed for tests.
std::int64_t rulePeriodCount(PeriodKind kind, DateValue firstDate, DateValue lastDate, std::int64_t periodDays);

}  // namespace tallymill
