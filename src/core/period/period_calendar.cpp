#include "period/period_calendar.h"

#include <algorithm>
#include <cassert>

namespace tallymill {
namespace {

std::int64_t boolCount(bool b) { return b ? 1 : 0; }

//! The first start of a kind.
DateValue firstStart(PeriodKind kind, DateValue firstDate) {
  switch (kind) {
    case PeriodKind::kOneMonth:
      return dateFromParts(yearOf(firstDate), monthOf(firstDate), 1);
    case PeriodKind::kSemiAnnually:
      return dateFromParts(yearOf(firstDate), monthOf(firstDate) <= 6 ? 1 : 7, 1);
    case PeriodKind::kYearly:
      return dateFromParts(yearOf(firstDate), 1, 1);
    default:
      return firstDate;
  }
}

//! The start after `start`.
DateValue nextStart(PeriodKind kind, DateValue start, std::int32_t periodDays) {
  switch (kind) {
    case PeriodKind::kOneDay:
      return addDays(start, 1);
    case PeriodKind::kOneWeek:
      return addWeeks(start, 1);
    case PeriodKind::kTwoWeeks:
      return addWeeks(start, 2);
    case PeriodKind::kOneMonth:
      return addMonths(start, 1);
    case PeriodKind::kQuarterly:
      return addQuarters(start, 1);
    case PeriodKind::kSemiAnnually:
      return addQuarters(start, 2);
    case PeriodKind::kYearly:
      return addYears(start, 1);
    case PeriodKind::kTwoDays:
      return addDays(start, 2);
    case PeriodKind::kCustom:
    case PeriodKind::kRange:
      return addDays(start, periodDays);
  }
  return addDays(start, periodDays);
}

//! The first start of a kind aligned to the calendar, for the kinds that align differently.
DateValue alignedFirstStart(PeriodKind kind, DateValue firstDate, WeekStart weekStart) {
  switch (kind) {
    case PeriodKind::kOneWeek:
    case PeriodKind::kTwoWeeks:
      return weekStartOnOrBefore(firstDate, weekStart);
    case PeriodKind::kQuarterly:
      return dateFromParts(yearOf(firstDate), 3 * (quarterOf(firstDate) - 1) + 1, 1);
    default:
      return firstStart(kind, firstDate);
  }
}

//! Whether the kind has a calendar-aligned form (days, N days, Custom and Range have none).
bool alignsToCalendar(PeriodKind kind) {
  switch (kind) {
    case PeriodKind::kOneWeek:
    case PeriodKind::kTwoWeeks:
    case PeriodKind::kOneMonth:
    case PeriodKind::kQuarterly:
    case PeriodKind::kSemiAnnually:
    case PeriodKind::kYearly:
      return true;
    default:
      return false;
  }
}

}  // namespace

DateValue weekStartOnOrBefore(DateValue date, WeekStart weekStart) {
  // weekdayOf counts Sunday as 1 and Monday as 2.
  const std::int32_t first = weekStart == WeekStart::kSunday ? 1 : 2;
  return addDays(date, -static_cast<std::int32_t>(floorMod(weekdayOf(date) - first, 7)));
}

std::int64_t rulePeriodCount(PeriodKind kind, DateValue firstDate, DateValue lastDate, std::int64_t periodDays) {
  switch (kind) {
    case PeriodKind::kOneDay:
      return std::int64_t{daysBetween(firstDate, lastDate)} + 1;
    case PeriodKind::kTwoDays:
      periodDays = 2;
      [[fallthrough]];
    case PeriodKind::kCustom:
    case PeriodKind::kRange: {
      const std::int64_t d = daysBetween(firstDate, lastDate);
      return d / periodDays + boolCount(d % periodDays != 0);
    }
    case PeriodKind::kOneWeek:
    case PeriodKind::kTwoWeeks: {
      const std::int64_t w = weeksBetween(firstDate, lastDate);
      const std::int64_t e = boolCount(weekdayOf(firstDate) != 1) + boolCount(weekdayOf(lastDate) != 7);
      if (kind == PeriodKind::kOneWeek) return w + e;
      return (w + e) / 2 + boolCount(w % 2 != 0);
    }
    case PeriodKind::kOneMonth:
      return std::int64_t{monthsBetween(firstDate, lastDate)} + boolCount(dayOfMonth(firstDate) != 1);
    case PeriodKind::kQuarterly: {
      const std::int32_t q = quarterOf(firstDate);
      return std::int64_t{quartersBetween(firstDate, lastDate)} + boolCount(quarterOf(addDays(firstDate, -1)) != q) +
             boolCount(quarterOf(addDays(firstDate, 1)) != q);
    }
    case PeriodKind::kSemiAnnually:
      return std::int64_t{quartersBetween(firstDate, lastDate)} / 2 + boolCount(dayOfMonth(firstDate) != 1) +
             boolCount(dayOfMonth(addDays(firstDate, 1)) != 1);
    case PeriodKind::kYearly:
      return std::int64_t{yearsBetween(firstDate, lastDate)} + boolCount(dayOfYear(firstDate) != 1);
  }
  return 1;
}

PeriodCalendar buildNDayCalendar(DateValue firstDate, DateValue lastDate, std::int64_t periodDays) {
  assert(periodDays >= 1 && lastDate >= firstDate);
  // The rule's count is the ceiling of days / N; the starts on or before lastDate number
  // floor(days / N) + 1, never fewer, so that is the count.
  const std::int64_t days = daysBetween(firstDate, lastDate);
  const std::int64_t count = days / periodDays + 1;
  PeriodCalendar calendar;
  calendar.periodStarts.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    calendar.periodStarts.push_back(
        DateValue::fromSerial(static_cast<std::int32_t>(firstDate.serial() + i * periodDays)));
  }
  return calendar;
}

PeriodCalendar buildPeriodCalendar(PeriodKind kind, DateValue firstDate, DateValue lastDate, std::int32_t customDays,
                                   const CalendarAlignment& alignment) {
  assert(lastDate >= firstDate);
  if (alignment.calendar && alignsToCalendar(kind)) {
    // Every period from the one that holds firstDate to the one that holds lastDate.
    PeriodCalendar calendar;
    calendar.periodStarts.push_back(alignedFirstStart(kind, firstDate, alignment.weekStart));
    for (DateValue next = nextStart(kind, calendar.periodStarts.back(), customDays); next <= lastDate;
         next = nextStart(kind, next, customDays)) {
      calendar.periodStarts.push_back(next);
    }
    return calendar;
  }
  if (kind == PeriodKind::kCustom || kind == PeriodKind::kRange)
    return buildNDayCalendar(firstDate, lastDate, customDays);
  if (kind == PeriodKind::kTwoDays) return buildNDayCalendar(firstDate, lastDate, 2);

  const std::int64_t ruleCount = rulePeriodCount(kind, firstDate, lastDate, customDays);
  PeriodCalendar calendar;
  calendar.periodStarts.push_back(firstStart(kind, firstDate));
  for (;;) {
    const DateValue next = nextStart(kind, calendar.periodStarts.back(), customDays);
    if (static_cast<std::int64_t>(calendar.periodStarts.size()) >= ruleCount && next > lastDate) break;
    calendar.periodStarts.push_back(next);
  }
  return calendar;
}

}  // namespace tallymill
