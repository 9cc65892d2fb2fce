#include "output/aggregate.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>

#include "common/cores.h"
#include "common/parallel.h"
#include "common/refusal.h"
#include "output/streamed_lists.h"

namespace tallymill {
namespace {

__extension__ using Int128 = __int128;
__extension__ using UInt128 = unsigned __int128;

}  // namespace

void AggregateTable::reset(std::int32_t periods, std::int32_t dyads, const CellContent& holds) {
  periodCount = periods;
  dyadCount = dyads;
  content = holds;
  const std::size_t n = static_cast<std::size_t>(periods) * static_cast<std::size_t>(dyads);
  const auto fill = [n](auto& cellsOf, bool held) {
    if (held) {
      cellsOf.assign(n, 0);
    } else {
      cellsOf.clear();
    }
  };
  fill(cells, holds.holdsSingle());
  fill(exactSums, holds.holdsExact());
  fill(counts, holds.holdsCounts());
  firstExactOutOfRange = -1;
}

double AggregateTable::value(std::int32_t period, std::int32_t dyad) const noexcept {
  const std::size_t i = index(period, dyad);
  if (content.statistic == Statistic::kCount) return static_cast<double>(counts[i]);
  const double sum = content.exact ? exactToDouble(exactSums[i], content.exactDecimals) : static_cast<double>(cells[i]);
  if (content.statistic == Statistic::kSum) return sum;
  return counts[i] == 0 ? std::numeric_limits<double>::quiet_NaN() : sum / static_cast<double>(counts[i]);
}

AccumulationPlan::AccumulationPlan(const StreamedEvents& streamed, const ScaleTable& scale,
                                   const AnalysisOptions& options)
    : lists_(&streamed),
      codes_(&streamed.codes),
      noEvents_(streamed.events == 0),
      byValue_(!scale.matchBySpelling),
      classes_(options.classes) {
  content_.statistic = options.statistic;
  content_.exact = options.exactSums();
  resolveScaleValues(scale);
  duplicatesRemoved_ = streamed.duplicatesRemoved;
  setDateSpan(streamed.counted > 0, streamed.countedFirst, streamed.countedLast, options);
  countedPerCode_ = streamed.countedPerCode;
  if (content_.exact) scaleExactWeights();
  resolveClasses();
}

void AccumulationPlan::resolveScaleValues(const ScaleTable& scale) {
  // Each code's weight, from the one place weights come from: the events' own weights where
  // they carry them (each code id is then one pair of code and weight), else the scale file. A
  // count needs none: every code then counts as weighted, so that no note says codes add 0.
  const auto codeCount = static_cast<std::size_t>(codes_->size());
  const bool weighted = content_.statistic != Statistic::kCount;
  codeValues_.assign(codeCount, 0.0f);
  codeScaled_.assign(codeCount, weighted ? 0 : 1);
  if (content_.exact) codeExact_.assign(codeCount, ExactDecimal{});
  if (!weighted) return;
  const CodeBook& codes = *codes_;
  for (std::size_t c = 0; c < codeCount; ++c) {
    const auto id = static_cast<CodeId>(c);
    if (codes.weighted()) {
      codeValues_[c] = codes.weight(id);
      codeScaled_[c] = 1;
      if (content_.exact) codeExact_[c] = parseExactDecimal(codes.weightText(id));
      continue;
    }
    const std::string_view spelling = codes.spelling(id);
    const std::optional<std::int32_t> whole = codes.value(id);
    if (const auto v = scale.valueOf(spelling, whole)) {
      codeValues_[c] = *v;
      codeScaled_[c] = 1;
      if (content_.exact) codeExact_[c] = scale.exactValueOf(spelling, whole).value_or(ExactDecimal{});
    } else {
      anyUnscaled_ = true;
    }
  }
}

void AccumulationPlan::setDateSpan(bool any, std::int32_t lo, std::int32_t hi, const AnalysisOptions& options) {
  if (!options.filtersEvents()) {
    if (!any) return;
    firstSerial_ = lo;
    lastSerial_ = hi;
    return;
  }
  if (!any) {  // nothing counted: the window's own ends, where it has them
    lo = options.from ? options.from->serial() : (options.to ? options.to->serial() : 0);
    hi = options.to ? options.to->serial() : lo;
  }
  firstSerial_ = options.from ? options.from->serial() : lo;
  lastSerial_ = options.to ? options.to->serial() : hi;
  if (lastSerial_ < firstSerial_) lastSerial_ = firstSerial_;
}

Refusal AccumulationPlan::exactRefusal(RefusalKind kind, CodeId code) const {
  // The code, and where the events carry their own weights the weight as written and the
  // record of its first event: a scale value is not what refuses them.
  const auto refusal =
      kind == RefusalKind::kExactTooManyDecimals ? &Refusal::exactTooManyDecimals : &Refusal::exactWeightOutOfRange;
  if (!codes_->weighted()) return refusal(codes_->spelling(code), {}, {}, 0);
  const std::uint64_t record = codes_->firstRecord(code);
  return refusal(codes_->spelling(code), codes_->weightText(code), record != 0 ? codes_->firstFile(code) : "", record);
}

void AccumulationPlan::scaleExactWeights() {
  // Exact sums add the weights as integers scaled by one power of ten, the largest number of
  // decimals among the weights of the events counted (a weight no counted event uses cannot
  // refuse the run). The first code that cannot be held that way names the refusal.
  const std::size_t codeCount = codeExact_.size();
  std::int32_t decimals = 0;
  for (std::size_t c = 0; c < codeCount; ++c) {
    if (countedPerCode_[c] == 0 || codeScaled_[c] == 0) continue;
    if (codeExact_[c].decimals > kMaxExactDecimals) {
      refusal_ = exactRefusal(RefusalKind::kExactTooManyDecimals, static_cast<CodeId>(c));
      return;
    }
    decimals = std::max(decimals, codeExact_[c].decimals);
  }
  content_.exactDecimals = decimals;
  codeExactScaled_.assign(codeCount, 0);
  for (std::size_t c = 0; c < codeCount; ++c) {
    if (countedPerCode_[c] == 0 || codeScaled_[c] == 0) continue;
    const ExactDecimal& w = codeExact_[c];
    // mantissa * 10^(decimals - w.decimals); the exponent is at least 0 and may exceed 18 for a
    // weight such as 1e30.
    std::int64_t scaled = w.mantissa;
    bool fits = w.fits;
    for (std::int64_t k = std::int64_t{decimals} - w.decimals; fits && k > 0 && scaled != 0; --k) {
      fits = !__builtin_mul_overflow(scaled, std::int64_t{10}, &scaled);
    }
    if (!fits) {
      refusal_ = exactRefusal(RefusalKind::kExactWeightOutOfRange, static_cast<CodeId>(c));
      return;
    }
    codeExactScaled_[c] = scaled;
  }
  // No cell's sum, nor any sum on the way to it, can exceed the sum of the magnitudes of every
  // counted event's weight.
  UInt128 magnitudes = 0;
  for (std::size_t c = 0; c < codeCount; ++c) {
    const std::int64_t w = codeExactScaled_[c];
    const std::uint64_t magnitude = w < 0 ? 0 - static_cast<std::uint64_t>(w) : static_cast<std::uint64_t>(w);
    magnitudes += static_cast<UInt128>(magnitude) * countedPerCode_[c];
  }
  exactFits_ = magnitudes <= static_cast<UInt128>(INT64_MAX);
}

template <class Add>
void AccumulationPlan::forEachEntryIn(const EntrySegment& segment, std::size_t begin, std::size_t end, Add add) const {
  // Each segment is packed as its block allowed: the day counted from the segment's base (or the
  // date itself in 64-bit entries) and the block's code, which the segment's codes number as the
  // run does.
  const CodeId* codes = segment.codes->data();
  const std::int32_t first = firstSerial_;
  if (segment.wide) {
    const std::uint64_t* wide = segment.wideSpan().data();
    for (const std::uint64_t *e = wide + begin, *stop = wide + end; e != stop; ++e) {
      add(static_cast<std::uint32_t>(static_cast<std::int32_t>(*e >> 32) - first),
          static_cast<std::uint32_t>(codes[static_cast<std::uint32_t>(*e)]));
    }
    return;
  }
  const std::uint32_t codeBits = segment.codeBits;
  const std::uint32_t codeMask = codeBits == 0 ? 0u : (~std::uint32_t{0} >> (32 - codeBits));
  const auto shift = static_cast<std::uint32_t>(segment.base - first);  // added modulo 2^32
  for (const std::uint32_t *e = segment.narrow.data() + begin, *stop = segment.narrow.data() + end; e != stop; ++e) {
    add((*e >> codeBits) + shift, static_cast<std::uint32_t>(codes[*e & codeMask]));
  }
}

template <class Add>
void AccumulationPlan::forEachEntry(std::size_t d, Add add) const {
  // add(day counted from the first, code) for each of the column's events, in input order.
  const std::int32_t list = lists_->columnList[d];
  if (list < 0) return;
  for (const EntrySegment& segment : lists_->lists[static_cast<std::size_t>(list)].segments) {
    forEachEntryIn(segment, 0, segment.size(), add);
  }
}

template <class Add>
void AccumulationPlan::forEachCellIn(std::size_t d, const EntrySegment& segment, std::size_t begin, std::size_t end,
                                     Add add) const {
  if (!classes_) {
    forEachEntryIn(segment, begin, end, [&](std::uint32_t day, std::uint32_t code) { add(day, code, d); });
    return;
  }
  // One walk of the dyad's entries serves all its classes: each goes to its own class's column.
  const std::int32_t* classOf = classOf_.data();
  const std::size_t base = d * static_cast<std::size_t>(classCount_);
  forEachEntryIn(segment, begin, end, [&](std::uint32_t day, std::uint32_t code) {
    const std::int32_t c = classOf[code];
    if (c >= 0) add(day, code, base + static_cast<std::size_t>(c));
  });
}

template <class Add>
void AccumulationPlan::forEachCell(std::size_t d, Add add) const {
  const std::int32_t list = lists_->columnList[d];
  if (list < 0) return;
  for (const EntrySegment& segment : lists_->lists[static_cast<std::size_t>(list)].segments) {
    forEachCellIn(d, segment, 0, segment.size(), add);
  }
}

void AccumulationPlan::resolveClasses() {
  if (!classes_) return;
  const EventClasses& classes = *classes_;
  const auto codeCount = static_cast<std::size_t>(codes_->size());
  classOf_.assign(codeCount, -1);
  if (classes.kind == ClassKind::kTable) {
    classNames_ = classes.classes;
    for (std::size_t c = 0; c < codeCount; ++c) {
      classOf_[c] = classes.tableClassOf(codes_->spelling(static_cast<CodeId>(c))).value_or(-1);
    }
  } else {
    // The classes of the events counted, in byte order: each code's own, or with classes from a
    // column the one each entry of the book carries (an empty one is none).
    const bool fromColumn = classes.kind == ClassKind::kColumn;
    const auto classOfCode = [&](std::size_t c) -> std::optional<std::string_view> {
      const auto id = static_cast<CodeId>(c);
      if (!fromColumn) return ownClassOf(classes.kind, codes_->spelling(id));
      if (!codes_->classed() || codes_->classText(id).empty()) return std::nullopt;
      return codes_->classText(id);
    };
    std::map<std::string_view, std::int32_t> met;
    for (std::size_t c = 0; c < codeCount; ++c) {
      if (countedPerCode_[c] == 0) continue;
      if (auto own = classOfCode(c)) met.try_emplace(*own, 0);
    }
    for (auto& [text, id] : met) {
      id = static_cast<std::int32_t>(classNames_.size());
      classNames_.emplace_back(text);
    }
    for (std::size_t c = 0; c < codeCount; ++c) {
      if (auto own = classOfCode(c)) {
        const auto it = met.find(*own);
        if (it != met.end()) classOf_[c] = it->second;
      }
    }
  }
  classCount_ = static_cast<std::int32_t>(classNames_.size());
}

DyadList AccumulationPlan::tableColumns(const DyadList& dyads) const {
  if (!classes_) return dyads;
  DyadList columns;
  const auto n = static_cast<std::size_t>(dyads.dyadCount());
  for (std::size_t d = 0; d < n; ++d) {
    for (const std::string& name : classNames_) {
      columns.dyadSources.push_back(dyads.dyadSources[d]);
      columns.dyadTargets.push_back(dyads.dyadTargets[d]);
      columns.dyadClasses.push_back(name);
    }
  }
  return columns;
}

namespace {

//! What one event adds to a cell, by what the table holds: its weight to a single-precision
//! sum, its exact weight to an exact sum, 1 to a count. Exact sums are added in ExactCell: 64
//! bits where no sum can leave them, else 128 bits, checked against 64 once the table is full.
template <bool kSingle, bool kExact, bool kCount, class ExactCell = std::int64_t>
struct CellAdder {
  using Exact = ExactCell;
  static constexpr bool kAddsSingle = kSingle;
  static constexpr bool kAddsExact = kExact;
  static constexpr bool kAddsCount = kCount;
  float* single = nullptr;
  ExactCell* exact = nullptr;
  std::uint32_t* counts = nullptr;
  const float* values = nullptr;
  const std::int64_t* exactValues = nullptr;

