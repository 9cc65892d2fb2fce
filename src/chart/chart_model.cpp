#include "chart_model.h"

#include <cmath>
#include <cstddef>

#include "display_text.h"

namespace tallymill {

std::optional<double> cellValue(const AggregateTable& table, std::int32_t period, std::int32_t dyad) {
  const double value = table.value(period, dyad);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

QString lengthText(PeriodKind kind, std::int64_t days) {
  if (kind != PeriodKind::kCustom && kind != PeriodKind::kRange) {
    return QString::fromLatin1(periodText(kind).data(), static_cast<qsizetype>(periodText(kind).size()));
  }
  return days == 1 ? QStringLiteral("1 Day") : QStringLiteral("%1 Days").arg(days);
}

ChartModel chartModel(const ComputedTable& table, const DyadList& dyads, PeriodKind kind) {
  ChartModel model;
  model.title = lengthText(kind, table.days);
  const std::int32_t periods = std::min(table.calendar.periodCount(), table.table.periodCount);
  model.dates.assign(table.calendar.periodStarts.begin(), table.calendar.periodStarts.begin() + periods);
  const std::int32_t columns = std::min(dyads.dyadCount(), table.table.dyadCount);
  model.series.resize(static_cast<std::size_t>(columns));
  for (std::int32_t d = 0; d < columns; ++d) {
    ChartSeries& series = model.series[static_cast<std::size_t>(d)];
    const auto column = static_cast<std::size_t>(d);
    series.label = displayText(dyadLabel(dyads.dyadSources[column], dyads.dyadTargets[column]));
    series.values.reserve(static_cast<std::size_t>(periods));
    for (std::int32_t p = 0; p < periods; ++p) series.values.push_back(cellValue(table.table, p, d));
  }
  return model;
}

std::vector<std::optional<double>> trailingAverage(const std::vector<std::optional<double>>& values,
                                                   std::int64_t periods) {
  const std::size_t n = values.size();
  std::vector<std::optional<double>> out(n);
  if (periods < 1 || static_cast<std::uint64_t>(periods) > n) return out;
  const auto k = static_cast<std::size_t>(periods);

  // The values are cut into blocks of k. A window of k either is one block, or is a suffix of one
  // block and a prefix of the next: its sum is prefix[p] alone, or suffix[s] + prefix[p].
  std::vector<double> prefix(n), suffix(n);
  std::vector<std::size_t> prefixCount(n), suffixCount(n);
  for (std::size_t i = 0; i < n; ++i) {
    const bool start = i % k == 0;
    prefix[i] = (start ? 0.0 : prefix[i - 1]) + values[i].value_or(0.0);
    prefixCount[i] = (start ? 0 : prefixCount[i - 1]) + (values[i] ? 1 : 0);
  }
  for (std::size_t i = n; i-- > 0;) {
    const bool end = i % k == k - 1 || i == n - 1;
    suffix[i] = (end ? 0.0 : suffix[i + 1]) + values[i].value_or(0.0);
    suffixCount[i] = (end ? 0 : suffixCount[i + 1]) + (values[i] ? 1 : 0);
  }
  for (std::size_t p = k - 1; p < n; ++p) {
    const std::size_t s = p + 1 - k;
    const bool oneBlock = s % k == 0;
    const double sum = oneBlock ? prefix[p] : suffix[s] + prefix[p];
    const std::size_t count = oneBlock ? prefixCount[p] : suffixCount[s] + prefixCount[p];
    if (count > 0) out[p] = sum / static_cast<double>(count);
  }
  return out;
}

}  // namespace tallymill
