#include "chart_build.h"

#include <QColor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>

namespace tallymill {
namespace {

constexpr qreal kDayMs = 86400000.0;
// Above this many periods the lines are drawn without a marker at each point.
constexpr std::size_t kMostMarkedPoints = 60;
constexpr std::size_t kMostDyadsBelow = 6;
constexpr const char* kDyadProperty = "tallymillDyad";
constexpr const char* kAverageProperty = "tallymillAverage";
const QString kZeroLineName = QStringLiteral("zeroLine");

// Ten colours that stay apart from one another on white; more dyads take them again in turn.
constexpr std::array<QRgb, 10> kPalette = {0x4e79a7, 0xf28e2b, 0xe15759, 0x76b7b2, 0x59a14f,
                                           0xedc948, 0xb07aa1, 0xff9da7, 0x9c755f, 0x5f5f5f};

// The legend reads its labels as HTML; a code is shown as written ("<b>" stays "<b>").
QString legendText(const QString& label) { return label.toHtmlEscaped(); }

QColor colorOf(std::size_t dyad) { return QColor(kPalette[dyad % kPalette.size()]); }

QDateTime dateTimeAt(qreal x) { return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(x))); }

// Six dates on the axis, fewer over a span of a few days, so that no day is named twice.
constexpr int kMostDateTicks = 6;
int dateTicksFor(const QDateTime& from, const QDateTime& to) {
  const qint64 days = from.daysTo(to);
  return static_cast<int>(std::clamp<qint64>(days + 1, 2, kMostDateTicks));
}

QLineSeries* lineOf(const std::vector<qreal>& xs, const std::vector<std::optional<double>>& values, double& low,
                    double& high) {
  QList<QPointF> points;
  points.reserve(static_cast<qsizetype>(xs.size()));
  for (std::size_t p = 0; p < xs.size() && p < values.size(); ++p) {
    if (!values[p]) continue;
    points.append(QPointF(xs[p], *values[p]));
    low = std::min(low, *values[p]);
    high = std::max(high, *values[p]);
  }
  auto* series = new QLineSeries;
  series->replace(points);
  return series;
}

}  // namespace

qreal chartX(DateValue date) {
  const CivilDate c = civilOf(date);
  return static_cast<qreal>(QDateTime(QDate(c.year, c.month, c.day), QTime(0, 0)).toMSecsSinceEpoch());
}

std::pair<qreal, qreal> fullDateRange(const ChartModel& model) {
  if (model.dates.empty()) {
    const qreal today = chartX(DateValue());
    return {today - kDayMs, today + kDayMs};
  }
  const qreal first = chartX(model.dates.front());
  const qreal last = chartX(model.dates.back());
  if (last <= first) return {first - kDayMs, first + kDayMs};
  return {first, last};
}

