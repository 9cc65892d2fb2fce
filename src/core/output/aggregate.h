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
// The options of a run (output/analysis_options.h) change what a cell holds: the count of its
// events, or their mean, over exact decimal sums or single-precision ones; and which events are
// counted at all: only those in the date window, and of duplicates only the first. Which events
// count is decided once per run, as the dyads' lists are made (output/streamed_lists.h, for a
// read or for a table held whole, output/held_lists.h); a table is then filled as always.
//
// The work is arranged so that no dyad looks at events that are not its own: each dyad walks
// only its own list, made once per run in input order, and each date's period is looked up
// once per calendar.

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "dyads/dyad_list.h"
#include "events/event_table.h"
#include "output/analysis_options.h"
#include "output/streamed_lists.h"
#include "period/period_calendar.h"
#include "scale/scale_table.h"

namespace tallymill {

//! What the cells of a table hold, and so which of its vectors are filled.
struct CellContent {
  Statistic statistic = Statistic::kSum;
  bool exact = false;              //!< sums are exact decimals, not single-precision additions
  std::int32_t exactDecimals = 0;  //!< an exact sum is held as the integer sum * 10^exactDecimals (0 to 9)
  bool withCounts = false;         //!< a table of sums also counts each cell's events (the long layout)

  bool holdsSingle() const noexcept { return statistic != Statistic::kCount && !exact; }
  bool holdsExact() const noexcept { return statistic != Statistic::kCount && exact; }
  bool holdsCounts() const noexcept { return statistic != Statistic::kSum || withCounts; }
  friend bool operator==(const CellContent&, const CellContent&) = default;
};

//! The cells of one output table: periodCount rows by dyadCount columns, all 0 when made. Cell
//! (p, d) is entry p * dyadCount + d (0-based) of each vector the content holds: `cells` for
//! single-precision sums, `exactSums` for exact ones, `counts` for counts and means.
struct AggregateTable {
  std::int32_t periodCount = 0;
  std::int32_t dyadCount = 0;
  CellContent content;
  std::vector<float> cells;
  std::vector<std::int64_t> exactSums;
  std::vector<std::uint32_t> counts;
  //! The first cell, row by row, whose exact sum does not fit 64 bits (its entry in exactSums is
  //! then meaningless); -1 when every one fits.
  std::int64_t firstExactOutOfRange = -1;

  //! The single-precision sum of a cell of a table of sums.
  float cell(std::int32_t period, std::int32_t dyad) const noexcept { return cells[index(period, dyad)]; }
  //! A cell's statistic as a double, whatever the table holds: the sum (an exact one rounded
  //! once), the count, or the mean; NaN for the mean of a cell that counts no event.
  double value(std::int32_t period, std::int32_t dyad) const noexcept;
  //! Sets the shape, a table of single-precision sums, every cell 0, keeping the storage.
  void reset(std::int32_t periods, std::int32_t dyads) { reset(periods, dyads, CellContent{}); }
  //! Sets the shape and the content, every cell 0, keeping the storage.
  void reset(std::int32_t periods, std::int32_t dyads, const CellContent& holds);

