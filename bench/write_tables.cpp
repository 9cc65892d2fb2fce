// Writes one table in the wide and in the long layout, in turn, and prints how many bytes each
// writes per second: the long table must be written at least as fast per byte as the wide one.
//
//   build/release/bench/write_tables [--periods N] [--dyads N] [--runs N]
//
// The table is made, not read: N daily periods from 1 January 1990 by N dyads, each cell a
// single-precision sum of a few scale values (a third of the cells 0) and its count, so that
// both layouts write every cell of one table. Each run formats both into memory, wide then long,
// and the figures are the medians.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "output/long_table.h"
#include "output/table_file.h"
#include "period/period_calendar.h"

int main(int argc, char** argv) {
  using namespace tallymill;
  std::int32_t periods = 20000, dyads = 20, runs = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const auto n = static_cast<std::int32_t>(std::atol(argv[i + 1]));
    if (arg == "--periods") periods = n;
    if (arg == "--dyads") dyads = n;
    if (arg == "--runs") runs = n;
  }
  const DateValue first = dateFromParts(1990, 1, 1);
  const PeriodCalendar calendar = buildNDayCalendar(first, DateValue::fromSerial(first.serial() + periods - 1), 1);
  DyadList list;
  for (std::int32_t d = 0; d < dyads; ++d) {
    list.dyadSources.push_back("SRC" + std::to_string(d));
    list.dyadTargets.push_back(d % 4 == 0 ? std::string("All") : "TGT" + std::to_string(d));
  }
  AggregateTable table;
  CellContent content;
  content.withCounts = true;
  table.reset(calendar.periodCount(), dyads, content);
  std::mt19937 random(42);
  const float weights[] = {-10.0f, -7.2f, -2.5f, 0.0f, 1.5f, 3.4f, 7.0f};
  for (std::size_t i = 0; i < table.cells.size(); ++i) {
    const auto events = static_cast<std::uint32_t>(random() % 3 == 0 ? 0 : 1 + random() % 6);
    table.counts[i] = events;
    for (std::uint32_t e = 0; e < events; ++e) table.cells[i] += weights[random() % 7];
  }
  TableForm longForm;
  longForm.layout = TableLayout::kLong;
  const std::vector<LongPart> parts = {LongPart{&table, nullptr, &calendar, calendar.periodStarts.back(), 0, nullptr}};

  std::vector<double> wideRates, longRates;
  std::size_t wideBytes = 0, longBytes = 0;
  std::string out;
  for (std::int32_t r = 0; r < runs; ++r) {
    for (const bool isLong : {false, true}) {
      out.clear();
      const auto start = std::chrono::steady_clock::now();
      if (isLong) {
        formatLongTable(parts, list, false, longForm, out);
      } else {
        formatAggregateTable(table, calendar, list, out);
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      (isLong ? longRates : wideRates).push_back(static_cast<double>(out.size()) / seconds / 1e6);
      (isLong ? longBytes : wideBytes) = out.size();
    }
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("cells %lld, runs %d\n", static_cast<long long>(table.cells.size()), runs);
  std::printf("wide: %zu bytes, %.0f MB/s\n", wideBytes, median(wideRates));
  std::printf("long: %zu bytes, %.0f MB/s\n", longBytes, median(longRates));
  std::printf("long / wide per byte: %.2f\n", median(longRates) / median(wideRates));
  return 0;
}
