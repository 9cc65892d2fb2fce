#include "chart/chart_build.h"

#include <QCategoryAxis>
#include <QColor>
#include <QDateTime>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace tallymill {
namespace {

constexpr qreal kDayMs = 86400000.0;
// Above this many periods the lines are drawn without a marker at each point.
constexpr std::size_t kMostMarkedPoints = 60;
constexpr std::size_t kMostDyadsBelow = 6;
constexpr const char* kDyadProperty = "tallymillDyad";
constexpr const char* kAverageProperty = "tallymillAverage";
constexpr const char* kPlainTitleProperty = "tallymillPlainTitle";
const QString kZeroLineName = QStringLiteral("zeroLine");

// Seven colours that readers of every kind of colour vision tell apart, and that stay apart in
// shades of grey (yellow, too pale on white paper, is left out); more dyads take them again with
// dashes, then dots.
constexpr std::array<QRgb, 7> kPalette = {0x0072b2, 0xe69f00, 0x009e73, 0xd55e00, 0xcc79a7, 0x56b4e9, 0x000000};
constexpr std::array<Qt::PenStyle, 4> kDashes = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
// The most date labels on the axis: each names a whole date.
constexpr int kMostDateTicks = 6;

// The legend reads its labels as HTML; a code is shown as written ("<b>" stays "<b>").
QString legendText(const QString& label) { return label.toHtmlEscaped(); }

DateValue dateAtOrAfter(qreal x) {
  const QDate day = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(x))).date();
  DateValue date = dateFromParts(day.year(), day.month(), day.day());
  if (chartX(date) < x) date = addDays(date, 1);
  return date;
}

DateValue dateAtOrBefore(qreal x) {
  const QDate day = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::ceil(x))).date();
  DateValue date = dateFromParts(day.year(), day.month(), day.day());
  if (chartX(date) > x) date = addDays(date, -1);
  return date;
}

// Names the calendar boundaries in [min, max] on `axis`, replacing those it names.
void labelDates(QCategoryAxis& axis, qreal min, qreal max, bool iso) {
  for (const QString& label : axis.categoriesLabels()) axis.remove(label);
  axis.setStartValue(min - 1);
  if (max <= min) return;
  for (const DateValue tick : dateTicks(dateAtOrAfter(min), dateAtOrBefore(max), kMostDateTicks)) {
    axis.append(dateLabel(tick, iso), chartX(tick));
  }
}

}  // namespace

QString chartTitle(const ChartModel& model, const ChartStyle& style) {
  if (!style.title.isEmpty()) return style.title;
  if (style.averagePeriods <= 0) return model.title;
  return QStringLiteral("%1, %2-period moving average").arg(model.title).arg(style.averagePeriods);
}

void setChartTitle(QChart& chart, const QString& title) {
  chart.setTitle(title.toHtmlEscaped());
  chart.setProperty(kPlainTitleProperty, title);
}

QString plainTitle(const QChart& chart) {
  const QVariant plain = chart.property(kPlainTitleProperty);
  return plain.isValid() ? plain.toString() : chart.title();
}

