// The chart window, driven through the real Form1 on the offscreen platform: the chart after
// Create Output and on Show Chart, the series against the table files written, the Range length,
// the moving average, hovering, zoom and pan, and export through the scripted save dialog.

#include "app/chart_window.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QValueAxis>
#include <QWheelEvent>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "app/form1.h"
#include "app/handlers.h"
#include "chart/chart_build.h"
#include "cli/cli.h"
#include "form_driver.h"
#include "scripted_platform.h"

using namespace tallymill;

namespace {

const QString kGulf = QStringLiteral(TALLYMILL_REAL_DATA "/gulf.weis.csv");
const QString kWeis = QStringLiteral(TALLYMILL_REAL_DATA "/weis.goldstein.csv");
const QString kNoTable = QStringLiteral("No Table Has Been Created.  Unable to Show Chart.");

//! The lines of a table file: the header's labels, then each row's date and fields as written.
struct TableText {
  QStringList labels;
  QStringList dates;
  QList<QStringList> cells;  //!< per row
};

TableText readTable(const QString& path) {
  TableText t;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return t;
  const QList<QByteArray> lines = file.readAll().split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = QString::fromUtf8(lines[i]).remove(QLatin1Char('\r'));
    if (line.isEmpty()) continue;
    QStringList fields = line.split(QLatin1Char(','));
    if (i == 0) {
      fields.removeFirst();
      for (QString& f : fields) t.labels.append(f.remove(QLatin1Char('"')));
      continue;
    }
    t.dates.append(fields.takeFirst());
    t.cells.append(fields);
  }
  return t;
}

//! A value as the table writes it.
QString tableNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", static_cast<double>(static_cast<float>(value)));
  return QString::fromLatin1(text);
}

QString dateOfX(qreal x) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(x)).date().toString(QStringLiteral("M/d/yyyy"));
}

}  // namespace

class ChartWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void showChartStandsBelowExitProgramInAFreePlace();
  void showChartBeforeAnyTableRefuses();
  void createOutputShowsTheTableJustComputed();
  void refusedRunKeepsTheChartOfTheLastTable();
  void closingTheMainWindowEndsTheProgramWithTheChartOpen();
  void chartHoldsTheCellsAndDatesOfTheRealGulfTables_data();
  void chartHoldsTheCellsAndDatesOfTheRealGulfTables();
  void rangeLengthSwitchesAmongTheComputedTables();
  void aLengthChangeRefitsTheDateAxisUnlessZoomed();
  void aNewTableOpensWithTheDefaultsAndAnEditableTitle();
  void theSmallestWindowShowsEveryLabelWhole();
  void aLongTableIsDrawnAtTheResolutionOfThePartInView();
  void movingAverageIsDrawnOverOrInsteadOfTheLines();
  void hoveringAPointShowsItsDateDyadAndValue();
  void wheelZoomsAndDragPansTheDateAxisOnly();
  void exportWritesPngAndSvgThroughTheSaveDialog();
  void exportRefusalsAndCancelWriteTheirLines();
  void exportNeverReplacesALoadedFile();
  void cliPlotDrawsTheSameSeriesAsTheWindow_data();
  void cliPlotDrawsTheSameSeriesAsTheWindow();

 private:
  QString writeFixture(const QString& name, const QByteArray& bytes);
  void click(const char* name);
  void clickRow(const char* listName, int row);
  void clickEntry(const char* listName, const QString& text);
  //! The row of the entry `text` in a list, -1 when there is none.
  int rowOf(const char* listName, const QString& text) const;
  //! The status lines since the last skipLoggedLines().
  QStringList log() const;
  void skipLoggedLines();
  void prepareWorkedExample();
  void prepareGulf();
  void createOutput(const QString& path);
  ChartWindow* chartWindow() const { return window_->chartWindow(); }
  QChartView* view() const { return chartWindow()->findChild<QChartView*>(QStringLiteral("chartView")); }
  std::vector<PlottedSeries> lines() const { return plottedSeries(*view()->chart()); }
  template <class T>
  T* chartControl(const char* name) const {
    return chartWindow()->findChild<T*>(QLatin1String(name));
  }
  void compareWithTable(const QString& path);
  void compareWithTable(const TableText& table);

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<ScriptedPlatform> platform_;
  std::unique_ptr<Form1> window_;
  int logStart_ = 0;
};

void ChartWindowTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  platform_ = std::make_unique<ScriptedPlatform>();
  window_ = std::make_unique<Form1>(*platform_);
  window_->setAttribute(Qt::WA_DontShowOnScreen);
  window_->show();
  chartWindow()->setAttribute(Qt::WA_DontShowOnScreen);
}

void ChartWindowTest::cleanup() {
  logStart_ = 0;
  window_.reset();
  platform_.reset();
  dir_.reset();
}

QString ChartWindowTest::writeFixture(const QString& name, const QByteArray& bytes) {
  return testing::writeFixture(*dir_, name, bytes);
}

void ChartWindowTest::click(const char* name) {
  // The chart window is a child of Form1, so its buttons are found below Form1 too.
  QVERIFY2(testing::clickButton(window_.get(), name), name);
}

void ChartWindowTest::clickRow(const char* listName, int row) {
  QVERIFY2(testing::clickListRow(window_.get(), listName, row), listName);
}

