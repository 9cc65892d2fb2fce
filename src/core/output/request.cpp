// Create Output: the checks of a request, the tables, and their files.

#include "output/request.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <new>

#include "common/cores.h"
#include "common/file_io.h"
#include "common/ordered_pipeline.h"
#include "output/input_files.h"
#include "output/long_table.h"
#include "output/panel.h"
#include "output/table_file.h"
#include "textfile/numbers.h"

namespace tallymill {

std::string rangeFileName(std::string_view stem, std::int64_t days) {
  std::string name(stem);
  name += ' ';
  name += signPaddedText(days);
  name += " Days.txt";
  return name;
}

std::string rangeFileName(std::string_view stem, std::int64_t days, RangeNames names, std::int64_t longest) {
  if (names == RangeNames::kPlain) return rangeFileName(stem, days);
  const std::string digits = std::to_string(days);
  const std::size_t width = std::to_string(std::max(longest, days)).size();
  std::string name(stem);
  name += ' ';
  name.append(width - digits.size(), '0');
  name += digits;
  name += names == RangeNames::kPaddedCsv ? " Days.csv" : " Days.txt";
  return name;
}

std::string discardedLine(std::int64_t days) {
  if (days == 0) return "Table Discarded (/dev/null).";
  return "Table of " + std::to_string(days) + " Days Discarded (/dev/null).";
}

std::vector<Refusal> readinessRefusals(const OutputRequest& request) {
  std::vector<Refusal> lines;
  const bool periodReady = request.period && !checkPeriodLengths(*request.period);
  if (request.lists == nullptr && !request.eventsRefused) lines.push_back(Refusal::eventsNotSelected());
  const bool weighted = request.weightsFromEvents || (request.lists != nullptr && request.lists->codes.weighted());
  if (request.scale == nullptr && request.options.needsWeights() && !weighted && !request.scaleRefused) {
    lines.push_back(Refusal::scaleNotSelected());
  }
  if (request.options.panel == PanelKind::kNone && (request.dyads == nullptr || request.dyads->empty()) &&
      !request.dyadsRefused) {
    lines.push_back(Refusal::dyadsNotSelected());
  }
  if (!periodReady) {
    lines.push_back(Refusal::periodNotSelected());
  }
  return lines;
}

std::vector<Refusal> optionRefusals(const OutputRequest& request) {
  const AnalysisOptions& o = request.options;
  if (!o.from && !o.to) return {};
  if (o.from && o.to && *o.from > *o.to) {
    return {Refusal::dateWindowBackwards(shortDateText(*o.from), shortDateText(*o.to))};
  }
  // The duplicate filter never sets aside the first of its events: the window counts an event
  // exactly when it holds one.
  if (request.lists == nullptr || request.lists->counted > 0) return {};
  return {Refusal::dateWindowEmpty(dateWindowText(o.from, o.to))};
}

std::vector<Refusal> requestRefusals(const OutputRequest& request) {
  std::vector<Refusal> lines;
  if (request.period) {
    if (auto refused = checkPeriodLengths(*request.period)) lines.push_back(std::move(*refused));
  }
  for (Refusal& line : readinessRefusals(request)) lines.push_back(std::move(line));
  for (Refusal& line : optionRefusals(request)) lines.push_back(std::move(line));
  return lines;
}

namespace {

constexpr std::string_view kNotEnoughMemory = "Not Enough Memory";

//! A table of more cells than this (or than the columns' walks read entries, when that is more) is
//! never held whole unless it is kept: it is made and written a slice of periods at a time. Each
//! slice reads every entry once, so a slice at least as large as the entries read keeps the work
//! linear in the table's size.
constexpr std::uint64_t kSliceCells = std::uint64_t{1} << 24;

//! The scale of a run that needs none: a count, or events that carry their own weights.
const ScaleTable kNoScale{};

//! Makes the tables of one request: the plan is built once, then any table (or, for a Range, a
//! group of consecutive lengths in one pass over the events) on any thread.
class TableMaker {
 public:
  explicit TableMaker(const OutputRequest& request)
      : request_(request), period_(*request.period), options_(request.options), dyads_(dyadsOf(request)) {
    // The long table sums exactly unless the sums were chosen, or the weights cannot be summed
    // exactly; then in single precision, and a line says why.
    const bool exactByDefault = request.form.isLong() && !request.form.sumsChosen && options_.needsWeights();
    if (exactByDefault) options_.sums = SumPrecision::kExact;
    buildPlan();
    if (exactByDefault && plan_->refusal()) {
      const std::string reason = statusLine(*plan_->refusal());
      const auto sentence = reason.find(".  ");
      precisionNote_ = "Sums Added in Single Precision, Not Exactly." +
                       (sentence == std::string::npos ? std::string() : reason.substr(sentence + 1));
      options_.sums = SumPrecision::kSingle;
      buildPlan();
    }
    if (request.form.isLong()) plan_->keepCounts();
    // A long table needs only the cells with events (the others are written as empty cells);
    // the tables a chart is drawn from are kept whole.
    sparse_ = request.form.isLong() && !request.keepTables && plan_->sparseFits();
    firstDate_ = DateValue::fromSerial(plan_->firstSerial());
    lastDate_ = DateValue::fromSerial(plan_->lastSerial());
    if (request.form.totalEvents) perDay_ = plan_->countedPerDay();
    if (!range()) {
      calendar_ = buildPeriodCalendar(period_.kind, firstDate_, lastDate_,
                                      static_cast<std::int32_t>(period_.customDays), options_.alignment);
      // The end of a date window closes the calendar: its last period is the one that holds the
      // end, where a kind's own counting rule would run on past it. (N-day calendars, and so a
      // Range, never start a period after lastDate.)
      if (options_.to) {
        auto& starts = calendar_.periodStarts;
        while (starts.size() > 1 && starts.back() > lastDate_) starts.pop_back();
      }
    }
    sliceCells_ = request.sliceCells != 0 ? request.sliceCells : std::max(kSliceCells, plan_->walkedEntries());
    columns_ = plan_->tableColumns(dyads_);
  }