std::vector<DateValue> dateTicks(DateValue from, DateValue to, int most) {
  std::vector<DateValue> ticks;
  if (to < from || most < 1) return ticks;
  const std::int64_t span = static_cast<std::int64_t>(to.serial()) - from.serial() + 1;
  enum class Unit { kDay, kWeek, kMonth, kYear };
  struct Step {
    Unit unit;
    std::int32_t count;
    double days;  // its length, near enough to choose by
  };
  static constexpr std::array<Step, 21> kSteps = {{{Unit::kDay, 1, 1},           {Unit::kDay, 2, 2},
                                                   {Unit::kWeek, 1, 7},          {Unit::kWeek, 2, 14},
                                                   {Unit::kMonth, 1, 30.4},      {Unit::kMonth, 3, 91.3},
                                                   {Unit::kMonth, 6, 182.6},     {Unit::kYear, 1, 365.2},
                                                   {Unit::kYear, 2, 730},        {Unit::kYear, 5, 1826},
                                                   {Unit::kYear, 10, 3652},      {Unit::kYear, 20, 7305},
                                                   {Unit::kYear, 50, 18262},     {Unit::kYear, 100, 36524},
                                                   {Unit::kYear, 200, 73048},    {Unit::kYear, 500, 182621},
                                                   {Unit::kYear, 1000, 365242},  {Unit::kYear, 2000, 730485},
                                                   {Unit::kYear, 5000, 1826212}, {Unit::kYear, 10000, 3652425},
                                                   {Unit::kYear, 20000, 7304850}}};
  // The finest step whose boundaries fit; a boundary more than the estimate can hold is dropped.
  const auto fits = [&](const Step& step) { return static_cast<double>(span) / step.days <= most - 1; };
  const Step* chosen = &kSteps.back();
  for (const Step& step : kSteps) {
    if (fits(step)) {
      chosen = &step;
      break;
    }
  }
  const Step step = *chosen;
  const auto keep = [&](DateValue date) {
    if (date >= from && date <= to && ticks.size() < static_cast<std::size_t>(most)) ticks.push_back(date);
  };
  const auto floorDiv = [](std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
  };
  if (step.unit == Unit::kDay || step.unit == Unit::kWeek) {
    const std::int64_t stride = step.unit == Unit::kDay ? step.count : 7 * step.count;
    // Days counted from a Monday (serial 2 is a Monday), so that weeks start on Mondays.
    const std::int64_t base = step.unit == Unit::kDay ? 0 : 2;
    std::int64_t serial = base + floorDiv(from.serial() - base + stride - 1, stride) * stride;
    for (; serial <= to.serial() && ticks.size() < static_cast<std::size_t>(most); serial += stride) {
      keep(DateValue::fromSerial(static_cast<std::int32_t>(serial)));
    }
    return ticks;
  }
  const CivilDate first = civilOf(from);
  if (step.unit == Unit::kMonth) {
    std::int64_t month = static_cast<std::int64_t>(first.year) * 12 + (first.month - 1);
    if (first.day > 1) ++month;
    month = floorDiv(month + step.count - 1, step.count) * step.count;
    for (; ticks.size() < static_cast<std::size_t>(most); month += step.count) {
      const DateValue date = dateFromParts(static_cast<std::int32_t>(floorDiv(month, 12)),
                                           static_cast<std::int32_t>(month - floorDiv(month, 12) * 12) + 1, 1);
      if (date > to) break;
      keep(date);
    }
    return ticks;
  }
  std::int64_t year = first.year + ((first.month > 1 || first.day > 1) ? 1 : 0);
  year = floorDiv(year + step.count - 1, step.count) * step.count;
  for (; ticks.size() < static_cast<std::size_t>(most); year += step.count) {
    const DateValue date = dateFromParts(static_cast<std::int32_t>(year), 1, 1);
    if (date > to) break;
    keep(date);
  }
  return ticks;
}

QString dateLabel(DateValue date, bool iso) {
  return QString::fromStdString(iso ? isoDateText(date) : shortDateText(date));
}

QList<QPointF> linePoints(const std::vector<qreal>& xs, const std::vector<std::optional<double>>& values, qreal from,
                          qreal to, int columns, const std::function<qreal(std::size_t)>& exactX) {
  const std::size_t n = std::min(xs.size(), values.size());
  std::size_t present = 0;
  for (std::size_t p = 0; p < n; ++p) present += values[p] ? 1U : 0U;
  QList<QPointF> points;
  if (columns <= 0 || present <= static_cast<std::size_t>(columns) * static_cast<std::size_t>(kExactPointsPerColumn)) {
    points.reserve(static_cast<qsizetype>(present));
    for (std::size_t p = 0; p < n; ++p) {
      if (values[p]) points.append(QPointF(xs[p], *values[p]));
    }
    return points;
  }
  // Each column's smallest and largest value, in the order they come; the points just outside
  // the range carry the line to the frame.
  const qreal width = to > from ? (to - from) / columns : 1.0;
  const auto x = [&](std::size_t p) { return exactX ? exactX(p) : xs[p]; };
  std::optional<std::size_t> before, after;
  std::int64_t column = -1;
  std::size_t low = 0, high = 0;
  const auto flush = [&] {
    if (column < 0) return;
    const std::size_t a = std::min(low, high), b = std::max(low, high);
    points.append(QPointF(x(a), *values[a]));
    if (b != a) points.append(QPointF(x(b), *values[b]));
  };
  for (std::size_t p = 0; p < n; ++p) {
    if (!values[p]) continue;
    if (xs[p] < from) {
      before = p;
      continue;
    }
    if (xs[p] > to) {
      after = p;
      break;
    }
    const auto c = std::min<std::int64_t>(static_cast<std::int64_t>((xs[p] - from) / width), columns - 1);
    if (c != column) {
      if (column < 0 && before) points.append(QPointF(x(*before), *values[*before]));
      flush();
      column = c;
      low = high = p;
      continue;
    }
    if (*values[p] < *values[low]) low = p;
    if (*values[p] > *values[high]) high = p;
  }
  if (column < 0 && before) points.append(QPointF(x(*before), *values[*before]));
  flush();
  if (after) points.append(QPointF(x(*after), *values[*after]));
  return points;
}