int ChartWindowTest::rowOf(const char* listName, const QString& text) const {
  return static_cast<int>(testing::listEntries(window_.get(), listName).indexOf(text));
}

void ChartWindowTest::clickEntry(const char* listName, const QString& text) {
  const int row = rowOf(listName, text);
  QVERIFY2(row >= 0, qPrintable(text));
  clickRow(listName, row);
}

QStringList ChartWindowTest::log() const { return testing::listEntries(window_.get(), "lstOutput").mid(logStart_); }

void ChartWindowTest::skipLoggedLines() { logStart_ += int(log().size()); }

// Two dyads, USA to ISR and USA to All, over three days of events with codes 10 and 20.
void ChartWindowTest::prepareWorkedExample() {
  platform_->paths = {
      writeFixture(QStringLiteral("events.txt"), "900105,USA,ISR,10\r\n900105,USA,EGY,20\r\n900107,USA,ISR,20\r\n"),
      writeFixture(QStringLiteral("scale.txt"), "10,1.5\r\n20,-2.5\r\n")};
  click("Command2");
  click("Command3");
  clickEntry("lstSource", QStringLiteral("USA"));
  clickEntry("lstTarget", QStringLiteral("ISR"));
  click("Command5");
  clickEntry("lstTarget", QStringLiteral("All"));
  click("Command5");
  QCOMPARE(log(),
           QStringList({dir_->filePath("events.txt") + QStringLiteral(": Classic, 3 Events, 1/5/1990 to 1/7/1990."),
                        dir_->filePath("scale.txt") + QStringLiteral(": 2 Scale Codes.")}));
  skipLoggedLines();
}

// The real gulf file, the WEIS Goldstein scale, three dyads.
void ChartWindowTest::prepareGulf() {
  platform_->paths = {kGulf, kWeis};
  click("Command2");
  click("Command3");
  QCOMPARE(log(), QStringList({kGulf + QStringLiteral(": Classic, 54466 Events, 4/15/1979 to 3/31/1999."),
                               kWeis + QStringLiteral(": 109 Scale Codes.")}));
  skipLoggedLines();
  for (const auto& [source, target] : {std::pair{"USA", "IRQ"}, std::pair{"IRQ", "USA"}, std::pair{"All", "IRQ"}}) {
    clickEntry("lstSource", QLatin1String(source));
    clickEntry("lstTarget", QLatin1String(target));
    click("Command5");
  }
  QCOMPARE(window_->state().dyads.dyadCount(), 3);
}

void ChartWindowTest::createOutput(const QString& path) {
  platform_->paths = {path};
  click("Command1");
}

//! Every line of the chart shown is its column of the table file: one point per row, at the
//! row's date, with the row's value as the table writes it.
void ChartWindowTest::compareWithTable(const QString& path) { compareWithTable(readTable(path)); }

void ChartWindowTest::compareWithTable(const TableText& table) {
  QVERIFY(!table.dates.isEmpty());
  const std::vector<PlottedSeries> drawn = lines();
  QCOMPARE(qsizetype(drawn.size()), table.labels.size());
  for (std::size_t d = 0; d < drawn.size(); ++d) {
    QCOMPARE(QString(drawn[d].name).remove(QLatin1Char(' ')), table.labels[qsizetype(d)]);
    QCOMPARE(drawn[d].points.size(), table.dates.size());
    for (qsizetype p = 0; p < table.dates.size(); ++p) {
      const QPointF point = drawn[d].points[p];
      QCOMPARE(dateOfX(point.x()), table.dates[p]);
      QCOMPARE(tableNumber(point.y()), table.cells[p][qsizetype(d)]);
      QCOMPARE(double(float(point.y())), point.y());  // a single-precision cell, not rounded
    }
  }
}

// ---------------------------------------------------------------------------------------------

void ChartWindowTest::showChartStandsBelowExitProgramInAFreePlace() {
  auto* button = window_->findChild<QPushButton*>(QStringLiteral("Command12"));
  QVERIFY(button != nullptr);
  QCOMPARE(button->text(), QStringLiteral("Show C&hart"));  // Alt+H
  QCOMPARE(button->accessibleName(), QStringLiteral("Show Chart"));
  QCOMPARE(button->geometry(), QRect(64, 480, 89, 25));
  for (QWidget* other : window_->centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other == button || !other->isVisible()) continue;
    QVERIFY2(!other->geometry().intersects(button->geometry()), qPrintable(other->objectName()));
  }
}

void ChartWindowTest::showChartBeforeAnyTableRefuses() {
  prepareWorkedExample();
  click("Command12");
  QCOMPARE(log(), QStringList{kNoTable});
  QVERIFY(!chartWindow()->isVisible());
  // A run that writes nothing leaves nothing to show either.
  clickRow("lstAggPeriod", 0);
  createOutput(QString());
  click("Command12");
  QCOMPARE(log(), QStringList({kNoTable, QStringLiteral("File Creation Cancelled.  No File Name Entered."), kNoTable}));
  QVERIFY(!chartWindow()->isVisible());
}