  //! The tables' columns: the dyads, or with a breakdown each dyad once per class.
  const DyadList& dyads() const { return columns_; }
  //! The lines after the last table's: counted events without a scale value, or of no class.
  std::vector<std::string> trailingNotes() const {
    std::vector<std::string> notes;
    if (auto line = plan_->unscaledNote()) notes.push_back(std::move(*line));
    if (auto line = plan_->unclassedNote()) notes.push_back(std::move(*line));
    return notes;
  }
  bool range() const { return period_.kind == PeriodKind::kRange; }
  std::uint64_t count() const {
    return range() ? static_cast<std::uint64_t>(period_.rangeMaxDays - period_.rangeMinDays) + 1 : 1;
  }
  std::int64_t daysOf(std::uint64_t i) const {
    if (range()) return period_.rangeMinDays + static_cast<std::int64_t>(i);
    return period_.kind == PeriodKind::kCustom ? period_.customDays : 0;
  }
  std::string pathOf(std::uint64_t i) const {
    return range() && !request_.form.isLong()
               ? rangeFileName(request_.target.path, daysOf(i), request_.target.rangeNames, period_.rangeMaxDays)
               : request_.target.path;
  }
  //! Tables a pass over the events makes at once.
  std::uint64_t group(unsigned workers) const {
    if (!range()) return 1;
    return std::clamp<std::uint64_t>((count() + workers - 1) / workers, 1, AccumulationPlan::kMaxGroup);
  }
  const AccumulationPlan& plan() const { return *plan_; }
  //! The lines before the first table's: the options in force, the duplicates set aside, the
  //! precision of a long table's sums.
  std::vector<std::string> leadingNotes() const {
    std::vector<std::string> notes;
    if (auto line = optionsInForceLine(options_)) notes.push_back(std::move(*line));
    if (options_.oneADay) {
      notes.push_back(duplicatesLine(plan_->duplicatesRemoved(), options_.duplicateKey, request_.countryActors));
    }
    if (precisionNote_) notes.push_back(*precisionNote_);
    // The warnings of a selection that counts nothing: the same lines whichever way the table
    // is summed. A panel's dyads are those that count events.
    if (options_.panel == PanelKind::kNone) {
      const ActorCheck check(dyads_);
      const ActorMatches matches = request_.lists->actors;
      for (std::string& line :
           selectionNotes(dyads_, check, matches, [&](std::size_t d) { return plan_->dyadEventCount(d); })) {
        notes.push_back(std::move(line));
      }
    }
    for (std::string& line : cutPeriodNotes(period_, firstDate_, lastDate_, options_)) {
      notes.push_back(std::move(line));
    }
    return notes;
  }

  //! Whether table i is made and written a slice at a time rather than held whole, when
  //! `atOnce` tables of its size are made at the same time: never for tables that are kept.
  bool sliced(std::uint64_t i, std::uint64_t atOnce) const {
    if (request_.keepTables) return false;
    const std::uint64_t periods =
        range() ? static_cast<std::uint64_t>(std::int64_t{plan_->lastSerial()} - plan_->firstSerial()) /
                          static_cast<std::uint64_t>(daysOf(i)) +
                      1
                : static_cast<std::uint64_t>(calendar_.periodCount());
    return periods * static_cast<std::uint64_t>(plan_->dyadCount()) > sliceCells_ / std::max<std::uint64_t>(1, atOnce);
  }

