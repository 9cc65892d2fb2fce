// Create Output: the checks of a request, the tables, and their files.

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>
#include <new>

#include "common/cores.h"
#include "common/file_io.h"
#include "common/ordered_pipeline.h"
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
        lastDate_(DateValue::fromSerial(plan_.lastSerial())) {}

  bool range() const { return period_.kind == PeriodKind::kRange; }
  std::uint64_t count() const {
    return range() ? static_cast<std::uint64_t>(period_.rangeMaxDays - period_.rangeMinDays) + 1 : 1;
  }
  std::int64_t daysOf(std::uint64_t i) const {
    if (range()) return period_.rangeMinDays + static_cast<std::int64_t>(i);
    return period_.kind == PeriodKind::kCustom ? period_.customDays : 0;
  }
  std::string pathOf(std::uint64_t i) const {
    return range() ? rangeFileName(request_.target.path, daysOf(i)) : request_.target.path;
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
    return notes;
  }

  //! Tables first to first + n - 1 into out[0..n).
  void make(std::uint64_t first, std::uint64_t n, ComputedTable* out) const {
    std::vector<std::int32_t> placeBuffer;
    if (!range()) {
      ComputedTable& t = out[0];
      t.path = pathOf(0);
      t.days = daysOf(0);
      t.calendar = buildPeriodCalendar(period_.kind, firstDate_, lastDate_,
                                       static_cast<std::int32_t>(period_.customDays), request_.options.alignment);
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

 private:
  const OutputRequest& request_;
  PeriodChoice period_;
  AccumulationPlan plan_;
  DateValue firstDate_, lastDate_;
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

//! A table ready to be put in place: the complete temporary file, or why it cannot be.
struct PreparedTable {
  ComputedTable table;
  PreparedFile file;
  std::string bytes;  //!< the formatted table, when it goes to the target's stream
  Status refusal;
};

void prepare(const OutputRequest& request, ComputedTable table, PreparedTable& out, std::string& scratch) {
  out.refusal.reset();
  if (request.target.stream) {
    if (auto overflow = overflowRefusal(table.path, table.table, table.calendar, *request.dyads)) {
      out.refusal = std::move(overflow);
    } else {
      formatAggregateTable(table.table, table.calendar, *request.dyads, out.bytes);
    }
  } else {
    out.refusal = prepareAggregateTable(table.path, table.table, table.calendar, *request.dyads, out.file, scratch);
  }
  out.table = std::move(table);
}

//! The refusals of a request's target, checked before anything is computed or written: no name
//! given, a Range to standard output, or a table name that is one of the input files.
std::vector<Refusal> targetRefusals(const OutputRequest& request) {
  const bool range = request.period->kind == PeriodKind::kRange;
  if (request.target.path.empty()) return {Refusal::choice(range ? kNoStemLine : kNoOutputFileLine)};
  if (range && request.target.stream) {
    return {Refusal::choice("File Creation Cancelled.  A Range Writes Files, Not Standard Output.")};
  }
  if (request.target.stream) return {};
  std::vector<FileIdentity> inputs;
  for (const std::string& path : request.inputPaths) {
    if (auto id = identityOf(path)) inputs.push_back(*id);
  }
  if (inputs.empty()) return {};
  const auto isInput = [&](const std::string& name) {
    const auto id = identityOf(name);
    return id && std::find(inputs.begin(), inputs.end(), *id) != inputs.end();
  };
  if (!range) {
    if (isInput(request.target.path)) return {Refusal::notCreated(request.target.path, "It Is an Input File")};
    return {};
  }
  // Only names that exist can be inputs: the stem's folder is listed once, rather than every
  // length of a Range that may hold billions, and its entries named for a length are checked.
  const std::string& stem = request.target.path;
  const auto slash = stem.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : stem.substr(0, slash + 1);
  const std::string head = (slash == std::string::npos ? stem : stem.substr(slash + 1)) + "  ";
  constexpr std::string_view kTail = " Days.txt";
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
        n > request.period->rangeMaxDays || rangeFileName(stem, n) != stem.substr(0, slash + 1) + name) {
      continue;
    }
    if ((first == 0 || n < first) && isInput(rangeFileName(stem, n))) first = n;
  }
  if (first != 0) return {Refusal::notCreated(rangeFileName(stem, first), "It Is an Input File")};
  return {};
}

//! Puts prepared tables in place in order, with their lines, and ends the run at the first
//! refusal. `make(first, n, out)` prepares tables first to first + n - 1.
template <class Make>
OutputOutcome putInPlace(const OutputRequest& request, const PipelineShape& shape, Make&& make,
                         const std::vector<std::string>& leadingNotes, const std::optional<std::string>& unscaledNote,
                         Progress* progress, std::uint64_t progressBase,
                         const std::function<std::string(std::uint64_t)>& pathOf) {
  OutputOutcome outcome;
  outcome.lines = leadingNotes;
  std::size_t put = 0;  // tables put in place
  std::optional<Refusal> refusal;
  std::uint64_t next = 0;  // the table whose turn it is
  const auto take = [&](std::uint64_t i, PreparedTable item) {
    next = i + 1;
    if (!item.refusal && stopped(request)) item.refusal = Refusal::notCreated(pathOf(i), kCreationStoppedReason);
    if (!item.refusal) {
      if (request.target.stream) {
        if (auto reason = request.target.stream(item.bytes)) {
          item.refusal = Refusal::notCreated(item.table.path, *reason);
        }
      } else if (auto reason = item.file.commit()) {
        item.refusal = Refusal::notCreated(item.table.path, *reason);
      }
    }
    if (item.refusal) {
      refusal = std::move(item.refusal);
      return false;
    }
    if (request.target.stream) {
      outcome.lines.emplace_back(kStreamWrittenLine);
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
    return putInPlace(
        request, shapeFor(maker.count(), group, cores),
        [&](std::uint64_t first, std::uint64_t n, PreparedTable* out) {
          if (stopped(request)) {
            for (std::uint64_t k = 0; k < n; ++k) {
              out[k].refusal = Refusal::notCreated(maker.pathOf(first + k), kCreationStoppedReason);
            }
            return;
          }
          std::vector<ComputedTable> tables(static_cast<std::size_t>(n));
          maker.make(first, n, tables.data());
          std::string scratch;
          for (std::uint64_t k = 0; k < n; ++k) prepare(request, std::move(tables[k]), out[k], scratch);
        },
        maker.leadingNotes(), maker.plan().unscaledNote(), progress, 1,
        [&](std::uint64_t i) { return maker.pathOf(i); });
  } catch (const std::bad_alloc&) {
    return refuse({Refusal::notCreated(request.target.path, kNotEnoughMemory)});
  }
}

}  // namespace tallymill