void ChartWindowTest::createOutputShowsTheTableJustComputed() {
  prepareWorkedExample();
  clickRow("lstAggPeriod", 0);
  const QString path = dir_->filePath(QStringLiteral("daily.txt"));
  createOutput(path);
  QCOMPARE(log(), QStringList{path + QStringLiteral(" Successfully Created")});
  QVERIFY(chartWindow()->isVisible());
  QCOMPARE(chartWindow()->windowTitle(), QStringLiteral("Chart - daily.txt"));
  QCOMPARE(view()->chart()->title(), QStringLiteral("events.txt, 1 Day"));
  QVERIFY(!chartControl<QSpinBox>("spnLength")->isVisible());

  const qreal d5 = chartX(dateFromParts(1990, 1, 5));
  const qreal d6 = chartX(dateFromParts(1990, 1, 6));
  const qreal d7 = chartX(dateFromParts(1990, 1, 7));
  const std::vector<PlottedSeries> expected = {
      {QStringLiteral("USA -- ISR"), {{d5, 1.5}, {d6, 0.0}, {d7, -2.5}}, false},
      {QStringLiteral("USA -- All"), {{d5, -1.0}, {d6, 0.0}, {d7, -2.5}}, false},
  };
  QVERIFY(lines() == expected);
  compareWithTable(path);

  // Closed, it opens again on Show Chart with the same table; the dyad list may change meanwhile.
  chartWindow()->close();
  click("Command8");
  click("Command12");
  QVERIFY(chartWindow()->isVisible());
  QVERIFY(lines() == expected);
  QCOMPARE(log().size(), 1);
}

void ChartWindowTest::refusedRunKeepsTheChartOfTheLastTable() {
  prepareWorkedExample();
  clickRow("lstAggPeriod", 0);
  createOutput(dir_->filePath(QStringLiteral("daily.txt")));
  const auto first = window_->state().chartTables;
  QVERIFY(first != nullptr);
  // A table that cannot be written is refused: the chart keeps the table before it.
  clickRow("lstAggPeriod", 7);
  createOutput(dir_->filePath(QStringLiteral("no/such/folder/yearly.txt")));
  QVERIFY(log().back().endsWith(QStringLiteral("Not Created.  Folder Does Not Exist.")));
  QCOMPARE(window_->state().chartTables, first);
  QCOMPARE(view()->chart()->title(), QStringLiteral("events.txt, 1 Day"));
  // The next table written replaces it.
  createOutput(dir_->filePath(QStringLiteral("yearly.txt")));
  QVERIFY(window_->state().chartTables != first);
  QCOMPARE(view()->chart()->title(), QStringLiteral("events.txt, Yearly"));
  QCOMPARE(lines().front().points.size(), 1);
}

void ChartWindowTest::closingTheMainWindowEndsTheProgramWithTheChartOpen() {
  prepareWorkedExample();
  clickRow("lstAggPeriod", 0);
  createOutput(dir_->filePath(QStringLiteral("daily.txt")));
  QVERIFY(chartWindow()->isVisible());
  // The application notices the last window closing only while its event loop runs.
  QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
  QTimer::singleShot(0, window_.get(), [this] { window_->close(); });
  QTimer::singleShot(5000, qApp, &QCoreApplication::quit);  // in case it does not
  QApplication::exec();
  QCOMPARE(lastClosed.count(), 1);
}

void ChartWindowTest::chartHoldsTheCellsAndDatesOfTheRealGulfTables_data() {
  QTest::addColumn<int>("periodRow");
  QTest::addColumn<int>("periods");
  QTest::newRow("daily") << 0 << 7291;  // 15 April 1979 to 31 March 1999
  QTest::newRow("weekly") << 2 << 1042;
  QTest::newRow("monthly") << 4 << 240;
}

void ChartWindowTest::chartHoldsTheCellsAndDatesOfTheRealGulfTables() {
  QFETCH(int, periodRow);
  QFETCH(int, periods);
  prepareGulf();
  clickRow("lstAggPeriod", periodRow);
  const QString path = dir_->filePath(QStringLiteral("gulf.txt"));
  createOutput(path);
  QCOMPARE(log(), QStringList{path + QStringLiteral(" Successfully Created")});
  QCOMPARE(lines().front().points.size(), periods);
  compareWithTable(path);
}

void ChartWindowTest::rangeLengthSwitchesAmongTheComputedTables() {
  prepareGulf();
  platform_->answers = {"5", "9"};
  clickRow("lstAggPeriod", 9);
  const QString stem = dir_->filePath(QStringLiteral("gulf"));
  createOutput(stem);
  QCOMPARE(log().size(), 5);
  auto* length = chartControl<QSpinBox>("spnLength");
  QVERIFY(length->isVisible());
  QCOMPARE(length->accessibleName(), QStringLiteral("Period Length"));
  QCOMPARE(length->minimum(), 5);
  QCOMPARE(length->maximum(), 9);
  QCOMPARE(length->value(), 5);
  QCOMPARE(view()->chart()->title(), QStringLiteral("gulf.weis.csv, 5 Days"));

  // The chart reads the tables computed, not the files: with the files gone each length still
  // shows the table that was written, and nothing is asked or run to switch.
  QList<TableText> written;
  for (int n = 5; n <= 9; ++n) {
    const QString file = stem + QStringLiteral(" %1 Days.txt").arg(n, 2);
    written.append(readTable(file));
    QVERIFY(QFile::remove(file));
  }
  const int dialogs = int(platform_->dialogs.size());
  const int work = int(platform_->workLabels.size());
  for (const int n : {9, 6, 8, 7, 5}) {
    length->setValue(n);
    QCOMPARE(view()->chart()->title(), QStringLiteral("gulf.weis.csv, %1 Days").arg(n));
    QCOMPARE(chartWindow()->windowTitle(), QStringLiteral("Chart - gulf %1 Days.txt").arg(n, 2));
    compareWithTable(written[n - 5]);
  }
  QCOMPARE(int(platform_->dialogs.size()), dialogs);
  QCOMPARE(int(platform_->workLabels.size()), work);
}