  //! What an event of `code` adds, looked up once however many tables it is added to.
  struct Weight {
    float single;
    std::int64_t exact;
  };
  Weight weightOf(std::uint32_t code) const {
    Weight w{0.0f, 0};
    if constexpr (kSingle) w.single = values[code];
    if constexpr (kExact) w.exact = exactValues[code];
    return w;
  }
  void add(std::size_t cell, const Weight& w) const {
    if constexpr (kSingle) single[cell] += w.single;
    if constexpr (kExact) exact[cell] += w.exact;
    if constexpr (kCount) ++counts[cell];
  }
  void operator()(std::size_t cell, std::uint32_t code) const { add(cell, weightOf(code)); }
};

//! Runs of neighbouring columns for the threads: at most `runs` of them, each about an equal
//! share of the entries (a column of many entries makes a run of its own, since a column is
//! summed by one thread), and the order to take them in, the heaviest first, so that no long run
//! starts last. Each column also counts as one entry, its own cost.
struct ColumnRuns {
  std::vector<std::size_t> begin;  //!< run k is the columns [begin[k], begin[k + 1])
  std::vector<std::size_t> order;  //!< the runs, heaviest first
  std::size_t count() const noexcept { return order.size(); }
};

template <class EntryCount>
ColumnRuns balancedRuns(std::size_t columns, std::size_t runs, EntryCount entryCount) {
  ColumnRuns r;
  std::vector<std::uint64_t> weight(columns);
  std::uint64_t total = 0;
  for (std::size_t d = 0; d < columns; ++d) total += (weight[d] = entryCount(d) + 1);
  std::vector<std::uint64_t> runWeight;
  r.begin.push_back(0);
  std::uint64_t sum = 0, runSum = 0;
  for (std::size_t d = 0; d < columns; ++d) {
    sum += weight[d];
    runSum += weight[d];
    // Cut where the sum so far passes the next run's share of the whole.
    if (d + 1 < columns && sum * runs >= total * r.begin.size()) {
      r.begin.push_back(d + 1);
      runWeight.push_back(std::exchange(runSum, 0));
    }
  }
  r.begin.push_back(columns);
  runWeight.push_back(runSum);
  r.order.resize(runWeight.size());
  for (std::size_t k = 0; k < r.order.size(); ++k) r.order[k] = k;
  std::stable_sort(r.order.begin(), r.order.end(),
                   [&](std::size_t a, std::size_t b) { return runWeight[a] > runWeight[b]; });
  return r;
}

}  // namespace

std::uint64_t AccumulationPlan::dyadEventCount(std::size_t d) const { return entryCount(d); }

std::uint64_t AccumulationPlan::entryCount(std::size_t d) const {
  const std::int32_t list = lists_->columnList[d];
  return list < 0 ? 0 : lists_->lists[static_cast<std::size_t>(list)].size;
}

namespace {

//! A column's own cells, row by row with its classes side by side, and an adder into them.
template <class Adder>
struct ColumnCells {
  std::vector<float> single;
  std::vector<typename Adder::Exact> exact;
  std::vector<std::uint32_t> counts;