bool drawnAtResolution(const ChartModel& model, int columns) {
  const std::size_t periods = model.dates.size();
  if (periods * model.series.size() <= kMostExactCells) return false;
  return periods > static_cast<std::size_t>(std::max(columns, 1)) * static_cast<std::size_t>(kExactPointsPerColumn);
}

QPen linePen(std::size_t index, std::size_t count) {
  QPen pen{QColor(kPalette[index % kPalette.size()])};
  pen.setStyle(kDashes[(index / kPalette.size()) % kDashes.size()]);
  // Many lines are thinner and let the ones under them show through, so that a large series
  // drawn late hides none drawn before it.
  // Two lines are drawn solid; from three on, each lets the ones under it show through, and
  // more of them are thinner.
  struct Shade {
    std::size_t above;  // for more lines than this
    int alpha;
    qreal width;
  };
  static constexpr std::array<Shade, 4> kShades = {{{8, 170, 1.0}, {4, 200, 1.4}, {2, 215, 1.6}, {0, 255, 1.8}}};
  for (const Shade& shade : kShades) {
    if (count <= shade.above) continue;
    QColor color = pen.color();
    color.setAlpha(shade.alpha);
    pen.setColor(color);
    pen.setWidthF(shade.width);
    break;
  }
  return pen;
}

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

namespace {

void attachSeries(QChart& chart, QLineSeries* series, QAbstractAxis* dates, QAbstractAxis* values) {
  chart.addSeries(series);
  series->attachAxis(dates);
  series->attachAxis(values);
}

//! The dashed line at zero across every date, which the legend leaves out.
void addZeroLine(QChart& chart, qreal first, qreal last, QAbstractAxis* dates, QAbstractAxis* values) {
  auto* zero = new QLineSeries;
  zero->setObjectName(kZeroLineName);
  zero->append(first, 0.0);
  zero->append(last, 0.0);
  QPen zeroPen(QColor(0x80, 0x80, 0x80));
  zeroPen.setWidthF(1.0);
  zeroPen.setStyle(Qt::DashLine);
  zero->setPen(zeroPen);
  attachSeries(chart, zero, dates, values);
  for (QLegendMarker* marker : chart.legend()->markers(zero)) marker->setVisible(false);
}

//! The value axis over `low` to `high` in nice numbers, with a step of room beyond a value that
//! would lie on the frame.
void setValueRange(QValueAxis& values, double low, double high) {
  if (high <= low) {
    low -= 1.0;
    high += 1.0;
  }
  values.setRange(low, high);
  values.applyNiceNumbers();
  // A value on the frame itself gets one more step of room, so that no line runs along it.
  const double step = (values.max() - values.min()) / std::max(1, values.tickCount() - 1);
  if (high > 0 && values.max() <= high) {
    values.setMax(values.max() + step);
    values.setTickCount(values.tickCount() + 1);
  }
  if (low < 0 && values.min() >= low) {
    values.setMin(values.min() - step);
    values.setTickCount(values.tickCount() + 1);
  }
}

}  // namespace