  //! Tables first to first + n - 1 into out[0..n).
  void make(std::uint64_t first, std::uint64_t n, ComputedTable* out) const {
    std::vector<std::int32_t> placeBuffer;
    if (!range()) {
      ComputedTable& t = out[0];
      t.path = pathOf(0);
      t.days = daysOf(0);
      t.calendar = calendar_;
      if (sparse_) {
        plan_->accumulateSparse(t.calendar, t.sparse.emplace(), placeBuffer);
      } else {
        plan_->accumulate(t.calendar, t.table, placeBuffer);
      }
      finish(t);
      return;
    }
    if (sparse_) {
      for (std::uint64_t k = 0; k < n; ++k) {
        ComputedTable& t = out[k];
        t.path = pathOf(first + k);
        t.days = daysOf(first + k);
        t.calendar = buildNDayCalendar(firstDate_, lastDate_, t.days);
        plan_->accumulateSparseNDays(t.days, t.sparse.emplace());
        finish(t);
      }
      return;
    }
    std::vector<std::int64_t> days(static_cast<std::size_t>(n));
    std::vector<AggregateTable> tables(static_cast<std::size_t>(n));
    for (std::uint64_t k = 0; k < n; ++k) days[static_cast<std::size_t>(k)] = daysOf(first + k);
    plan_->accumulateNDays(days.data(), static_cast<std::size_t>(n), tables.data(), placeBuffer);
    for (std::uint64_t k = 0; k < n; ++k) {
      ComputedTable& t = out[k];
      t.path = pathOf(first + k);
      t.days = days[static_cast<std::size_t>(k)];
      t.calendar = buildNDayCalendar(firstDate_, lastDate_, t.days);
      t.table = std::move(tables[static_cast<std::size_t>(k)]);
      finish(t);
    }
  }

  //! Makes table i a slice of periods at a time and hands its bytes, the header first, to `sink`.
  //! The refusal when a sum leaves its range (found before the sink is given anything), the run
  //! is stopped between two slices, or the sink refuses a piece.
  Status writeSliced(std::uint64_t i, const ByteSink& sink) const {
    const std::string path = pathOf(i);
    const std::int64_t days = daysOf(i);
    PeriodCalendar nDays;
    if (range()) nDays = buildNDayCalendar(firstDate_, lastDate_, days);
    const PeriodCalendar& calendar = range() ? nDays : calendar_;
    std::vector<std::int32_t> places;
    if (!range()) plan_->placeDays(calendar, places);
    const std::int32_t periods = calendar.periodCount();
    const auto rows = static_cast<std::int32_t>(
        std::clamp<std::uint64_t>(sliceCells_ / static_cast<std::uint64_t>(std::max(1, plan_->dyadCount())), 1,
                                  static_cast<std::uint64_t>(periods)));
    AggregateTable slice;
    const auto fill = [&](std::int32_t first) {
      const std::int32_t count = std::min(rows, periods - first);
      if (range()) {
        plan_->accumulateNDayRows(days, first, count, slice);
      } else {
        plan_->accumulateRows(places, first, count, slice);
      }
    };
    const auto stoppedNow = [&]() -> Status {
      if (request_.stop != nullptr && request_.stop->load(std::memory_order_relaxed)) {
        return Refusal::notCreated(path, kCreationStoppedReason);
      }
      return std::nullopt;
    };
    // A sum out of range refuses the table before any of it is written, as for a table held whole.
    if (plan_->mayOverflow()) {
      for (std::int32_t first = 0; first < periods; first += rows) {
        if (Status refused = stoppedNow()) return refused;
        fill(first);
        if (Status overflow = overflowRefusal(path, slice, calendar, columns_, first)) return overflow;
      }
    }
    WideForm form;
    form.isoDates = request_.form.isoDates;
    form.undirected = options_.undirected;
    std::vector<std::uint64_t> totals;
    if (request_.form.totalEvents) {
      totals = totalsOf(calendar.periodStarts);
      form.totals = &totals;
    }
    std::string buffer;
    appendTableHeader(columns_, buffer, form);
    for (std::int32_t first = 0; first < periods; first += rows) {
      if (Status refused = stoppedNow()) return refused;
      fill(first);
      if (Status overflow = overflowRefusal(path, slice, calendar, columns_, first)) return overflow;
      if (auto reason = writeTableRows(slice, calendar, first, buffer, sink, form)) {
        return Refusal::notCreated(path, *reason);
      }
    }
    if (!buffer.empty()) {
      if (auto reason = sink(buffer)) return Refusal::notCreated(path, *reason);
    }
    return std::nullopt;
  }

