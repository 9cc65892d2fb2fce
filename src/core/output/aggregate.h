#pragma once
// Summing scaled events per directed dyad and period.
//
// Cell (p, d) of an AggregateTable is the single-precision sum of the scale values of the
// events that fall in period p and that dyad d matches, added one by one in EventTable order
// (float additions, not a double sum rounded once). A dyad matches an event when
//
//   dyad source   dyad target   the event's
//   USA           ISR           source is USA and target is ISR
//   USA           All           source is USA
//   All           ISR           target is ISR
//   All           All           (every event)
//
// "All" is the wildcard only on the dyad's side and only spelled exactly so; codes compare as
// exact, case-sensitive texts. An event counts in the period whose span holds its own date
// (the last period takes every later date, the first every earlier one), whatever the order of
// the file. An event code without a scale value adds 0. An event whose source or target is
// missing (kNoActor) is matched by All on that side and by no named actor. When the events
// carry their own weights (EventTable::codes is weighted), each adds its own and the scale
// table is not used.
//
// The work is arranged so that no dyad looks at events that are not its own: the events of
// every actor a dyad names are listed once per run (in EventTable order), each date's period
// is looked up once per calendar, and a dyad walks only its own list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "dyads/dyad_list.h"
#include "events/event_table.h"
#include "period/period_calendar.h"
#include "scale/scale_table.h"

namespace tallymill {

//! The sums of one output table: periodCount rows by dyadCount columns, all 0 when made.
struct AggregateTable {
  std::int32_t periodCount = 0;
  std::int32_t dyadCount = 0;
  std::vector<float> cells;  //!< row by row: cell (p, d) is cells[p * dyadCount + d], 0-based

  float cell(std::int32_t period, std::int32_t dyad) const noexcept {
    return cells[static_cast<std::size_t>(period) * static_cast<std::size_t>(dyadCount) +
                 static_cast<std::size_t>(dyad)];
  }
  //! Sets the shape and every cell to 0, keeping the storage.
  void reset(std::int32_t periods, std::int32_t dyads);
};

//! What every table of one run shares: each code's scale value, looked up once per distinct
//! code, and each dyad's own events. Built once per run; the tables must outlive it.
class AccumulationPlan {
 public:
  AccumulationPlan(const EventTable& events, const ScaleTable& scale, const DyadList& dyads);

  const EventTable& events() const noexcept { return *events_; }
  std::int32_t dyadCount() const noexcept { return static_cast<std::int32_t>(columns_.size()); }
  std::int32_t firstSerial() const noexcept { return firstSerial_; }
  std::int32_t lastSerial() const noexcept { return lastSerial_; }

  //! Fills `table` (reset first) over `calendar`. `placeBuffer` is scratch storage for the
  //! day-to-period lookup, kept by the caller so that repeated runs reuse it.
  void accumulate(const PeriodCalendar& calendar, AggregateTable& table, std::vector<std::int32_t>& placeBuffer) const;
  //! Fills `table` over the N-day calendar that starts on the earliest event date.
  void accumulateNDays(std::int64_t periodDays, AggregateTable& table, std::vector<std::int32_t>& placeBuffer) const;
  //! The most lengths one pass over the events fills at once.
  static constexpr std::size_t kMaxGroup = 8;
  //! Fills tables[k] over the N-day calendar of periodDays[k], for k below `count` (1 to
  //! kMaxGroup), reading each event once for all of them. Each table is the one the single-length
  //! call gives.
  void accumulateNDays(const std::int64_t* periodDays, std::size_t count, AggregateTable* tables,
                       std::vector<std::int32_t>& placeBuffer) const;

  //! The status-log line about counted events whose code has no scale value, or nothing.
  std::optional<std::string> unscaledNote() const;

 private:
  enum class Walk : std::uint8_t { kNothing, kEveryEvent, kList };
  struct Column {
    Walk walk = Walk::kNothing;
    std::int32_t list = -1;  //!< index into lists_ for kList
  };
  //! The event lists the dyads ask for: per actor, the list of its events as a source (or as a
  //! target), -1 for none; the (source, target) pairs, grouped by source; whether a dyad counts
  //! every event.
  struct ListRequests {
    std::vector<std::int32_t> bySource, byTarget;
    std::vector<std::int32_t> pairBegin;  //!< pairs of source a are [pairBegin[a], pairBegin[a + 1])
    std::vector<ActorId> pairTarget;
    std::vector<std::int32_t> pairList;
    std::int32_t listCount = 0;
    bool everyEvent = false;
  };

  // The steps of building a plan, in order.
  void resolveScaleValues(const ScaleTable& scale);  //!< each code's weight, once
  void findDateSpan();                               //!< the earliest and the latest date
  ListRequests resolveDyads(const DyadList& dyads);  //!< each dyad's walk, and the lists they need
  void choosePacking();                              //!< how a list entry is held
  void buildLists(const ListRequests& wanted);       //!< the lists, and the counted unscaled codes

  template <class Add>
  void forEachEntry(std::size_t dyad, Add add) const;
  template <class Place>
  void walkColumns(Place place, AggregateTable& table) const;
  template <std::size_t K>
  void walkColumnsGrouped(const std::int32_t* periodsOfDay, AggregateTable* tables) const;

  const EventTable* events_;
  std::vector<float> codeValues_;         //!< per CodeId; 0 where the code has no scale value
  std::vector<std::uint8_t> codeScaled_;  //!< per CodeId; 1 where it has one
  bool anyUnscaled_ = false;
  bool byValue_ = true;
  std::vector<Column> columns_;
  //! Each list's events in table order: day and code packed, or the event index.
  std::vector<std::vector<std::uint32_t>> lists_;
  bool packed_ = true;
  std::uint32_t codeBits_ = 0;
  std::vector<std::uint64_t> unscaledPerCode_;  //!< per CodeId: counted events without a value
  std::int32_t firstSerial_ = 0;
  std::int32_t lastSerial_ = 0;
};

//! The sums of `dyads` over `calendar`: a fresh table (needs one event, one dyad, one period).
AggregateTable accumulateDyads(const EventTable& events, const ScaleTable& scale, const DyadList& dyads,
                               const PeriodCalendar& calendar);

//! The line that refuses a table holding a sum beyond single precision, for the first such
//! cell row by row; nothing when every sum is finite.
Status overflowRefusal(const std::string& path, const AggregateTable& table, const PeriodCalendar& calendar,
                       const DyadList& dyads);

}  // namespace tallymill
