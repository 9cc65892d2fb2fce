#include "output/create_output.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "common/cores.h"
#include "common/file_io.h"
#include "output/aggregate.h"
#include "output/period_calendar.h"
#include "output/table_file.h"
#include "period/period_prompt.h"
#include "textfile/numbers.h"

namespace tallymill {

std::vector<std::string> readinessRefusals(bool eventsLoaded, bool scaleLoaded, bool dyadsReady, bool periodChosen) {
  std::vector<std::string> lines;
  if (!eventsLoaded) lines.emplace_back("Input File Not Selected.  Unable to Create Output.");
  if (!scaleLoaded) lines.emplace_back("Scale Value File Not Selected.  Unable to Create Output.");
  if (!dyadsReady) lines.emplace_back("No Dyads Have Been Selected.  Unable to Create Output.");
  if (!periodChosen) lines.emplace_back("The Aggregation Period Has Not Been Selected.  Unable to Create Output.");
  return lines;
}

std::string rangeFileName(std::string_view stem, std::int64_t days) {
  std::string name(stem);
  name += ' ';
  name += signPaddedText(days);
  name += " Days.txt";
  return name;
}

namespace {

//! One table of a Range run, computed ahead of its turn to be written.
struct RangeTable {
  bool ready = false;
  std::optional<std::string> refusal;  //!< why the table cannot be written
  PreparedFile file;                   //!< the complete file, waiting for its turn to be renamed
};

//! Computes every length's table on all cores, each written to a temporary file beside its
//! target, and puts the files in place in ascending order, each file and its line before the
//! next. A refusal ends the run; earlier files and lines stay, and the temporary files of later
//! lengths are removed.
void runRange(const AccumulationPlan& plan, const DyadList& dyads, const std::string& stem, std::int64_t minDays,
              std::int64_t maxDays, Progress* progress, OutputRun& run) {
  // The plan counts as one step of the work, each length as one more.
  const std::uint64_t lengths = static_cast<std::uint64_t>(maxDays - minDays) + 1;
  if (progress != nullptr) progress->setTotal(lengths + 1);
  const DateValue firstDate = DateValue::fromSerial(plan.firstSerial());
  const DateValue lastDate = DateValue::fromSerial(plan.lastSerial());

  const std::uint64_t cores = usableCores();
  const std::uint64_t workers = std::min<std::uint64_t>(cores, lengths);
  // Each worker fills a group of consecutive lengths in one pass over the events.
  const std::uint64_t group =
      std::clamp<std::uint64_t>((lengths + workers - 1) / workers, 1, AccumulationPlan::kMaxGroup);
  const std::uint64_t window = workers * group * 2;  // lengths computed ahead of the writer, at most

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<RangeTable> slots(static_cast<std::size_t>(window));
  std::uint64_t nextToCompute = 0;  // guarded by mutex
  std::uint64_t written = 0;        // guarded by mutex
  bool stop = false;                // guarded by mutex

  const auto stopped = [&] {
    std::lock_guard lock(mutex);
    return stop;
  };
  const auto compute = [&] {
    std::vector<AggregateTable> tables(static_cast<std::size_t>(group));
    std::vector<std::int64_t> days(static_cast<std::size_t>(group));
    std::vector<std::int32_t> placeBuffer;
    std::string bytes;
    for (;;) {
      std::uint64_t begin = 0, count = 0;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
          return stop || nextToCompute >= lengths ||
                 nextToCompute + std::min(group, lengths - nextToCompute) <= written + window;
        });
        if (stop || nextToCompute >= lengths) return;
        begin = nextToCompute;
        count = std::min(group, lengths - begin);
        nextToCompute += count;
      }
      for (std::uint64_t k = 0; k < count; ++k)
        days[static_cast<std::size_t>(k)] = minDays + static_cast<std::int64_t>(begin + k);
      const auto publish = [&](std::uint64_t k, RangeTable result) {
        result.ready = true;
        {
          std::lock_guard lock(mutex);
          slots[static_cast<std::size_t>((begin + k) % window)] = std::move(result);
        }
        changed.notify_all();
      };
      std::uint64_t k = 0;
      try {
        plan.accumulateNDays(days.data(), static_cast<std::size_t>(count), tables.data(), placeBuffer);
        for (; k < count; ++k) {
          const std::int64_t n = days[static_cast<std::size_t>(k)];
          const std::string path = rangeFileName(stem, n);
          RangeTable result;
          if (stopped()) {
            result.refusal = notCreatedLine(path, "Run Stopped");  // never reported: the writer has ended
          } else {
            const PeriodCalendar calendar = buildNDayCalendar(firstDate, lastDate, n);
            result.refusal =
                prepareAggregateTable(path, tables[static_cast<std::size_t>(k)], calendar, dyads, result.file, bytes);
          }
          publish(k, std::move(result));
        }
      } catch (const std::exception& e) {
        // Running out of memory (or any other failure) refuses this length and the rest of the
        // group; the writer reports the first of them and ends the run there.
        const std::string reason = dynamic_cast<const std::bad_alloc*>(&e) != nullptr ? "Not Enough Memory" : e.what();
        for (; k < count; ++k) {
          RangeTable result;
          result.refusal = notCreatedLine(rangeFileName(stem, days[static_cast<std::size_t>(k)]), reason);
          publish(k, std::move(result));
        }
      }
    }
  };

  // Whatever way the writer below leaves, the workers are told to stop and are joined first.
  std::vector<std::thread> threads;
  struct StopAndJoin {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stop;
    std::vector<std::thread>& threads;
    ~StopAndJoin() {
      {
        std::lock_guard lock(mutex);
        stop = true;
      }
      changed.notify_all();
      for (auto& t : threads) t.join();
    }
  } stopAndJoin{mutex, changed, stop, threads};
  threads.reserve(static_cast<std::size_t>(workers));
  for (std::uint64_t w = 0; w < workers; ++w) {
    try {
      threads.emplace_back(compute);
    } catch (const std::system_error&) {
      if (threads.empty()) throw;
      break;  // no more threads to be had: the ones running do every length
    }
  }

  bool failed = false;
  for (std::uint64_t i = 0; i < lengths; ++i) {
    RangeTable result;
    {
      std::unique_lock lock(mutex);
      RangeTable& slot = slots[static_cast<std::size_t>(i % window)];
      changed.wait(lock, [&] { return slot.ready; });
      result = std::move(slot);
      slot = RangeTable{};
    }
    const std::string path = rangeFileName(stem, minDays + static_cast<std::int64_t>(i));
    std::optional<std::string> refusal = std::move(result.refusal);
    if (!refusal) {
      if (auto reason = result.file.commit())
        refusal = notCreatedLine(path, *reason);
      else
        run.lines.push_back(successLine(path));
    }
    if (refusal) {
      failed = true;
      if (!run.lines.empty()) {
        if (auto note = plan.unscaledNote()) run.lines.push_back(std::move(*note));
      }
      run.lines.push_back(std::move(*refusal));
      break;
    }
    {
      std::lock_guard lock(mutex);
      written = i + 1;
    }
    changed.notify_all();
    reportDone(progress, i + 2);
  }
  if (!failed) {
    if (auto note = plan.unscaledNote()) run.lines.push_back(std::move(*note));
    run.ok = true;
  }
}

}  // namespace