 private:
  //! The request's dyads, not copied (a panel's may be tens of thousands).
  static const DyadList& dyadsOf(const OutputRequest& request) {
    static const DyadList kNoDyads;
    if (request.options.panel == PanelKind::kNone) return request.dyads != nullptr ? *request.dyads : kNoDyads;
    return request.lists->panelDyads;
  }
  void buildPlan() {
    const ScaleTable& scale = request_.scale != nullptr ? *request_.scale : kNoScale;
    plan_.emplace(*request_.lists, scale, options_);
  }
  //! The last period's last day and, when asked, each period's counted events.
  void finish(ComputedTable& t) const {
    const std::vector<DateValue>& starts = t.calendar.periodStarts;
    const DateValue lastStart = starts.back();
    if (t.days > 0) {
      t.lastEnd = DateValue::fromSerial(
          static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{lastStart.serial()} + t.days - 1, INT32_MAX)));
    } else {
      // The start the rule gives after the last one, from the calendar run on past it.
      const DateValue beyond = DateValue::fromSerial(lastStart.serial() + 400);
      const PeriodCalendar longer = buildPeriodCalendar(
          period_.kind, firstDate_, beyond, static_cast<std::int32_t>(period_.customDays), options_.alignment);
      const std::size_t next = starts.size();
      t.lastEnd =
          next < longer.periodStarts.size() ? DateValue::fromSerial(longer.periodStarts[next].serial() - 1) : lastDate_;
    }
    if (request_.form.totalEvents) t.totals = totalsOf(starts);
  }
  //! The counted events of each period that starts at `starts`.
  std::vector<std::uint64_t> totalsOf(const std::vector<DateValue>& starts) const {
    std::vector<std::uint64_t> totals(starts.size(), 0);
    std::size_t p = 0;
    for (std::size_t day = 0; day < perDay_.size(); ++day) {
      const std::int64_t serial = std::int64_t{firstDate_.serial()} + static_cast<std::int64_t>(day);
      while (p + 1 < starts.size() && starts[p + 1].serial() <= serial) ++p;
      totals[p] += perDay_[day];
    }
    return totals;
  }

  const OutputRequest& request_;
  PeriodChoice period_;
  AnalysisOptions options_;
  const DyadList& dyads_;
  DyadList columns_;  //!< the tables' columns (tableColumns of dyads_)
  std::optional<AccumulationPlan> plan_;
  std::optional<std::string> precisionNote_;
  bool sparse_ = false;
  DateValue firstDate_, lastDate_;
  PeriodCalendar calendar_;  //!< the calendar of a single table; empty for a Range
  std::uint64_t sliceCells_ = kSliceCells;
  std::vector<std::uint64_t> perDay_;
};

PipelineShape shapeFor(std::uint64_t items, std::uint64_t group, unsigned workers) {
  PipelineShape shape;
  shape.items = items;
  shape.group = group;
  shape.workers = static_cast<unsigned>(std::min<std::uint64_t>(workers, (items + group - 1) / group));
  shape.ahead = std::uint64_t{shape.workers} * group * 2;
  return shape;
}

//! Whether the run has been told to stop (the window's Cancel).
bool stopped(const OutputRequest& request) {
  return request.stop != nullptr && request.stop->load(std::memory_order_relaxed);
}

//! A table ready to be put in place: the complete temporary file (or, for the target's stream,
//! the checked table), a table to be made a slice at a time when its turn comes, or why it cannot
//! be.
struct PreparedTable {
  ComputedTable table;  //!< its cells only while they are needed: kept, or still to be streamed
  PreparedFile file;
  bool sliced = false;
  Status refusal;
};

void prepare(const OutputRequest& request, const DyadList& dyads, ComputedTable table, PreparedTable& out,
             std::string& scratch) {
  out.refusal.reset();
  WideForm form;
  form.isoDates = request.form.isoDates;
  form.undirected = request.options.undirected;
  form.totals = request.form.totalEvents ? &table.totals : nullptr;
  if (request.target.stream || request.target.discard) {
    out.refusal = overflowRefusal(table.path, table.table, table.calendar, dyads);
  } else {
    out.refusal = prepareAggregateTable(table.path, table.table, table.calendar, dyads, out.file, scratch, form);
    if (!request.keepTables) {  // the file holds it now
      table.table = AggregateTable{};
      table.calendar = PeriodCalendar{};
    }
  }
  out.table = std::move(table);
}

