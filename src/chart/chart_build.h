#pragma once
// The QChart of a ChartModel: one line per dyad on a date axis, the trailing average drawn over
// or instead of the lines, a legend of the dyad labels and a zero line. The window and
// tallymill-cli --plot both draw through fillChart, so the same table gives the same series.

#include <QChart>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "chart/chart_model.h"

namespace tallymill {

//! How a model is drawn.
struct ChartStyle {
  //! The periods of the trailing average; 0 draws none.
  std::int64_t averagePeriods = 0;
  //! With an average: draw it instead of the lines.
  bool averageOnly = false;
  //! The part of the date axis shown, as chart x values; nothing shows every period.
  std::optional<std::pair<qreal, qreal>> dateRange;
  //! The picture's width in pixels across the date axis: a line of more points than a few per
  //! pixel is drawn at that resolution. 0 takes kDefaultPixelColumns.
  int pixelColumns = 0;
  //! The title shown in place of the model's (and its average's note); empty keeps that.
  QString title;
};

//! The resolution of a long line when the picture's width is not known.
inline constexpr int kDefaultPixelColumns = 1200;
//! A line of at most this many points per pixel column is drawn point for point; a longer one
//! as the smallest and largest value of each column, in their order.
inline constexpr int kExactPointsPerColumn = 4;

//! A chart of at most this many cells (periods times dyads) draws every line point for point.
inline constexpr std::size_t kMostExactCells = 100000;

//! Whether `model` drawn `columns` pixels wide draws some line at that resolution rather than
//! point for point.
bool drawnAtResolution(const ChartModel& model, int columns);

//! The title a chart of `model` in `style` shows.
QString chartTitle(const ChartModel& model, const ChartStyle& style);
//! Sets the title of `chart` to `title` as written: QChart reads its title as HTML, so it is
//! given escaped, and the text itself is kept for plainTitle.
void setChartTitle(QChart& chart, const QString& title);
//! The title last set by setChartTitle (the chart's own title otherwise).
QString plainTitle(const QChart& chart);

//! The dates the date axis names between `from` and `to` (both included): calendar boundaries
//! of one kind, the finest of years, half-years, quarters, months, weeks (Mondays) or days (and
//! their multiples) that gives at most `most` of them; none when `to` is before `from`.
std::vector<DateValue> dateTicks(DateValue from, DateValue to, int most);

//! A date as a chart names it: as the table writes it, 1/5/1990 or, with `iso`, 1990-01-05.
QString dateLabel(DateValue date, bool iso);

//! The points of a line of `values` at `xs` over [from, to] at `columns` pixel columns: every
//! value present when `columns` is 0 or there are at most kExactPointsPerColumn a column;
//! otherwise, for each
//! column that holds values, its smallest and largest in their order, and the nearest value
//! outside [from, to] on either side so that the line runs on to the frame. The points drawn at
//! that resolution take their x from `exactX` (of the index) when it is given.
QList<QPointF> linePoints(const std::vector<qreal>& xs, const std::vector<std::optional<double>>& values, qreal from,
                          qreal to, int columns, const std::function<qreal(std::size_t)>& exactX = {});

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

//! What hovering a point shows: "1/12/1993  USA -- ISR  12.5" (ISO dates with `iso`).
QString pointText(DateValue date, const QString& label, double value, bool iso = false);

//! The colour and dash of the line of dyad `index` among `count`: seven colours told apart with
//! every kind of colour vision and on a grey print, then the same with dashes, then dots.
QPen linePen(std::size_t index, std::size_t count);

//! The period of `model` whose start is nearest the chart x value `x` (the model has a period).
std::size_t nearestPeriod(const ChartModel& model, qreal x);

//! The dyad (0-based column) a line drawn by fillChart belongs to; nothing for the zero line.
std::optional<std::size_t> dyadOfSeries(const QObject& series);

}  // namespace tallymill