void ChartWindowTest::aLengthChangeRefitsTheDateAxisUnlessZoomed() {
  prepareGulf();
  platform_->answers = {"5", "7"};
  clickRow("lstAggPeriod", 9);
  createOutput(dir_->filePath(QStringLiteral("gulf")));
  chartWindow()->resize(900, 600);
  QApplication::processEvents();
  auto* length = chartControl<QSpinBox>("spnLength");
  const auto exportCaption = [&] {
    platform_->paths = {QString()};  // cancelled: only the dialog's title is looked at
    click("cmdExport");
    return platform_->dialogs.back().settings.caption;
  };
  // 5 -> 7 -> 5 days: the axis ends on the last 5-day period, not where the 7-day table ends.
  for (const int days : {7, 5}) {
    length->setValue(days);
    const auto full = fullDateRange(chartWindow()->model());
    QCOMPARE(chartWindow()->shownDateRange(), full);
    QCOMPARE(lines().front().points.back().x(), full.second);
    QCOMPARE(chartControl<QLabel>("lblExportPart")->text(), QStringLiteral("Exports Every Period"));
    QCOMPARE(exportCaption(), QStringLiteral("Export Chart: Every Period"));
  }
  // Zoomed in, a change of length keeps the part in view, and export says it draws that part.
  QTest::keyClick(view(), Qt::Key_Plus);
  QTest::keyClick(view(), Qt::Key_Plus);
  const auto zoomed = chartWindow()->shownDateRange();
  QVERIFY(zoomed != fullDateRange(chartWindow()->model()));
  length->setValue(6);
  QCOMPARE(chartWindow()->shownDateRange(), zoomed);
  QCOMPARE(chartControl<QLabel>("lblExportPart")->text(), QStringLiteral("Exports the Part in View"));
  QVERIFY2(exportCaption().startsWith(QStringLiteral("Export Chart: Part in View, ")), qPrintable(exportCaption()));
  QTest::keyClick(view(), Qt::Key_Home);
  QCOMPARE(exportCaption(), QStringLiteral("Export Chart: Every Period"));
}

void ChartWindowTest::aNewTableOpensWithTheDefaultsAndAnEditableTitle() {
  prepareGulf();
  clickRow("lstAggPeriod", 2);
  createOutput(dir_->filePath(QStringLiteral("weekly.txt")));
  auto* average = chartControl<QSpinBox>("spnAverage");
  auto* only = chartControl<QCheckBox>("chkAverageOnly");
  auto* title = chartControl<QLineEdit>("txtTitle");
  QCOMPARE(title->accessibleName(), QStringLiteral("Chart Title"));
  QCOMPARE(title->text(), QStringLiteral("gulf.weis.csv, 1 Week"));
  const auto* values = qobject_cast<QValueAxis*>(view()->chart()->axes(Qt::Vertical).front());
  QCOMPARE(values->titleText(), QStringLiteral("Sum of Goldstein Scores"));
  average->setValue(4);
  only->setChecked(true);
  QCOMPARE(title->text(), QStringLiteral("gulf.weis.csv, 1 Week, 4-period moving average"));

  // A title of the user's own is drawn and exported, and stays while the average changes.
  title->selectAll();
  QTest::keyClicks(title, QStringLiteral("Figure 2: US and Iraq"));
  QCOMPARE(view()->chart()->title(), QStringLiteral("Figure 2: US and Iraq"));
  average->setValue(3);
  QCOMPARE(view()->chart()->title(), QStringLiteral("Figure 2: US and Iraq"));
  const QString svg = dir_->filePath(QStringLiteral("figure.svg"));
  platform_->paths = {svg};
  click("cmdExport");
  QCOMPARE(log().back(), QStringLiteral("Chart %1 Successfully Created").arg(svg));
  QFile file(svg);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QVERIFY(file.readAll().contains("<title>Figure 2: US and Iraq</title>"));

  // The next table starts plain: no average, every line, its own title.
  clickRow("lstAggPeriod", 4);
  createOutput(dir_->filePath(QStringLiteral("monthly.txt")));
  QCOMPARE(average->value(), 0);
  QVERIFY(!only->isChecked());
  QVERIFY(!only->isEnabled());
  QCOMPARE(lines().size(), std::size_t{3});
  for (const PlottedSeries& line : lines()) QVERIFY(!line.average);
  QCOMPARE(title->text(), QStringLiteral("gulf.weis.csv, 1 Month"));
  QCOMPARE(view()->chart()->title(), QStringLiteral("gulf.weis.csv, 1 Month"));
}