  //! `of` with its cells replaced by `cells` of these, all 0.
  Adder adder(const Adder& of, std::size_t cells) {
    Adder own = of;
    if constexpr (Adder::kAddsSingle) own.single = (single.assign(cells, 0.0f), single.data());
    if constexpr (Adder::kAddsExact) own.exact = (exact.assign(cells, typename Adder::Exact{0}), exact.data());
    if constexpr (Adder::kAddsCount) own.counts = (counts.assign(cells, 0), counts.data());
    return own;
  }
  //! Puts the cells in columns base to base + width - 1 of `table`'s rows.
  void copyTo(const Adder& table, std::size_t rows, std::size_t width, std::size_t stride, std::size_t base) const {
    for (std::size_t p = 0; p < rows; ++p) {
      for (std::size_t c = 0; c < width; ++c) {
        const std::size_t to = p * stride + base + c;
        if constexpr (Adder::kAddsSingle) table.single[to] = single[p * width + c];
        if constexpr (Adder::kAddsExact) table.exact[to] = exact[p * width + c];
        if constexpr (Adder::kAddsCount) table.counts[to] = counts[p * width + c];
      }
    }
  }
};

//! A column summed by several threads, each a range of its rows (AccumulationPlan::splitColumn).
template <class Adder>
struct SplitColumn {
  //! Consecutive entries of one segment of the column's list.
  struct Piece {
    const EntrySegment* segment;
    std::size_t begin, end;
  };
  //! An entry of a piece of several ranges, put with its range's.
  struct Entry {
    std::uint32_t cell;  //!< row * width + class
    std::uint32_t code;
  };
  std::size_t column = 0;
  ColumnCells<Adder> cells;
  Adder own;
  std::uint32_t groupShift = 0;        //!< rows >> groupShift is the row's group
  std::vector<std::uint32_t> rangeOf;  //!< per group of rows
  std::size_t ranges = 0;
  std::vector<Piece> pieces;
  std::vector<std::uint32_t> counts;     //!< per piece and range
  std::vector<std::size_t> onlyRange;    //!< per piece: its one range, or none(), few() or mixed()
  std::vector<std::size_t> from;         //!< per piece and range, and its end: where they start in `staged`
  std::unique_ptr<Entry[]> staged;       //!< the entries of pieces of several ranges, of one window
  std::size_t first = 0, last = 0;       //!< the window of pieces whose sums are still to be made
  std::vector<std::uint64_t> rangeLoad;  //!< per range, its entries in that window

