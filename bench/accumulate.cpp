// Times the sums of one weekly table, without reading files or writing the table: the plan (each
// dyad's events, once per run) and the walk that fills the cells, for single-precision sums and
// for exact sums, and for the other statistics, on the same events.
//
//   accumulate_events EVENTS SCALE DYADS [--runs N] [--period TEXT]
//
// Prints one line per kind of cell, the median of N runs (7 unless given) of plan + walk:
//   single  plan_s 0.061 walk_s 0.048 total_s 0.109 ratio 1.00
//   exact   plan_s 0.062 walk_s 0.051 total_s 0.113 ratio 1.04
// ratio is the total against single-precision sums.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dyads/dyad_file.h"
#include "events/event_file.h"
#include "output/aggregate.h"
#include "output/held_lists.h"
#include "scale/scale_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int usage() {
  std::fputs("usage: accumulate_events EVENTS SCALE DYADS [--runs N] [--period TEXT]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  int runs = 7;
  std::string periodText = "1 Week";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--period" && i + 1 < argc) {
      periodText = argv[++i];
    } else if (!arg.empty() && arg[0] != '-') {
      files.emplace_back(arg);
    } else {
      return usage();
    }
  }
  const auto kind = tallymill::periodKindFromText(periodText);
  if (files.size() != 3 || !kind || *kind == tallymill::PeriodKind::kRange) return usage();

  auto events = tallymill::loadEventFile(files[0]);
  auto scale = tallymill::loadScaleFile(files[1]);
  auto dyads = tallymill::loadDyadFile(files[2]);
  for (const tallymill::Status& refused :
       {events ? tallymill::Status{} : events.refusal(), scale ? tallymill::Status{} : scale.refusal(),
        dyads ? tallymill::Status{} : dyads.refusal()}) {
    if (refused) {
      std::fprintf(stderr, "%s\n", statusLine(*refused).c_str());
      return 1;
    }
  }

  struct Kind {
    const char* name;
    tallymill::Statistic statistic;
    tallymill::SumPrecision sums;
  };
  const Kind kinds[] = {{"single", tallymill::Statistic::kSum, tallymill::SumPrecision::kSingle},
                        {"exact", tallymill::Statistic::kSum, tallymill::SumPrecision::kExact},
                        {"count", tallymill::Statistic::kCount, tallymill::SumPrecision::kSingle},
                        {"mean", tallymill::Statistic::kMean, tallymill::SumPrecision::kSingle},
                        {"mean-exact", tallymill::Statistic::kMean, tallymill::SumPrecision::kExact}};
  double singleTotal = 0;
  double checksum = 0;  // keeps the tables alive for the optimiser
  for (const Kind& k : kinds) {
    tallymill::AnalysisOptions options;
    options.statistic = k.statistic;
    options.sums = k.sums;
    std::vector<double> plans, walks, totals;
    for (int r = 0; r < runs; ++r) {
      const auto start = Clock::now();
      const tallymill::StreamedEvents lists = tallymill::listHeldEvents(*events, *dyads, options, false);
      const tallymill::AccumulationPlan plan(lists, *scale, options);
      const double planSeconds = secondsSince(start);
      const auto first = tallymill::DateValue::fromSerial(plan.firstSerial());
      const auto last = tallymill::DateValue::fromSerial(plan.lastSerial());
      const auto walkStart = Clock::now();
      const tallymill::PeriodCalendar calendar = tallymill::buildPeriodCalendar(*kind, first, last, 7);
      tallymill::AggregateTable table;
      std::vector<std::int32_t> buffer;
      plan.accumulate(calendar, table, buffer);
      const double walkSeconds = secondsSince(walkStart);
      checksum += table.value(table.periodCount / 2, 0);
      plans.push_back(planSeconds);
      walks.push_back(walkSeconds);
      totals.push_back(planSeconds + walkSeconds);
    }
    const double total = median(totals);
    if (singleTotal == 0) singleTotal = total;
    std::printf("%-10s plan_s %.3f walk_s %.3f total_s %.3f ratio %.2f\n", k.name, median(plans), median(walks), total,
                total / singleTotal);
  }
  std::fprintf(stderr, "events %d, checksum %g\n", events->eventCount(), checksum);
  return 0;
}