void ChartWindowTest::theSmallestWindowShowsEveryLabelWhole() {
  prepareGulf();
  platform_->answers = {"5", "7"};
  clickRow("lstAggPeriod", 9);
  createOutput(dir_->filePath(QStringLiteral("gulf")));
  chartWindow()->resize(200, 150);
  QApplication::processEvents();
  QVERIFY(chartWindow()->width() >= chartWindow()->minimumWidth());
  // Every control's text fits, and so do the chart's title and date labels.
  for (QWidget* w : chartWindow()->findChildren<QWidget*>()) {
    if (!w->isVisible() || qobject_cast<QLabel*>(w) == nullptr) continue;
    if (w->objectName() == QStringLiteral("lblPoint")) continue;
    QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(qobject_cast<QLabel*>(w)->text()));
  }
  for (QWidget* w : chartWindow()->findChildren<QAbstractButton*>()) {
    if (w->isVisible()) QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
  }
  QChart* chart = view()->chart();
  const qreal plot = chart->plotArea().width();
  QVERIFY(QFontMetricsF(chart->titleFont()).horizontalAdvance(chart->title()) < chart->size().width() - 40);
  auto* dates = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).front());
  QVERIFY(dates != nullptr);
  qreal labels = 0;
  for (const QString& label : dates->categoriesLabels()) {
    labels += QFontMetricsF(dates->labelsFont()).horizontalAdvance(label) + 8;
  }
  QVERIFY2(labels < plot, qPrintable(QStringLiteral("%1 of %2").arg(labels).arg(plot)));
}

void ChartWindowTest::aLongTableIsDrawnAtTheResolutionOfThePartInView() {
  // A century of days and three dyads: more cells than are drawn point for point.
  platform_->paths = {
      writeFixture(QStringLiteral("century.txt"), "19000101,A,B,1\n19500601,A,B,1\n19500601,A,B,1\n20000101,A,B,1\n"),
      writeFixture(QStringLiteral("one.txt"), "1,1\n")};
  click("Command2");
  click("Command3");
  for (const auto& [source, target] : {std::pair{"A", "B"}, std::pair{"B", "A"}, std::pair{"All", "All"}}) {
    clickEntry("lstSource", QLatin1String(source));
    clickEntry("lstTarget", QLatin1String(target));
    click("Command5");
  }
  clickRow("lstAggPeriod", 0);
  createOutput(dir_->filePath(QStringLiteral("daily.txt")));
  chartWindow()->resize(900, 600);
  QApplication::processEvents();
  chartControl<QSpinBox>("spnAverage")->setValue(0);  // drawn again at the size shown
  const int width = view()->width();
  const auto inView = [&](const PlottedSeries& line) {
    const std::pair<qreal, qreal> shown = chartWindow()->shownDateRange();
    return std::count_if(line.points.begin(), line.points.end(),
                         [&](const QPointF& p) { return p.x() >= shown.first && p.x() <= shown.second; });
  };
  QCOMPARE(chartWindow()->model().dates.size(), std::size_t{36525});
  for (const PlottedSeries& line : lines()) QVERIFY(line.points.size() <= 2 * width + 2);
  QVERIFY(lines()[0].points.contains(QPointF(chartX(dateFromParts(1950, 6, 1)), 2.0)));
  // Zoomed in, the part in view is drawn again at the window's resolution.
  for (int i = 0; i < 8; ++i) QTest::keyClick(view(), Qt::Key_Plus);
  QTRY_VERIFY(inView(lines()[0]) > width / 2);
  for (const PlottedSeries& line : lines()) QVERIFY(line.points.size() <= 2 * width + 4);
  QVERIFY(lines()[0].points.contains(QPointF(chartX(dateFromParts(1950, 6, 1)), 2.0)));
}

void ChartWindowTest::movingAverageIsDrawnOverOrInsteadOfTheLines() {
  prepareGulf();
  clickRow("lstAggPeriod", 2);
  createOutput(dir_->filePath(QStringLiteral("weekly.txt")));
  auto* average = chartControl<QSpinBox>("spnAverage");
  auto* only = chartControl<QCheckBox>("chkAverageOnly");
  QCOMPARE(average->value(), 0);
  QCOMPARE(average->text(), QStringLiteral("Off"));
  QVERIFY(!only->isEnabled());
  QCOMPARE(lines().size(), std::size_t{3});

  average->setValue(4);
  std::vector<PlottedSeries> drawn = lines();
  QCOMPARE(drawn.size(), std::size_t{6});
  const PlottedSeries raw = drawn[0];
  const PlottedSeries mean = drawn[1];
  QVERIFY(!raw.average);
  QVERIFY(mean.average);
  QCOMPARE(mean.name, QStringLiteral("USA -- IRQ, 4-period average"));
  // From the fourth week on, the mean of the week and the three before it.
  QCOMPARE(mean.points.size(), raw.points.size() - 3);
  for (qsizetype p = 3; p < raw.points.size(); p += 41) {
    const double sum = raw.points[p].y() + raw.points[p - 1].y() + raw.points[p - 2].y() + raw.points[p - 3].y();
    QCOMPARE(mean.points[p - 3].x(), raw.points[p].x());
    QVERIFY(std::abs(mean.points[p - 3].y() - sum / 4) <= 1e-9 * (1 + std::abs(sum)));
  }

  QVERIFY(only->isEnabled());
  only->setChecked(true);
  drawn = lines();
  QCOMPARE(drawn.size(), std::size_t{3});
  for (const PlottedSeries& line : drawn) QVERIFY(line.average);
  QVERIFY(drawn[0] == mean);

  average->setValue(0);
  QCOMPARE(lines().size(), std::size_t{3});
  QVERIFY(lines()[0] == raw);
  QVERIFY(!only->isEnabled());
}