  std::size_t mixed() const noexcept { return ranges; }     //!< a piece of many ranges, put in `staged`
  std::size_t none() const noexcept { return ranges + 1; }  //!< a piece of no entry (none of a class)
  std::size_t few() const noexcept { return ranges + 2; }   //!< a piece of a few ranges, read by each
};

}  // namespace

template <class Adder, class Place>
void AccumulationPlan::walkColumns(Place place, std::size_t stride, std::size_t rows, const Adder& adder) const {
  std::uint64_t entries = 0;
  for (std::size_t d = 0; d < columnCount(); ++d) entries += entryCount(d);
  const unsigned threads = usableCores();
  if (entries < kParallelEntries || threads < 2) {
    for (std::size_t d = 0; d < columnCount(); ++d) {
      forEachCell(d, [&](std::uint32_t day, std::uint32_t code, std::size_t column) {
        adder(place(day) * stride + column, code);
      });
    }
    return;
  }
  if (columnCount() >= kDirectColumns) {
    // Many columns (a panel's): runs of neighbouring columns at once, each run on a thread
    // straight into the table. A cell still has its events added in table order by one thread,
    // and threads meet on a cache line only where two runs meet.
    const ColumnRuns runs = balancedRuns(columnCount(), std::min(columnCount() / 64, std::size_t{threads} * 8),
                                         [this](std::size_t d) { return entryCount(d); });
    forEachInParallel(runs.count(), threads, [&](std::size_t i) {
      const std::size_t k = runs.order[i];
      for (std::size_t d = runs.begin[k], end = runs.begin[k + 1]; d < end; ++d) {
        forEachCell(d, [&](std::uint32_t day, std::uint32_t code, std::size_t column) {
          adder(place(day) * stride + column, code);
        });
      }
    });
    return;
  }
  // The columns at once, each on a thread into cells of its own that are then put in the
  // column's place: every cell still has its events added in table order, and no two threads
  // write one cache line of the table while they add.
  // A dyad's classes are its own cells side by side, class by class within a row.
  const auto width = static_cast<std::size_t>(classWidth());
  const std::size_t cells = rows * width;
  // A column of more entries than a thread's share (All--All holds every event) would leave one
  // thread summing it while the others wait: its rows are shared out in ranges instead, each
  // range a piece of work like a column.
  const auto heavy = [&](std::size_t d) { return entryCount(d) >= kSplitEntries && entryCount(d) * threads > entries; };
  std::size_t candidates = 0;
  for (std::size_t d = 0; d < columnCount(); ++d)
    if (heavy(d)) ++candidates;
  std::vector<SplitColumn<Adder>> split(candidates);
  std::size_t splits = 0;
  std::vector<std::uint8_t> isSplit(columnCount(), 0);
  for (std::size_t d = 0; d < columnCount(); ++d) {
    if (!heavy(d)) continue;
    SplitColumn<Adder>& s = split[splits];
    s = SplitColumn<Adder>{};
    s.column = d;
    s.own = s.cells.adder(adder, cells);
    if (!splitColumn(d, place, rows, s, threads, kSplitBuffer / candidates)) continue;
    isSplit[d] = 1;
    ++splits;
  }
  // The work: each range of a split column, each other column; the largest first.
  struct Work {
    std::uint64_t load;
    std::size_t split, index;  //!< range `index` of split[split], or column `index` (split == splits)
  };
  std::vector<Work> work;
  for (std::size_t k = 0; k < splits; ++k) {
    for (std::size_t r = 0; r < split[k].ranges; ++r) work.push_back(Work{split[k].rangeLoad[r], k, r});
  }
  for (std::size_t d = 0; d < columnCount(); ++d) {
    if (isSplit[d] == 0) work.push_back(Work{entryCount(d), splits, d});
  }
  std::stable_sort(work.begin(), work.end(), [](const Work& a, const Work& b) { return a.load > b.load; });
  forEachInParallel(work.size(), threads, [&](std::size_t i) {
    const Work& w = work[i];
    if (w.split < splits) {
      sumSplitRange(split[w.split], w.index, place);
      return;
    }
    const std::size_t d = w.index;
    ColumnCells<Adder> column;
    const Adder own = column.adder(adder, cells);
    const std::size_t base = d * width;
    forEachCell(
        d, [&](std::uint32_t day, std::uint32_t code, std::size_t c) { own(place(day) * width + (c - base), code); });
    column.copyTo(adder, rows, width, stride, base);
  });
  for (std::size_t k = 0; k < splits; ++k) {
    split[k].cells.copyTo(adder, rows, width, stride, split[k].column * width);
  }
}

namespace {

//! The pieces of a split column's entries.
constexpr std::size_t kSplitPieceEntries = std::size_t{1} << 16;

}  // namespace

template <class Split, class Place>
bool AccumulationPlan::splitColumn(std::size_t d, Place place, std::size_t rows, Split& s, unsigned threads,
                                   std::size_t window) const {
  // The column's rows are cut in ranges of about equal entries, and its entries in pieces of
  // consecutive ones. A piece of one range (nearly all of a file in date order) is summed from
  // its list by its range's thread, and one of a few ranges by each of them, each taking its own
  // entries; the entries of the other pieces are put in a buffer, a window of pieces at a time
  // (so that this takes memory of a window, not of the column), each piece's by range, and each
  // range takes its own from every piece in turn. Every cell thus has its events added in input
  // order by one thread: the sums of a walk by one.
  constexpr std::uint64_t kMixedShare = 4;
  using Piece = typename Split::Piece;
  using Entry = typename Split::Entry;
  const std::int32_t list = lists_->columnList[d];
  const auto width = static_cast<std::size_t>(classWidth());
  if (list < 0 || rows * width > std::numeric_limits<std::uint32_t>::max()) return false;
  const std::size_t windowEntries = std::max(window, kSplitPieceEntries);
  const std::size_t base = d * width;
  for (const EntrySegment& segment : lists_->lists[static_cast<std::size_t>(list)].segments) {
    for (std::size_t at = 0; at < segment.size(); at += kSplitPieceEntries) {
      s.pieces.push_back(Piece{&segment, at, std::min(segment.size(), at + kSplitPieceEntries)});
    }
  }
  const std::vector<Piece>& pieces = s.pieces;
  if (!splitRanges(d, place, rows, s, threads)) return false;
  const std::size_t ranges = s.ranges;
  const std::uint32_t* rangeOfGroup = s.rangeOf.data();
  const std::uint32_t groupShift = s.groupShift;
  countSplitPieces(d, place, s, threads);
  std::uint64_t mixed = 0, entries = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    entries += pieces[i].end - pieces[i].begin;
    if (s.onlyRange[i] == s.mixed()) mixed += pieces[i].end - pieces[i].begin;
  }
  // Where many pieces hold many ranges (an input out of date order), putting their entries in
  // order costs more than the sums it shares out: one thread's walk, whose additions then land
  // on cells far apart and do not wait on each other, is faster.
  if (mixed * kMixedShare > entries) return false;
  if (mixed > 0) s.staged.reset(new Entry[std::min<std::uint64_t>(mixed, windowEntries)]);
  s.from.assign(pieces.size() * (ranges + 1), 0);
  s.rangeLoad.assign(ranges, 0);
  for (s.first = 0; s.first < pieces.size(); s.first = s.last) {
    // A window: the pieces up to the buffer's worth of pieces of several ranges.
    std::size_t held = 0;
    for (s.last = s.first; s.last < pieces.size(); ++s.last) {
      if (s.onlyRange[s.last] != s.mixed()) continue;
      const std::size_t size = pieces[s.last].end - pieces[s.last].begin;
      if (held + size > windowEntries) break;
      std::size_t* at = s.from.data() + s.last * (ranges + 1);
      for (std::size_t r = 0; r < ranges; ++r) {
        at[r] = held;
        held += s.counts[s.last * ranges + r];
      }
      at[ranges] = held;
    }
    if (held > 0) {
      forEachInParallel(s.last - s.first, threads, [&](std::size_t k) {
        const std::size_t i = s.first + k;
        if (s.onlyRange[i] != s.mixed()) return;
        const Piece& piece = pieces[i];
        std::vector<std::size_t> to(s.from.begin() + static_cast<std::ptrdiff_t>(i * (ranges + 1)),
                                    s.from.begin() + static_cast<std::ptrdiff_t>(i * (ranges + 1) + ranges));
        Entry* staged = s.staged.get();
        forEachCellIn(d, *piece.segment, piece.begin, piece.end,
                      [&](std::uint32_t day, std::uint32_t code, std::size_t column) {
                        const auto row = static_cast<std::size_t>(place(day));
                        staged[to[rangeOfGroup[row >> groupShift]]++] =
                            Entry{static_cast<std::uint32_t>(row * width + (column - base)), code};
                      });
      });
    }
    if (s.last == pieces.size()) break;  // the last window's sums are the caller's to share out
    forEachInParallel(ranges, threads, [&](std::size_t r) { sumSplitRange(s, r, place); });
  }
  for (std::size_t i = s.first; i < s.last; ++i) {
    for (std::size_t r = 0; r < ranges; ++r) s.rangeLoad[r] += s.counts[i * ranges + r];
  }
  return true;
}