//! Hands a checked table held whole to the target's stream, a piece at a time.
Status streamTable(const OutputRequest& request, const DyadList& dyads, const ComputedTable& table) {
  WideForm form;
  form.isoDates = request.form.isoDates;
  form.undirected = request.options.undirected;
  form.totals = request.form.totalEvents ? &table.totals : nullptr;
  std::string buffer;
  appendTableHeader(dyads, buffer, form);
  std::optional<std::string> reason =
      writeTableRows(table.table, table.calendar, 0, buffer, request.target.stream, form);
  if (!reason && !buffer.empty()) reason = request.target.stream(buffer);
  if (reason) return Refusal::notCreated(table.path, *reason);
  return std::nullopt;
}

//! Makes table i of `maker` a slice at a time into the target's stream, or into a temporary file
//! that `file` then holds complete.
Status writeSlicedTable(const OutputRequest& request, const TableMaker& maker, std::uint64_t i, PreparedFile& file) {
  if (request.target.stream) return maker.writeSliced(i, request.target.stream);
  if (request.target.discard)
    return maker.writeSliced(i, [](std::string_view) -> std::optional<std::string> { return std::nullopt; });
  const std::string path = maker.pathOf(i);
  if (auto reason = openPreparedFile(path, file)) return Refusal::notCreated(path, *reason);
  Status refused = maker.writeSliced(i, [&file](std::string_view bytes) { return file.append(bytes); });
  if (!refused) {
    if (auto reason = file.finish()) refused = Refusal::notCreated(path, *reason);
  }
  if (refused) file.discard();
  return refused;
}

//! Writes the long table of every computed table to the request's target as one file.
OutputOutcome writeLongTable(const OutputRequest& request, ComputedTables tables) {
  OutputOutcome outcome;
  outcome.lines = tables.leadingNotes;
  outcome.counted = tables.counted;
  outcome.duplicates = tables.duplicates;
  // The note about unscaled codes follows the table when it is written, as after a wide one.
  const auto refuse = [&](Refusal refusal) {
    outcome.lines.push_back(statusLine(refusal));
    return outcome;
  };
  const std::string& path = request.target.path;
  if (tables.stoppedBy) return refuse(*tables.stoppedBy);
  std::vector<LongPart> parts;
  for (const ComputedTable& t : tables.tables) {
    if (t.sparse) {
      // A sum beyond single precision refuses the table, as in the whole table.
      for (const SparseCell& cell : t.sparse->cells) {
        if (!t.sparse->content.holdsSingle() || std::isfinite(cell.single)) continue;
        const auto d = static_cast<std::size_t>(cell.dyad);
        return refuse(Refusal::sumOutOfRange(
            path,
            columnLabel(tables.dyads.dyadSources[d], tables.dyads.dyadTargets[d]) +
                (d < tables.dyads.dyadClasses.size() ? ":" + tables.dyads.dyadClasses[d] : std::string()),
            shortDateText(t.calendar.periodStarts[static_cast<std::size_t>(cell.period)])));
      }
    } else if (auto overflow = overflowRefusal(path, t.table, t.calendar, tables.dyads)) {
      return refuse(std::move(*overflow));
    }
    LongPart part{&t.table, nullptr, &t.calendar, t.lastEnd, t.days, &t.totals};
    if (t.sparse) part.sparse = &*t.sparse;
    parts.push_back(part);
  }
  // Every check is made: the bytes go to the target a piece at a time, a file only when whole.
  if (stopped(request)) return refuse(Refusal::notCreated(path, kCreationStoppedReason));
  if (request.target.columns != nullptr) {
    try {
      collectLongColumns(parts, tables.dyads, request.period->kind == PeriodKind::kRange, request.form,
                         *request.target.columns);
    } catch (const std::bad_alloc&) {
      *request.target.columns = LongColumns{};
      return refuse(Refusal::notCreated(path, std::string(kNotEnoughMemory)));
    }
    if (stopped(request)) {
      *request.target.columns = LongColumns{};
      return refuse(Refusal::notCreated(path, kCreationStoppedReason));
    }
    outcome.lines.emplace_back(kColumnsHandedLine);
    for (const std::string& line : tables.trailingNotes) outcome.lines.push_back(line);
    if (request.keepTables) {
      outcome.tables = std::move(tables.tables);
      outcome.dyads = std::move(tables.dyads);
    }
    outcome.ok = true;
    return outcome;
  }
  PreparedFile file;
  ByteSink sink;
  if (request.target.discard) {
    sink = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  } else if (request.target.stream) {
    sink = request.target.stream;
  } else {
    if (auto reason = openPreparedFile(path, file)) return refuse(Refusal::notCreated(path, *reason));
    sink = [&file](std::string_view bytes) { return file.append(bytes); };
  }
  // A stop seen between two pieces refuses the table.
  const ByteSink piece = [&](std::string_view bytes) -> std::optional<std::string> {
    if (stopped(request)) return std::string(kCreationStoppedReason);
    return sink(bytes);
  };
  std::optional<std::string> reason;
  try {
    std::string buffer;
    const std::size_t pieceBytes = request.longPieceBytes != 0 ? request.longPieceBytes : kTablePieceBytes;
    reason = writeLongRows(parts, tables.dyads, request.period->kind == PeriodKind::kRange, request.form, buffer, piece,
                           pieceBytes);
    if (!reason && !buffer.empty()) reason = piece(buffer);
  } catch (const std::bad_alloc&) {
    reason = std::string(kNotEnoughMemory);
  }
  if (!reason && stopped(request)) reason = std::string(kCreationStoppedReason);
  if (!reason && !request.target.discard && !request.target.stream) {
    reason = file.finish();
    if (!reason) reason = file.commit();
  }
  if (reason) {
    file.discard();
    return refuse(Refusal::notCreated(path, *reason));
  }
  if (request.target.discard) {
    outcome.lines.push_back(discardedLine(0));
  } else if (request.target.stream) {
    outcome.lines.emplace_back(kStreamWrittenLine);
  } else {
    outcome.lines.push_back(successLine(path));
    outcome.written.push_back(path);
  }
  for (const std::string& line : tables.trailingNotes) outcome.lines.push_back(line);
  if (request.keepTables) {
    outcome.tables = std::move(tables.tables);
    outcome.dyads = std::move(tables.dyads);
  }
  outcome.ok = true;
  return outcome;
}