void ChartWindowTest::hoveringAPointShowsItsDateDyadAndValue() {
  prepareWorkedExample();
  clickRow("lstAggPeriod", 0);
  createOutput(dir_->filePath(QStringLiteral("daily.txt")));
  chartWindow()->resize(900, 600);
  QApplication::processEvents();
  QChart* chart = view()->chart();
  QLineSeries* first = nullptr;
  for (QAbstractSeries* s : chart->series()) {
    if (s->name() == QStringLiteral("USA -- ISR")) first = qobject_cast<QLineSeries*>(s);
  }
  QVERIFY(first != nullptr);
  auto* point = chartControl<QLabel>("lblPoint");
  const auto moveTo = [&](QPointF onView) {
    QMouseEvent move(QEvent::MouseMove, onView, view()->viewport()->mapToGlobal(onView), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view()->viewport(), &move);
  };
  const auto onLine = [&](qsizetype from, qsizetype to, qreal share) {
    const QPointF a = chart->mapToPosition(first->points()[from], first);
    const QPointF b = chart->mapToPosition(first->points()[to], first);
    return QPointF(view()->mapFromScene(chart->mapToScene(a + share * (b - a))));
  };
  // The mouse on the line from 1/5/1990 (1.5) to 1/6/1990 (0), near the one, then the other (the
  // other line runs elsewhere there).
  // A screen reader reads the readout by its name and its description.
  QAccessibleInterface* readout = QAccessible::queryAccessibleInterface(point);
  QVERIFY(readout != nullptr);
  QCOMPARE(readout->text(QAccessible::Name), QStringLiteral("Point Readout"));
  QCOMPARE(readout->text(QAccessible::Description), QStringLiteral("No point under the pointer"));
  moveTo(onLine(0, 1, 0.2));
  QCOMPARE(point->text(), QStringLiteral("1/5/1990  USA -- ISR  1.5"));
  QCOMPARE(readout->text(QAccessible::Description), QStringLiteral("1/5/1990  USA -- ISR  1.5"));
  moveTo(onLine(0, 1, 0.8));
  QCOMPARE(point->text(), QStringLiteral("1/6/1990  USA -- ISR  0"));
  // Moving away clears it.
  moveTo(QPointF(2, 2));
  QCOMPARE(point->text(), QString());
  QCOMPARE(readout->text(QAccessible::Description), QStringLiteral("No point under the pointer"));
}

void ChartWindowTest::wheelZoomsAndDragPansTheDateAxisOnly() {
  prepareGulf();
  clickRow("lstAggPeriod", 4);
  createOutput(dir_->filePath(QStringLiteral("monthly.txt")));
  chartWindow()->resize(900, 600);
  QApplication::processEvents();
  const auto full = chartWindow()->shownDateRange();
  const QRectF plot = view()->chart()->plotArea();
  const auto* values = qobject_cast<QValueAxis*>(view()->chart()->axes(Qt::Vertical).front());
  const auto valueRange = std::pair{values->min(), values->max()};
  const auto viewPoint = [&](qreal fraction) {
    return view()->mapFromScene(
        view()->chart()->mapToScene(QPointF(plot.left() + fraction * plot.width(), plot.center().y())));
  };
  const auto wheel = [&](qreal fraction, int delta) {
    const QPointF pos = viewPoint(fraction);
    QWheelEvent event(pos, view()->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view()->viewport(), &event);
  };

  // Two steps in at a quarter of the width: the span shrinks, the date there stays there (to
  // within the pixel the pointer is on).
  const qreal anchor = full.first + 0.25 * (full.second - full.first);
  const qreal pixel = (full.second - full.first) / plot.width();
  wheel(0.25, 240);
  auto zoomed = chartWindow()->shownDateRange();
  const qreal span = zoomed.second - zoomed.first;
  QVERIFY(std::abs(span - 0.64 * (full.second - full.first)) < 1000);
  QVERIFY(std::abs(zoomed.first + 0.25 * span - anchor) < pixel);
  QCOMPARE(std::pair(values->min(), values->max()), valueRange);

  // A drag to the right shows earlier dates, by the share of the plot dragged, never before the
  // first period.
  const QPoint from = viewPoint(0.5);
  QTest::mousePress(view()->viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(view()->viewport(), from + QPoint(int(plot.width() / 10), 0));
  QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, from + QPoint(int(plot.width() / 10), 0));
  auto panned = chartWindow()->shownDateRange();
  QVERIFY(std::abs((zoomed.first - panned.first) - span / 10) < span / 100);
  QVERIFY(std::abs((panned.second - panned.first) - span) < 1000);
  for (int i = 0; i < 20; ++i) QTest::keyClick(view(), Qt::Key_Left);
  QCOMPARE(chartWindow()->shownDateRange().first, full.first);

  // Zooming out stops at every period; Reset Zoom and Home show them all again.
  wheel(0.5, -120 * 10);
  QCOMPARE(chartWindow()->shownDateRange(), full);
  QTest::keyClick(view(), Qt::Key_Plus);
  QVERIFY(chartWindow()->shownDateRange() != full);
  click("cmdResetZoom");
  QCOMPARE(chartWindow()->shownDateRange(), full);
  QTest::keyClick(view(), Qt::Key_Minus);
  wheel(0.9, 120);
  QVERIFY(chartWindow()->shownDateRange() != full);
  QTest::keyClick(view(), Qt::Key_Home);
  QCOMPARE(chartWindow()->shownDateRange(), full);

  // A change of the average keeps the part in view.
  wheel(0.5, 360);
  zoomed = chartWindow()->shownDateRange();
  chartControl<QSpinBox>("spnAverage")->setValue(3);
  QCOMPARE(chartWindow()->shownDateRange(), zoomed);
}