template <class Split, class Place>
bool AccumulationPlan::splitRanges(std::size_t d, Place place, std::size_t rows, Split& s, unsigned threads) const {
  // Rows in groups of a power of two of them, at most kRowGroups groups, each weighed by a sample
  // of the entries; ranges of consecutive groups of about equal weight.
  constexpr std::size_t kRowGroups = std::size_t{1} << 12;
  constexpr std::size_t kSampleStride = 16;
  constexpr std::size_t kRangesPerThread = 2;
  using Piece = typename Split::Piece;
  const std::vector<Piece>& pieces = s.pieces;
  while ((rows >> s.groupShift) >= kRowGroups) ++s.groupShift;
  const std::uint32_t groupShift = s.groupShift;
  const std::size_t groups = ((rows - 1) >> groupShift) + 1;
  const std::size_t parts = std::min<std::size_t>(threads, pieces.size());
  std::vector<std::vector<std::uint64_t>> sampled(parts);
  forEachInParallel(parts, threads, [&](std::size_t k) {
    std::vector<std::uint64_t>& weight = sampled[k];
    weight.assign(groups, 0);
    for (std::size_t i = pieces.size() * k / parts, end = pieces.size() * (k + 1) / parts; i < end; ++i) {
      const Piece& piece = pieces[i];
      for (std::size_t at = piece.begin; at < piece.end; at += kSampleStride) {
        forEachCellIn(d, *piece.segment, at, at + 1, [&](std::uint32_t day, std::uint32_t, std::size_t) {
          ++weight[static_cast<std::size_t>(place(day)) >> groupShift];
        });
      }
    }
  });
  std::vector<std::uint64_t> weight(groups, 0);
  for (const std::vector<std::uint64_t>& part : sampled) {
    for (std::size_t g = 0; g < groups; ++g) weight[g] += part[g];
  }
  std::uint64_t total = 0;
  for (const std::uint64_t w : weight) total += w;
  const std::size_t ranges = std::min<std::size_t>(std::size_t{threads} * kRangesPerThread, groups);
  if (total == 0 || ranges < 2) return false;
  s.ranges = ranges;
  s.rangeOf.resize(groups);
  std::vector<std::uint64_t> rangeWeight(ranges, 0);
  std::uint64_t before = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    s.rangeOf[g] = static_cast<std::uint32_t>(std::min<std::uint64_t>(ranges - 1, before * ranges / total));
    rangeWeight[s.rangeOf[g]] += weight[g];
    before += weight[g];
  }
  // Nothing to share out when one range holds nearly every entry (all on one day, say).
  return *std::max_element(rangeWeight.begin(), rangeWeight.end()) * 8 <= total * 7;
}

template <class Split, class Place>
void AccumulationPlan::countSplitPieces(std::size_t d, Place place, Split& s, unsigned threads) const {
  // Each piece's entries of each range, and its one range where it has one.
  constexpr std::size_t kFewRanges = 4;
  using Piece = typename Split::Piece;
  const std::vector<Piece>& pieces = s.pieces;
  const std::size_t ranges = s.ranges;
  const std::uint32_t* rangeOfGroup = s.rangeOf.data();
  const std::uint32_t groupShift = s.groupShift;
  s.counts.assign(pieces.size() * ranges, 0);
  s.onlyRange.assign(pieces.size(), ranges);
  forEachInParallel(pieces.size(), threads, [&](std::size_t i) {
    const Piece& piece = pieces[i];
    // Four counts for each range, taken in turn, so that a run of entries of one range does not
    // wait on its own count.
    std::vector<std::uint32_t> count(4 * ranges, 0);
    std::size_t n = 0;
    forEachCellIn(d, *piece.segment, piece.begin, piece.end, [&](std::uint32_t day, std::uint32_t, std::size_t) {
      ++count[(n++ & 3) * ranges + rangeOfGroup[static_cast<std::size_t>(place(day)) >> groupShift]];
    });
    std::uint32_t* own = s.counts.data() + i * ranges;
    std::size_t used = 0, only = ranges;
    for (std::size_t r = 0; r < ranges; ++r) {
      own[r] = count[r] + count[ranges + r] + count[2 * ranges + r] + count[3 * ranges + r];
      if (own[r] > 0) ++used, only = r;
    }
    s.onlyRange[i] = used == 1 ? only : (used == 0 ? s.none() : (used <= kFewRanges ? s.few() : s.mixed()));
  });
}

template <class Split, class Place>
void AccumulationPlan::sumSplitRange(const Split& s, std::size_t r, Place place) const {
  // Range r's entries of the window, in input order.
  const auto width = static_cast<std::size_t>(classWidth());
  const std::size_t base = s.column * width;
  for (std::size_t i = s.first; i < s.last; ++i) {
    const auto& piece = s.pieces[i];
    if (s.onlyRange[i] == r) {
      forEachCellIn(s.column, *piece.segment, piece.begin, piece.end,
                    [&](std::uint32_t day, std::uint32_t code, std::size_t column) {
                      s.own(static_cast<std::size_t>(place(day)) * width + (column - base), code);
                    });
    } else if (s.onlyRange[i] == s.few() && s.counts[i * s.ranges + r] > 0) {
      forEachCellIn(s.column, *piece.segment, piece.begin, piece.end,
                    [&](std::uint32_t day, std::uint32_t code, std::size_t column) {
                      const auto row = static_cast<std::size_t>(place(day));
                      if (s.rangeOf[row >> s.groupShift] == r) s.own(row * width + (column - base), code);
                    });
    } else if (s.onlyRange[i] == s.mixed()) {
      const std::size_t* at = s.from.data() + i * (s.ranges + 1);
      for (std::size_t k = at[r], end = at[r + 1]; k < end; ++k) s.own(s.staged[k].cell, s.staged[k].code);
    }
  }
}

template <std::size_t K, class Adder>
void AccumulationPlan::walkColumnsGrouped(const std::int32_t* periodsOfDay, std::size_t stride,
                                          const Adder* adders) const {
  // Each entry is read once and added to K tables; each table's additions keep table order.
  for (std::size_t d = 0; d < columnCount(); ++d) {
    forEachCell(d, [&](std::uint32_t day, std::uint32_t code, std::size_t column) {
      const std::int32_t* periods = periodsOfDay + static_cast<std::size_t>(day) * K;
      const auto weight = adders[0].weightOf(code);  // every table of the group shares the weights
      for (std::size_t k = 0; k < K; ++k) {
        adders[k].add(static_cast<std::size_t>(periods[k]) * stride + column, weight);
      }
    });
  }
}

