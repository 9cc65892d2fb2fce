#include "chart/chart_model.h"

#include <cmath>
#include <cstddef>
#include <string_view>

#include "chart/display_text.h"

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

namespace {

QString fileNameOf(const std::string& path) {
  const QString shown = displayText(path);
  const qsizetype slash = shown.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? shown : shown.mid(slash + 1);
}

bool names(const QString& text, const char* word) { return text.contains(QLatin1String(word), Qt::CaseInsensitive); }

}  // namespace

QString dataName(const ChartSource& source) {
  if (source.eventPaths.size() == 1) return fileNameOf(source.eventPaths.front());
  return QStringLiteral("%1 Files").arg(source.eventPaths.size());
}

QString weightsName(const ChartSource& source) {
  const QString column = displayText(source.weightColumn);
  const QString scale = fileNameOf(source.scalePath);
  const QString named = column.isEmpty() ? scale : column;
  if (named.isEmpty()) return QStringLiteral("Weights");
  if (names(named, "goldstein")) return QStringLiteral("Goldstein Scores");
  if (names(named, "intensity")) return QStringLiteral("Intensity Scores");
  if (!column.isEmpty()) return QStringLiteral("Values of Column %1").arg(column);
  return QStringLiteral("Scale Values (%1)").arg(scale);
}

QString valueAxisTitle(const ChartSource& source) {
  switch (source.options.statistic) {
    case Statistic::kCount:
      return QStringLiteral("Event Count");
    case Statistic::kMean:
      return QStringLiteral("Mean of %1").arg(weightsName(source));
    case Statistic::kSum:
      break;
  }
  return QStringLiteral("Sum of %1").arg(weightsName(source));
}

ChartModel chartModel(const ComputedTable& table, const DyadList& dyads, PeriodKind kind) {
  ChartModel model;
  model.title = lengthText(kind, table.days);
  const std::int32_t periods = std::min(table.calendar.periodCount(), table.table.periodCount);
  model.dates.assign(table.calendar.periodStarts.begin(), table.calendar.periodStarts.begin() + periods);
  const std::int32_t columns = std::min(dyads.dyadCount(), table.table.dyadCount);
  model.series.resize(static_cast<std::size_t>(columns));
  const bool held = static_cast<std::size_t>(periods) * static_cast<std::size_t>(columns) <= kMostHeldCells;
  if (!held) model.cells = &table.table;
  for (std::int32_t d = 0; d < columns; ++d) {
    ChartSeries& series = model.series[static_cast<std::size_t>(d)];
    const auto column = static_cast<std::size_t>(d);
    // A breakdown's line of one dyad and class: "USA -- ISR: verbal-conflict".
    std::string label = dyadLabel(dyads.dyadSources[column], dyads.dyadTargets[column]);
    if (column < dyads.dyadClasses.size()) label += ": " + dyads.dyadClasses[column];
    series.label = displayText(label);
    if (!held) continue;
    series.values.reserve(static_cast<std::size_t>(periods));
    for (std::int32_t p = 0; p < periods; ++p) series.values.push_back(cellValue(table.table, p, d));
  }
  return model;
}

ChartModel chartModel(const ComputedTable& table, const DyadList& dyads, PeriodKind kind, const ChartSource& source) {
  ChartModel model = chartModel(table, dyads, kind);
  QString title = dataName(source) + QStringLiteral(", ") + model.title;
  if (const std::optional<std::string> line = optionsInForceLine(source.options)) {
    // "Options in Force: One Event a Day; Exact Sums." names them; the title lists them.
    constexpr std::string_view kLead = "Options in Force: ";
    std::string_view options(*line);
    if (options.substr(0, kLead.size()) == kLead) options.remove_prefix(kLead.size());
    if (!options.empty() && options.back() == '.') options.remove_suffix(1);
    title += QStringLiteral("; ") + QString::fromStdString(std::string(options));
  }
  model.title = title;
  model.valueTitle = valueAxisTitle(source);
  return model;
}

std::vector<std::optional<double>> seriesValues(const ChartModel& model, std::size_t dyad) {
  if (model.cells == nullptr) return model.series[dyad].values;
  std::vector<std::optional<double>> values;
  const auto periods = static_cast<std::int32_t>(model.dates.size());
  values.reserve(model.dates.size());
  for (std::int32_t p = 0; p < periods; ++p)
    values.push_back(cellValue(*model.cells, p, static_cast<std::int32_t>(dyad)));
  return values;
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