void ChartWindowTest::exportWritesPngAndSvgThroughTheSaveDialog() {
  prepareGulf();
  clickRow("lstAggPeriod", 2);
  createOutput(dir_->filePath(QStringLiteral("weekly.txt")));
  chartControl<QSpinBox>("spnAverage")->setValue(4);
  chartWindow()->resize(900, 600);
  QApplication::processEvents();
  const QSize shown = view()->chart()->size().toSize();

  // At a chosen size as PNG.
  chartControl<QComboBox>("cboExportSize")->setCurrentIndex(1);
  chartControl<QSpinBox>("spnExportWidth")->setValue(640);
  chartControl<QSpinBox>("spnExportHeight")->setValue(480);
  const QString png = dir_->filePath(QStringLiteral("weekly.png"));
  platform_->paths = {png};
  platform_->dialogs.clear();
  click("cmdExport");
  QCOMPARE(platform_->dialogs.size(), 1);
  const auto& asked = platform_->dialogs.front();
  QCOMPARE(asked.id, FileDialogId::kSaveChart);
  QVERIFY(asked.forSaving);
  QCOMPARE(asked.settings.filterList, QStringLiteral("PNG Image (*.png)|*.png|SVG Image (*.svg)|*.svg"));
  QCOMPARE(asked.settings.chosenFilter, 1);
  QCOMPARE(QDir(asked.settings.initialDirectory), QDir(dir_->path()));
  QCOMPARE(log().back(), QStringLiteral("Chart %1 Successfully Created").arg(png));
  QImage image;
  QVERIFY(image.load(png, "PNG"));
  QCOMPARE(image.size(), QSize(640, 480));
  int inked = 0;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) inked += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
  }
  QVERIFY2(inked > 640 * 480 / 4 / 50, qPrintable(QString::number(inked)));

  // At the size shown as SVG.
  chartControl<QComboBox>("cboExportSize")->setCurrentIndex(0);
  const QString svg = dir_->filePath(QStringLiteral("weekly.svg"));
  platform_->paths = {svg};
  click("cmdExport");
  QCOMPARE(log().back(), QStringLiteral("Chart %1 Successfully Created").arg(svg));
  QFile file(svg);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  QVERIFY(bytes.contains(QStringLiteral("viewBox=\"0 0 %1 %2\"").arg(shown.width()).arg(shown.height()).toLatin1()));
  QVERIFY(bytes.contains("<title>gulf.weis.csv, 1 Week, 4-period moving average</title>"));
  for (const char* label : {">USA -- IRQ<", ">IRQ -- USA<", ">All -- IRQ<"}) QVERIFY2(bytes.contains(label), label);
}

void ChartWindowTest::exportRefusalsAndCancelWriteTheirLines() {
  prepareWorkedExample();
  clickRow("lstAggPeriod", 0);
  createOutput(dir_->filePath(QStringLiteral("daily.txt")));
  const QString jpeg = dir_->filePath(QStringLiteral("chart.jpg"));
  const QString folder = dir_->filePath(QStringLiteral("missing/chart.svg"));
  platform_->paths = {QString(), jpeg, folder};
  for (int i = 0; i < 3; ++i) click("cmdExport");
  QCOMPARE(log().mid(1),
           QStringList({QStringLiteral("Chart Export Cancelled.  No File Name Entered."),
                        QStringLiteral("Chart %1 Not Created.  Name Ends in Neither .png Nor .svg.").arg(jpeg),
                        QStringLiteral("Chart %1 Not Created.  Folder Does Not Exist.").arg(folder)}));
  QVERIFY(!QFile::exists(jpeg));
}