//! The refusals of a request's target, checked before anything is computed or written: no name
//! given, a Range to standard output, or a table name that is one of the input files.
std::vector<Refusal> targetRefusals(const OutputRequest& request) {
  // A long Range is one file.
  const bool range = request.period->kind == PeriodKind::kRange && !request.form.isLong();
  if (request.target.path.empty()) return {range ? Refusal::noOutputStem() : Refusal::noOutputFileName()};
  if (range && request.target.stream) {
    return {Refusal::rangeToStandardOutput()};
  }
  if (request.target.stream || request.target.discard || request.target.columns != nullptr) return {};
  const InputFiles inputs(request.inputPaths);
  if (inputs.empty()) return {};
  if (!range) {
    if (auto reason = inputs.refusalOf(request.target.path)) return {Refusal::notCreated(request.target.path, *reason)};
    return {};
  }
  // Only names that exist can be inputs: the stem's folder is listed once, rather than every
  // length of a Range that may hold billions, and its entries named for a length are checked.
  const std::string& stem = request.target.path;
  const auto slash = stem.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : stem.substr(0, slash + 1);
  const RangeNames names = request.target.rangeNames;
  const std::string head =
      (slash == std::string::npos ? stem : stem.substr(slash + 1)) + (names == RangeNames::kPlain ? "  " : " ");
  const std::string_view kTail = names == RangeNames::kPaddedCsv ? " Days.csv" : " Days.txt";
  const auto nameOf = [&](std::int64_t n) { return rangeFileName(stem, n, names, request.period->rangeMaxDays); };
  std::int64_t first = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= head.size() + kTail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - kTail.size(), kTail.size(), kTail) != 0) {
      continue;
    }
    const std::string_view digits(name.data() + head.size(), name.size() - head.size() - kTail.size());
    std::int64_t n = 0;
    const auto [end2, err] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (err != std::errc() || end2 != digits.data() + digits.size() || n < request.period->rangeMinDays ||
        n > request.period->rangeMaxDays || nameOf(n) != stem.substr(0, slash + 1) + name) {
      continue;
    }
    if ((first == 0 || n < first) && inputs.refusalOf(nameOf(n))) first = n;
  }
  if (first != 0) return {Refusal::notCreated(nameOf(first), kIsAnInputFile)};
  return {};
}