void fillChart(QChart& chart, const ChartModel& model, const ChartStyle& style) {
  chart.removeAllSeries();
  for (QAbstractAxis* axis : chart.axes()) {
    chart.removeAxis(axis);
    delete axis;
  }
  chart.setTitle(style.averagePeriods > 0
                     ? QStringLiteral("%1, %2-period moving average").arg(model.title).arg(style.averagePeriods)
                     : model.title);
  // A row of labels under the chart for a few dyads; a column beside it holds more of them.
  chart.legend()->setAlignment(model.series.size() <= kMostDyadsBelow ? Qt::AlignBottom : Qt::AlignRight);
  chart.legend()->setVisible(true);

  auto* dates = new QDateTimeAxis;
  dates->setFormat(QStringLiteral("M/d/yyyy"));
  dates->setTitleText(QStringLiteral("Period Start"));
  QObject::connect(dates, &QDateTimeAxis::rangeChanged, dates, [dates](const QDateTime& from, const QDateTime& to) {
    dates->setTickCount(dateTicksFor(from, to));
  });
  auto* values = new QValueAxis;
  values->setTitleText(QStringLiteral("Value"));
  values->setLabelFormat(QStringLiteral("%.4g"));
  chart.addAxis(dates, Qt::AlignBottom);
  chart.addAxis(values, Qt::AlignLeft);
  const auto add = [&](QLineSeries* series) {
    chart.addSeries(series);
    series->attachAxis(dates);
    series->attachAxis(values);
  };

  const auto [first, last] = fullDateRange(model);
  auto* zero = new QLineSeries;
  zero->setObjectName(kZeroLineName);
  zero->append(first, 0.0);
  zero->append(last, 0.0);
  QPen zeroPen(QColor(0x80, 0x80, 0x80));
  zeroPen.setWidthF(1.0);
  zeroPen.setStyle(Qt::DashLine);
  zero->setPen(zeroPen);
  add(zero);
  for (QLegendMarker* marker : chart.legend()->markers(zero)) marker->setVisible(false);

  std::vector<qreal> xs;
  xs.reserve(model.dates.size());
  for (const DateValue date : model.dates) xs.push_back(chartX(date));
  const bool average = style.averagePeriods > 0;
  const bool lines = !average || !style.averageOnly;
  const bool marked = model.dates.size() <= kMostMarkedPoints;
  double low = 0.0, high = 0.0;
  for (std::size_t d = 0; d < model.series.size(); ++d) {
    const ChartSeries& dyad = model.series[d];
    const QColor color = colorOf(d);
    QLineSeries* line = nullptr;
    if (lines) {
      line = lineOf(xs, dyad.values, low, high);
      line->setName(dyad.label);
      QColor shade = color;
      if (average) shade.setAlpha(110);
      QPen pen(shade);
      pen.setWidthF(average ? 1.2 : 1.8);
      line->setPen(pen);
      line->setPointsVisible(marked);
      line->setProperty(kDyadProperty, static_cast<qulonglong>(d));
      line->setProperty(kAverageProperty, false);
      add(line);
      for (QLegendMarker* marker : chart.legend()->markers(line)) marker->setLabel(legendText(dyad.label));
    }
    if (average) {
      QLineSeries* mean = lineOf(xs, trailingAverage(dyad.values, style.averagePeriods), low, high);
      mean->setName(QStringLiteral("%1, %2-period average").arg(dyad.label).arg(style.averagePeriods));
      QPen pen(color.darker(115));
      pen.setWidthF(2.6);
      mean->setPen(pen);
      mean->setPointsVisible(marked && !lines);
      mean->setProperty(kDyadProperty, static_cast<qulonglong>(d));
      mean->setProperty(kAverageProperty, true);
      add(mean);
      // The legend names each dyad once, by the average's marker.
      for (QLegendMarker* marker : chart.legend()->markers(mean)) marker->setLabel(legendText(dyad.label));
      if (line != nullptr) {
        for (QLegendMarker* marker : chart.legend()->markers(line)) marker->setVisible(false);
      }
    }
  }

  if (high <= low) {
    low -= 1.0;
    high += 1.0;
  }
  values->setRange(low, high);
  values->applyNiceNumbers();
  // A value on the frame itself gets one more step of room, so that no line runs along it.
  const double step = (values->max() - values->min()) / std::max(1, values->tickCount() - 1);
  if (high > 0 && values->max() <= high) {
    values->setMax(values->max() + step);
    values->setTickCount(values->tickCount() + 1);
  }
  if (low < 0 && values->min() >= low) {
    values->setMin(values->min() - step);
    values->setTickCount(values->tickCount() + 1);
  }
  const auto [from, to] = style.dateRange.value_or(std::pair<qreal, qreal>{first, last});
  dates->setRange(dateTimeAt(from), dateTimeAt(to));
}

std::unique_ptr<QChart> buildChart(const ChartModel& model, const ChartStyle& style) {
  auto chart = std::make_unique<QChart>();
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setBackgroundRoundness(0);
  fillChart(*chart, model, style);
  return chart;
}

std::vector<PlottedSeries> plottedSeries(const QChart& chart) {
  std::vector<PlottedSeries> out;
  for (QAbstractSeries* series : chart.series()) {
    const auto* line = qobject_cast<const QLineSeries*>(series);
    if (line == nullptr || line->objectName() == kZeroLineName) continue;
    out.push_back({line->name(), line->points(), line->property(kAverageProperty).toBool()});
  }
  return out;
}

QString pointText(DateValue date, const QString& label, double value) {
  return QStringLiteral("%1  %2  %3")
      .arg(QString::fromStdString(shortDateText(date)), label, QString::number(value, 'g', 7));
}

std::size_t nearestPeriod(const ChartModel& model, qreal x) {
  std::size_t lo = 0, hi = model.dates.size();
  while (lo < hi) {  // the first period that starts at or after x
    const std::size_t mid = lo + (hi - lo) / 2;
    if (chartX(model.dates[mid]) < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == model.dates.size()) return model.dates.empty() ? 0 : lo - 1;
  if (lo > 0 && x - chartX(model.dates[lo - 1]) < chartX(model.dates[lo]) - x) return lo - 1;
  return lo;
}

std::optional<std::size_t> dyadOfSeries(const QObject& series) {
  const QVariant dyad = series.property(kDyadProperty);
  if (!dyad.isValid()) return std::nullopt;
  return static_cast<std::size_t>(dyad.toULongLong());
}

}  // namespace tallymill
