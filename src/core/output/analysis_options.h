#pragma once
// The choices that change what a table counts and how: a date window, one event a day, the
// statistic of a cell, exact sums and calendar-aligned periods. Both front ends fill one
// AnalysisOptions; the defaults are the plain table (every event, single-precision sums,
// periods from the first date), and with them every table is what it always was.
//
//   option              default     chosen                     what changes
//   from, to            none        a day                      only events dated within count;
//                                                              the calendar runs from..to
//   oneADay             false       true                       of the events with one date,
//                                                              source, target and code, only the
//                                                              first in file order counts
//   statistic           kSum        kCount, kMean              a cell holds the number of its
//                                                              events, or its sum over it
//   sums                kSingle     kExact                     sums are exact decimals
//   alignment.calendar  false       true                       weeks, two weeks and quarters
//                                                              start on calendar boundaries
//   undirected          false       true                       a dyad A B also counts B to A;
//                                                              A All every event with A on
//                                                              either side, once
//   panel               kNone       kPairs, kSources, kTargets every observed pair, source or
//                                                              target instead of named dyads
//   classes             none        a breakdown                one column per dyad and event
//                                                              class (scale/event_classes.h)
//
// They combine: the window applies first, then the duplicate filter, and the statistic is taken
// over what remains, over the sums as chosen.

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "calendar/date_value.h"
#include "period/period_calendar.h"
#include "scale/event_classes.h"

namespace tallymill {

//! Which actors the duplicate filter compares when dyads are of countries.
enum class DuplicateKey : std::uint8_t {
  kWritten,  //!< the actors as the file writes them (and their countries)
  kLevel,    //!< the actors at the level the dyads use (their countries)
};

//! What a cell holds.
enum class Statistic : std::uint8_t {
  kSum,    //!< the sum of its events' weights
  kCount,  //!< how many events it counts; no weight is needed
  kMean,   //!< the sum divided by the count; no value where it counts no event
};

//! How sums are added.
enum class SumPrecision : std::uint8_t {
  kSingle,  //!< single-precision additions in file order
  kExact,   //!< the exact decimal sum of the weights
};

//! Which dyads a run sums: the ones named, or every one the counted events give (output/panel.h).
enum class PanelKind : std::uint8_t {
  kNone,     //!< the named dyads
  kPairs,    //!< every (source, target) of a counted event that has both
  kSources,  //!< (X, All) for every source X of a counted event
  kTargets,  //!< (All, Y) for every target Y of a counted event
};

//! The most decimals a weight may have for exact sums.
inline constexpr std::int32_t kMaxExactDecimals = 9;

//! The days of the date window as serials, either end open: an event dated `serial` is in it
//! when first <= serial <= last.
struct DateWindow {
  std::int32_t first = INT32_MIN;
  std::int32_t last = INT32_MAX;
  bool holds(std::int32_t serial) const noexcept { return serial >= first && serial <= last; }
};

struct AnalysisOptions {
  std::optional<DateValue> from;  //!< the first day counted
  std::optional<DateValue> to;    //!< the last day counted
  bool oneADay = false;
  DuplicateKey duplicateKey = DuplicateKey::kWritten;  //!< with oneADay
  Statistic statistic = Statistic::kSum;
  SumPrecision sums = SumPrecision::kSingle;
  CalendarAlignment alignment;
  bool undirected = false;
  PanelKind panel = PanelKind::kNone;
  //! The breakdown by event class; null for none.
  std::shared_ptr<const EventClasses> classes;

  //! Whether the cells need the events' weights (every statistic but the count).
  bool needsWeights() const noexcept { return statistic != Statistic::kCount; }
  //! Whether sums are exact where a statistic uses them.
  bool exactSums() const noexcept { return needsWeights() && sums == SumPrecision::kExact; }
  //! Whether some events may go uncounted.
  bool filtersEvents() const noexcept { return from || to || oneADay; }
  //! The date window's days.
  DateWindow window() const noexcept {
    return DateWindow{from ? from->serial() : INT32_MIN, to ? to->serial() : INT32_MAX};
  }
  //! Whether any option differs from its default (so that a run says which are in force).
  bool anyChosen() const noexcept {
    AnalysisOptions plain;
    if (!oneADay) plain.duplicateKey = duplicateKey;  // the key changes nothing without the filter
    return !(*this == plain);
  }

  friend bool operator==(const AnalysisOptions&, const AnalysisOptions&) = default;
};

//! The status-log line that says which options a run uses, or nothing when none differs from
//! its default: "Options in Force: Date Window 1/1/1990 to 12/31/1995; One Event a Day;
//! Statistic Mean; Exact Sums; Calendar Periods, Weeks Starting Monday."
std::optional<std::string> optionsInForceLine(const AnalysisOptions& options);

//! The status-log line of the duplicate filter: "12 Duplicate Events Not Counted (Same Date,
//! Source, Target and Code)."; with dyads of countries it names the key: "(Same Date, Source and
//! Target as Written, and Code)" or "(Same Date, Source and Target Country, and Code)".
std::string duplicatesLine(std::uint64_t removed, DuplicateKey key = DuplicateKey::kWritten,
                           bool countryActors = false);

//! The date window as the lines name it: "1/1/1990 to 12/31/1995", "From 1/1/1990" or
//! "Up to 12/31/1995".
std::string dateWindowText(const std::optional<DateValue>& from, const std::optional<DateValue>& to);

}  // namespace tallymill