void fillChart(QChart& chart, const ChartModel& model, const ChartStyle& style) {
  chart.removeAllSeries();
  for (QAbstractAxis* axis : chart.axes()) {
    chart.removeAxis(axis);
    delete axis;
  }
  setChartTitle(chart, chartTitle(model, style));
  // A row of labels under the chart for a few dyads; a column beside it holds more of them.
  chart.legend()->setAlignment(model.series.size() <= kMostDyadsBelow ? Qt::AlignBottom : Qt::AlignRight);
  chart.legend()->setVisible(true);

  // The date axis names calendar boundaries, chosen afresh whenever the span in view changes.
  auto* dates = new QCategoryAxis;
  dates->setObjectName(QStringLiteral("dateAxis"));
  dates->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  dates->setTitleText(QStringLiteral("Period Start"));
  const bool iso = model.isoDates;
  QObject::connect(dates, &QValueAxis::rangeChanged, dates,
                   [dates, iso](qreal from, qreal to) { labelDates(*dates, from, to, iso); });
  auto* values = new QValueAxis;
  values->setTitleText(model.valueTitle);
  values->setLabelFormat(QStringLiteral("%.4g"));
  chart.addAxis(dates, Qt::AlignBottom);
  chart.addAxis(values, Qt::AlignLeft);
  const auto add = [&](QLineSeries* series) { attachSeries(chart, series, dates, values); };

  const auto [first, last] = fullDateRange(model);
  const std::pair<qreal, qreal> shown = style.dateRange.value_or(std::pair<qreal, qreal>{first, last});
  const qreal from = shown.first;
  const qreal to = shown.second;
  const int width = style.pixelColumns > 0 ? style.pixelColumns : kDefaultPixelColumns;
  // A chart of few cells draws every point; a larger one draws its lines at the picture's
  // resolution, so that neither the picture nor the memory grows with the periods.
  const int columns = drawnAtResolution(model, width) ? width : 0;
  addZeroLine(chart, first, last, dates, values);

  // A line drawn at the picture's resolution is cut into columns by each day's UTC midnight,
  // which is quick to reckon and within a day of the local one; only the points drawn take the
  // local midnight, as every x of a line drawn point for point does.
  std::vector<qreal> xs;
  xs.reserve(model.dates.size());
  constexpr std::int32_t kSerialOf1970 = 25569;
  for (const DateValue date : model.dates) {
    xs.push_back(columns > 0 ? static_cast<qreal>(date.serial() - kSerialOf1970) * kDayMs : chartX(date));
  }
  const std::function<qreal(std::size_t)> exactX =
      columns > 0 ? std::function<qreal(std::size_t)>([&](std::size_t p) { return chartX(model.dates[p]); })
                  : std::function<qreal(std::size_t)>();
  const bool average = style.averagePeriods > 0;
  const bool lines = !average || !style.averageOnly;
  const bool marked = model.dates.size() <= kMostMarkedPoints;
  double low = 0.0, high = 0.0;
  const auto lineOf = [&](const std::vector<std::optional<double>>& cells) {
    for (const std::optional<double>& v : cells) {
      if (!v) continue;
      low = std::min(low, *v);
      high = std::max(high, *v);
    }
    auto* series = new QLineSeries;
    series->replace(linePoints(xs, cells, from, to, columns, exactX));
    return series;
  };
  // One dyad's values at a time: a model that reads its table holds no more than that.
  for (std::size_t d = 0; d < model.series.size(); ++d) {
    const ChartSeries& dyad = model.series[d];
    const std::vector<std::optional<double>> cells = seriesValues(model, d);
    const QPen pen = linePen(d, model.series.size());
    QLineSeries* line = nullptr;
    if (lines) {
      line = lineOf(cells);
      line->setName(dyad.label);
      QPen faint = pen;
      if (average) {
        QColor shade = pen.color();
        shade.setAlpha(std::min(shade.alpha(), 110));
        faint.setColor(shade);
        faint.setWidthF(std::min(pen.widthF(), 1.2));
      }
      line->setPen(faint);
      line->setPointsVisible(marked);
      line->setProperty(kDyadProperty, static_cast<qulonglong>(d));
      line->setProperty(kAverageProperty, false);
      add(line);
      for (QLegendMarker* marker : chart.legend()->markers(line)) marker->setLabel(legendText(dyad.label));
    }
    if (average) {
      QLineSeries* mean = lineOf(trailingAverage(cells, style.averagePeriods));
      mean->setName(QStringLiteral("%1, %2-period average").arg(dyad.label).arg(style.averagePeriods));
      QPen strong = pen;
      strong.setColor(pen.color().darker(115));
      strong.setWidthF(pen.widthF() + 0.8);
      mean->setPen(strong);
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

  setValueRange(*values, low, high);
  dates->setRange(from, to);
  labelDates(*dates, from, to, iso);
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

QString pointText(DateValue date, const QString& label, double value, bool iso) {
  return QStringLiteral("%1  %2  %3").arg(dateLabel(date, iso), label, QString::number(value, 'g', 7));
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