void ChartWindowTest::exportNeverReplacesALoadedFile() {
  // By any of its names: a link to the event file, a link to the scale file, and an event file
  // loaded after the chart was made, under a picture's name.
  prepareWorkedExample();
  clickRow("lstAggPeriod", 0);
  createOutput(dir_->filePath(QStringLiteral("daily.txt")));
  const QString events = dir_->filePath(QStringLiteral("events.txt"));
  const QString scale = dir_->filePath(QStringLiteral("scale.txt"));
  const QString toEvents = dir_->filePath(QStringLiteral("events.png"));
  const QString toScale = dir_->filePath(QStringLiteral("scale.svg"));
  QVERIFY(QFile::link(events, toEvents));
  QVERIFY(QFile::link(scale, toScale));
  const QByteArray later = "900110,USA,ISR,10\r\n";
  const QString laterEvents = writeFixture(QStringLiteral("later.svg"), later);
  platform_->paths = {toEvents, toScale, laterEvents, laterEvents};
  click("cmdExport");
  click("cmdExport");
  click("Command2");  // loads later.svg as the event file
  click("cmdExport");
  QCOMPARE(log().mid(1), QStringList({QStringLiteral("Chart %1 Not Created.  It Is an Input File.").arg(toEvents),
                                      QStringLiteral("Chart %1 Not Created.  It Is an Input File.").arg(toScale),
                                      QStringLiteral("%1: Classic, 1 Event, 1/10/1990 to 1/10/1990.").arg(laterEvents),
                                      QStringLiteral("Chart %1 Not Created.  It Is an Input File.").arg(laterEvents)}));
  const auto bytesOf = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  QCOMPARE(bytesOf(events), QByteArray("900105,USA,ISR,10\r\n900105,USA,EGY,20\r\n900107,USA,ISR,20\r\n"));
  QCOMPARE(bytesOf(scale), QByteArray("10,1.5\r\n20,-2.5\r\n"));
  QCOMPARE(bytesOf(laterEvents), later);
  QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 6);  // nor a temporary file
}

void ChartWindowTest::cliPlotDrawsTheSameSeriesAsTheWindow_data() {
  QTest::addColumn<QString>("period");
  QTest::addColumn<QStringList>("cliOptions");
  QTest::addColumn<int>("average");
  QTest::addColumn<bool>("averageOnly");
  QTest::addColumn<int>("rangeDays");  // 0: not a Range
  QTest::newRow("weekly, 4-week average over the lines")
      << "1 Week" << QStringList{"--plot-average", "4"} << 4 << false << 0;
  QTest::newRow("monthly, 3-month average alone")
      << "1 Month" << QStringList{"--plot-average", "3", "--plot-average-only"} << 3 << true << 0;
  QTest::newRow("daily") << "1 Day" << QStringList{} << 0 << false << 0;
  QTest::newRow("Range 5 to 9, the 7-day table") << "Range" << QStringList{"--plot-days", "7"} << 0 << false << 7;
}

void ChartWindowTest::cliPlotDrawsTheSameSeriesAsTheWindow() {
  QFETCH(QString, period);
  QFETCH(QStringList, cliOptions);
  QFETCH(int, average);
  QFETCH(bool, averageOnly);
  QFETCH(int, rangeDays);

  prepareGulf();
  if (rangeDays > 0) platform_->answers = {"5", "9"};
  clickRow("lstAggPeriod", rowOf("lstAggPeriod", period));
  createOutput(dir_->filePath(QStringLiteral("window")));
  QVERIFY(chartWindow()->isVisible());
  if (rangeDays > 0) chartControl<QSpinBox>("spnLength")->setValue(rangeDays);
  chartControl<QSpinBox>("spnAverage")->setValue(average);
  chartControl<QCheckBox>("chkAverageOnly")->setChecked(averageOnly);
  const std::vector<PlottedSeries> inWindow = lines();
  const QString title = view()->chart()->title();

  QStringList args = {"tallymill-cli", "--events",
                      kGulf,           "--scale",
                      kWeis,           "--dyad",
                      "USA",           "IRQ",
                      "--dyad",        "IRQ",
                      "USA",           "--dyad",
                      "All",           "IRQ",
                      "--period",      period,
                      "--out",         dir_->filePath("cli"),
                      "--plot",        dir_->filePath("cli.png")};
  if (rangeDays > 0)
    args << "--min"
         << "5"
         << "--max"
         << "9";
  args << cliOptions;
  std::vector<QByteArray> bytes;
  for (const QString& a : args) bytes.push_back(a.toUtf8());
  std::vector<const char*> argv;
  for (const QByteArray& b : bytes) argv.push_back(b.constData());
  std::ostringstream out, err;
  std::vector<PlottedSeries> fromCli;
  QString cliTitle;
  QStringList cliAxes;
  const auto axesOf = [](const QChart& chart) {
    QStringList texts;
    for (QAbstractAxis* axis : chart.axes()) {
      texts << axis->titleText();
      if (auto* dates = qobject_cast<QCategoryAxis*>(axis)) texts << dates->categoriesLabels();
    }
    return texts;
  };
  const int status = cli::runCli(int(argv.size()), argv.data(), out, err, false, [&](const QChart& chart) {
    fromCli = plottedSeries(chart);
    cliTitle = chart.title();
    cliAxes = axesOf(chart);
  });
  QVERIFY2(status == 0, err.str().c_str());
  QCOMPARE(cliTitle, title);
  QCOMPARE(cliAxes, axesOf(*view()->chart()));
  QCOMPARE(fromCli.size(), inWindow.size());
  QVERIFY(!inWindow.empty());
  for (std::size_t i = 0; i < inWindow.size(); ++i) {
    QCOMPARE(fromCli[i].name, inWindow[i].name);
    QCOMPARE(fromCli[i].average, inWindow[i].average);
    QCOMPARE(fromCli[i].points, inWindow[i].points);
  }
}

QTEST_MAIN(ChartWindowTest)
#include "chart_window_test.moc"
