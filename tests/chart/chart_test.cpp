// The chart library: the series made of a table, the trailing average, the chart drawn from
// them, and the pictures exported.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCategoryAxis>
#include <QChartView>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QValueAxis>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>

#include "chart/chart_build.h"
#include "chart/chart_export.h"
#include "chart/chart_model.h"
#include "test_files.h"

namespace tallymill {
namespace {

using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;
using Values = std::vector<std::optional<double>>;
constexpr std::nullopt_t kEmpty = std::nullopt;

DateValue day(std::int32_t y, std::int32_t m, std::int32_t d) { return dateFromParts(y, m, d); }

//! A table of three weekly periods and two dyads, cells given row by row.
ComputedTable smallTable() {
  ComputedTable t;
  t.path = "weekly.txt";
  t.calendar.periodStarts = {day(1990, 1, 5), day(1990, 1, 12), day(1990, 1, 19)};
  t.table.reset(3, 2);
  t.table.cells = {1.5f, -1.0f, 0.0f, 0.25f, -2.5f, 1e7f};
  return t;
}

DyadList twoDyads() {
  DyadList dyads;
  addDyad(dyads, "USA", "ISR");
  addDyad(dyads, "All", "\xC9GY");  // not UTF-8: shown as Latin-1
  return dyads;
}

TEST(ChartModel, HoldsEveryCellAndDateOfTheTable) {
  const ChartModel model = chartModel(smallTable(), twoDyads(), PeriodKind::kOneWeek);
  EXPECT_EQ(model.title, QStringLiteral("1 Week"));
  EXPECT_EQ(model.dates, smallTable().calendar.periodStarts);
  ASSERT_EQ(model.series.size(), 2u);
  EXPECT_EQ(model.series[0], (ChartSeries{QStringLiteral("USA -- ISR"), Values{1.5, 0.0, -2.5}}));
  EXPECT_EQ(model.series[1], (ChartSeries{QString::fromUtf8("All -- \xC3\x89GY"), Values{-1.0, 0.25, 1e7}}));
}

TEST(ChartModel, NamesTheLengthOfCustomAndRangeTables) {
  EXPECT_EQ(lengthText(PeriodKind::kQuarterly, 0), QStringLiteral("Quarterly"));
  EXPECT_EQ(lengthText(PeriodKind::kCustom, 10), QStringLiteral("10 Days"));
  EXPECT_EQ(lengthText(PeriodKind::kRange, 1), QStringLiteral("1 Day"));
  ComputedTable t = smallTable();
  t.days = 7;
  EXPECT_EQ(chartModel(t, twoDyads(), PeriodKind::kRange).title, QStringLiteral("7 Days"));
}

TEST(ChartModel, TitleAndValueAxisNameTheDataTheWeightsAndTheOptions) {
  AnalysisOptions oneADayMean;
  oneADayMean.oneADay = true;
  oneADayMean.statistic = Statistic::kMean;
  AnalysisOptions count;
  count.statistic = Statistic::kCount;
  struct Row {
    std::vector<std::string> events;
    std::string scale, column;
    AnalysisOptions options;
    QString title, valueAxis;
  };
  const std::vector<Row> rows = {
      {{"/data/gulf.weis.csv"}, "/data/weis.goldstein.csv", "", {}, "gulf.weis.csv, 1 Week", "Sum of Goldstein Scores"},
      {{"a.tab", "b.tab", "c.tab"},
       "",
       "goldstein",
       oneADayMean,
       "3 Files, 1 Week; One Event a Day; Statistic Mean",
       "Mean of Goldstein Scores"},
      {{"x/events.csv"}, "codes.csv", "", count, "events.csv, 1 Week; Statistic Count", "Event Count"},
      {{"e.tsv"}, "", "Intensity", {}, "e.tsv, 1 Week", "Sum of Intensity Scores"},
      {{"e.tsv"}, "", "31", {}, "e.tsv, 1 Week", "Sum of Values of Column 31"},
      {{"e.csv"}, "/s/my-codes.csv", "", {}, "e.csv, 1 Week", "Sum of Scale Values (my-codes.csv)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title.toStdString());
    const ChartSource source{row.events, row.scale, row.column, row.options};
    const ChartModel model = chartModel(smallTable(), twoDyads(), PeriodKind::kOneWeek, source);
    EXPECT_EQ(model.title, row.title);
    EXPECT_EQ(model.valueTitle, row.valueAxis);
    const auto chart = buildChart(model, {});
    EXPECT_EQ(chart->title(), row.title);
    EXPECT_EQ(chart->axes(Qt::Vertical).front()->titleText(), row.valueAxis);
    ChartStyle own;
    own.averagePeriods = 2;
    own.title = QStringLiteral("Figure 3");
    fillChart(*chart, model, own);
    EXPECT_EQ(chart->title(), QStringLiteral("Figure 3"));
  }

  // A name that looks like markup is shown as written, and the SVG's title says it too.
  const ChartModel marked =
      chartModel(smallTable(), twoDyads(), PeriodKind::kOneWeek, ChartSource{{"/d/<b>x&amp;.csv"}, "", "", {}});
  EXPECT_EQ(marked.title, QStringLiteral("<b>x&amp;.csv, 1 Week"));
  const auto chart = buildChart(marked, {});
  EXPECT_EQ(chart->title(), QStringLiteral("&lt;b&gt;x&amp;amp;.csv, 1 Week"));
  EXPECT_EQ(plainTitle(*chart), marked.title);
  ScratchDir dir;
  const std::string svg = dir.file("marked.svg");
  ASSERT_EQ(exportChart(*chart, QSize(300, 200), svg), chartCreatedLine(svg));
  EXPECT_NE(readBytes(svg).find("<title>&lt;b&gt;x&amp;amp;.csv, 1 Week</title>"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The trailing average, worked by hand.

TEST(TrailingAverage, MeanOfThePresentValuesAmongTheLastK) {
  const Values cells = {3.0, 6.0, 0.0, kEmpty, 9.0};
  struct Row {
    std::int64_t k;
    Values expected;
  };
  const Row rows[] = {
      {1, {3.0, 6.0, 0.0, kEmpty, 9.0}},              // each value alone; the gap stays
      {2, {kEmpty, 4.5, 3.0, 0.0, 9.0}},              // (3+6)/2, (6+0)/2, 0/1, 9/1
      {3, {kEmpty, kEmpty, 3.0, 3.0, 4.5}},           // (3+6+0)/3, (6+0)/2, (0+9)/2
      {4, {kEmpty, kEmpty, kEmpty, 3.0, 5.0}},        // (3+6+0)/3, (6+0+9)/3
      {5, {kEmpty, kEmpty, kEmpty, kEmpty, 4.5}},     // (3+6+0+9)/4
      {6, {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty}},  // no window is complete
      {0, {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty}},  // off
      {-3, {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.k);
    EXPECT_EQ(trailingAverage(cells, row.k), row.expected);
  }
  EXPECT_EQ(trailingAverage({kEmpty, kEmpty, 2.0}, 2), (Values{kEmpty, kEmpty, 2.0}));
  EXPECT_EQ(trailingAverage({kEmpty, kEmpty, kEmpty}, 2), (Values{kEmpty, kEmpty, kEmpty}));
  EXPECT_TRUE(trailingAverage({}, 3).empty());
}

TEST(TrailingAverage, ALargeValueLeavesNoTraceOnceOutOfTheWindow) {
  // A running sum that adds the new value and takes off the old one turns (1e30 + 1) - 1e30 into
  // 0: every window after the large values would be off by the small ones.
  Values cells;
  for (int i = 0; i < 40; ++i) cells.push_back(i < 5 ? 1e30 * (i % 2 == 0 ? 1 : -1) : 1.0 + i % 3);
  for (const std::int64_t k : {2, 3, 4, 7}) {
    SCOPED_TRACE(k);
    const Values mean = trailingAverage(cells, k);
    for (std::size_t p = 5 + static_cast<std::size_t>(k); p < cells.size(); ++p) {
      double sum = 0.0;
      for (std::size_t i = p + 1 - static_cast<std::size_t>(k); i <= p; ++i) sum += *cells[i];
      ASSERT_EQ(mean[p], sum / static_cast<double>(k)) << "period " << p;
    }
  }
}

TEST(TrailingAverage, AgreesWithTheWindowSummedAfreshOnALongSeries) {
  Values cells;
  std::uint32_t state = 12345;
  for (int i = 0; i < 5000; ++i) {
    state = state * 1664525u + 1013904223u;
    cells.push_back(state % 7 == 0 ? std::optional<double>() : static_cast<double>(state % 2001) / 8.0 - 125.0);
  }
  for (const std::int64_t k : {1, 2, 13, 64, 4999, 5000}) {
    SCOPED_TRACE(k);
    const Values mean = trailingAverage(cells, k);
    for (std::size_t p = 0; p < cells.size(); ++p) {
      if (p + 1 < static_cast<std::size_t>(k)) {
        ASSERT_FALSE(mean[p]) << p;
        continue;
      }
      double sum = 0.0;
      int count = 0;
      for (std::size_t i = p + 1 - static_cast<std::size_t>(k); i <= p; ++i) {
        if (cells[i]) {
          sum += *cells[i];
          ++count;
        }
      }
      // Multiples of 1/8 this small add exactly in any order.
      if (count == 0) {
        ASSERT_FALSE(mean[p]) << p;
      } else {
        ASSERT_EQ(mean[p], sum / count) << p;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The chart drawn from a model.

TEST(Chart, LinesHoldTheModelsDatesAndValues) {
  const ChartModel model = chartModel(smallTable(), twoDyads(), PeriodKind::kOneWeek);
  const auto chart = buildChart(model, {});
  const std::vector<PlottedSeries> lines = plottedSeries(*chart);
  ASSERT_EQ(lines.size(), 2u);
  const std::vector<qreal> xs = {chartX(model.dates[0]), chartX(model.dates[1]), chartX(model.dates[2])};
  EXPECT_EQ(lines[0], (PlottedSeries{"USA -- ISR", {{xs[0], 1.5}, {xs[1], 0.0}, {xs[2], -2.5}}, false}));
  EXPECT_EQ(lines[1].points, (QList<QPointF>{{xs[0], -1.0}, {xs[1], 0.25}, {xs[2], 1e7}}));

  // The legend shows the dyads and not the zero line, which spans every period at 0.
  QLineSeries* zero = nullptr;
  for (QAbstractSeries* series : chart->series()) {
    if (series->objectName() == QStringLiteral("zeroLine")) zero = qobject_cast<QLineSeries*>(series);
  }
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->points(), (QList<QPointF>{{xs[0], 0.0}, {xs[2], 0.0}}));
  QChartView view(chart.get());
  view.resize(600, 400);
  view.show();
  QStringList legend;
  for (QLegendMarker* marker : chart->legend()->markers()) {
    if (marker->isVisible()) legend.append(marker->label());
  }
  EXPECT_EQ(legend, (QStringList{"USA -- ISR", QString::fromUtf8("All -- \xC3\x89GY")}));
  EXPECT_EQ(chart->legend()->markers(zero).size(), 1);
  view.setChart(new QChart);  // the view gives the chart back to the test

  const auto dates = chart->axes(Qt::Horizontal);
  ASSERT_EQ(dates.size(), 1);
  const auto* dateAxis = qobject_cast<QValueAxis*>(dates.front());
  ASSERT_NE(dateAxis, nullptr);
  EXPECT_EQ(dateAxis->min(), xs[0]);
  EXPECT_EQ(dateAxis->max(), xs[2]);
  const auto* valueAxis = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).front());
  EXPECT_LE(valueAxis->min(), -2.5);
  EXPECT_GE(valueAxis->max(), 1e7);
}

TEST(Chart, LegendShowsCodesAsWrittenNotAsMarkup) {
  ComputedTable t = smallTable();
  DyadList dyads;
  addDyad(dyads, "<b>USA</b>", "&amp;");
  addDyad(dyads, "<img src=x>", "All");
  const ChartModel model = chartModel(t, dyads, PeriodKind::kOneWeek);
  for (const std::int64_t average : {0, 2}) {
    SCOPED_TRACE(average);
    ChartStyle style;
    style.averagePeriods = average;
    const auto chart = buildChart(model, style);
    QChartView view(chart.get());
    view.resize(600, 400);
    view.show();
    QStringList shown;
    for (QLegendMarker* marker : chart->legend()->markers()) {
      if (marker->isVisible()) shown.append(marker->label());
    }
    EXPECT_EQ(shown, (QStringList{"&lt;b&gt;USA&lt;/b&gt; -- &amp;amp;", "&lt;img src=x&gt; -- All"}));
    EXPECT_EQ(plottedSeries(*chart).front().name.left(15), QStringLiteral("<b>USA</b> -- &"));
    view.setChart(new QChart);
  }
}

TEST(Chart, AverageIsDrawnOverOrInsteadOfTheLines) {
  ComputedTable t;
  t.calendar.periodStarts = {day(1993, 1, 1), day(1993, 2, 1), day(1993, 3, 1), day(1993, 4, 1)};
  t.table.reset(4, 1);
  t.table.cells = {2.0f, 4.0f, 9.0f, -1.0f};
  DyadList dyads;
  addDyad(dyads, "IRQ", "All");
  const ChartModel model = chartModel(t, dyads, PeriodKind::kOneMonth);
  std::vector<qreal> xs;
  for (DateValue d : model.dates) xs.push_back(chartX(d));

  ChartStyle over;
  over.averagePeriods = 2;
  std::vector<PlottedSeries> lines = plottedSeries(*buildChart(model, over));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].name, QStringLiteral("IRQ -- All"));
  EXPECT_FALSE(lines[0].average);
  EXPECT_EQ(lines[1],
            (PlottedSeries{"IRQ -- All, 2-period average", {{xs[1], 3.0}, {xs[2], 6.5}, {xs[3], 4.0}}, true}));

  over.averageOnly = true;
  lines = plottedSeries(*buildChart(model, over));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].average);

  // "Average only" without an average draws the lines.
  ChartStyle none;
  none.averageOnly = true;
  lines = plottedSeries(*buildChart(model, none));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines[0].average);
}

TEST(Chart, RefillingReplacesEverySeriesAndAxis) {
  const ChartModel model = chartModel(smallTable(), twoDyads(), PeriodKind::kOneWeek);
  const auto chart = buildChart(model, {});
  ChartStyle style;
  style.averagePeriods = 3;
  fillChart(*chart, model, style);
  fillChart(*chart, model, style);
  EXPECT_EQ(chart->series().size(), 5);  // the zero line, two lines, two averages
  EXPECT_EQ(chart->axes().size(), 2);
}

TEST(Chart, DateAxisShowsEachPeriodOnItsOwnDayInEveryTimeZone) {
  // Local midnight: a zone whose clocks once sprang forward at midnight (Sao Paulo), one far
  // west, one with a half-hour offset, one far east. (A day that a zone skipped altogether, as
  // Kiritimati skipped 1994-12-31, has no midnight there and shows as the next day.)
  const char* saved = std::getenv("TZ");
  const std::string before = saved != nullptr ? saved : "";
  for (const char* zone : {"UTC", "America/Sao_Paulo", "America/Los_Angeles", "Asia/Kolkata", "Pacific/Auckland"}) {
    SCOPED_TRACE(zone);
    ::setenv("TZ", zone, 1);
    ::tzset();
    for (std::int32_t serial = day(1969, 1, 1).serial(); serial <= day(2031, 1, 1).serial(); ++serial) {
      const DateValue d = DateValue::fromSerial(serial);
      const CivilDate c = civilOf(d);
      const QDateTime shown = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(chartX(d)));
      ASSERT_EQ(shown.date(), QDate(c.year, c.month, c.day)) << isoDateText(d);
    }
  }
  if (saved != nullptr) {
    ::setenv("TZ", before.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(Chart, DateTicksFallOnCalendarBoundariesChosenByTheSpan) {
  struct Row {
    const char* what;
    DateValue from, to;
    std::vector<DateValue> ticks;
  };
  const std::vector<Row> rows = {
      {"five days: each day",
       day(1990, 1, 5),
       day(1990, 1, 9),
       {day(1990, 1, 5), day(1990, 1, 6), day(1990, 1, 7), day(1990, 1, 8), day(1990, 1, 9)}},
      {"twenty days: Mondays", day(1990, 1, 1), day(1990, 1, 20), {day(1990, 1, 1), day(1990, 1, 8), day(1990, 1, 15)}},
      {"a year: quarters", day(1990, 1, 5), day(1990, 12, 31), {day(1990, 4, 1), day(1990, 7, 1), day(1990, 10, 1)}},
      {"twenty years: every fifth",
       day(1979, 5, 1),
       day(1999, 12, 31),
       {day(1980, 1, 1), day(1985, 1, 1), day(1990, 1, 1), day(1995, 1, 1)}},
      {"the whole calendar",
       day(1600, 1, 1),
       day(9999, 12, 31),
       {day(2000, 1, 1), day(4000, 1, 1), day(6000, 1, 1), day(8000, 1, 1)}},
      {"backwards: none", day(1990, 1, 9), day(1990, 1, 5), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(dateTicks(row.from, row.to, 6), row.ticks);
  }
  EXPECT_EQ(dateLabel(day(1990, 1, 5), false), QStringLiteral("1/5/1990"));
  EXPECT_EQ(dateLabel(day(1990, 1, 5), true), QStringLiteral("1990-01-05"));

  // Three weeks from a Friday: the axis names the Mondays, in the table's date form.
  ChartModel model = chartModel(smallTable(), twoDyads(), PeriodKind::kOneWeek);
  const auto chart = buildChart(model, {});
  auto* axis = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).front());
  ASSERT_NE(axis, nullptr);
  EXPECT_EQ(axis->categoriesLabels(), (QStringList{"1/8/1990", "1/15/1990"}));
  EXPECT_EQ(axis->endValue(QStringLiteral("1/8/1990")), chartX(day(1990, 1, 8)));
  model.isoDates = true;
  fillChart(*chart, model, {});
  auto* iso = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).front());
  EXPECT_EQ(iso->categoriesLabels(), (QStringList{"1990-01-08", "1990-01-15"}));
  EXPECT_EQ(pointText(model.dates[1], model.series[0].label, 0.0, true), QStringLiteral("1990-01-12  USA -- ISR  0"));
}

TEST(Chart, LongLinesAreDrawnAsEachPixelColumnsSmallestAndLargestValue) {
  // x = 0..99, every value 0 but 5 at x = 37 and -3 at x = 62.
  std::vector<qreal> xs;
  Values values;
  for (int x = 0; x < 100; ++x) {
    xs.push_back(x);
    values.push_back(x == 37 ? 5.0 : x == 62 ? -3.0 : 0.0);
  }
  using Points = QList<QPointF>;
  struct Row {
    const char* what;
    qreal from, to;
    int columns;
    Points points;
  };
  const std::vector<Row> rows = {
      {"no resolution: every point", 0, 99, 0, {}},
      {"few points a column: every point", 0, 99, 25, {}},
      // Ten columns 9.9 wide: x 0-9, 10-19, ...; a flat column is its first point.
      {"ten columns",
       0,
       99,
       10,
       {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {37, 5}, {40, 0}, {50, 0}, {60, 0}, {62, -3}, {70, 0}, {80, 0}, {90, 0}}},
      // Five columns 9.8 wide over 25..74: 25-34, 35-44, 45-54, 55-64, 65-74, and the points
      // just outside, 24 and 75.
      {"a part in view", 25, 74, 5, {{24, 0}, {25, 0}, {35, 0}, {37, 5}, {45, 0}, {55, 0}, {62, -3}, {65, 0}, {75, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Points expected = row.points;
    if (expected.isEmpty()) {
      for (int x = 0; x < 100; ++x) expected.append(QPointF(x, *values[static_cast<std::size_t>(x)]));
    }
    EXPECT_EQ(linePoints(xs, values, row.from, row.to, row.columns), expected);
  }
}

TEST(Chart, AChartOfManyPeriodsStaysSmallWhateverTheirNumber) {
  // 40000 days and three dyads, more cells than are drawn point for point: each line is drawn
  // 400 columns wide, keeping its one spike.
  constexpr std::int32_t kDays = 40000;
  ComputedTable t;
  t.path = "long.txt";
  for (std::int32_t p = 0; p < kDays; ++p) t.calendar.periodStarts.push_back(addDays(day(1900, 1, 1), p));
  t.table.reset(kDays, 3);
  t.table.cells[t.table.index(30000, 1)] = 7.5f;
  DyadList dyads = twoDyads();
  addDyad(dyads, "IRQ", "USA");
  const ChartModel model = chartModel(t, dyads, PeriodKind::kOneDay);
  ChartStyle style;
  style.pixelColumns = 400;
  const auto chart = buildChart(model, style);
  const std::vector<PlottedSeries> lines = plottedSeries(*chart);
  ASSERT_EQ(lines.size(), 3u);
  for (const PlottedSeries& line : lines) EXPECT_LE(line.points.size(), 2 * 400);
  EXPECT_TRUE(lines[1].points.contains(QPointF(chartX(model.dates[30000]), 7.5)));
  EXPECT_EQ(lines[0].points.front().x(), chartX(model.dates.front()));

  ScratchDir dir;
  const std::string svg = dir.file("long.svg");
  EXPECT_EQ(exportChart(model, style, QSize(400, 300), svg), chartCreatedLine(svg));
  EXPECT_LT(readBytes(svg).size(), 200000u);

  // A model that reads its table draws the same lines.
  ChartModel reading = model;
  reading.cells = &t.table;
  for (ChartSeries& series : reading.series) series.values.clear();
  EXPECT_EQ(seriesValues(reading, 1), model.series[1].values);
  EXPECT_EQ(plottedSeries(*buildChart(reading, style)), lines);
}

TEST(Chart, LinePensStayApartInColourAndDashAndThinOutWhenMany) {
  QSet<QRgb> colours;
  for (std::size_t i = 0; i < 7; ++i) {
    const QPen pen = linePen(i, 2);
    colours.insert(pen.color().rgb());
    EXPECT_EQ(pen.style(), Qt::SolidLine);
    EXPECT_EQ(pen.color().alpha(), 255);
    EXPECT_EQ(pen.widthF(), 1.8);
  }
  EXPECT_EQ(colours.size(), 7);
  EXPECT_FALSE(colours.contains(QColor(0xf0e442).rgb())) << "no yellow, too pale on paper";
  // The eighth line takes the first colour again, dashed; many lines are thinner and translucent.
  EXPECT_EQ(linePen(7, 20).color().rgb(), linePen(0, 20).color().rgb());
  EXPECT_EQ(linePen(7, 20).style(), Qt::DashLine);
  EXPECT_EQ(linePen(14, 20).style(), Qt::DotLine);
  // From three lines on they let those under them show through, and more are thinner still.
  EXPECT_LT(linePen(0, 3).color().alpha(), 255);
  EXPECT_LT(linePen(0, 20).color().alpha(), linePen(0, 3).color().alpha());
  EXPECT_LT(linePen(0, 20).widthF(), linePen(0, 3).widthF());
  EXPECT_LT(linePen(0, 3).widthF(), linePen(0, 2).widthF());
}

TEST(Chart, HoverTextAndNearestPeriod) {
  const ChartModel model = chartModel(smallTable(), twoDyads(), PeriodKind::kOneWeek);
  EXPECT_EQ(pointText(model.dates[1], model.series[1].label, 0.25),
            QString::fromUtf8("1/12/1990  All -- \xC3\x89GY  0.25"));
  EXPECT_EQ(pointText(model.dates[2], model.series[1].label, 1e7),
            QString::fromUtf8("1/19/1990  All -- \xC3\x89GY  1e+07"));
  const qreal week = chartX(model.dates[1]) - chartX(model.dates[0]);
  EXPECT_EQ(nearestPeriod(model, chartX(model.dates[0]) - week), 0u);
  EXPECT_EQ(nearestPeriod(model, chartX(model.dates[0]) + 0.4 * week), 0u);
  EXPECT_EQ(nearestPeriod(model, chartX(model.dates[0]) + 0.6 * week), 1u);
  EXPECT_EQ(nearestPeriod(model, chartX(model.dates[2])), 2u);
  EXPECT_EQ(nearestPeriod(model, chartX(model.dates[2]) + 9 * week), 2u);
}

// ---------------------------------------------------------------------------------------------
// Export

//! Pixels that are not the white page.
int inkedPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
  }
  return count;
}

//! Pixels close to `color`, as a line of it is drawn with antialiasing.
int pixelsNear(const QImage& image, QColor color) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      count +=
          std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) < 60
              ? 1
              : 0;
    }
  }
  return count;
}