OutputRun createOutputFiles(const OutputInputs& inputs, const std::string& pathOrStem, Progress* progress) {
  OutputRun run;
  const bool eventsReady = inputs.events != nullptr && inputs.events->eventCount() > 0;
  const bool dyadsReady = inputs.dyads != nullptr && !inputs.dyads->empty();
  if (!eventsReady || inputs.scale == nullptr || !dyadsReady) {
    run.lines = readinessRefusals(eventsReady, inputs.scale != nullptr, dyadsReady, true);
    return run;
  }
  if (pathOrStem.empty()) {
    run.lines.emplace_back(inputs.period.kind == PeriodKind::kRange ? kNoStemLine : kNoOutputFileLine);
    return run;
  }
  const PeriodChoice& period = inputs.period;
  if (period.kind == PeriodKind::kCustom) {
    if (auto refusal = customLengthRefusal(period.customDays)) {
      run.lines.push_back(std::move(*refusal));
      return run;
    }
  }
  if (period.kind == PeriodKind::kRange) {
    if (auto refusal = rangeLengthsRefusal(period.rangeMinDays, period.rangeMaxDays)) {
      run.lines.push_back(std::move(*refusal));
      return run;
    }
  }

  // Progress of a single table: the plan, the sums, the file.
  if (progress != nullptr && period.kind != PeriodKind::kRange) progress->setTotal(3);
  const AccumulationPlan plan(*inputs.events, *inputs.scale, *inputs.dyads);
  reportDone(progress, 1);
  if (period.kind == PeriodKind::kRange) {
    runRange(plan, *inputs.dyads, pathOrStem, period.rangeMinDays, period.rangeMaxDays, progress, run);
    return run;
  }

  const PeriodCalendar calendar = buildPeriodCalendar(period.kind, DateValue::fromSerial(plan.firstSerial()),
                                                      DateValue::fromSerial(plan.lastSerial()), period.customDays);
  AggregateTable table;
  std::vector<std::int32_t> placeBuffer;
  plan.accumulate(calendar, table, placeBuffer);
  reportDone(progress, 2);
  auto line = writeAggregateTable(pathOrStem, table, calendar, *inputs.dyads);
  reportDone(progress, 3);
  if (!line) {
    run.lines.push_back(line.refusal().line);
    return run;
  }
  run.lines.push_back(std::move(*line));
  if (auto note = plan.unscaledNote()) run.lines.push_back(std::move(*note));
  run.ok = true;
  return run;
}

}  // namespace tallymill