template <class Visit>
void AccumulationPlan::withAdders(AggregateTable* tables, std::size_t count, Visit visit) const {
  // Calls visit(adders) with one adder per table, of the type the plan's content asks for. Exact
  // sums go straight into the tables' cells where no sum can leave 64 bits; otherwise into
  // 128-bit scratch cells, put in the tables afterwards, each checked against 64 bits.
  const auto run = [&](auto adderType) {
    using Adder = decltype(adderType);
    constexpr bool kWide = std::is_same_v<typename Adder::Exact, Int128>;
    Adder adders[kMaxGroup];
    std::vector<Int128> wide[kMaxGroup];
    for (std::size_t k = 0; k < count; ++k) {
      AggregateTable& t = tables[k];
      adders[k].single = t.cells.data();
      adders[k].counts = t.counts.data();
      adders[k].values = codeValues_.data();
      adders[k].exactValues = codeExactScaled_.data();
      if constexpr (kWide) {
        wide[k].assign(t.exactSums.size(), 0);
        adders[k].exact = wide[k].data();
      } else {
        adders[k].exact = t.exactSums.data();
      }
    }
    visit(static_cast<const Adder*>(adders));
    if constexpr (kWide) {
      for (std::size_t k = 0; k < count; ++k) {
        AggregateTable& t = tables[k];
        for (std::size_t i = 0; i < wide[k].size(); ++i) {
          const Int128 v = wide[k][i];
          if (v > INT64_MAX || v < INT64_MIN) {
            if (t.firstExactOutOfRange < 0) t.firstExactOutOfRange = static_cast<std::int64_t>(i);
            continue;
          }
          t.exactSums[i] = static_cast<std::int64_t>(v);
        }
      }
    }
  };
  switch (content_.statistic) {
    case Statistic::kSum:
      if (content_.withCounts) {
        if (!content_.exact) return run(CellAdder<true, false, true>{});
        if (exactFits_) return run(CellAdder<false, true, true>{});
        return run(CellAdder<false, true, true, Int128>{});
      }
      if (!content_.exact) return run(CellAdder<true, false, false>{});
      if (exactFits_) return run(CellAdder<false, true, false>{});
      return run(CellAdder<false, true, false, Int128>{});
    case Statistic::kCount:
      return run(CellAdder<false, false, true>{});
    case Statistic::kMean:
      if (!content_.exact) return run(CellAdder<true, false, true>{});
      if (exactFits_) return run(CellAdder<false, true, true>{});
      return run(CellAdder<false, true, true, Int128>{});
  }
}

namespace {

//! For every day from the earliest to the latest event date, the period that holds it.
void fillDayTable(const PeriodCalendar& calendar, std::int32_t firstSerial, std::int32_t lastSerial,
                  std::vector<std::int32_t>& table) {
  const auto span = static_cast<std::size_t>(std::int64_t{lastSerial} - firstSerial + 1);
  table.resize(span);
  const std::int32_t count = calendar.periodCount();
  std::int32_t p = 0;
  for (std::size_t i = 0; i < span; ++i) {
    const std::int64_t serial = std::int64_t{firstSerial} + static_cast<std::int64_t>(i);
    while (p + 1 < count && calendar.periodStarts[static_cast<std::size_t>(p) + 1].serial() <= serial) ++p;
    table[i] = p;
  }
}

// Spans up to this many days are placed through a table; longer ones by division (N-day).
constexpr std::int64_t kDayTableLimit = std::int64_t{1} << 20;

}  // namespace

void AccumulationPlan::accumulate(const PeriodCalendar& calendar, AggregateTable& table,
                                  std::vector<std::int32_t>& placeBuffer) const {
  assert(calendar.periodCount() >= 1);
  table.reset(calendar.periodCount(), dyadCount(), content_);
  if (noEvents_) return;
  fillDayTable(calendar, firstSerial_, lastSerial_, placeBuffer);
  const std::int32_t* days = placeBuffer.data();
  const auto stride = static_cast<std::size_t>(table.dyadCount);
  withAdders(&table, 1, [&](const auto* adders) {
    walkColumns([days](std::uint32_t day) { return static_cast<std::size_t>(days[day]); }, stride,
                static_cast<std::size_t>(table.periodCount), adders[0]);
  });
}

void AccumulationPlan::accumulateSparse(const PeriodCalendar& calendar, SparseTable& table,
                                        std::vector<std::int32_t>& placeBuffer) const {
  table.periodCount = calendar.periodCount();
  table.dyadCount = dyadCount();
  if (noEvents_) {
    walkSparse([](std::uint32_t) { return std::size_t{0}; }, 1, table);
    return;
  }
  fillDayTable(calendar, firstSerial_, lastSerial_, placeBuffer);
  const std::int32_t* days = placeBuffer.data();
  walkSparse([days](std::uint32_t day) { return static_cast<std::size_t>(days[day]); },
             static_cast<std::size_t>(table.periodCount), table);
}

void AccumulationPlan::accumulateSparseNDays(std::int64_t periodDays, SparseTable& table) const {
  const std::int64_t span = std::int64_t{lastSerial_} - firstSerial_;
  table.periodCount = static_cast<std::int32_t>(span / periodDays + 1);
  table.dyadCount = dyadCount();
  const auto n = static_cast<std::uint64_t>(periodDays);
  walkSparse([n](std::uint32_t day) { return static_cast<std::size_t>(day / n); },
             static_cast<std::size_t>(table.periodCount), table);
}

void AccumulationPlan::accumulateNDays(std::int64_t periodDays, AggregateTable& table,
                                       std::vector<std::int32_t>& placeBuffer) const {
  accumulateNDays(&periodDays, 1, &table, placeBuffer);
}

void AccumulationPlan::accumulateNDays(const std::int64_t* periodDays, std::size_t count, AggregateTable* tables,
                                       std::vector<std::int32_t>& placeBuffer) const {
  assert(count >= 1 && count <= kMaxGroup);
  const std::int64_t span = std::int64_t{lastSerial_} - firstSerial_;
  for (std::size_t k = 0; k < count; ++k) {
    assert(periodDays[k] >= 1);
    tables[k].reset(static_cast<std::int32_t>(span / periodDays[k] + 1), dyadCount(), content_);
  }
  if (noEvents_) return;
  const auto stride = static_cast<std::size_t>(tables[0].dyadCount);
  if (span >= kDayTableLimit) {
    // Every date lies between first and last, so the quotient never passes the last period.
    for (std::size_t k = 0; k < count; ++k) {
      const auto n = static_cast<std::uint64_t>(periodDays[k]);
      withAdders(&tables[k], 1, [&](const auto* adders) {
        walkColumns([n](std::uint32_t day) { return static_cast<std::size_t>(day / n); }, stride,
                    static_cast<std::size_t>(tables[k].periodCount), adders[0]);
      });
    }
    return;
  }
  // The periods of every day for all lengths of the group, side by side.
  const auto days = static_cast<std::size_t>(span) + 1;
  placeBuffer.resize(days * count);
  for (std::size_t i = 0; i < days; ++i) {
    for (std::size_t k = 0; k < count; ++k) {
      placeBuffer[i * count + k] = static_cast<std::int32_t>(static_cast<std::int64_t>(i) / periodDays[k]);
    }
  }
  const std::int32_t* p = placeBuffer.data();
  withAdders(tables, count, [&](const auto* adders) {
    switch (count) {
      case 1:
        walkColumnsGrouped<1>(p, stride, adders);
        break;
      case 2:
        walkColumnsGrouped<2>(p, stride, adders);
        break;
      case 3:
        walkColumnsGrouped<3>(p, stride, adders);
        break;
      case 4:
        walkColumnsGrouped<4>(p, stride, adders);
        break;
      case 5:
        walkColumnsGrouped<5>(p, stride, adders);
        break;
      case 6:
        walkColumnsGrouped<6>(p, stride, adders);
        break;
      case 7:
        walkColumnsGrouped<7>(p, stride, adders);
        break;
      default:
        walkColumnsGrouped<8>(p, stride, adders);
        break;
    }
  });
}