  std::size_t index(std::int32_t period, std::int32_t dyad) const noexcept {
    return static_cast<std::size_t>(period) * static_cast<std::size_t>(dyadCount) + static_cast<std::size_t>(dyad);
  }
};

//! A cell of a sparse table: one with at least one counted event. `SparseCell{}` is all zero; a
//! cell made without braces holds nothing yet (so that millions of them are made without being
//! written twice).
struct SparseCell {
  std::int32_t period;
  std::int32_t dyad;
  std::uint32_t count;
  float single;        //!< the single-precision sum, when the content holds one
  std::int64_t exact;  //!< the exact sum * 10^exactDecimals, when the content holds one
  friend bool operator==(const SparseCell&, const SparseCell&) = default;
};

//! An allocator whose vectors grow without first writing their new elements, for elements that
//! are written right after: resizing a vector of millions of cells then only reserves their
//! pages, and the threads that fill them touch them first.
template <class T>
struct OverwriteAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = OverwriteAllocator<U>;
  };
  OverwriteAllocator() = default;
  template <class U>
  OverwriteAllocator(const OverwriteAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using SparseCells = std::vector<SparseCell, OverwriteAllocator<SparseCell>>;

//! The cells with events of a table, by period, then dyad: what a long table writes, in memory
//! of the events rather than of every period and dyad.
struct SparseTable {
  std::int32_t periodCount = 0;
  std::int32_t dyadCount = 0;
  CellContent content;
  SparseCells cells;
};

//! What every table of one run shares: each code's scale value, looked up once per distinct
//! code, and each dyad's own events. Built once per run; the tables must outlive it.
class AccumulationPlan {
 public:
  //! The plan of the dyads' lists (output/streamed_lists.h), made with the same options;
  //! `streamed` must outlive the plan.
  AccumulationPlan(const StreamedEvents& streamed, const ScaleTable& scale, const AnalysisOptions& options = {});

  //! Why no table can be made with these options (exact sums of weights that cannot be held
  //! exactly); nothing when tables can be made.
  const Status& refusal() const noexcept { return refusal_; }
  //! What every table of the plan holds.
  const CellContent& content() const noexcept { return content_; }
  //! Makes every table count its cells' events, whatever the statistic.
  void keepCounts() noexcept { content_.withCounts = true; }
  //! The counted events of each day from firstSerial() to lastSerial(), over every event whether
  //! a dyad counts it or not.
  std::vector<std::uint64_t> countedPerDay() const;
  //! The events the options count (the date window, the duplicate filter).
  std::uint64_t countedEvents() const;
  //! The events the duplicate filter set aside.
  std::uint64_t duplicatesRemoved() const noexcept { return duplicatesRemoved_; }
  //! The table's columns: one per dyad, or with a breakdown one per dyad and class, the classes
  //! of a dyad side by side (column d * classes + c).
  std::int32_t dyadCount() const noexcept {
    return static_cast<std::int32_t>(columnCount() * static_cast<std::size_t>(classWidth()));
  }
  //! The classes of the breakdown, in column order; empty without one.
  const std::vector<std::string>& classNames() const noexcept { return classNames_; }
  //! The columns of `dyads` (the plan's), each dyad once per class of the breakdown.
  DyadList tableColumns(const DyadList& dyads) const;
  //! The counted events dyad `d` matches.
  std::uint64_t dyadEventCount(std::size_t d) const;
  //! The calendar's first and last day: the window's ends where it has them, else the earliest
  //! and the latest date of the counted events.
  std::int32_t firstSerial() const noexcept { return firstSerial_; }
  std::int32_t lastSerial() const noexcept { return lastSerial_; }

  //! Fills `table` (reset first) over `calendar`. `placeBuffer` is scratch storage for the
  //! day-to-period lookup, kept by the caller so that repeated runs reuse it.
  void accumulate(const PeriodCalendar& calendar, AggregateTable& table, std::vector<std::int32_t>& placeBuffer) const;
  //! Fills `table` over the N-day calendar that starts on the earliest event date.
  void accumulateNDays(std::int64_t periodDays, AggregateTable& table, std::vector<std::int32_t>& placeBuffer) const;
  //! A sparse table's cells of one dyad that a run of dyads holds at once, at most; beyond it (a
  //! breakdown of very many classes) each dyad's entries are sorted into their cells instead.
  static constexpr std::size_t kSparseScratchCells = std::size_t{1} << 22;
  //! The most lengths one pass over the events fills at once.
  static constexpr std::size_t kMaxGroup = 8;
  //! Fills tables[k] over the N-day calendar of periodDays[k], for k below `count` (1 to
  //! kMaxGroup), reading each event once for all of them. Each table is the one the single-length
  //! call gives.
  void accumulateNDays(const std::int64_t* periodDays, std::size_t count, AggregateTable* tables,
                       std::vector<std::int32_t>& placeBuffer) const;

  //! A table too large to be held is filled a slice of consecutive periods at a time: each slice
  //! holds exactly the cells of those rows of the whole table, bit for bit, since every cell still
  //! has its events added in table order. Each slice reads every entry of the columns once.
  //!
  //! The period of each day of the plan's span under `calendar`, for accumulateRows.
  void placeDays(const PeriodCalendar& calendar, std::vector<std::int32_t>& places) const;
  //! Fills `slice` (reset first) with rows first to first + count - 1 of the table accumulate()
  //! fills over the calendar whose days placeDays put in `places`.
  void accumulateRows(const std::vector<std::int32_t>& places, std::int32_t first, std::int32_t count,
                      AggregateTable& slice) const;
  //! The same for the N-day calendar of `periodDays` days (accumulateNDays).
  void accumulateNDayRows(std::int64_t periodDays, std::int32_t first, std::int32_t count, AggregateTable& slice) const;
  //! The entries one walk of every column reads.
  std::uint64_t walkedEntries() const;
  //! Whether some cell could hold a sum beyond single precision (or an exact sum beyond 64 bits):
  //! false when no sum of the counted events' weights can leave them, whatever the table.
  bool mayOverflow() const;
  //! Whether the plan can fill sparse tables: not for exact sums that may leave 64 bits.
  bool sparseFits() const noexcept { return !content_.exact || exactFits_; }
  //! Fills `table` with the cells with events over `calendar` (or the N-day calendar from the
  //! earliest date); each cell is the dense table's, bit for bit.
  void accumulateSparse(const PeriodCalendar& calendar, SparseTable& table,
                        std::vector<std::int32_t>& placeBuffer) const;
  void accumulateSparseNDays(std::int64_t periodDays, SparseTable& table) const;

  //! The status-log line about counted events whose code has no scale value, or nothing.
  std::optional<std::string> unscaledNote() const;
  //! The status-log line about counted events whose code no class of the breakdown covers, or
  //! nothing.
  std::optional<std::string> unclassedNote() const;

 private:
  // The steps of building a plan, in order.
  void resolveScaleValues(const ScaleTable& scale);  //!< each code's weight, once
  //! The calendar's first and last day, from the counted events' and the window's.
  void setDateSpan(bool any, std::int32_t lo, std::int32_t hi, const AnalysisOptions& options);
  void scaleExactWeights();  //!< exact sums: the common scale of the weights
  void resolveClasses();     //!< each code's class, once
  //! Why exact sums cannot hold the weight of `code`.
  Refusal exactRefusal(RefusalKind kind, CodeId code) const;

  template <class Add>
  void forEachEntry(std::size_t dyad, Add add) const;
  //! add(day, code) for entries [begin, end) of one segment of a list, in input order.
  template <class Add>
  void forEachEntryIn(const EntrySegment& segment, std::size_t begin, std::size_t end, Add add) const;
  //! add(day, code, column of the table) for each entry of dyad `dyad` that some class covers.
  template <class Add>
  void forEachCell(std::size_t dyad, Add add) const;
  //! The same for entries [begin, end) of one segment of the dyad's list.
  template <class Add>
  void forEachCellIn(std::size_t dyad, const EntrySegment& segment, std::size_t begin, std::size_t end, Add add) const;
  std::int32_t classWidth() const noexcept { return classes_ ? classCount_ : 1; }
  //! The dyads: one column of a table each, or one per class with a breakdown.
  std::size_t columnCount() const noexcept { return lists_->columnList.size(); }
  template <class Adder, class Place>
  void walkColumns(Place place, std::size_t stride, std::size_t rows, const Adder& adder) const;
  //! The entries column d walks.
  std::uint64_t entryCount(std::size_t d) const;
  //! From this many entries in all, the columns of a table are walked on several threads.
  static constexpr std::uint64_t kParallelEntries = std::uint64_t{1} << 20;
  //! From this many columns, runs of columns are walked straight into the table.
  static constexpr std::size_t kDirectColumns = 1024;
  //! Prepares column `dyad` to be summed by several threads into `split.own`, whose cells are
  //! the column's alone (row by row, its classes side by side), each thread adding the entries of
  //! a range of rows: adds every window of entries but the last, whose ranges sumSplitRange then
  //! adds, holding at most `window` of the column's entries at once. False, having added nothing,
  //! where the rows cannot be shared out (nearly every entry in one range).
  template <class Split, class Place>
  bool splitColumn(std::size_t dyad, Place place, std::size_t rows, Split& split, unsigned threads,
                   std::size_t window) const;
  //! splitColumn's ranges of rows, from a sample of the column's pieces: false where they
  //! cannot share out its entries.
  template <class Split, class Place>
  bool splitRanges(std::size_t dyad, Place place, std::size_t rows, Split& split, unsigned threads) const;
  //! splitColumn's count of each piece's entries in each range, and each piece's kind.
  template <class Split, class Place>
  void countSplitPieces(std::size_t dyad, Place place, Split& split, unsigned threads) const;
  template <class Split, class Place>
  void sumSplitRange(const Split& split, std::size_t range, Place place) const;
  //! A column of at least this many entries, more than a thread's share of a table's, is summed
  //! by several threads.
  static constexpr std::uint64_t kSplitEntries = std::uint64_t{1} << 19;
  //! The entries all the columns summed so hold at once, in a buffer of 8 bytes each (32 MiB):
  //! those of pieces of the column's list that fall in many ranges of rows (an input out of date
  //! order).
  static constexpr std::size_t kSplitBuffer = std::size_t{1} << 22;
  template <std::size_t K, class Adder>
  void walkColumnsGrouped(const std::int32_t* periodsOfDay, std::size_t stride, const Adder* adders) const;
  template <class Visit>
  void withAdders(AggregateTable* tables, std::size_t count, Visit visit) const;
  template <class Period>
  void accumulateRowsOf(Period period, std::int32_t first, std::int32_t count, AggregateTable& slice) const;
  template <class Place>
  void walkSparse(Place place, std::size_t rows, SparseTable& table) const;

  const StreamedEvents* lists_;
  const CodeBook* codes_;
  bool noEvents_ = true;
  CellContent content_;
  Status refusal_;
  std::vector<float> codeValues_;              //!< per CodeId; 0 where the code has no scale value
  std::vector<std::uint8_t> codeScaled_;       //!< per CodeId; 1 where it has one
  std::vector<ExactDecimal> codeExact_;        //!< per CodeId, for exact sums: the weight as written
  std::vector<std::int64_t> codeExactScaled_;  //!< per CodeId: the weight * 10^exactDecimals
  bool exactFits_ = false;                     //!< no exact sum can leave 64 bits, on the way or at the end
  std::uint64_t duplicatesRemoved_ = 0;
  bool anyUnscaled_ = false;
  bool byValue_ = true;
  std::vector<std::uint64_t> countedPerCode_;  //!< per CodeId: counted events some dyad counts
  std::int32_t firstSerial_ = 0;
  std::int32_t lastSerial_ = 0;
  //! The breakdown asked for (null for none), each code's class (-1 for none) and the classes.
  std::shared_ptr<const EventClasses> classes_;
  std::vector<std::int32_t> classOf_;
  std::vector<std::string> classNames_;
  std::int32_t classCount_ = 0;
};

//! The line that refuses a table holding a sum beyond single precision (or an exact sum beyond
//! 64 bits), for the first such cell row by row; nothing when every sum is finite. Row 0 of
//! `table` is period `firstPeriod` of `calendar` (a slice of a larger table).
Status overflowRefusal(const std::string& path, const AggregateTable& table, const PeriodCalendar& calendar,
                       const DyadList& dyads, std::int32_t firstPeriod = 0);

}  // namespace tallymill
