#pragma once
// The QChart of a ChartModel: one line per dyad on a date axis, the trailing average drawn over
// or instead of the lines, a legend of the dyad labels and a zero line. The window and
// tallymill-cli --plot both draw through fillChart, so the same table gives the same series.

#include <QChart>
#include <QList>
#include <QPointF>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "chart_model.h"

namespace tallymill {

//! How a model is drawn.
struct ChartStyle {
  //! The periods of the trailing average; 0 draws none.
  std::int64_t averagePeriods = 0;
  //! With an average: draw it instead of the lines.
  bool averageOnly = false;
  //! The part of the date axis shown, as chart x values; nothing shows every period.
  std::optional<std::pair<qreal, qreal>> dateRange;
};

//! The x value of a date on the chart's date axis: the milliseconds since 1970 of its local
//! midnight, so that the axis, which shows local time, labels it with that very day.
qreal chartX(DateValue date);

//! The whole date range of a model as chart x values; a single period gets a day either side.
std::pair<qreal, qreal> fullDateRange(const ChartModel& model);

//! Replaces every series and axis of `chart` with those of `model` drawn in `style`.
void fillChart(QChart& chart, const ChartModel& model, const ChartStyle& style);

//! A new chart of `model` in `style`.
std::unique_ptr<QChart> buildChart(const ChartModel& model, const ChartStyle& style);

//! A line as drawn: its legend name and its points, in order.
struct PlottedSeries {
  QString name;
  QList<QPointF> points;
  bool average = false;
  friend bool operator==(const PlottedSeries&, const PlottedSeries&) = default;
};

//! The lines of a chart, in drawing order, without the zero line.
std::vector<PlottedSeries> plottedSeries(const QChart& chart);

//! What hovering a point shows: "1/12/1993  USA -- ISR  12.5".
QString pointText(DateValue date, const QString& label, double value);

//! The period of `model` whose start is nearest the chart x value `x` (the model has a period).
std::size_t nearestPeriod(const ChartModel& model, qreal x);

//! The dyad (0-based column) a line drawn by fillChart belongs to; nothing for the zero line.
std::optional<std::size_t> dyadOfSeries(const QObject& series);

}  // namespace tallymill