//! Puts prepared tables in place in order, with their lines, and ends the run at the first
//! refusal. `make(first, n, out)` prepares tables first to first + n - 1.
//! A table made a slice at a time, `writeSliced(i, file)`, is made in its turn on the calling
//! thread.
template <class Make>
OutputOutcome putInPlace(const OutputRequest& request, const DyadList& dyads, const PipelineShape& shape, Make&& make,
                         const std::vector<std::string>& leadingNotes, const std::vector<std::string>& trailingNotes,
                         Progress* progress, std::uint64_t progressBase,
                         const std::function<std::string(std::uint64_t)>& pathOf,
                         const std::function<Status(std::uint64_t, PreparedFile&)>& writeSliced = {}) {
  OutputOutcome outcome;
  outcome.lines = leadingNotes;
  std::size_t put = 0;  // tables put in place
  std::optional<Refusal> refusal;
  std::uint64_t next = 0;  // the table whose turn it is
  const auto take = [&](std::uint64_t i, PreparedTable item) {
    next = i + 1;
    if (!item.refusal && stopped(request)) item.refusal = Refusal::notCreated(pathOf(i), kCreationStoppedReason);
    if (!item.refusal && (item.sliced || (request.target.stream && !request.target.discard))) {
      try {
        item.refusal = item.sliced ? writeSliced(i, item.file) : streamTable(request, dyads, item.table);
      } catch (const std::bad_alloc&) {
        item.file.discard();
        item.refusal = Refusal::notCreated(pathOf(i), kNotEnoughMemory);
      }
      if (!item.refusal && request.target.stream && !request.keepTables) {
        item.table.table = AggregateTable{};
        item.table.calendar = PeriodCalendar{};
      }
    }
    if (!item.refusal && !request.target.stream && !request.target.discard) {
      if (auto reason = item.file.commit()) item.refusal = Refusal::notCreated(item.table.path, *reason);
    }
    if (item.refusal) {
      refusal = std::move(item.refusal);
      return false;
    }
    if (request.target.discard) {
      outcome.lines.push_back(discardedLine(request.period->kind == PeriodKind::kRange ? item.table.days : 0));
    } else if (request.target.stream) {
      outcome.lines.push_back(std::string(kStreamWrittenLine));
    } else {
      outcome.lines.push_back(successLine(item.table.path));
      outcome.written.push_back(item.table.path);
    }
    ++put;
    if (request.keepTables) outcome.tables.push_back(std::move(item.table));
    reportDone(progress, progressBase + i + 1);
    return true;
  };
  try {
    runInOrder<PreparedTable>(shape, make, take);
  } catch (const std::bad_alloc&) {
    refusal = Refusal::notCreated(pathOf(next), kNotEnoughMemory);
  } catch (const std::exception& e) {
    refusal = Refusal::notCreated(pathOf(next), e.what());
  }
  // The notes about unscaled and unclassed codes follow the last table written, and only if one was.
  if (put > 0) outcome.lines.insert(outcome.lines.end(), trailingNotes.begin(), trailingNotes.end());
  if (refusal) {
    outcome.lines.push_back(statusLine(*refusal));
  } else {
    outcome.ok = true;
  }
  return outcome;
}

}  // namespace

Result<ComputedTables> computeTables(const OutputRequest& request, Progress* progress) {
  if (auto refused = requestRefusals(request); !refused.empty()) return std::move(refused.front());
  ComputedTables out;
  try {
    const TableMaker maker(request);
    if (const Status& refused = maker.plan().refusal()) return *refused;
    const unsigned cores = usableCores();
    if (progress != nullptr) progress->setTotal(maker.count() + 1);
    reportDone(progress, 1);
    out.leadingNotes = maker.leadingNotes();
    out.trailingNotes = maker.trailingNotes();
    out.dyads = maker.dyads();
    out.counted = maker.plan().countedEvents();
    out.duplicates = maker.plan().duplicatesRemoved();
    std::uint64_t next = 0;
    try {
      runInOrder<ComputedTable>(
          shapeFor(maker.count(), maker.group(cores), cores),
          [&](std::uint64_t first, std::uint64_t n, ComputedTable* tables) { maker.make(first, n, tables); },
          [&](std::uint64_t i, ComputedTable table) {
            // A stop ends a Range's tables here: the run is then refused, as when writing.
            if (stopped(request)) {
              out.stoppedBy = Refusal::notCreated(maker.pathOf(i), kCreationStoppedReason);
              return false;
            }
            next = i + 1;
            out.tables.push_back(std::move(table));
            reportDone(progress, i + 2);
            return true;
          });
    } catch (const std::bad_alloc&) {
      out.stoppedBy = Refusal::notCreated(maker.pathOf(next), kNotEnoughMemory);
    }
  } catch (const std::bad_alloc&) {
    return Refusal::notCreated(request.target.path, kNotEnoughMemory);
  }
  return out;
}