TEST(ChartExport, PngHasTheSizeAskedForAndShowsTheLines) {
  ScratchDir dir;
  const ChartModel model = chartModel(smallTable(), twoDyads(), PeriodKind::kOneWeek);
  for (const QSize size : {QSize(640, 400), QSize(1203, 777), QSize(16, 16)}) {
    SCOPED_TRACE(size.width());
    const std::string path = dir.file("chart.PNG");
    EXPECT_EQ(exportChart(model, {}, size, path), "Chart " + path + " Successfully Created");
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(path), "PNG"));
    EXPECT_EQ(image.size(), size);
    if (size.width() > 100) {
      EXPECT_GT(inkedPixels(image), size.width() * size.height() / 100);
      EXPECT_GT(pixelsNear(image, QColor(0x0072b2)), 100);  // the first dyad's line
    }
  }
}

TEST(ChartExport, SvgHasTheSizeAskedForAndDrawsTheSameLines) {
  ScratchDir dir;
  const ChartModel model = chartModel(smallTable(), twoDyads(), PeriodKind::kOneWeek);
  const std::string path = dir.file("chart.svg");
  EXPECT_EQ(exportChart(model, {}, QSize(900, 500), path), "Chart " + path + " Successfully Created");
  const std::string bytes = readBytes(path);
  EXPECT_NE(bytes.find("<svg"), std::string::npos);
  EXPECT_NE(bytes.find("width=\"317.5mm\""), std::string::npos) << "900 px at 72 dpi";
  EXPECT_NE(bytes.find("viewBox=\"0 0 900 500\""), std::string::npos);
  QSvgRenderer renderer(QByteArray::fromStdString(bytes));
  ASSERT_TRUE(renderer.isValid());
  QImage image(900, 500, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.end();
  EXPECT_GT(pixelsNear(image, QColor(0x0072b2)), 100);
  EXPECT_GT(pixelsNear(image, QColor(0xe69f00)), 100);
}

TEST(ChartExport, RefusalsNameTheFileAndTheReason) {
  ScratchDir dir;
  const ChartModel model = chartModel(smallTable(), twoDyads(), PeriodKind::kOneWeek);
  const std::string kept = dir.file("kept.png");
  writeBytes(kept, "old");
  ::chmod(kept.c_str(), 0444);
  const std::string folder = dir.file("folder.svg");
  std::filesystem::create_directory(folder);
  struct Row {
    std::string path;
    QSize size;
    std::string line;
  };
  const Row rows[] = {
      {dir.file("chart.jpg"), {800, 600}, "Name Ends in Neither .png Nor .svg"},
      {dir.file("chart"), {800, 600}, "Name Ends in Neither .png Nor .svg"},
      {dir.file("no/such/chart.png"), {800, 600}, "Folder Does Not Exist"},
      {folder, {800, 600}, "Not a Regular File"},
      {dir.file("huge.png"), {8193, 600}, "Size 8193 x 600 Out of Range"},
      {dir.file("tiny.svg"), {800, 15}, "Size 800 x 15 Out of Range"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(exportChart(model, {}, row.size, row.path), "Chart " + row.path + " Not Created.  " + row.line + ".");
  }
  if (::geteuid() != 0) {
    EXPECT_EQ(exportChart(model, {}, {800, 600}, kept), "Chart " + kept + " Not Created.  Read-Only File.");
  }
  EXPECT_EQ(readBytes(kept), "old");
  EXPECT_FALSE(std::filesystem::exists(dir.file("chart.jpg")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("huge.png")));
}

TEST(ChartExport, FormatFollowsTheEndingInAnyCase) {
  EXPECT_EQ(imageFormatOf("a.png"), ImageFormat::kPng);
  EXPECT_EQ(imageFormatOf("A.PnG"), ImageFormat::kPng);
  EXPECT_EQ(imageFormatOf("dir.svg/a.SVG"), ImageFormat::kSvg);
  EXPECT_EQ(imageFormatOf(".png"), ImageFormat::kPng);
  EXPECT_EQ(imageFormatOf("png"), std::nullopt);
  EXPECT_EQ(imageFormatOf("a.png "), std::nullopt);
  EXPECT_EQ(imageFormatOf("a.svgz"), std::nullopt);
}

}  // namespace
}  // namespace tallymill

int main(int argc, char** argv) {
  // The chart is drawn on the offscreen platform unless the test run names another.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