void AccumulationPlan::placeDays(const PeriodCalendar& calendar, std::vector<std::int32_t>& places) const {
  if (noEvents_) {
    places.clear();
    return;
  }
  fillDayTable(calendar, firstSerial_, lastSerial_, places);
}

template <class Period>
void AccumulationPlan::accumulateRowsOf(Period period, std::int32_t first, std::int32_t count,
                                        AggregateTable& slice) const {
  assert(count >= 1);
  // One row more than asked for takes the events of every other period, and is dropped after:
  // the walk then adds each entry somewhere without a test of its own.
  const auto rows = static_cast<std::size_t>(count);
  slice.reset(count + 1, dyadCount(), content_);
  if (!noEvents_) {
    const auto stride = static_cast<std::size_t>(slice.dyadCount);
    const auto from = static_cast<std::size_t>(first);
    withAdders(&slice, 1, [&](const auto* adders) {
      walkColumns(
          [&](std::uint32_t day) {
            const std::size_t row = static_cast<std::size_t>(period(day)) - from;  // wraps below the slice
            return row < rows ? row : rows;
          },
          stride, rows + 1, adders[0]);
    });
  }
  const std::size_t kept = rows * static_cast<std::size_t>(slice.dyadCount);
  slice.periodCount = count;
  if (slice.content.holdsSingle()) slice.cells.resize(kept);
  if (slice.content.holdsExact()) slice.exactSums.resize(kept);
  if (slice.content.holdsCounts()) slice.counts.resize(kept);
  if (slice.firstExactOutOfRange >= static_cast<std::int64_t>(kept)) slice.firstExactOutOfRange = -1;
}

void AccumulationPlan::accumulateRows(const std::vector<std::int32_t>& places, std::int32_t first, std::int32_t count,
                                      AggregateTable& slice) const {
  const std::int32_t* days = places.data();
  accumulateRowsOf([days](std::uint32_t day) { return days[day]; }, first, count, slice);
}

void AccumulationPlan::accumulateNDayRows(std::int64_t periodDays, std::int32_t first, std::int32_t count,
                                          AggregateTable& slice) const {
  assert(periodDays >= 1);
  const auto n = static_cast<std::uint64_t>(periodDays);
  accumulateRowsOf([n](std::uint32_t day) { return day / n; }, first, count, slice);
}

std::uint64_t AccumulationPlan::walkedEntries() const {
  std::uint64_t entries = 0;
  for (std::size_t d = 0; d < columnCount(); ++d) entries += entryCount(d);
  return entries;
}

bool AccumulationPlan::mayOverflow() const {
  if (content_.holdsExact() && !exactFits_) return true;
  if (!content_.holdsSingle()) return false;
  // A single-precision sum s + w rounds to the float nearest to it, and s is a float itself, so
  // the rounding moves it by at most |w|: no partial sum of a cell exceeds twice the sum of the
  // magnitudes of its events' weights. Every cell counts at most every event.
  float largest = 0.0f;
  for (const float v : codeValues_) {
    if (!std::isfinite(v)) return true;
    largest = std::max(largest, std::fabs(v));
  }
  const auto events = static_cast<double>(lists_->counted);
  return !(2.0 * static_cast<double>(largest) * events < 0.5 * static_cast<double>(std::numeric_limits<float>::max()));
}

//! The most cells a run of the sparse walk makes room for before it finds them.
constexpr std::uint64_t kMostCellsReserved = std::uint64_t{1} << 22;

template <class Place>
void AccumulationPlan::walkSparse(Place place, std::size_t rows, SparseTable& table) const {
  table.content = content_;
  table.content.withCounts = true;
  table.cells.clear();
  const std::size_t columns = columnCount();
  const auto width = static_cast<std::size_t>(classWidth());
  if (noEvents_ || columns == 0 || width == 0) return;
  // Runs of neighbouring columns at once; each column is summed into cells of its run's own,
  // one per period, and its cells with events are taken in period order before the next column.
  const ColumnRuns runs =
      balancedRuns(columns, std::clamp<std::size_t>(columns / 64, 1, std::size_t{usableCores()} * 8),
                   [this](std::size_t d) { return entryCount(d); });
  std::vector<std::vector<SparseCell>> found(runs.count());
  // Each run's cells per period, counted as they are found.
  std::vector<std::vector<std::size_t>> slots(runs.count());
  const bool single = content_.holdsSingle();
  const bool exact = content_.holdsExact();
  // A dyad's cells, class by class within a period. Where a breakdown has so many classes that
  // a run's cells of one dyad would take more memory than the events (crafted codes, --by code),
  // each dyad's entries are instead put in cell order by a stable sort, which keeps table order
  // within a cell: the same sums, in memory of the dyad's entries.
  const std::size_t cells = rows * width;
  const bool sorted = width > 1 && cells > kSparseScratchCells;
  forEachInParallel(runs.count(), usableCores(), [&](std::size_t i) {
    const std::size_t k = runs.order[i];
    std::vector<float> sums(single && !sorted ? cells : 0, 0.0f);
    std::vector<std::int64_t> exactSums(exact && !sorted ? cells : 0, 0);
    std::vector<std::uint32_t> counts(sorted ? 0 : cells, 0);
    std::vector<std::size_t> touched;
    std::vector<std::pair<std::size_t, std::uint32_t>> entries;  // (cell, code), when sorted
    const float* values = codeValues_.data();
    const std::int64_t* exactValues = codeExactScaled_.data();
    // A run has no more cells than entries (each entry joins one cell), nor more than a cell
    // per period of each of its columns: room for that many (up to a bound on what is asked for
    // at once), so that the run's cells are seldom copied as they grow.
    std::uint64_t bound = 0;
    for (std::size_t d = runs.begin[k]; d < runs.begin[k + 1]; ++d) bound += entryCount(d);
    bound = std::min(bound, std::uint64_t{cells} * (runs.begin[k + 1] - runs.begin[k]));
    found[k].reserve(static_cast<std::size_t>(std::min(bound, kMostCellsReserved)));
    std::vector<std::size_t>& perPeriod = slots[k];
    perPeriod.assign(rows, 0);
    for (std::size_t d = runs.begin[k], end = runs.begin[k + 1]; d < end; ++d) {
      const std::size_t base = d * width;
      const auto take = [&](std::size_t p, std::uint32_t count, float sum, std::int64_t exactSum) {
        SparseCell cell{};
        cell.period = static_cast<std::int32_t>(p / width);
        cell.dyad = static_cast<std::int32_t>(base + p % width);
        cell.count = count;
        if (single) cell.single = sum;
        if (exact) cell.exact = exactSum;
        ++perPeriod[p / width];
        found[k].push_back(cell);
      };
      if (sorted) {
        entries.clear();
        forEachCell(d, [&](std::uint32_t day, std::uint32_t code, std::size_t column) {
          entries.emplace_back(static_cast<std::size_t>(place(day)) * width + (column - base), code);
        });
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t at = 0; at < entries.size();) {
          const std::size_t p = entries[at].first;
          float sum = 0.0f;
          std::int64_t exactSum = 0;
          std::uint32_t count = 0;
          for (; at < entries.size() && entries[at].first == p; ++at, ++count) {
            if (single) sum += values[entries[at].second];
            if (exact) exactSum += exactValues[entries[at].second];
          }
          take(p, count, sum, exactSum);
        }
        continue;
      }
      forEachCell(d, [&](std::uint32_t day, std::uint32_t code, std::size_t column) {
        const std::size_t p = static_cast<std::size_t>(place(day)) * width + (column - base);
        if (counts[p]++ == 0) touched.push_back(p);
        if (single) sums[p] += values[code];
        if (exact) exactSums[p] += exactValues[code];
      });
      std::sort(touched.begin(), touched.end());
      for (const std::size_t p : touched) {
        take(p, std::exchange(counts[p], 0), single ? std::exchange(sums[p], 0.0f) : 0.0f,
             exact ? std::exchange(exactSums[p], 0) : 0);
      }
      touched.clear();
    }
  });
  // By period, keeping the columns' order within one: a stable counting sort, each run's cells
  // placed by its own thread, the runs in column order within each period.
  std::size_t placed = 0;
  for (std::size_t p = 0; p < rows; ++p) {
    for (std::vector<std::size_t>& run : slots) placed += std::exchange(run[p], placed);
  }
  table.cells.resize(placed);
  forEachInParallel(found.size(), usableCores(), [&](std::size_t i) {
    const std::size_t k = runs.order[i];
    std::vector<std::size_t>& next = slots[k];
    for (const SparseCell& c : found[k]) table.cells[next[static_cast<std::size_t>(c.period)]++] = c;
    std::vector<SparseCell>().swap(found[k]);
  });
}