OutputOutcome writeTables(const OutputRequest& request, ComputedTables tables, Progress* progress) {
  if (request.form.isLong()) return writeLongTable(request, std::move(tables));
  const std::uint64_t count = tables.tables.size();
  const unsigned cores = usableCores();
  if (progress != nullptr) progress->setTotal(count);
  OutputOutcome outcome = putInPlace(
      request, tables.dyads, shapeFor(count, 1, cores),
      [&](std::uint64_t first, std::uint64_t, PreparedTable* out) {
        std::string scratch;
        prepare(request, tables.dyads, std::move(tables.tables[first]), out[0], scratch);
      },
      tables.leadingNotes, tables.trailingNotes, progress, 0, [&](std::uint64_t i) { return tables.tables[i].path; });
  if (request.keepTables) outcome.dyads = tables.dyads;
  outcome.counted = tables.counted;
  outcome.duplicates = tables.duplicates;
  if (outcome.ok && tables.stoppedBy) {
    // The note, if any, already follows the last table written; the refusal comes after it.
    outcome.ok = false;
    outcome.lines.push_back(statusLine(*tables.stoppedBy));
  }
  return outcome;
}

OutputOutcome createOutput(const OutputRequest& request, Progress* progress) {
  OutputOutcome outcome;
  const auto refuse = [&](const std::vector<Refusal>& refusals) {
    for (const Refusal& r : refusals) outcome.lines.push_back(statusLine(r));
    return outcome;
  };
  // A refused input refuses the run even where the gate has nothing to say (a refused dyad
  // file beside dyads given one by one).
  if (auto refused = requestRefusals(request); !refused.empty() || request.inputRefused) return refuse(refused);
  if (auto refused = targetRefusals(request); !refused.empty()) return refuse(refused);
  if (request.form.isLong()) {
    // Every table goes into one file, written once all are computed.
    Result<ComputedTables> tables = computeTables(request, progress);
    if (!tables) return refuse({tables.refusal()});
    return writeTables(request, std::move(*tables));
  }

  try {
    const TableMaker maker(request);
    if (const Status& refused = maker.plan().refusal()) return refuse({*refused});
    const unsigned cores = usableCores();
    // The plan counts as one step of the work, each table as one more.
    if (progress != nullptr) progress->setTotal(maker.count() + 1);
    reportDone(progress, 1);
    const std::uint64_t group = maker.group(cores);
    const PipelineShape shape = shapeFor(maker.count(), group, cores);
    // The tables the workers hold at once: a table of which that many would be too large for a
    // slice is made a slice at a time, in its turn.
    const std::uint64_t atOnce = maker.range() ? group * shape.workers : 1;
    OutputOutcome run = putInPlace(
        request, maker.dyads(), shape,
        [&](std::uint64_t first, std::uint64_t n, PreparedTable* out) {
          if (stopped(request)) {
            for (std::uint64_t k = 0; k < n; ++k) {
              out[k].refusal = Refusal::notCreated(maker.pathOf(first + k), kCreationStoppedReason);
            }
            return;
          }
          std::string scratch;
          bool anySliced = false;
          for (std::uint64_t k = 0; k < n; ++k) anySliced = anySliced || maker.sliced(first + k, atOnce);
          if (!anySliced) {
            std::vector<ComputedTable> tables(static_cast<std::size_t>(n));
            maker.make(first, n, tables.data());
            for (std::uint64_t k = 0; k < n; ++k)
              prepare(request, maker.dyads(), std::move(tables[k]), out[k], scratch);
            return;
          }
          for (std::uint64_t k = 0; k < n; ++k) {
            if (maker.sliced(first + k, atOnce)) {
              out[k].sliced = true;
              out[k].table.path = maker.pathOf(first + k);
              out[k].table.days = maker.daysOf(first + k);
              continue;
            }
            ComputedTable table;
            maker.make(first + k, 1, &table);
            prepare(request, maker.dyads(), std::move(table), out[k], scratch);
          }
        },
        maker.leadingNotes(), maker.trailingNotes(), progress, 1, [&](std::uint64_t i) { return maker.pathOf(i); },
        [&](std::uint64_t i, PreparedFile& file) { return writeSlicedTable(request, maker, i, file); });
    if (request.keepTables) run.dyads = maker.dyads();
    run.counted = maker.plan().countedEvents();
    run.duplicates = maker.plan().duplicatesRemoved();
    return run;
  } catch (const std::bad_alloc&) {
    return refuse({Refusal::notCreated(request.target.path, kNotEnoughMemory)});
  }
}

}  // namespace tallymill
