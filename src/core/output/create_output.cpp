// Create Output: the checks of a request, the tables, and their files.

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>
#include <new>

#include "common/cores.h"
#include "common/file_io.h"
#include "common/ordered_pipeline.h"
#include "output/input_files.h"
#include "output/request.h"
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
  const bool loaded = request.events != nullptr || request.streamed != nullptr;
  if (!loaded && !request.eventsRefused)
    lines.push_back(Refusal::choice("Input File Not Selected.  Unable to Create Output."));
  const bool weighted = request.weightsFromEvents || (request.events != nullptr && request.events->codes.weighted()) ||
                        (request.streamed != nullptr && request.streamed->codes.weighted());
  if (request.scale == nullptr && request.options.needsWeights() && !weighted && !request.scaleRefused) {
    lines.push_back(Refusal::choice("Scale Value File Not Selected.  Unable to Create Output."));
  }
  if ((request.dyads == nullptr || request.dyads->empty()) && !request.dyadsRefused) {
    lines.push_back(Refusal::choice("No Dyads Have Been Selected.  Unable to Create Output."));
  }
  if (!periodReady) {
    lines.push_back(Refusal::choice("The Aggregation Period Has Not Been Selected.  Unable to Create Output."));
  }
  return lines;
}

std::vector<Refusal> optionRefusals(const OutputRequest& request) {
  const AnalysisOptions& o = request.options;
  if (!o.from && !o.to) return {};
  if (o.from && o.to && *o.from > *o.to) {
    return {Refusal{
        RefusalKind::kDateWindowBackwards, InputFile::kNone, {}, 0, shortDateText(*o.from), shortDateText(*o.to)}};
  }
  if (request.streamed != nullptr) {
    if (request.streamed->counted > 0) return {};
    return {Refusal{RefusalKind::kDateWindowEmpty, InputFile::kNone, {}, 0, {}, dateWindowText(o.from, o.to)}};
  }
  if (request.events == nullptr) return {};
  const std::int32_t lo = o.from ? o.from->serial() : INT32_MIN;
  const std::int32_t hi = o.to ? o.to->serial() : INT32_MAX;
  const auto& dates = request.events->eventDates;
  if (std::any_of(dates.begin(), dates.end(), [&](std::int32_t d) { return d >= lo && d <= hi; })) return {};
  return {Refusal{RefusalKind::kDateWindowEmpty, InputFile::kNone, {}, 0, {}, dateWindowText(o.from, o.to)}};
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
      : request_(request),
        period_(*request.period),
        plan_(request.streamed != nullptr
                  ? AccumulationPlan(*request.streamed, request.scale != nullptr ? *request.scale : kNoScale,
                                     request.options)
                  : AccumulationPlan(*request.events, request.scale != nullptr ? *request.scale : kNoScale,
                                     *request.dyads, request.options)),
        firstDate_(DateValue::fromSerial(plan_.firstSerial())),
        lastDate_(DateValue::fromSerial(plan_.lastSerial())) {
    if (!range()) {
      calendar_ = buildPeriodCalendar(period_.kind, firstDate_, lastDate_,
                                      static_cast<std::int32_t>(period_.customDays), request.options.alignment);
      // The end of a date window closes the calendar: its last period is the one that holds the
      // end, where a kind's own counting rule would run on past it. (N-day calendars, and so a
      // Range, never start a period after lastDate.)
      if (request.options.to) {
        auto& starts = calendar_.periodStarts;
        while (starts.size() > 1 && starts.back() > lastDate_) starts.pop_back();
      }
    }
    sliceCells_ = request.sliceCells != 0 ? request.sliceCells : std::max(kSliceCells, plan_.walkedEntries());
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
    return range() ? rangeFileName(request_.target.path, daysOf(i), request_.target.rangeNames, period_.rangeMaxDays)
                   : request_.target.path;
  }
  //! Tables a pass over the events makes at once.
  std::uint64_t group(unsigned workers) const {
    if (!range()) return 1;
    return std::clamp<std::uint64_t>((count() + workers - 1) / workers, 1, AccumulationPlan::kMaxGroup);
  }
  const AccumulationPlan& plan() const { return plan_; }
  //! The lines before the first table's: the options in force, the duplicates set aside.
  std::vector<std::string> leadingNotes() const {
    std::vector<std::string> notes;
    if (auto line = optionsInForceLine(request_.options)) notes.push_back(std::move(*line));
    if (request_.options.oneADay) {
      notes.push_back(duplicatesLine(plan_.duplicatesRemoved(), request_.options.duplicateKey, request_.countryActors));
    }
    // The warnings of a selection that counts nothing: the same lines whichever way the table
    // is summed.
    const ActorCheck check(*request_.dyads);
    const ActorMatches matches =
        request_.streamed != nullptr ? request_.streamed->actors : check.scan(request_.events->actors);
    for (std::string& line :
         selectionNotes(*request_.dyads, check, matches, [&](std::size_t d) { return plan_.dyadEventCount(d); })) {
      notes.push_back(std::move(line));
    }
    for (std::string& line : cutPeriodNotes(period_, firstDate_, lastDate_, request_.options)) {
      notes.push_back(std::move(line));
    }
    return notes;
  }

  //! Whether table i is made and written a slice at a time rather than held whole, when
  //! `atOnce` tables of its size are made at the same time: never for tables that are kept.
  bool sliced(std::uint64_t i, std::uint64_t atOnce) const {
    if (request_.keepTables) return false;
    const std::uint64_t periods =
        range() ? static_cast<std::uint64_t>(std::int64_t{plan_.lastSerial()} - plan_.firstSerial()) /
                          static_cast<std::uint64_t>(daysOf(i)) +
                      1
                : static_cast<std::uint64_t>(calendar_.periodCount());
    return periods * static_cast<std::uint64_t>(plan_.dyadCount()) > sliceCells_ / std::max<std::uint64_t>(1, atOnce);
  }

  //! Tables first to first + n - 1 into out[0..n).
  void make(std::uint64_t first, std::uint64_t n, ComputedTable* out) const {
    std::vector<std::int32_t> placeBuffer;
    if (!range()) {
      ComputedTable& t = out[0];
      t.path = pathOf(0);
      t.days = daysOf(0);
      t.calendar = calendar_;
      plan_.accumulate(t.calendar, t.table, placeBuffer);
      return;
    }
    std::vector<std::int64_t> days(static_cast<std::size_t>(n));
    std::vector<AggregateTable> tables(static_cast<std::size_t>(n));
    for (std::uint64_t k = 0; k < n; ++k) days[static_cast<std::size_t>(k)] = daysOf(first + k);
    plan_.accumulateNDays(days.data(), static_cast<std::size_t>(n), tables.data(), placeBuffer);
    for (std::uint64_t k = 0; k < n; ++k) {
      ComputedTable& t = out[k];
      t.path = pathOf(first + k);
      t.days = days[static_cast<std::size_t>(k)];
      t.calendar = buildNDayCalendar(firstDate_, lastDate_, t.days);
      t.table = std::move(tables[static_cast<std::size_t>(k)]);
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
    if (!range()) plan_.placeDays(calendar, places);
    const std::int32_t periods = calendar.periodCount();
    const auto rows = static_cast<std::int32_t>(
        std::clamp<std::uint64_t>(sliceCells_ / static_cast<std::uint64_t>(std::max(1, plan_.dyadCount())), 1,
                                  static_cast<std::uint64_t>(periods)));
    AggregateTable slice;
    const auto fill = [&](std::int32_t first) {
      const std::int32_t count = std::min(rows, periods - first);
      if (range()) {
        plan_.accumulateNDayRows(days, first, count, slice);
      } else {
        plan_.accumulateRows(places, first, count, slice);
      }
    };
    const auto stoppedNow = [&]() -> Status {
      if (request_.stop != nullptr && request_.stop->load(std::memory_order_relaxed)) {
        return Refusal::notCreated(path, kCreationStoppedReason);
      }
      return std::nullopt;
    };
    // A sum out of range refuses the table before any of it is written, as for a table held whole.
    if (plan_.mayOverflow()) {
      for (std::int32_t first = 0; first < periods; first += rows) {
        if (Status refused = stoppedNow()) return refused;
        fill(first);
        if (Status overflow = overflowRefusal(path, slice, calendar, *request_.dyads, first)) return overflow;
      }
    }
    std::string buffer;
    appendTableHeader(*request_.dyads, buffer);
    for (std::int32_t first = 0; first < periods; first += rows) {
      if (Status refused = stoppedNow()) return refused;
      fill(first);
      if (Status overflow = overflowRefusal(path, slice, calendar, *request_.dyads, first)) return overflow;
      if (auto reason = writeTableRows(slice, calendar, first, buffer, sink)) return Refusal::notCreated(path, *reason);
    }
    if (!buffer.empty()) {
      if (auto reason = sink(buffer)) return Refusal::notCreated(path, *reason);
    }
    return std::nullopt;
  }

 private:
  const OutputRequest& request_;
  PeriodChoice period_;
  AccumulationPlan plan_;
  DateValue firstDate_, lastDate_;
  PeriodCalendar calendar_;  //!< the calendar of a single table; empty for a Range
  std::uint64_t sliceCells_ = kSliceCells;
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

void prepare(const OutputRequest& request, ComputedTable table, PreparedTable& out, std::string& scratch) {
  out.refusal.reset();
  if (request.target.stream || request.target.discard) {
    out.refusal = overflowRefusal(table.path, table.table, table.calendar, *request.dyads);
  } else {
    out.refusal = prepareAggregateTable(table.path, table.table, table.calendar, *request.dyads, out.file, scratch);
    if (!request.keepTables) {  // the file holds it now
      table.table = AggregateTable{};
      table.calendar = PeriodCalendar{};
    }
  }
  out.table = std::move(table);
}

//! Hands a checked table held whole to the target's stream, a piece at a time.
Status streamTable(const OutputRequest& request, const ComputedTable& table) {
  std::string buffer;
  appendTableHeader(*request.dyads, buffer);
  std::optional<std::string> reason = writeTableRows(table.table, table.calendar, 0, buffer, request.target.stream);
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

//! The refusals of a request's target, checked before anything is computed or written: no name
//! given, a Range to standard output, or a table name that is one of the input files.
std::vector<Refusal> targetRefusals(const OutputRequest& request) {
  const bool range = request.period->kind == PeriodKind::kRange;
  if (request.target.path.empty()) return {Refusal::choice(range ? kNoStemLine : kNoOutputFileLine)};
  if (range && request.target.stream) {
    return {Refusal::choice("File Creation Cancelled.  A Range Writes Files, Not Standard Output.")};
  }
  if (request.target.stream || request.target.discard) return {};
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
OutputOutcome putInPlace(const OutputRequest& request, const PipelineShape& shape, Make&& make,
                         const std::vector<std::string>& leadingNotes, const std::optional<std::string>& unscaledNote,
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
        item.refusal = item.sliced ? writeSliced(i, item.file) : streamTable(request, item.table);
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
  // The note about unscaled codes follows the last table written, and only if one was.
  if (put > 0 && unscaledNote) outcome.lines.push_back(*unscaledNote);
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
    out.unscaledNote = maker.plan().unscaledNote();
    std::uint64_t next = 0;
    try {
      runInOrder<ComputedTable>(
          shapeFor(maker.count(), maker.group(cores), cores),
          [&](std::uint64_t first, std::uint64_t n, ComputedTable* tables) { maker.make(first, n, tables); },
          [&](std::uint64_t i, ComputedTable table) {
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
  const std::uint64_t count = tables.tables.size();
  const unsigned cores = usableCores();
  if (progress != nullptr) progress->setTotal(count);
  OutputOutcome outcome = putInPlace(
      request, shapeFor(count, 1, cores),
      [&](std::uint64_t first, std::uint64_t, PreparedTable* out) {
        std::string scratch;
        prepare(request, std::move(tables.tables[first]), out[0], scratch);
      },
      tables.leadingNotes, tables.unscaledNote, progress, 0, [&](std::uint64_t i) { return tables.tables[i].path; });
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
    return putInPlace(
        request, shape,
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
            for (std::uint64_t k = 0; k < n; ++k) prepare(request, std::move(tables[k]), out[k], scratch);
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
            prepare(request, std::move(table), out[k], scratch);
          }
        },
        maker.leadingNotes(), maker.plan().unscaledNote(), progress, 1,
        [&](std::uint64_t i) { return maker.pathOf(i); },
        [&](std::uint64_t i, PreparedFile& file) { return writeSlicedTable(request, maker, i, file); });
  } catch (const std::bad_alloc&) {
    return refuse({Refusal::notCreated(request.target.path, kNotEnoughMemory)});
  }
}

}  // namespace tallymill