std::uint64_t AccumulationPlan::countedEvents() const { return lists_->counted; }

std::vector<std::uint64_t> AccumulationPlan::countedPerDay() const {
  std::vector<std::uint64_t> perDay(static_cast<std::size_t>(std::int64_t{lastSerial_} - firstSerial_) + 1, 0);
  const DayTally& tally = lists_->perDay;
  for (std::size_t i = 0; i < tally.counts.size(); ++i) {
    const std::int64_t day = std::int64_t{tally.base} + static_cast<std::int64_t>(i) - firstSerial_;
    if (day >= 0 && day < static_cast<std::int64_t>(perDay.size()))
      perDay[static_cast<std::size_t>(day)] += tally.counts[i];
  }
  return perDay;
}

std::optional<std::string> AccumulationPlan::unscaledNote() const {
  if (!anyUnscaled_) return std::nullopt;
  const std::vector<std::uint64_t>& perCode = countedPerCode_;

  // Codes of equal value are one code when codes are matched by value; the spelling shown is
  // the one seen first in the file.
  struct Group {
    bool hasValue = false;
    std::int32_t value = 0;
    std::string_view spelling;
    std::uint64_t count = 0;
  };
  std::vector<Group> groups;
  std::map<std::int32_t, std::size_t> byValue;
  std::map<std::string_view, std::size_t> bySpelling;
  std::uint64_t total = 0;
  for (std::size_t c = 0; c < perCode.size(); ++c) {
    if (perCode[c] == 0 || codeScaled_[c] != 0) continue;
    total += perCode[c];
    const auto id = static_cast<CodeId>(c);
    const std::optional<std::int32_t> value = byValue_ ? codes_->value(id) : std::nullopt;
    const std::string_view spelling = codes_->spelling(id);
    const std::size_t fresh = groups.size();
    const std::size_t g = value ? byValue.try_emplace(*value, fresh).first->second
                                : bySpelling.try_emplace(spelling, fresh).first->second;
    if (g == fresh) groups.push_back(Group{value.has_value(), value.value_or(0), spelling, 0});
    groups[g].count += perCode[c];
  }
  if (total == 0) return std::nullopt;
  std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.count != b.count) return a.count > b.count;
    if (a.hasValue != b.hasValue) return a.hasValue;
    if (a.hasValue) return a.value < b.value;
    return a.spelling < b.spelling;
  });

  constexpr std::size_t kShown = 10;
  std::string line = std::to_string(total);
  line += " Counted Events Have No Scale Value and Add 0.  Codes: ";
  for (std::size_t g = 0; g < groups.size() && g < kShown; ++g) {
    if (g > 0) line += ", ";
    line += messageText(groups[g].spelling);
    line += " (";
    line += std::to_string(groups[g].count);
    line += ')';
  }
  if (groups.size() > kShown) {
    line += " and ";
    line += std::to_string(groups.size() - kShown);
    line += " Other Codes";
  }
  line += '.';
  return line;
}

std::optional<std::string> AccumulationPlan::unclassedNote() const {
  if (!classes_) return std::nullopt;
  // Codes of one spelling are one code (events that carry their own weights give a code an id
  // per weight).
  std::map<std::string_view, std::uint64_t> bySpelling;
  std::uint64_t total = 0;
  for (std::size_t c = 0; c < countedPerCode_.size(); ++c) {
    if (countedPerCode_[c] == 0 || classOf_[c] >= 0) continue;
    total += countedPerCode_[c];
    bySpelling[codes_->spelling(static_cast<CodeId>(c))] += countedPerCode_[c];
  }
  if (total == 0) return std::nullopt;
  std::vector<std::pair<std::string_view, std::uint64_t>> codes(bySpelling.begin(), bySpelling.end());
  std::stable_sort(codes.begin(), codes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  constexpr std::size_t kShown = 10;
  std::string listed;
  for (std::size_t i = 0; i < codes.size() && i < kShown; ++i) {
    if (i > 0) listed += ", ";
    listed += messageText(codes[i].first);
    listed += " (" + std::to_string(codes[i].second) + ')';
  }
  if (codes.size() > kShown) listed += " and " + std::to_string(codes.size() - kShown) + " Other Codes";
  return statusLine(Refusal::withoutClass(total, listed));
}

Status overflowRefusal(const std::string& path, const AggregateTable& table, const PeriodCalendar& calendar,
                       const DyadList& dyads, std::int32_t firstPeriod) {
  std::size_t index = 0;
  const bool exact = table.firstExactOutOfRange >= 0;
  if (exact) {
    index = static_cast<std::size_t>(table.firstExactOutOfRange);
  } else {
    const auto it = std::find_if(table.cells.begin(), table.cells.end(), [](float v) { return !std::isfinite(v); });
    if (it == table.cells.end()) return std::nullopt;
    index = static_cast<std::size_t>(it - table.cells.begin());
  }
  const auto dyadCount = static_cast<std::size_t>(table.dyadCount);
  const std::size_t p = index / dyadCount;
  const std::size_t d = index % dyadCount;
  const std::string label = columnLabel(dyads.dyadSources[d], dyads.dyadTargets[d]) +
                            (d < dyads.dyadClasses.size() ? ":" + dyads.dyadClasses[d] : std::string());
  const std::string date = shortDateText(calendar.periodStarts[static_cast<std::size_t>(firstPeriod) + p]);
  return exact ? Refusal::exactSumOutOfRange(path, label, date) : Refusal::sumOutOfRange(path, label, date);
}

}  // namespace tallymill
