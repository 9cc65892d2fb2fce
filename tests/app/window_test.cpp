// Drives the real Form1 on the offscreen platform: clicks its widgets by object name and
// answers its dialogs and prompts from scripts.

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>
#include <sstream>

#include "app/form1.h"
#include "app/handlers.h"
#include "app/options_dialog.h"
#include "app/path_box.h"
#include "app/qt_platform.h"
#include "app/summary_window.h"
#include "chart/chart_model.h"
#include "chart/display_text.h"
#include "cli/cli.h"
#include "form_driver.h"
#include "output/record.h"
#include "scripted_platform.h"

using namespace tallymill;

namespace {

const QString kInputFilters = QStringLiteral(
    "Data Files|*.txt *.csv *.tsv *.tab *.zip *.gz|Text Files (*.txt)|*.txt|Comma Delimited Text Files (*.csv)|*.csv");
const QString kEventFilters = kInputFilters + QStringLiteral(
                                                  "|Event Data of Any Layout (*.tsv *.tab *.csv *.txt *.zip *.gz)"
                                                  "|*.tsv *.tab *.csv *.txt *.zip *.gz|All Files (*)|*");

const QStringList kAbout = {
    QStringLiteral("Tallymill %1 is a Linux program, built with Qt, for aggregating event data.")
        .arg(QString::fromStdString(cli::versionLine()).remove(QStringLiteral("tallymill-cli "))),
    QStringLiteral(" "),
    QStringLiteral("The program was written by"),
    QStringLiteral("        The Tallymill developers"),
    QStringLiteral("        Email: none given"),
    QStringLiteral(" "),
    QStringLiteral("Program Description: This program takes the output of"),
    QStringLiteral("event data machine coding programs (such as KEDS or"),
    QStringLiteral("TABARI) and creates a table of the scaled events aggregated"),
    QStringLiteral("in the requested time period.  The table is saved to a file."),
    QStringLiteral("For further details and data requirements,"),
    QStringLiteral("please see man tallymill or README.md.  Licence: GNU GPL 3 or later."),
};

// Four events: a case-differing pair (USA, usa), a code that is only ever a target (ABC), and
// dates out of order.
const QByteArray kEvents = "960315,USA,ISR,042\r\n960316,usa,ABC,011\r\n960310,ISR,USA,223\r\n960320,ISR,usa,042\r\n";
const QStringList kEventLists = {"All", "ABC", "ISR", "USA", "usa"};

// The window tests run from the build tree, where the built-in tables are the source tree's.
const QString kBuiltinScales = QStringLiteral(TALLYMILL_SOURCE_SCALES);

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void controlsStandWhereTheFormPutsThem_data();
  void controlsStandWhereTheFormPutsThem();
  void startsWithThePeriodListAndNothingElse();
  void aboutTwiceAppendsTwentyFourLines();
  void exitEndsTheProgram();

  void eventLoadFillsBothListsSortedAfterAll();
  void secondEventLoadReplacesTheLists();
  void realEventFileLoads();
  void cancelledDialogWritesItsLine_data();
  void cancelledDialogWritesItsLine();
  void refusedEventFileLeavesEverythingAsItWas();

  void scaleLoadShowsThePath();
  void negativeScaleCodeKeepsThePreviousTable();
  void negativeScaleCodeOnFirstLoadLeavesScaleNotLoaded();
  void scaleSpelledTwoWaysWritesItsNote();
  void scaleDialogStartsOnTheBuiltInTablesUntilAScaleIsLoaded();

  void addingDyadsSkipsDuplicates();
  void removeBeforeAnyClickTakesTheFirstDyad();
  void removingTheOnlyDyadClearsReadiness();
  void removeWithNoDyadAtThePositionDoesNothing();
  void clearThenAddLeavesOneDyad();
  void codesThatAreNotUtf8KeepTheirBytes();
  void statusLineShowsEachPartInItsOwnEncoding();

  void savedDyadListOpensAsTheSameList();
  void dyadListIsNeverSavedOverALoadedFile();
  void refusedDyadListKeepsTheCurrentList();
  void dyadWithADoubleQuoteIsNotSaved();

  void customPeriodReadsAndRounds_data();
  void customPeriodReadsAndRounds();
  void rangeAnswers_data();
  void rangeAnswers();
  void fixedPeriodKeepsTheLengthBoxes();

  void createOutputAtStartGivesTheFourGateLines();
  void gateReportsEveryMissingInput_data();
  void gateReportsEveryMissingInput();
  void singleTableIsWrittenAfterItsDialog();
  void cancelledOutputDialogWritesNothing();
  void rangeAsksForAStemOnly();
  void rangeWritesOneTablePerLength();

  void optionsDialogNamesEachControl();
  void optionsAreKeptAndShownAgain();
  void optionsWithADateThatIsNoDayChangeNothing();
  void optionsDialogKeepsABadDateAndEveryOtherChange_data();
  void optionsDialogKeepsABadDateAndEveryOtherChange();
  void optionsReachTheTableAsTheCliWritesIt();
  void selectionsThatCountNothingAreSaidBeforeTheTable();
  void theDataSummaryShowsTheEventsAndAddsAPickedPair();
  void theDataSummaryNeedsEvents();
  void rowFiltersAndTheDuplicateKeyReachTheTableAsTheCliWritesIt();
  void aPanelReachesTheTableAsTheCliWritesIt();
  void aBreakdownReachesTheTableAndTheChartAsTheCliWritesIt();
  void aBreakdownFromAColumnReadsTheEventsAgainAsTheCliReadsThem();
  void wideOptionsReachTheTable();
  void aPanelsChartShowsItsBusiestDyads();
  void aCountNeedsNoScale();

  void filterListsBecomeQtFilters_data();
  void filterListsBecomeQtFilters();
  void longWorkRunsOffTheWindowThreadAndFinishesFirst();

  void focusAloneChoosesNothing();
  void movingThroughThePeriodsSelectsWithoutPrompts();
  void refusedLengthLeavesNothingShownChosen_data();
  void refusedLengthLeavesNothingShownChosen();
  void listsShowWhatIsChosen();
  void boxesThatOnlyShowTakeNoTyping_data();
  void boxesThatOnlyShowTakeNoTyping();
  void tabOrderFollowsTheForm();
  void enterPressesTheFocusedButton();
  void mnemonicsPressTheirOwnButton_data();
  void mnemonicsPressTheirOwnButton();
  void keysInTheListsAddAndRemoveDyads();
  void statusLinesAreReadableWhole();
  void openDialogsShowEveryReadableKindAndTheLastFolder();
  void typedPathOpensWhateverTheFilter_data();
  void typedPathOpensWhateverTheFilter();
  void typedMissingPathKeepsTheDialogOpen();

  void windowGrowsWithNothingOverlapping();
  void periodListAndFocusFrameAreEasyToRead();
  void findFieldsNarrowTheActorLists();
  void typingInAListMovesToTheFirstMatch();
  void loadedLinesDescribeTheFiles();
  void longPathsAreCutInTheMiddle();

 private:
  QString writeFixture(const QString& name, const QByteArray& bytes);
  void click(const char* name);
  void clickRow(const char* listName, int row);
  QStringList entries(const char* listName) const;
  QString text(const char* name) const;
  //! The status lines since the last skipLoggedLines().
  QStringList log() const { return entries("lstOutput").mid(logStart_); }
  void skipLoggedLines() { logStart_ += int(log().size()); }
  void loadEvents(const QByteArray& bytes = kEvents);
  //! Makes the window the active one, so that focus, Tab and shortcuts work as for a user.
  void activate();
  QAbstractItemView* view(const char* listName) const;
  //! The selected row of a list, -1 for none.
  int selectedRow(const char* listName) const;
  //! The name of the widget that has the focus in the window.
  QString focused() const;
  void addDyad(int sourceRow, int targetRow);
  void prepareWorkedExample();

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<ScriptedPlatform> platform_;
  std::unique_ptr<Form1> window_;
  int logStart_ = 0;
};

void WindowTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  platform_ = std::make_unique<ScriptedPlatform>();
  window_ = std::make_unique<Form1>(*platform_);
  window_->setAttribute(Qt::WA_DontShowOnScreen);
  window_->show();
}

void WindowTest::cleanup() {
  logStart_ = 0;
  window_.reset();
  platform_.reset();
  dir_.reset();
}

QString WindowTest::writeFixture(const QString& name, const QByteArray& bytes) {
  return testing::writeFixture(*dir_, name, bytes);
}

void WindowTest::click(const char* name) { QVERIFY2(testing::clickButton(window_.get(), name), name); }

void WindowTest::clickRow(const char* listName, int row) {
  QVERIFY2(testing::clickListRow(window_.get(), listName, row), listName);
}

QStringList WindowTest::entries(const char* listName) const { return testing::listEntries(window_.get(), listName); }

QString WindowTest::text(const char* name) const {
  const auto* box = window_->findChild<QLineEdit*>(QLatin1String(name));
  return box == nullptr ? QStringLiteral("<no such box>") : box->text();
}

void WindowTest::loadEvents(const QByteArray& bytes) {
  const QString path = writeFixture(QStringLiteral("events.txt"), bytes);
  QVERIFY(!path.isEmpty());
  platform_->paths = {path};
  click("Command2");
  QVERIFY(window_->state().eventsLoaded);
  // The load's own line (its wording is checked where loads are tested) is set aside.
  QVERIFY2(!log().isEmpty() && log().back().startsWith(path + QStringLiteral(": Classic, ")),
           qPrintable(log().join('\n')));
  skipLoggedLines();
}

void WindowTest::activate() {
  // A window that is not shown on the screen never becomes active.
  window_->hide();
  window_->setAttribute(Qt::WA_DontShowOnScreen, false);
  window_->show();
  window_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

QAbstractItemView* WindowTest::view(const char* listName) const {
  return window_->findChild<QAbstractItemView*>(QLatin1String(listName));
}

int WindowTest::selectedRow(const char* listName) const {
  const QModelIndexList selected = view(listName)->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.front().row();
}

QString WindowTest::focused() const {
  const QWidget* widget = window_->focusWidget();
  return widget == nullptr ? QStringLiteral("<none>") : widget->objectName();
}

void WindowTest::addDyad(int sourceRow, int targetRow) {
  clickRow("lstSource", sourceRow);
  clickRow("lstTarget", targetRow);
  click("Command5");
}

// ---------------------------------------------------------------------------------------------
// The form

void WindowTest::controlsStandWhereTheFormPutsThem_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("accessibleName");
  QTest::addColumn<QRect>("place");

  const QString none = QStringLiteral("No File Selected");
  QTest::newRow("Command2") << "Command2"
                            << "Open Event Data File"
                            << "Open Event Data File" << QRect(16, 16, 137, 25);
  QTest::newRow("Text1") << "Text1" << none << "Event Data File" << QRect(16, 48, 177, 25);
  QTest::newRow("Command3") << "Command3"
                            << "Open Scale File"
                            << "Open Scale File" << QRect(16, 104, 113, 25);
  QTest::newRow("Text2") << "Text2" << none << "Scale File" << QRect(16, 136, 177, 25);
  QTest::newRow("Command6") << "Command6"
                            << "Open Dyad List"
                            << "Open Dyad List" << QRect(16, 192, 73, 33);
  QTest::newRow("Command4") << "Command4"
                            << "Save Dyad List"
                            << "Save Dyad List" << QRect(120, 192, 73, 33);
  QTest::newRow("Text3") << "Text3" << none << "Dyad List File" << QRect(16, 232, 177, 25);
  QTest::newRow("Command1") << "Command1"
                            << "Create Output"
                            << "Create Output" << QRect(64, 360, 89, 25);
  QTest::newRow("Command9") << "Command9"
                            << "Exit Program"
                            << "Exit Program" << QRect(64, 440, 89, 25);
  QTest::newRow("Command11") << "Command11"
                             << "Options..."
                             << "Options" << QRect(64, 400, 89, 25);
  QTest::newRow("Command12") << "Command12"
                             << "Show Chart"
                             << "Show Chart" << QRect(64, 480, 89, 25);
  QTest::newRow("lstSource") << "lstSource"
                             << ""
                             << "Source" << QRect(224, 24, 105, 186);
  QTest::newRow("lstTarget") << "lstTarget"
                             << ""
                             << "Target" << QRect(360, 24, 105, 186);
  QTest::newRow("Command5") << "Command5"
                            << "Add Dyad to List"
                            << "Add Dyad to List" << QRect(480, 24, 113, 25);
  QTest::newRow("Command10") << "Command10"
                             << "About This Program"
                             << "About This Program" << QRect(680, 24, 137, 25);
  QTest::newRow("lstDirectedDyad") << "lstDirectedDyad"
                                   << ""
                                   << "Directed Dyad List" << QRect(224, 240, 105, 199);
  QTest::newRow("Command7") << "Command7"
                            << "Remove Dyad"
                            << "Remove Dyad" << QRect(224, 448, 105, 25);
  QTest::newRow("Command8") << "Command8"
                            << "Clear All Dyads"
                            << "Clear All Dyads" << QRect(224, 480, 105, 25);
  QTest::newRow("Label4") << "Label4"
                          << "Select an Aggregation Period"
                          << "Select an Aggregation Period" << QRect(360, 224, 126, 26);
  QTest::newRow("lstAggPeriod") << "lstAggPeriod"
                                << ""
                                << "Select an Aggregation Period" << QRect(360, 256, 105, 166);
  QTest::newRow("Label2") << "Label2"
                          << "Custom Period"
                          << "Custom Period" << QRect(496, 256, 81, 17);
  QTest::newRow("txtCustom") << "txtCustom"
                             << ""
                             << "Custom Period" << QRect(584, 248, 73, 25);
  QTest::newRow("Label3") << "Label3"
                          << "Range: Minimum"
                          << "Range: Minimum" << QRect(496, 304, 81, 17);
  QTest::newRow("txtRangeMin") << "txtRangeMin"
                               << ""
                               << "Range: Minimum" << QRect(584, 296, 73, 25);
  QTest::newRow("Label8") << "Label8"
                          << "Maximum"
                          << "Maximum" << QRect(680, 304, 49, 17);
  QTest::newRow("txtRangeMax") << "txtRangeMax"
                               << ""
                               << "Maximum" << QRect(736, 296, 73, 25);
  QTest::newRow("Label1") << "Label1"
                          << "Output Status"
                          << "Output Status" << QRect(496, 424, 177, 17);
  QTest::newRow("lstOutput") << "lstOutput"
                             << ""
                             << "Output Status" << QRect(360, 448, 441, 160);
  // Labels sized to their text: only the corner is fixed.
  QTest::newRow("Label5") << "Label5"
                          << "Source"
                          << "Source" << QRect(224, 8, 0, 0);
  QTest::newRow("Label6") << "Label6"
                          << "Target"
                          << "Target" << QRect(360, 8, 0, 0);
  QTest::newRow("Label7") << "Label7"
                          << "Directed Dyad List"
                          << "Directed Dyad List" << QRect(224, 224, 0, 0);
}

void WindowTest::controlsStandWhereTheFormPutsThem() {
  QFETCH(QString, name);
  QFETCH(QString, caption);
  QFETCH(QString, accessibleName);
  QFETCH(QRect, place);

  auto* widget = window_->findChild<QWidget*>(name);
  QVERIFY(widget != nullptr);
  QCOMPARE(widget->accessibleName(), accessibleName);
  if (place.width() == 0) {
    QCOMPARE(widget->pos(), place.topLeft());
  } else {
    QCOMPARE(widget->geometry(), place);
  }
  // A caption too wide for its button shows on two lines.
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    QCOMPARE(button->text().replace('\n', ' ').remove('&'), caption);
  }
  if (auto* label = qobject_cast<QLabel*>(widget)) QCOMPARE(label->text(), caption);
  if (auto* box = qobject_cast<QLineEdit*>(widget)) QCOMPARE(box->text(), caption);
  if (auto* list = qobject_cast<QListWidget*>(widget)) QVERIFY(!list->isSortingEnabled());
}

void WindowTest::startsWithThePeriodListAndNothingElse() {
  QCOMPARE(window_->windowTitle(), QStringLiteral("Event Data Aggregation"));
  QVERIFY(window_->centralWidget()->minimumWidth() >= 820);
  QVERIFY(window_->centralWidget()->minimumHeight() >= 610);
  QCOMPARE(entries("lstAggPeriod"), QStringList({"1 Day", "2 Days", "1 Week", "2 Weeks", "1 Month", "Quarterly",
                                                 "Semi-annually", "Yearly", "Custom", "Range"}));
  for (const char* list : {"lstSource", "lstTarget", "lstDirectedDyad", "lstOutput"}) {
    QVERIFY2(entries(list).isEmpty(), list);
  }
  QVERIFY(window_->findChild<QLineEdit*>(QStringLiteral("Text1"))->isReadOnly());
  const AppState& s = window_->state();
  QVERIFY(!s.eventsLoaded && !s.scaleLoaded && s.dyads.empty() && !s.periodChosen);
}

void WindowTest::aboutTwiceAppendsTwentyFourLines() {
  click("Command10");
  QCOMPARE(log(), kAbout);
  click("Command10");
  QCOMPARE(log(), kAbout + kAbout);
  QVERIFY(platform_->dialogs.isEmpty());
}

void WindowTest::exitEndsTheProgram() {
  click("Command9");
  QCOMPARE(platform_->exits, 1);
  QVERIFY(log().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Event data

void WindowTest::eventLoadFillsBothListsSortedAfterAll() {
  const QString path = writeFixture(QStringLiteral("events.txt"), kEvents);
  platform_->paths = {path};
  click("Command2");

  QCOMPARE(entries("lstSource"), kEventLists);
  QCOMPARE(entries("lstTarget"), kEventLists);
  QCOMPARE(text("Text1"), path);
  QCOMPARE(log(), QStringList{path + QStringLiteral(": Classic, 4 Events, 3/10/1996 to 3/20/1996.")});
  const AppState& s = window_->state();
  QVERIFY(s.eventsLoaded);
  QCOMPARE(s.events.eventCount(), 4);
  QCOMPARE(s.events.dateOf(2).serial(), s.events.dateOf(0).serial() - 5);  // file order kept

  QCOMPARE(platform_->dialogs.size(), 1);
  const auto& shown = platform_->dialogs.front();
  QCOMPARE(shown.id, FileDialogId::kOpenEventDataFile);
  QVERIFY(!shown.forSaving);
  QCOMPARE(shown.settings.initialDirectory, startFolder());
  QCOMPARE(shown.settings.filterList, kEventFilters);
  QCOMPARE(shown.settings.chosenFilter, 1);
  QVERIFY(platform_->importQuestions.isEmpty());  // a classic file opens no import dialog
  QCOMPARE(platform_->workLabels.size(), 1);
  QVERIFY(platform_->workLabels.front().contains(QStringLiteral("events.txt")));
}

void WindowTest::secondEventLoadReplacesTheLists() {
  loadEvents();
  const QString second = writeFixture(QStringLiteral("second.csv"), "960101,\"PAL, W\",ISR,1\n");
  platform_->paths = {second};
  click("Command2");
  QCOMPARE(entries("lstSource"), QStringList({"All", "ISR", "PAL, W"}));
  QCOMPARE(entries("lstTarget"), QStringList({"All", "ISR", "PAL, W"}));
  QCOMPARE(text("Text1"), second);
  QCOMPARE(window_->state().events.eventCount(), 1);
}

void WindowTest::realEventFileLoads() {
  const QString path = QStringLiteral(TALLYMILL_REAL_DATA "/casia.weis.csv");
  platform_->paths = {path};
  click("Command2");
  QCOMPARE(log(), QStringList{path + QStringLiteral(": Classic, 8377 Events, 5/2/1989 to 7/31/1999.")});
  QCOMPARE(window_->state().events.eventCount(), 8377);
  const QStringList sources = entries("lstSource");
  QCOMPARE(sources.front(), QStringLiteral("All"));
  QVERIFY(sources.contains(QStringLiteral("AFG")) && sources.contains(QStringLiteral("PAK")));
  for (qsizetype i = 2; i < sources.size(); ++i) QVERIFY(sources[i - 1].toLatin1() < sources[i].toLatin1());
}

void WindowTest::cancelledDialogWritesItsLine_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<FileDialogId>("dialog");
  QTest::addColumn<bool>("forSaving");
  QTest::addColumn<QString>("filters");
  QTest::addColumn<int>("chosenFilter");
  QTest::addColumn<QString>("folder");
  QTest::addColumn<QString>("line");

  // Before any scale file is loaded, the scale dialog opens on the built-in tables.
  QTest::newRow("event data file") << "Command2" << FileDialogId::kOpenEventDataFile << false << kEventFilters << 1
                                   << startFolder() << "Data Input Cancelled.  No File Name Entered.";
  QTest::newRow("scale value file") << "Command3" << FileDialogId::kOpenScaleValueFile << false << kInputFilters << 1
                                    << kBuiltinScales << "Scale Value Input Cancelled.  No File Name Entered.";
  QTest::newRow("open dyad list") << "Command6" << FileDialogId::kOpenDyadListFile << false << kInputFilters << 1
                                  << startFolder() << "Dyad List Input Cancelled.  No File Name Entered.";
  QTest::newRow("save dyad list, one blank")
      << "Command4" << FileDialogId::kSaveDyadListFile << true << "Text Files (*.txt)|*.txt" << 1 << startFolder()
      << "File Not Created. No File Name Entered.";
}

void WindowTest::cancelledDialogWritesItsLine() {
  QFETCH(QString, button);
  QFETCH(FileDialogId, dialog);
  QFETCH(bool, forSaving);
  QFETCH(QString, filters);
  QFETCH(int, chosenFilter);
  QFETCH(QString, folder);
  QFETCH(QString, line);

  click(button.toLatin1().constData());
  QCOMPARE(log(), QStringList{line});
  QCOMPARE(platform_->dialogs.size(), 1);
  QCOMPARE(platform_->dialogs.front().id, dialog);
  QCOMPARE(platform_->dialogs.front().forSaving, forSaving);
  QCOMPARE(platform_->dialogs.front().settings.filterList, filters);
  QCOMPARE(platform_->dialogs.front().settings.chosenFilter, chosenFilter);
  QCOMPARE(platform_->dialogs.front().settings.initialDirectory, folder);
  for (const char* box : {"Text1", "Text2", "Text3"}) QCOMPARE(text(box), QStringLiteral("No File Selected"));
  const AppState& s = window_->state();
  QVERIFY(!s.eventsLoaded && !s.scaleLoaded && s.dyads.empty());
}

void WindowTest::refusedEventFileLeavesEverythingAsItWas() {
  loadEvents();
  const QString first = text("Text1");
  clickRow("lstSource", 3);
  const QString bad = writeFixture(QStringLiteral("bad.txt"), "960101,A,B,1\n961332,C,D,2\n");
  platform_->paths = {bad, QString()};
  click("Command2");
  QCOMPARE(
      log(),
      QStringList{QStringLiteral("Data Input Cancelled.  %1, Record 2: Date 961332 Names No Calendar Day.").arg(bad)});
  QCOMPARE(text("Text1"), first);
  QCOMPARE(entries("lstSource"), kEventLists);
  QCOMPARE(entries("lstTarget"), kEventLists);
  QCOMPARE(window_->state().events.eventCount(), 4);
  QVERIFY(window_->state().eventsLoaded);
  QCOMPARE(window_->state().selectedSource, std::string("USA"));

  // A cancel after that keeps it all too, with its own line.
  click("Command2");
  QCOMPARE(log().size(), 2);
  QCOMPARE(log().back(), QStringLiteral("Data Input Cancelled.  No File Name Entered."));
  QCOMPARE(entries("lstSource"), kEventLists);
}

// ---------------------------------------------------------------------------------------------
// Scale values

void WindowTest::scaleLoadShowsThePath() {
  const QString path = writeFixture(QStringLiteral("scale.txt"), "0,1.5\r\n3,-2.0\r\n");
  platform_->paths = {path};
  click("Command3");
  QCOMPARE(text("Text2"), path);
  QCOMPARE(log(), QStringList{path + QStringLiteral(": 2 Scale Codes.")});
  QVERIFY(window_->state().scaleLoaded);
  QCOMPARE(window_->state().scale.valueOfCode(3), std::optional<float>(-2.0f));
}

void WindowTest::negativeScaleCodeKeepsThePreviousTable() {
  const QString good = writeFixture(QStringLiteral("scale.txt"), "7,1.0\r\n7,4.0\r\n");
  const QString bad = writeFixture(QStringLiteral("negative.txt"), "1,1.0\r\n-3,2.0\r\n");
  platform_->paths = {good, bad};
  click("Command3");
  click("Command3");
  QCOMPARE(text("Text2"), QStringLiteral("Invalid Code Value in File"));
  QCOMPARE(log(), QStringList(
                      {good + QStringLiteral(": 1 Scale Code."),
                       QStringLiteral("Scale Value Input Cancelled.  %1, Record 2: Invalid Code Value -3.").arg(bad)}));
  QVERIFY(window_->state().scaleLoaded);
  QCOMPARE(window_->state().scale.valueOfCode(7), std::optional<float>(4.0f));
  QCOMPARE(window_->state().scale.valueOfCode(1), std::optional<float>());
}

void WindowTest::negativeScaleCodeOnFirstLoadLeavesScaleNotLoaded() {
  platform_->paths = {writeFixture(QStringLiteral("negative.txt"), "-1,1.0\r\n")};
  click("Command3");
  QCOMPARE(text("Text2"), QStringLiteral("Invalid Code Value in File"));
  QCOMPARE(log().size(), 1);
  QVERIFY(!window_->state().scaleLoaded);
}

void WindowTest::scaleDialogStartsOnTheBuiltInTablesUntilAScaleIsLoaded() {
  // A cancel and a refused file leave no scale loaded: the dialog keeps opening on the tables.
  // A built-in table loads from there; after it, the dialog opens where every dialog does.
  const QString bad = writeFixture(QStringLiteral("bad.txt"), "1,one\r\n");
  const QString table = kBuiltinScales + QStringLiteral("/weis-goldstein.csv");
  platform_->paths = {QString(), bad, table, QString()};
  for (int i = 0; i < 4; ++i) click("Command3");
  QCOMPARE(platform_->dialogs.size(), 4);
  for (int i = 0; i < 4; ++i) {
    const bool onTables = i < 3;
    QCOMPARE(platform_->dialogs[i].settings.initialDirectory, onTables ? kBuiltinScales : startFolder());
    QCOMPARE(platform_->dialogs[i].settings.chosenFilter, 1);  // the first filter shows the tables
    QCOMPARE(platform_->dialogs[i].settings.filterList, kInputFilters);
  }
  QVERIFY(QFileInfo(kBuiltinScales).isDir());
  QVERIFY(window_->state().scaleLoaded);
  QCOMPARE(text("Text2"), table);
  QCOMPARE(window_->state().scale.valueOfCode(223), std::optional<float>(-10.0f));
  QCOMPARE(log().size(), 4);  // the two cancels, the refusal and the table's line
  QCOMPARE(log()[2], table + QStringLiteral(": 109 Scale Codes."));
}

void WindowTest::scaleSpelledTwoWaysWritesItsNote() {
  const QString path = writeFixture(QStringLiteral("cameo.txt"), "010,1.0\r\n10,2.0\r\n");
  platform_->paths = {path};
  click("Command3");
  QCOMPARE(text("Text2"), path);
  QCOMPARE(log(),
           QStringList({path + QStringLiteral(": 2 Scale Codes."),
                        QStringLiteral("Event Codes Matched by Spelling.  %1 Lists Both 010 and 10.").arg(path)}));
  QVERIFY(window_->state().scaleLoaded);
  QVERIFY(window_->state().scale.matchBySpelling);
}

// ---------------------------------------------------------------------------------------------
// Dyads

void WindowTest::addingDyadsSkipsDuplicates() {
  loadEvents();
  addDyad(3, 0);  // USA -- All
  QCOMPARE(entries("lstDirectedDyad"), QStringList{"USA -- All"});
  QVERIFY(!window_->state().dyads.empty());
  addDyad(3, 0);
  QCOMPARE(entries("lstDirectedDyad"), QStringList{"USA -- All"});
  addDyad(4, 3);  // usa -- USA: case counts
  addDyad(3, 4);  // and direction counts
  QCOMPARE(entries("lstDirectedDyad"), QStringList({"USA -- All", "usa -- USA", "USA -- usa"}));
  const DyadList& dyads = window_->state().dyads;
  QCOMPARE(dyads.dyadSources, std::vector<std::string>({"USA", "usa", "USA"}));
  QCOMPARE(dyads.dyadTargets, std::vector<std::string>({"All", "USA", "usa"}));
  QCOMPARE(log(), QStringList{QStringLiteral("Dyad USA -- All Is Already in the List.")});
}

void WindowTest::removeBeforeAnyClickTakesTheFirstDyad() {
  loadEvents();
  addDyad(1, 2);
  addDyad(2, 3);
  addDyad(3, 4);
  click("Command7");
  QCOMPARE(entries("lstDirectedDyad"), QStringList({"ISR -- USA", "USA -- usa"}));
  QCOMPARE(window_->state().dyads.dyadSources, std::vector<std::string>({"ISR", "USA"}));
  QCOMPARE(window_->state().dyads.dyadTargets, std::vector<std::string>({"USA", "usa"}));
  // The position stays: a second press takes the dyad that moved into it.
  clickRow("lstDirectedDyad", 1);
  click("Command7");
  QCOMPARE(entries("lstDirectedDyad"), QStringList({"ISR -- USA"}));
  QVERIFY(!window_->state().dyads.empty());
}

void WindowTest::removingTheOnlyDyadClearsReadiness() {
  loadEvents();
  addDyad(0, 0);
  QCOMPARE(entries("lstDirectedDyad"), QStringList{"All -- All"});
  clickRow("lstDirectedDyad", 0);
  click("Command7");
  QVERIFY(entries("lstDirectedDyad").isEmpty());
  QVERIFY(window_->state().dyads.empty());
  QVERIFY(window_->state().dyads.empty());
}

void WindowTest::removeWithNoDyadAtThePositionDoesNothing() {
  loadEvents();
  click("Command7");  // empty list
  QVERIFY(window_->state().dyads.empty());
  addDyad(1, 2);
  addDyad(2, 1);
  clickRow("lstDirectedDyad", 1);
  click("Command7");
  click("Command7");  // the stored position is now past the last dyad
  QCOMPARE(entries("lstDirectedDyad"), QStringList{"ABC -- ISR"});
  QCOMPARE(window_->state().dyads.dyadCount(), 1);
  QVERIFY(!window_->state().dyads.empty());
  QVERIFY(log().isEmpty());
}

void WindowTest::clearThenAddLeavesOneDyad() {
  // Adding before any click in the actor lists adds the dyad of two empty texts.
  click("Command5");
  QCOMPARE(entries("lstDirectedDyad"), QStringList{" -- "});
  loadEvents();
  addDyad(1, 2);
  click("Command8");
  QVERIFY(entries("lstDirectedDyad").isEmpty());
  QVERIFY(window_->state().dyads.empty());
  addDyad(2, 1);
  QCOMPARE(entries("lstDirectedDyad"), QStringList{"ISR -- ABC"});
  QCOMPARE(window_->state().dyads.dyadCount(), 1);
  QVERIFY(!window_->state().dyads.empty());
}

void WindowTest::codesThatAreNotUtf8KeepTheirBytes() {
  // "\xC9TA" is Latin-1, not UTF-8; "\xC3\x89TA" is the same look in UTF-8.
  loadEvents("960101,\xC9TA,\xC3\x89TA,1\r\n");
  QCOMPARE(entries("lstSource"),
           QStringList({"All", QString::fromUtf8("\xC3\x89TA"), QString::fromUtf8("\xC3\x89TA")}));
  addDyad(1, 2);
  addDyad(2, 1);
  QCOMPARE(window_->state().dyads.dyadSources, std::vector<std::string>({"\xC3\x89TA", "\xC9TA"}));
  QCOMPARE(window_->state().dyads.dyadTargets, std::vector<std::string>({"\xC9TA", "\xC3\x89TA"}));
  const QString path = dir_->filePath(QStringLiteral("dyads.txt"));
  platform_->paths = {path};
  click("Command4");
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), QByteArray("\"\xC3\x89TA\",\"\xC9TA\"\r\n\"\xC9TA\",\"\xC3\x89TA\"\r\n"));
}

void WindowTest::statusLineShowsEachPartInItsOwnEncoding() {
  // A UTF-8 path and a Latin-1 date text in one refusal line: neither garbles the other.
  const QString path = writeFixture(QString::fromUtf8("Donn\xC3\xA9"
                                                      "es.txt"),
                                    "C\xF4te,A,B,1\r\n");
  platform_->paths = {path};
  click("Command2");
  QVERIFY(!window_->state().eventsLoaded);
  QCOMPARE(entries("lstOutput").last(), QStringLiteral("Data Input Cancelled.  ") + path +
                                            QStringLiteral(", Record 1: Date ") + QString::fromUtf8("C\xC3\xB4te") +
                                            QStringLiteral(" Names No Calendar Day."));
}

void WindowTest::dyadListIsNeverSavedOverALoadedFile() {
  // Over the event file or a link to the scale file: refused, both kept; over the dyad list it
  // was opened from: saved, as ever.
  loadEvents();
  const QString events = dir_->filePath(QStringLiteral("events.txt"));
  const QString scale = writeFixture(QStringLiteral("scale.txt"), "042,1.5\r\n");
  const QString toScale = dir_->filePath(QStringLiteral("scale-link.txt"));
  QVERIFY(QFile::link(scale, toScale));
  const QString dyads = writeFixture(QStringLiteral("dyads.txt"), "\"ISR\",\"USA\"\r\n");
  platform_->paths = {scale, dyads};
  click("Command3");
  click("Command6");
  addDyad(3, 2);
  skipLoggedLines();
  platform_->paths = {events, toScale, dyads};
  for (int i = 0; i < 3; ++i) click("Command4");
  const QStringList saved = log().mid(2);  // the dyad list file itself: saved
  QCOMPARE(saved, QStringList({QStringLiteral("%1: 2 Dyads Saved.").arg(dyads)}));
  QCOMPARE(log().mid(0, 2), QStringList({QStringLiteral("%1 Not Created.  It Is an Input File.").arg(events),
                                         QStringLiteral("%1 Not Created.  It Is an Input File.").arg(toScale)}));
  const auto bytesOf = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  QCOMPARE(bytesOf(events), kEvents);
  QCOMPARE(bytesOf(scale), QByteArray("042,1.5\r\n"));
  QCOMPARE(bytesOf(dyads), QByteArray("\"ISR\",\"USA\"\r\n\"USA\",\"ISR\"\r\n"));
}

void WindowTest::savedDyadListOpensAsTheSameList() {
  loadEvents();
  addDyad(3, 2);
  addDyad(0, 4);
  addDyad(2, 3);
  const QString path = dir_->filePath(QStringLiteral("dyads.txt"));
  QVERIFY(writeFixture(QStringLiteral("dyads.txt"), "old content that is longer than the new\r\n") == path);
  platform_->paths = {path};
  click("Command4");
  QCOMPARE(text("Text3"), path);
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), QByteArray("\"USA\",\"ISR\"\r\n\"All\",\"usa\"\r\n\"ISR\",\"USA\"\r\n"));
  const QStringList labels = entries("lstDirectedDyad");
  const DyadList saved = window_->state().dyads;

  click("Command8");
  platform_->paths = {path};
  click("Command6");
  QCOMPARE(entries("lstDirectedDyad"), labels);
  QVERIFY(window_->state().dyads == saved);
  QVERIFY(!window_->state().dyads.empty());
  QCOMPARE(text("Text3"), path);

  // An empty file opens as an empty list.
  const QString empty = writeFixture(QStringLiteral("empty.txt"), "");
  platform_->paths = {empty};
  click("Command6");
  QVERIFY(entries("lstDirectedDyad").isEmpty());
  QVERIFY(window_->state().dyads.empty());
  QCOMPARE(text("Text3"), empty);
  QCOMPARE(log(), QStringList({path + QStringLiteral(": 3 Dyads Saved."), path + QStringLiteral(": 3 Dyads Read."),
                               empty + QStringLiteral(": 0 Dyads Read.")}));
}

void WindowTest::refusedDyadListKeepsTheCurrentList() {
  loadEvents();
  const QString good = writeFixture(QStringLiteral("dyads.txt"), " USA , ISR \r\nISR,USA\r\n");
  const QString cut = writeFixture(QStringLiteral("cut.txt"), "\"A\",\"B\"\r\n\"C\"\r\n");
  platform_->paths = {good};
  click("Command6");
  QCOMPARE(entries("lstDirectedDyad"), QStringList({"USA -- ISR", "ISR -- USA"}));

  platform_->paths = {QString(), cut};
  click("Command6");
  click("Command6");
  QCOMPARE(
      log(),
      QStringList(
          {good + QStringLiteral(": 2 Dyads Read."),
           QStringLiteral("Dyad List Input Cancelled.  No File Name Entered."),
           QStringLiteral("Dyad List Input Cancelled.  %1, Record 2: Record Cut Short by End of File.").arg(cut)}));
  QCOMPARE(entries("lstDirectedDyad"), QStringList({"USA -- ISR", "ISR -- USA"}));
  QCOMPARE(window_->state().dyads.dyadCount(), 2);
  QVERIFY(!window_->state().dyads.empty());
  QCOMPARE(text("Text3"), good);
}

void WindowTest::dyadWithADoubleQuoteIsNotSaved() {
  loadEvents("960101,US\"A,ISR,1\r\n");
  addDyad(2, 1);
  QCOMPARE(entries("lstDirectedDyad"), QStringList{"US\"A -- ISR"});
  const QString path = writeFixture(QStringLiteral("kept.txt"), "\"X\",\"Y\"\r\n");
  platform_->paths = {path};
  click("Command4");
  QCOMPARE(log(),
           QStringList{QStringLiteral("%1 Not Created.  Dyad 1 (US\"A -- ISR) Contains a Double Quote.").arg(path)});
  QCOMPARE(text("Text3"), QStringLiteral("No File Selected"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), QByteArray("\"X\",\"Y\"\r\n"));
}

// ---------------------------------------------------------------------------------------------
// Period choice

void WindowTest::customPeriodReadsAndRounds_data() {
  QTest::addColumn<QString>("answer");
  QTest::addColumn<int>("days");      // 0: refused
  QTest::addColumn<QString>("line");  // the refusal, when refused

  QTest::newRow("the default") << "3" << 3 << "";
  QTest::newRow("7.5 rounds up") << "7.5" << 8 << "";
  QTest::newRow("2.5 rounds to even") << "2.5" << 2 << "";
  QTest::newRow("blanks between digits") << "1 2" << 12 << "";
  QTest::newRow("a word after the number") << "10 days" << 10 << "";
  QTest::newRow("cancelled") << "" << 0 << "Custom Period Cancelled.  No Period Entered.";
  QTest::newRow("zero") << "0" << 0 << "Custom Period Cancelled.  Period Less Than One Day.";
  QTest::newRow("only blanks") << "  " << 0 << "Custom Period Cancelled.  Period Less Than One Day.";
  QTest::newRow("beyond 32 bits") << "3000000000" << 0 << "Custom Period Cancelled.  Period Too Long.";
}

void WindowTest::customPeriodReadsAndRounds() {
  QFETCH(QString, answer);
  QFETCH(int, days);
  QFETCH(QString, line);

  // An accepted choice first, so that a refusal has to clear the flag.
  clickRow("lstAggPeriod", 2);
  QVERIFY(window_->state().periodChosen);
  platform_->answers = {answer};
  clickRow("lstAggPeriod", 8);

  QCOMPARE(platform_->prompts.size(), 1);
  QCOMPARE(platform_->prompts.front().question, QStringLiteral("Number of Days in Aggregation Period?"));
  QCOMPARE(platform_->prompts.front().title, QStringLiteral("Custom Aggregation Period"));
  QCOMPARE(platform_->prompts.front().defaultAnswer, QStringLiteral("3"));
  const AppState& s = window_->state();
  QCOMPARE(std::string(periodText(s.period.kind)), std::string("Custom"));
  if (days > 0) {
    QVERIFY(log().isEmpty());
    QVERIFY(s.periodChosen);
    QCOMPARE(s.period.customDays, days);
    QCOMPARE(text("txtCustom"), QStringLiteral(" %1 Days").arg(days));
  } else {
    QCOMPARE(log(), QStringList{line});
    QVERIFY(!s.periodChosen);
    QCOMPARE(text("txtCustom"), QString());
  }
}

void WindowTest::rangeAnswers_data() {
  QTest::addColumn<QString>("minimum");
  QTest::addColumn<QString>("maximum");
  QTest::addColumn<QString>("line");  // empty: accepted
  QTest::addColumn<int>("prompts");   // 1: the minimum alone is refused

  QTest::newRow("the defaults") << "1"
                                << "60"
                                << "" << 2;
  QTest::newRow("90 to 120") << "90"
                             << "120"
                             << "" << 2;
  QTest::newRow("equal ends") << "5"
                              << "5"
                              << "" << 2;
  QTest::newRow("minimum cancelled") << ""
                                     << "60"
                                     << "Range Aggregation Cancelled.  Either Minimum or Maximum Not Entered." << 2;
  QTest::newRow("maximum cancelled") << "1"
                                     << ""
                                     << "Range Aggregation Cancelled.  Either Minimum or Maximum Not Entered." << 2;
  QTest::newRow("a sign first") << "-5"
                                << "10"
                                << "Range Aggregation Cancelled.  Non Numeric Data Entered." << 1;
  QTest::newRow("a blank first") << "1"
                                 << " 60"
                                 << "Range Aggregation Cancelled.  Non Numeric Data Entered." << 2;
  QTest::newRow("minimum above maximum") << "30"
                                         << "7"
                                         << "Range Aggregation Cancelled.  Minimum Period Greater Than Maximum." << 2;
  QTest::newRow("minimum zero") << "0"
                                << "7"
                                << "Range Aggregation Cancelled.  Minimum Period Less Than One Day." << 1;
  QTest::newRow("beyond 32 bits") << "1"
                                  << "2147483648"
                                  << "Range Aggregation Cancelled.  Either Minimum or Maximum Too Large." << 2;
}

void WindowTest::rangeAnswers() {
  QFETCH(QString, minimum);
  QFETCH(QString, maximum);
  QFETCH(QString, line);

  QFETCH(int, prompts);
  platform_->answers = {minimum, maximum};
  clickRow("lstAggPeriod", 9);

  // A minimum below one day (or not a number) is refused at once; otherwise the second prompt
  // is shown whatever the first answer was.
  QCOMPARE(platform_->prompts.size(), prompts);
  QCOMPARE(platform_->prompts[0].question, QStringLiteral("Minimum Number of Days in Aggregation Period?"));
  QCOMPARE(platform_->prompts[0].defaultAnswer, QStringLiteral("1"));
  if (prompts == 2) {
    QCOMPARE(platform_->prompts[1].question, QStringLiteral("Maximum Number of Days in Aggregation Period?"));
    QCOMPARE(platform_->prompts[1].defaultAnswer, QStringLiteral("60"));
  }
  for (const auto& asked : platform_->prompts) QCOMPARE(asked.title, QStringLiteral("Range of Aggregation Periods"));

  const AppState& s = window_->state();
  QCOMPARE(std::string(periodText(s.period.kind)), std::string("Range"));
  if (line.isEmpty()) {
    QVERIFY(log().isEmpty());
    QVERIFY(s.periodChosen);
    QCOMPARE(s.period.rangeMinDays, minimum.toInt());
    QCOMPARE(s.period.rangeMaxDays, maximum.toInt());
    QCOMPARE(text("txtRangeMin"), QStringLiteral(" %1 Days").arg(minimum));
    QCOMPARE(text("txtRangeMax"), QStringLiteral(" %1 Days").arg(maximum));
  } else {
    QCOMPARE(log(), QStringList{line});
    QVERIFY(!s.periodChosen);
    QCOMPARE(text("txtRangeMin"), QString());
    QCOMPARE(text("txtRangeMax"), QString());
  }
}

void WindowTest::fixedPeriodKeepsTheLengthBoxes() {
  platform_->answers = {"90", "120", "7"};
  clickRow("lstAggPeriod", 9);
  clickRow("lstAggPeriod", 8);
  QCOMPARE(text("txtRangeMin"), QStringLiteral(" 90 Days"));
  QCOMPARE(text("txtRangeMax"), QStringLiteral(" 120 Days"));
  QCOMPARE(text("txtCustom"), QStringLiteral(" 7 Days"));
  clickRow("lstAggPeriod", 4);
  const AppState& s = window_->state();
  QCOMPARE(std::string(periodText(s.period.kind)), std::string("1 Month"));
  QVERIFY(s.periodChosen);
  QCOMPARE(platform_->prompts.size(), 3);
  QCOMPARE(text("txtCustom"), QStringLiteral(" 7 Days"));
  QCOMPARE(s.period.customDays, 7);
  // Clicking Custom again asks again, even though it is the entry already selected.
  platform_->answers = {QString()};
  clickRow("lstAggPeriod", 8);
  clickRow("lstAggPeriod", 8);
  QCOMPARE(platform_->prompts.size(), 5);
  QVERIFY(!window_->state().periodChosen);
}

// ---------------------------------------------------------------------------------------------
// Create Output

namespace {

const QString kGateEvents = QStringLiteral("Input File Not Selected.  Unable to Create Output.");
const QString kGateScale = QStringLiteral("Scale Value File Not Selected.  Unable to Create Output.");
const QString kGateDyads = QStringLiteral("No Dyads Have Been Selected.  Unable to Create Output.");
const QString kGatePeriod = QStringLiteral("The Aggregation Period Has Not Been Selected.  Unable to Create Output.");

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

// Two dyads, USA to ISR and USA to All, over three days of events with codes 10 and 20.
void WindowTest::prepareWorkedExample() {
  loadEvents("900105,USA,ISR,10\r\n900105,USA,EGY,20\r\n900107,USA,ISR,20\r\n");
  platform_->paths = {writeFixture(QStringLiteral("scale.txt"), "10,1.5\r\n20,-2.5\r\n")};
  click("Command3");
  addDyad(3, 2);
  addDyad(3, 0);
  QCOMPARE(entries("lstDirectedDyad"), QStringList({"USA -- ISR", "USA -- All"}));
  QCOMPARE(log(), QStringList{dir_->filePath(QStringLiteral("scale.txt")) + QStringLiteral(": 2 Scale Codes.")});
  skipLoggedLines();
  platform_->dialogs.clear();
}

void WindowTest::createOutputAtStartGivesTheFourGateLines() {
  click("Command1");
  QCOMPARE(log(), QStringList({kGateEvents, kGateScale, kGateDyads, kGatePeriod}));
  QVERIFY(platform_->dialogs.isEmpty());
  click("Command1");
  QCOMPARE(log().size(), 8);
}

void WindowTest::gateReportsEveryMissingInput_data() {
  QTest::addColumn<bool>("events");
  QTest::addColumn<bool>("scale");
  QTest::addColumn<bool>("dyads");
  QTest::addColumn<bool>("period");
  QTest::addColumn<QStringList>("lines");

  QTest::newRow("events and scale only") << true << true << false << false << QStringList({kGateDyads, kGatePeriod});
  QTest::newRow("only the period missing") << true << true << true << false << QStringList({kGatePeriod});
  QTest::newRow("only the scale missing") << true << false << true << true << QStringList({kGateScale});
  QTest::newRow("only the events missing") << false << true << true << true << QStringList({kGateEvents});
}

void WindowTest::gateReportsEveryMissingInput() {
  QFETCH(bool, events);
  QFETCH(bool, scale);
  QFETCH(bool, dyads);
  QFETCH(bool, period);
  QFETCH(QStringList, lines);

  if (events) loadEvents();
  if (scale) {
    platform_->paths = {writeFixture(QStringLiteral("scale.txt"), "42,1.0\r\n")};
    click("Command3");
    QCOMPARE(log().back(), dir_->filePath(QStringLiteral("scale.txt")) + QStringLiteral(": 1 Scale Code."));
    skipLoggedLines();
  }
  if (dyads) click("Command5");
  if (period) clickRow("lstAggPeriod", 0);
  platform_->dialogs.clear();
  click("Command1");
  QCOMPARE(log(), lines);
  QVERIFY(platform_->dialogs.isEmpty());
}

void WindowTest::singleTableIsWrittenAfterItsDialog() {
  prepareWorkedExample();
  clickRow("lstAggPeriod", 0);
  const QString path = dir_->filePath(QStringLiteral("daily.txt"));
  platform_->paths = {path, path};
  click("Command1");

  QCOMPARE(platform_->dialogs.size(), 1);
  const auto& shown = platform_->dialogs.front();
  QCOMPARE(shown.id, FileDialogId::kSaveOutput);
  QVERIFY(shown.forSaving);
  QCOMPARE(shown.settings.initialDirectory, dir_->path());  // beside the event file
  QCOMPARE(shown.settings.filterList, QStringLiteral("Text Files (*.txt)|*.txt|CSV Files (*.csv)|*.csv"));
  QCOMPARE(shown.settings.chosenFilter, 1);
  const QByteArray expected =
      "\"Date\",\"USA--ISR\",\"USA--All\"\r\n"
      "1/5/1990,1.5,-1\r\n"
      "1/6/1990,0,0\r\n"
      "1/7/1990,-2.5,-2.5\r\n";
  QCOMPARE(readAll(path), expected);
  const QString success = path + QStringLiteral(" Successfully Created");
  QCOMPARE(log(), QStringList{success});
  QVERIFY(platform_->workLabels.back().contains(QStringLiteral("daily.txt")));
  // The held events are listed behind a work dialog too, not on the window's thread.
  QVERIFY(platform_->workLabels.contains(QStringLiteral("Listing the Events")));

  // Create Output changes nothing in the state: a second press runs it all again.
  click("Command1");
  QCOMPARE(log(), QStringList({success, success}));
  QCOMPARE(readAll(path), expected);

  // The dialog then opens in the folder last saved in.
  QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("tables")));
  const QString elsewhere = dir_->filePath(QStringLiteral("tables/daily.csv"));
  platform_->paths = {elsewhere, QString()};
  click("Command1");
  click("Command1");
  QCOMPARE(readAll(elsewhere), expected);
  QCOMPARE(platform_->dialogs.back().startDirectory, dir_->filePath(QStringLiteral("tables")));
}

void WindowTest::cancelledOutputDialogWritesNothing() {
  prepareWorkedExample();
  clickRow("lstAggPeriod", 2);
  const int filesBefore = int(QDir(dir_->path()).entryList(QDir::Files).size());
  click("Command1");
  QCOMPARE(log(), QStringList{QStringLiteral("File Creation Cancelled.  No File Name Entered.")});
  QCOMPARE(int(QDir(dir_->path()).entryList(QDir::Files).size()), filesBefore);
}

void WindowTest::rangeAsksForAStemOnly() {
  prepareWorkedExample();
  platform_->answers = {"1", "2"};
  clickRow("lstAggPeriod", 9);
  click("Command1");
  QCOMPARE(log(), QStringList{QStringLiteral("File Creation Cancelled.  No File Name Stem Entered.")});
  QCOMPARE(platform_->dialogs.size(), 1);
  QCOMPARE(platform_->dialogs[0].id, FileDialogId::kSaveOutput);
  QCOMPARE(platform_->dialogs[0].settings.initialDirectory, dir_->path());
  QCOMPARE(platform_->dialogs[0].settings.filterList, QString());
  QCOMPARE(platform_->dialogs[0].settings.chosenFilter, 0);

  // After a single-table run the stem dialog shows the filter that run left on it.
  clickRow("lstAggPeriod", 0);
  click("Command1");
  platform_->answers = {"1", "2"};
  clickRow("lstAggPeriod", 9);
  click("Command1");
  QCOMPARE(platform_->dialogs.size(), 3);
  QCOMPARE(platform_->dialogs[2].settings.filterList,
           QStringLiteral("Text Files (*.txt)|*.txt|CSV Files (*.csv)|*.csv"));
  QCOMPARE(platform_->dialogs[2].settings.chosenFilter, 1);
  QCOMPARE(log().back(), QStringLiteral("File Creation Cancelled.  No File Name Stem Entered."));
}

void WindowTest::rangeWritesOneTablePerLength() {
  prepareWorkedExample();
  platform_->answers = {"1", "2"};
  clickRow("lstAggPeriod", 9);
  const QString stem = dir_->filePath(QStringLiteral("run"));
  platform_->paths = {stem};
  click("Command1");
  // The stem, a blank, the length after its sign place, " Days.txt".
  const QString one = stem + QStringLiteral("  1 Days.txt");
  const QString two = stem + QStringLiteral("  2 Days.txt");
  QCOMPARE(log(),
           QStringList({one + QStringLiteral(" Successfully Created"), two + QStringLiteral(" Successfully Created")}));
  QCOMPARE(readAll(one), QByteArray("\"Date\",\"USA--ISR\",\"USA--All\"\r\n"
                                    "1/5/1990,1.5,-1\r\n1/6/1990,0,0\r\n1/7/1990,-2.5,-2.5\r\n"));
  QCOMPARE(readAll(two), QByteArray("\"Date\",\"USA--ISR\",\"USA--All\"\r\n"
                                    "1/5/1990,1.5,-1\r\n1/7/1990,-2.5,-2.5\r\n"));
}

// ---------------------------------------------------------------------------------------------
// The production platform's own parts

void WindowTest::filterListsBecomeQtFilters_data() {
  QTest::addColumn<QString>("filterList");
  QTest::addColumn<QStringList>("filters");
  QTest::newRow("three entries") << kInputFilters
                                 << QStringList({"Data Files (*.txt *.csv *.tsv *.tab *.zip *.gz)",
                                                 "Text Files (*.txt)", "Comma Delimited Text Files (*.csv)"});
  QTest::newRow("one entry") << "Text Files (*.txt)|*.txt" << QStringList({"Text Files (*.txt)"});
  QTest::newRow("caption without its pattern") << "Tables|*.csv" << QStringList({"Tables (*.csv)"});
  QTest::newRow("none") << "" << QStringList();
}

void WindowTest::filterListsBecomeQtFilters() {
  QFETCH(QString, filterList);
  QFETCH(QStringList, filters);
  QCOMPARE(qtFilters(filterList), filters);
}

void WindowTest::longWorkRunsOffTheWindowThreadAndFinishesFirst() {
  QtPlatform platform(window_.get());
  Progress progress;
  QThread* ranOn = nullptr;
  int done = 0;
  platform.runLongWork(QStringLiteral("Reading events.txt"), progress, [&] {
    ranOn = QThread::currentThread();
    progress.setTotal(10);
    progress.setDone(10);
    ++done;
  });
  QCOMPARE(done, 1);
  QVERIFY(ranOn != nullptr);
  QVERIFY(ranOn != QThread::currentThread());
}

// ---------------------------------------------------------------------------------------------
// Keyboard and focus: a choice is a click, a keyboard move that selects, Space or Enter

void WindowTest::focusAloneChoosesNothing() {
  loadEvents();
  activate();
  // Tab from Save Dyad List through the filter fields, both actor lists, the dyads and the
  // period list to Create Output: the focus passes, nothing is chosen.
  window_->findChild<QPushButton*>(QStringLiteral("Command4"))->setFocus(Qt::TabFocusReason);
  const QStringList passed = {"txtFindSource",   "lstSource", "txtFindTarget", "lstTarget",    "Command5",
                              "lstDirectedDyad", "Command7",  "Command8",      "lstAggPeriod", "Command1"};
  for (const QString& name : passed) {
    QTest::keyClick(window_->focusWidget(), Qt::Key_Tab);
    QCOMPARE(focused(), name);
  }
  const AppState& s = window_->state();
  QCOMPARE(s.selectedSource, std::string());
  QCOMPARE(s.selectedTarget, std::string());
  QVERIFY(!s.periodChosen);
  for (const char* list : {"lstSource", "lstTarget", "lstAggPeriod"}) QCOMPARE(selectedRow(list), -1);

  // Space on Create Output: it refuses, for the period too.
  QTest::keyClick(window_->focusWidget(), Qt::Key_Space);
  QCOMPARE(log(), QStringList({kGateScale, kGateDyads, kGatePeriod}));
}

void WindowTest::movingThroughThePeriodsSelectsWithoutPrompts() {
  loadEvents();
  QAbstractItemView* sources = view("lstSource");
  clickRow("lstSource", 1);
  QTest::keyClick(sources, Qt::Key_Down);
  QCOMPARE(window_->state().selectedSource, std::string("ISR"));
  QCOMPARE(selectedRow("lstSource"), 2);

  QAbstractItemView* periods = view("lstAggPeriod");
  const AppState& s = window_->state();
  clickRow("lstAggPeriod", 7);
  QVERIFY(s.periodChosen);
  // Onto Custom and Range with no length entered yet: no prompt, nothing chosen or highlighted.
  QTest::keyClick(periods, Qt::Key_Down);
  QCOMPARE(std::string(periodText(s.period.kind)), std::string("Custom"));
  QVERIFY(!s.periodChosen);
  QCOMPARE(selectedRow("lstAggPeriod"), -1);
  QCOMPARE(periods->currentIndex().row(), 8);
  QTest::keyClick(periods, Qt::Key_Down);
  QCOMPARE(std::string(periodText(s.period.kind)), std::string("Range"));
  QVERIFY(!s.periodChosen);
  QVERIFY(platform_->prompts.isEmpty());

  // Space on Custom asks.
  QTest::keyClick(periods, Qt::Key_Up);
  platform_->answers = {"4"};
  QTest::keyClick(periods, Qt::Key_Space);
  QCOMPARE(platform_->prompts.size(), 1);
  QVERIFY(s.periodChosen);
  QCOMPARE(s.period.customDays, 4);
  QCOMPARE(selectedRow("lstAggPeriod"), 8);

  // A fixed period by key is a choice; back onto Custom takes the length its box shows.
  QTest::keyClick(periods, Qt::Key_Up);
  QCOMPARE(std::string(periodText(s.period.kind)), std::string("Yearly"));
  QVERIFY(s.periodChosen);
  QCOMPARE(selectedRow("lstAggPeriod"), 7);
  QTest::keyClick(periods, Qt::Key_Down);
  QCOMPARE(std::string(periodText(s.period.kind)), std::string("Custom"));
  QVERIFY(s.periodChosen);
  QCOMPARE(text("txtCustom"), QStringLiteral(" 4 Days"));
  QCOMPARE(selectedRow("lstAggPeriod"), 8);
  QCOMPARE(platform_->prompts.size(), 1);

  // Enter on Range asks for both ends.
  QTest::keyClick(periods, Qt::Key_Down);
  platform_->answers = {"2", "9"};
  QTest::keyClick(periods, Qt::Key_Return);
  QCOMPARE(platform_->prompts.size(), 3);
  QVERIFY(s.periodChosen);
  QCOMPARE(s.period.rangeMaxDays, 9);
  QCOMPARE(selectedRow("lstAggPeriod"), 9);
}

void WindowTest::refusedLengthLeavesNothingShownChosen_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<QStringList>("accepted");
  QTest::addColumn<QStringList>("refused");
  QTest::addColumn<QString>("line");
  QTest::addColumn<QStringList>("boxes");

  const QStringList custom = {"txtCustom"};
  const QStringList range = {"txtRangeMin", "txtRangeMax"};
  QTest::newRow("Custom cancelled") << 8 << QStringList{"7"} << QStringList{""}
                                    << "Custom Period Cancelled.  No Period Entered." << custom;
  QTest::newRow("Custom below a day") << 8 << QStringList{"7"} << QStringList{"0"}
                                      << "Custom Period Cancelled.  Period Less Than One Day." << custom;
  QTest::newRow("Range cancelled") << 9 << QStringList{"2", "9"} << QStringList{"", "60"}
                                   << "Range Aggregation Cancelled.  Either Minimum or Maximum Not Entered." << range;
  QTest::newRow("Range minimum above maximum")
      << 9 << QStringList{"2", "9"} << QStringList{"30", "7"}
      << "Range Aggregation Cancelled.  Minimum Period Greater Than Maximum." << range;
}

void WindowTest::refusedLengthLeavesNothingShownChosen() {
  QFETCH(int, row);
  QFETCH(QStringList, accepted);
  QFETCH(QStringList, refused);
  QFETCH(QString, line);
  QFETCH(QStringList, boxes);

  platform_->answers = accepted;
  clickRow("lstAggPeriod", row);
  for (const QString& box : boxes) QVERIFY(!text(box.toLatin1().constData()).isEmpty());
  clickRow("lstAggPeriod", 2);
  platform_->answers = refused;
  clickRow("lstAggPeriod", row);

  QCOMPARE(log(), QStringList{line});
  QVERIFY(!window_->state().periodChosen);
  QCOMPARE(selectedRow("lstAggPeriod"), -1);
  for (const QString& box : boxes) QCOMPARE(text(box.toLatin1().constData()), QString());
  click("Command1");
  QCOMPARE(log().back(), kGatePeriod);

  // The refused length does not come back by moving onto the entry again.
  QAbstractItemView* periods = view("lstAggPeriod");
  QTest::keyClick(periods, Qt::Key_Up);
  QTest::keyClick(periods, Qt::Key_Down);
  QVERIFY(!window_->state().periodChosen);
  QCOMPARE(selectedRow("lstAggPeriod"), -1);
}

void WindowTest::listsShowWhatIsChosen() {
  loadEvents();
  addDyad(1, 2);
  addDyad(2, 3);
  addDyad(3, 4);
  // Before any click in the dyad list Remove takes the first dyad, and the list shows it.
  QCOMPARE(selectedRow("lstDirectedDyad"), 0);
  clickRow("lstDirectedDyad", 1);
  click("Command7");
  QCOMPARE(entries("lstDirectedDyad"), QStringList({"ABC -- ISR", "USA -- usa"}));
  QCOMPARE(selectedRow("lstDirectedDyad"), 1);  // the dyad a second Remove takes
  click("Command7");
  QCOMPARE(selectedRow("lstDirectedDyad"), -1);  // none at the position

  // A press that moves off its entry before the release is no click and chooses nothing.
  QAbstractItemView* sources = view("lstSource");
  const QRect usa = sources->visualRect(sources->model()->index(3, 0));
  const QRect abc = sources->visualRect(sources->model()->index(1, 0));
  QTest::mousePress(sources->viewport(), Qt::LeftButton, {}, abc.center());
  QTest::mouseRelease(sources->viewport(), Qt::LeftButton, {}, usa.center());
  QCOMPARE(window_->state().selectedSource, std::string("USA"));
  QCOMPARE(selectedRow("lstSource"), 3);

  // A new event file keeps the chosen codes, shown where the new lists have them.
  const QString second = writeFixture(QStringLiteral("second.txt"), "960101,AAA,USA,1\r\n960102,ZZZ,ABC,1\r\n");
  platform_->paths = {second};
  click("Command2");
  QCOMPARE(entries("lstSource"), QStringList({"All", "AAA", "ABC", "USA", "ZZZ"}));
  QCOMPARE(selectedRow("lstSource"), 3);
  QCOMPARE(selectedRow("lstTarget"), -1);  // usa is not in the new file
  QCOMPARE(window_->state().selectedTarget, std::string("usa"));
}

void WindowTest::boxesThatOnlyShowTakeNoTyping_data() {
  QTest::addColumn<QString>("name");
  for (const char* name : {"Text1", "Text2", "Text3", "txtCustom", "txtRangeMin", "txtRangeMax"}) {
    QTest::newRow(name) << name;
  }
}

void WindowTest::boxesThatOnlyShowTakeNoTyping() {
  QFETCH(QString, name);
  auto* box = window_->findChild<QLineEdit*>(name);
  QVERIFY(box != nullptr);
  const QString before = box->text();
  QTest::mouseClick(box, Qt::LeftButton);
  QTest::keyClicks(box, QStringLiteral("typed"));
  QTest::keyClick(box, Qt::Key_Backspace);
  QCOMPARE(box->text(), before);
  QVERIFY(box->isReadOnly());
  QVERIFY((box->focusPolicy() & Qt::TabFocus) == 0);
}

void WindowTest::tabOrderFollowsTheForm() {
  activate();
  const QStringList order = {"Command2",  "Command3",      "Command6",     "Command4",  "txtFindSource",
                             "lstSource", "txtFindTarget", "lstTarget",    "Command5",  "lstDirectedDyad",
                             "Command7",  "Command8",      "lstAggPeriod", "Command1",  "Command11",
                             "lstOutput", "Command10",     "Command9",     "Command12", "Command13"};
  window_->findChild<QWidget*>(order.front())->setFocus(Qt::TabFocusReason);
  QCOMPARE(focused(), order.front());
  for (qsizetype i = 1; i < order.size(); ++i) {
    QTest::keyClick(window_->focusWidget(), Qt::Key_Tab);
    QCOMPARE(focused(), order[i]);
  }
  QTest::keyClick(window_->focusWidget(), Qt::Key_Tab);
  QCOMPARE(focused(), order.front());
  QTest::keyClick(window_->focusWidget(), Qt::Key_Backtab);
  QCOMPARE(focused(), order.back());
  QVERIFY(log().isEmpty());
}

void WindowTest::enterPressesTheFocusedButton() {
  auto* about = window_->findChild<QPushButton*>(QStringLiteral("Command10"));
  QTest::keyClick(about, Qt::Key_Return);
  QCOMPARE(log(), kAbout);
  auto* open = window_->findChild<QPushButton*>(QStringLiteral("Command2"));
  QTest::keyClick(open, Qt::Key_Enter, Qt::KeypadModifier);
  QCOMPARE(platform_->dialogs.size(), 1);
  QCOMPARE(log().back(), QStringLiteral("Data Input Cancelled.  No File Name Entered."));
}

void WindowTest::mnemonicsPressTheirOwnButton_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("button");
  QTest::newRow("Alt+E Open Event Data File") << int(Qt::Key_E) << "Command2";
  QTest::newRow("Alt+S Open Scale File") << int(Qt::Key_S) << "Command3";
  QTest::newRow("Alt+O Open Dyad List") << int(Qt::Key_O) << "Command6";
  QTest::newRow("Alt+V Save Dyad List") << int(Qt::Key_V) << "Command4";
  QTest::newRow("Alt+C Create Output") << int(Qt::Key_C) << "Command1";
  QTest::newRow("Alt+X Exit Program") << int(Qt::Key_X) << "Command9";
  QTest::newRow("Alt+A Add Dyad to List") << int(Qt::Key_A) << "Command5";
  QTest::newRow("Alt+B About This Program") << int(Qt::Key_B) << "Command10";
  QTest::newRow("Alt+R Remove Dyad") << int(Qt::Key_R) << "Command7";
  QTest::newRow("Alt+L Clear All Dyads") << int(Qt::Key_L) << "Command8";
  QTest::newRow("Alt+P Options") << int(Qt::Key_P) << "Command11";
  QTest::newRow("Alt+H Show Chart") << int(Qt::Key_H) << "Command12";
  QTest::newRow("Alt+Y Summary") << int(Qt::Key_Y) << "Command13";
}

void WindowTest::mnemonicsPressTheirOwnButton() {
  QFETCH(int, key);
  QFETCH(QString, button);
  activate();
  QList<QPair<QString, std::shared_ptr<QSignalSpy>>> spies;
  // The form's own buttons; the chart window is a window of its own, with its own keys.
  for (QPushButton* each : window_->centralWidget()->findChildren<QPushButton*>()) {
    spies.append({each->objectName(), std::make_shared<QSignalSpy>(each, &QPushButton::clicked)});
  }
  QCOMPARE(spies.size(), 13);
  QTest::keyClick(window_.get(), Qt::Key(key), Qt::AltModifier);
  // A mnemonic shows the button pressed for a moment before it clicks.
  for (const auto& [name, spy] : spies) {
    if (name == button) QTRY_COMPARE(spy->count(), 1);
  }
  for (const auto& [name, spy] : spies) QCOMPARE(spy->count(), name == button ? 1 : 0);
}

void WindowTest::keysInTheListsAddAndRemoveDyads() {
  loadEvents();
  activate();
  QAbstractItemView* sources = view("lstSource");
  QAbstractItemView* targets = view("lstTarget");
  // Enter in Source goes on to Target, where the focus marks All; Enter in Target chooses the
  // entry the focus marks and adds the dyad.
  sources->setFocus(Qt::MouseFocusReason);
  QTest::keyClicks(sources, QStringLiteral("US"));
  QTest::keyClick(sources, Qt::Key_Return);
  QCOMPARE(focused(), QStringLiteral("lstTarget"));
  QCOMPARE(window_->state().selectedTarget, std::string());
  QTest::keyClick(targets, Qt::Key_Return);
  QCOMPARE(entries("lstDirectedDyad"), QStringList{"USA -- All"});
  QTest::keyClick(targets, Qt::Key_Down);
  QTest::keyClick(targets, Qt::Key_Enter, Qt::KeypadModifier);
  QCOMPARE(entries("lstDirectedDyad"), QStringList({"USA -- All", "USA -- ABC"}));
  QVERIFY(!window_->state().dyads.empty());

  // Delete in the dyad list removes the entry that has the focus.
  QAbstractItemView* dyads = view("lstDirectedDyad");
  dyads->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(dyads, Qt::Key_End);
  QTest::keyClick(dyads, Qt::Key_Delete);
  QCOMPARE(entries("lstDirectedDyad"), QStringList{"USA -- All"});
  QTest::keyClick(dyads, Qt::Key_Delete);
  QVERIFY(entries("lstDirectedDyad").isEmpty());
  QVERIFY(window_->state().dyads.empty());
  QVERIFY(log().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The status log

void WindowTest::statusLinesAreReadableWhole() {
  const QString longLine =
      QStringLiteral("Data Input Cancelled.  ") + QString(40, QLatin1Char('x')) +
      QStringLiteral("/a folder with a long name/events.csv Could Not Be Read: Permission Denied.");
  window_->appendStatus(QStringLiteral("short"));
  window_->appendStatus(longLine);
  window_->appendStatus(QStringLiteral("and short again"));
  auto* status = window_->findChild<QListWidget*>(QStringLiteral("lstOutput"));
  QVERIFY(status != nullptr);
  QCoreApplication::processEvents();
  QCOMPARE(log(), QStringList({"short", longLine, "and short again"}));

  // The long line is laid out whole, wider than the list, which scrolls sideways to it.
  const int wanted = status->fontMetrics().horizontalAdvance(longLine);
  QVERIFY2(status->visualItemRect(status->item(1)).width() >= wanted,
           qPrintable(QStringLiteral("%1 < %2").arg(status->visualItemRect(status->item(1)).width()).arg(wanted)));
  QVERIFY(status->horizontalScrollBar()->maximum() > 0);
  QCOMPARE(status->item(1)->toolTip(), longLine);

  // Ctrl+C and the context menu's Copy copy the selected lines in log order.
  status->clearSelection();
  QTest::mouseClick(status->viewport(), Qt::LeftButton, {}, status->visualItemRect(status->item(2)).center());
  QTest::mouseClick(status->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    status->visualItemRect(status->item(1)).center());
  QGuiApplication::clipboard()->clear();
  QTest::keyClick(status, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QGuiApplication::clipboard()->text(), longLine + QStringLiteral("\nand short again"));
  QAction* copy = nullptr;
  for (QAction* action : status->actions()) {
    if (action->text().remove('&') == QStringLiteral("Copy")) copy = action;
  }
  QVERIFY(copy != nullptr && copy->isEnabled());
  QCOMPARE(status->contextMenuPolicy(), Qt::ActionsContextMenu);
  QGuiApplication::clipboard()->clear();
  copy->trigger();
  QCOMPARE(QGuiApplication::clipboard()->text(), longLine + QStringLiteral("\nand short again"));
  status->clearSelection();
  QVERIFY(!copy->isEnabled());
}

// ---------------------------------------------------------------------------------------------
// The open dialogs

void WindowTest::openDialogsShowEveryReadableKindAndTheLastFolder() {
  QCOMPARE(qtFilters(kInputFilters).front(), QStringLiteral("Data Files (*.txt *.csv *.tsv *.tab *.zip *.gz)"));
  QTemporaryDir other;
  const QString events = writeFixture(QStringLiteral("events.csv"), kEvents);
  platform_->paths = {events, QString(), QString()};
  click("Command2");
  click("Command2");
  click("Command3");
  QCOMPARE(platform_->dialogs.size(), 3);
  // The event dialog adds the layouts of the feeds after the others.
  for (const auto& shown : platform_->dialogs) {
    QCOMPARE(shown.settings.filterList, shown.id == FileDialogId::kOpenEventDataFile ? kEventFilters : kInputFilters);
    QCOMPARE(shown.settings.chosenFilter, 1);
  }
  // The scale dialog starts on the built-in tables until a scale is loaded; the others in the
  // start folder.
  QCOMPARE(platform_->dialogs[0].settings.initialDirectory, startFolder());
  QCOMPARE(platform_->dialogs[2].settings.initialDirectory, kBuiltinScales);
  // Each dialog opens in the folder last chosen in it; the others keep their start.
  QCOMPARE(platform_->dialogs[0].startDirectory, startFolder());
  QCOMPARE(platform_->dialogs[1].startDirectory, dir_->path());
  QCOMPARE(platform_->dialogs[2].startDirectory, kBuiltinScales);

  // A folder that has gone gives the start folder back.
  platform_->paths = {other.filePath(QStringLiteral("gone/events.txt")), QString()};
  click("Command2");
  click("Command2");
  QCOMPARE(platform_->dialogs.back().startDirectory, startFolder());
}

namespace {

// Types `typed` into the file name field of the file dialog that is showing, records whether
// Open is enabled and in which folder the dialog opened, and presses Open.
struct DialogDriver {
  explicit DialogDriver(QString text) : typed(std::move(text)) {}
  QString typed;
  bool openEnabled = false;
  QString directory;
  QString missingMessage;
  bool found = false;

  void start() {
    QTimer::singleShot(0, [this] { drive(); });
  }

  void drive() {
    QFileDialog* dialog = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* shown = qobject_cast<QFileDialog*>(top); shown != nullptr && shown->isVisible()) dialog = shown;
    }
    if (dialog == nullptr) {
      QTimer::singleShot(10, [this] { drive(); });
      return;
    }
    found = true;
    directory = dialog->directory().absolutePath();
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* open = buttons == nullptr ? nullptr : buttons->button(QDialogButtonBox::Open);
    if (name == nullptr || open == nullptr) {
      dialog->reject();
      return;
    }
    // Typed as a user types, into the field that has the focus: the dialog follows the text as
    // it grows only while the field has the focus.
    dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(dialog)) {
      dialog->reject();
      return;
    }
    name->setFocus(Qt::OtherFocusReason);
    // Wait for the folder to be listed, so that the filter has hidden what it hides.
    auto* files = dialog->findChild<QFileSystemModel*>();
    const QString folder = dialog->directory().absolutePath();
    if (!QTest::qWaitFor([&] { return files == nullptr || files->rowCount(files->index(folder)) > 0; })) {
      dialog->reject();
      return;
    }
    QTest::keyClicks(name, typed);
    openEnabled = open->isEnabled();
    if (!openEnabled) {
      dialog->reject();
      return;
    }
    // A missing file is answered with a message over the dialog: close it, then cancel.
    QTimer::singleShot(0, [this, dialog] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (box == nullptr || !box->isVisible()) continue;
        missingMessage = box->text();
        box->accept();
        QTimer::singleShot(0, dialog, &QDialog::reject);
      }
    });
    open->click();
  }
};

}  // namespace

void WindowTest::typedPathOpensWhateverTheFilter_data() {
  QTest::addColumn<int>("chosenFilter");
  QTest::addColumn<QString>("file");
  QTest::addColumn<bool>("startInItsFolder");
  QTest::addColumn<bool>("several");  // the event dialog, which may open several files
  for (const bool several : {false, true}) {
    const char* kind = several ? " (several files)" : "";
    QTest::addRow("every readable kind, a .csv%s", kind) << 1 << "gulf.csv" << true << several;
    QTest::addRow("Text Files chosen, a .csv in the folder shown%s", kind) << 2 << "gulf.csv" << true << several;
    QTest::addRow("Text Files chosen, a .csv elsewhere%s", kind) << 2 << "gulf.csv" << false << several;
    QTest::addRow("Comma Delimited chosen, a .tsv in the folder shown%s", kind) << 3 << "coded.tsv" << true << several;
    QTest::addRow("Text Files chosen, no extension%s", kind) << 2 << "events" << true << several;
  }
}

void WindowTest::typedPathOpensWhateverTheFilter() {
  QFETCH(int, chosenFilter);
  QFETCH(QString, file);
  QFETCH(bool, startInItsFolder);
  QFETCH(bool, several);
  // One file each filter shows, beside the one typed.
  QVERIFY(!writeFixture(QStringLiteral("shown.txt"), kEvents).isEmpty());
  QVERIFY(!writeFixture(QStringLiteral("shown.csv"), kEvents).isEmpty());
  const QString path = writeFixture(file, kEvents);
  QTemporaryDir elsewhere;
  QFile shown(elsewhere.filePath(QStringLiteral("shown.txt")));
  QVERIFY(shown.open(QIODevice::WriteOnly));
  shown.close();
  const QString start = startInItsFolder ? dir_->path() : elsewhere.path();
  QtPlatform platform(window_.get());
  platform.setInitialDirectory(FileDialogId::kOpenEventDataFile, start);
  platform.setFilters(FileDialogId::kOpenEventDataFile, kInputFilters, chosenFilter);

  DialogDriver driver(path);
  driver.start();
  if (several) {
    QCOMPARE(platform.showOpenFilesDialog(FileDialogId::kOpenEventDataFile), QStringList{path});
  } else {
    QCOMPARE(platform.showOpenDialog(FileDialogId::kOpenEventDataFile), path);
  }
  QVERIFY(driver.found);
  QVERIFY(driver.openEnabled);
  QCOMPARE(driver.directory, QDir(start).absolutePath());

  // The next time it opens in that file's folder.
  platform.setInitialDirectory(FileDialogId::kOpenEventDataFile, elsewhere.path());
  DialogDriver again(QStringLiteral("nothing-here.txt"));
  again.start();
  QCOMPARE(platform.showOpenDialog(FileDialogId::kOpenEventDataFile), QString());
  QCOMPARE(again.directory, QDir(dir_->path()).absolutePath());
}

void WindowTest::typedMissingPathKeepsTheDialogOpen() {
  QVERIFY(!writeFixture(QStringLiteral("shown.txt"), kEvents).isEmpty());
  QtPlatform platform(window_.get());
  platform.setInitialDirectory(FileDialogId::kOpenScaleValueFile, dir_->path());
  platform.setFilters(FileDialogId::kOpenScaleValueFile, kInputFilters, 1);
  DialogDriver driver(dir_->filePath(QStringLiteral("missing.csv")));
  driver.start();
  QCOMPARE(platform.showOpenDialog(FileDialogId::kOpenScaleValueFile), QString());
  QVERIFY(driver.found);
  QVERIFY(driver.missingMessage.contains(QStringLiteral("missing.csv")));
}

// ---------------------------------------------------------------------------------------------
// Comfort: the window grows, the actor lists can be searched, the loads are described

void WindowTest::windowGrowsWithNothingOverlapping() {
  loadEvents();
  QWidget* form = window_->centralWidget();
  const QSize smallest(820, 610);
  // The form keeps 12 pixels clear of every edge of the window.
  const QSize margins(24, 24);
  QCOMPARE(form->size(), smallest);
  QCOMPARE(window_->minimumSize(), smallest + margins);
  QCOMPARE(form->pos(), QPoint(12, 12));
  const auto geometry = [&](const char* name) { return window_->findChild<QWidget*>(QLatin1String(name))->geometry(); };
  const QStringList grown = {"lstSource", "lstTarget", "lstDirectedDyad", "lstAggPeriod", "lstOutput"};
  const QStringList wider = {"Text1", "Text2", "Text3", "lblEventsLoaded", "lblScaleLoaded", "lblDyadsLoaded"};
  QMap<QString, QRect> atSmallest;
  for (const QString& name : grown + wider) atSmallest[name] = geometry(name.toLatin1().constData());

  for (const QSize size : {QSize(1024, 768), QSize(1920, 1080), QSize(833, 1000), QSize(1600, 615), smallest}) {
    window_->resize(size + margins);
    QCoreApplication::processEvents();
    QCOMPARE(form->size(), size);
    QCOMPARE(window_->rect().adjusted(12, 12, -12, -12), form->geometry());
    const QList<QWidget*> controls = form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(controls.size() >= 34);
    for (qsizetype i = 0; i < controls.size(); ++i) {
      QVERIFY2(form->rect().contains(controls[i]->geometry()), qPrintable(controls[i]->objectName()));
      for (qsizetype j = i + 1; j < controls.size(); ++j) {
        QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                 qPrintable(QStringLiteral("%1 and %2 at %3x%4")
                                .arg(controls[i]->objectName(), controls[j]->objectName())
                                .arg(size.width())
                                .arg(size.height())));
      }
    }
    // The lists grow with the room there is; the buttons keep their order.
    for (const QString& name : grown) {
      const QRect now = geometry(name.toLatin1().constData());
      const QRect before = atSmallest[name];
      if (size.width() > smallest.width() + 50) QVERIFY2(now.width() > before.width(), qPrintable(name));
      if (size.height() > smallest.height() + 50) QVERIFY2(now.height() > before.height(), qPrintable(name));
    }
    // The path boxes and the lines under them grow with the width, keeping their height.
    for (const QString& name : wider) {
      const QRect now = geometry(name.toLatin1().constData());
      const QRect before = atSmallest[name];
      if (size.width() > smallest.width() + 50) QVERIFY2(now.width() > before.width(), qPrintable(name));
      QCOMPARE(now.height(), before.height());
    }
    QVERIFY(geometry("Command2").top() < geometry("Command3").top());
    QVERIFY(geometry("Command3").top() < geometry("Command6").top());
    QCOMPARE(geometry("Command6").top(), geometry("Command4").top());
    QVERIFY(geometry("Command6").left() < geometry("Command4").left());
    QVERIFY(geometry("Command4").top() < geometry("Command1").top());
    QVERIFY(geometry("Command1").top() < geometry("Command9").top());
    QVERIFY(geometry("Command5").left() < geometry("Command10").left());
    QVERIFY(geometry("lstDirectedDyad").bottom() < geometry("Command7").top());
    QVERIFY(geometry("Command7").top() < geometry("Command8").top());
  }
  // Back at the smallest size, every control stands at its place again.
  QCOMPARE(geometry("lstSource"), QRect(224, 24, 105, 186));
  QCOMPARE(geometry("lstOutput"), QRect(360, 448, 441, 160));
  QCOMPARE(geometry("Command10"), QRect(680, 24, 137, 25));
  // It cannot be made smaller.
  window_->resize(400, 300);
  QCOMPARE(window_->size(), smallest + margins);
}

void WindowTest::periodListAndFocusFrameAreEasyToRead() {
  auto* periods = window_->findChild<QListView*>(QStringLiteral("lstAggPeriod"));
  QVERIFY(periods != nullptr);
  // At the smallest size every period is in view, none cut off.
  for (int row = 0; row < periods->model()->rowCount(); ++row) {
    const QRect entry = periods->visualRect(periods->model()->index(row, 0));
    QVERIFY2(periods->viewport()->rect().contains(entry), qPrintable(QString::number(row)));
  }
  // The entry with the focus, chosen or not, is drawn in a solid frame of the highlight colour.
  activate();
  periods->setFocus(Qt::TabFocusReason);
  periods->selectionModel()->setCurrentIndex(periods->model()->index(3, 0), QItemSelectionModel::NoUpdate);
  QVERIFY(periods->selectionModel()->selectedIndexes().isEmpty());
  const QImage shown = periods->viewport()->grab().toImage();
  const QRect entry = periods->visualRect(periods->model()->index(3, 0));
  const QColor highlight = periods->palette().color(QPalette::Active, QPalette::Highlight);
  const auto near = [&](QPoint at) {
    const QColor c = shown.pixelColor(at * shown.devicePixelRatio());
    return std::abs(c.red() - highlight.red()) + std::abs(c.green() - highlight.green()) +
               std::abs(c.blue() - highlight.blue()) <
           40;
  };
  for (int x = entry.left() + 3; x < entry.right() - 3; ++x) {
    QVERIFY2(near(QPoint(x, entry.top() + 1)) && near(QPoint(x, entry.bottom() - 1)), qPrintable(QString::number(x)));
  }
}

void WindowTest::findFieldsNarrowTheActorLists() {
  loadEvents("960101,USA,ISR,1\r\n960102,usa,All,1\r\n960103,\xC3\x89GY,BUSH,1\r\n");
  const QStringList all = {"All", "All", "BUSH", "ISR", "USA", "usa", QString::fromUtf8("\xC3\x89GY")};
  QCOMPARE(entries("lstSource"), all);
  auto* find = window_->findChild<QLineEdit*>(QStringLiteral("txtFindSource"));
  QVERIFY(find != nullptr);
  QCOMPARE(find->accessibleName(), QStringLiteral("Find Source"));
  QCOMPARE(window_->findChild<QLineEdit*>(QStringLiteral("txtFindTarget"))->accessibleName(),
           QStringLiteral("Find Target"));

  // Contains, ignoring case, the wildcard first.
  QTest::keyClicks(find, QStringLiteral("us"));
  QCOMPARE(entries("lstSource"), QStringList({"All", "BUSH", "USA", "usa"}));
  QCOMPARE(entries("lstTarget"), all);
  clickRow("lstSource", 3);
  QCOMPARE(window_->state().selectedSource, std::string("usa"));
  QTest::keyClicks(find, QStringLiteral("a"));
  QCOMPARE(entries("lstSource"), QStringList({"All", "USA", "usa"}));
  QCOMPARE(selectedRow("lstSource"), 2);
  QTest::keyClicks(find, QStringLiteral("z"));
  QCOMPARE(entries("lstSource"), QStringList{"All"});
  QCOMPARE(selectedRow("lstSource"), -1);
  find->clear();
  QCOMPARE(entries("lstSource"), all);
  QCOMPARE(selectedRow("lstSource"), 5);  // the choice shows again
  QCOMPARE(window_->state().selectedSource, std::string("usa"));

  // Case folding beyond ASCII; the actor All is an entry like any other.
  find->setText(QString::fromUtf8("\xC3\xA9g"));
  QCOMPARE(entries("lstSource"), QStringList({"All", QString::fromUtf8("\xC3\x89GY")}));
  find->clear();
  QTest::keyClicks(find, QStringLiteral("ALL"));
  QCOMPARE(entries("lstSource"), QStringList({"All", "All"}));
  clickRow("lstSource", 1);
  QCOMPARE(window_->state().selectedSource, std::string("All"));

  // A new file while a filter is set: the new list, narrowed the same way.
  loadEvents("960101,Allied,Ball,1\r\n960102,X,Y,1\r\n");
  QCOMPARE(entries("lstSource"), QStringList({"All", "Allied", "Ball"}));
  QVERIFY(log().isEmpty());
}

void WindowTest::typingInAListMovesToTheFirstMatch() {
  loadEvents();
  activate();
  QAbstractItemView* sources = view("lstSource");
  // The focus arriving marks All without choosing it; typing then searches from the top.
  sources->setFocus(Qt::TabFocusReason);
  QCOMPARE(window_->state().selectedSource, std::string());
  QTest::keyClicks(sources, QStringLiteral("a"));
  QCOMPARE(window_->state().selectedSource, std::string("All"));
  QTest::qWait(QApplication::keyboardInputInterval() + 50);
  QTest::keyClicks(sources, QStringLiteral("us"));
  QCOMPARE(window_->state().selectedSource, std::string("USA"));
  QCOMPARE(selectedRow("lstSource"), 3);
}

void WindowTest::loadedLinesDescribeTheFiles() {
  const auto line = [&](const char* name) { return window_->findChild<QLabel*>(QLatin1String(name))->text(); };
  QCOMPARE(line("lblEventsLoaded"), QString());
  loadEvents();
  QCOMPARE(line("lblEventsLoaded"), QStringLiteral("4 Events, 4 Actors\n3/10/1996 to 3/20/1996"));
  loadEvents("19960101,A,A,1\r\n");
  QCOMPARE(line("lblEventsLoaded"), QStringLiteral("1 Event, 1 Actor\n1/1/1996"));
  // A refused file leaves the line of what is still loaded.
  platform_->paths = {writeFixture(QStringLiteral("bad.txt"), "960101,A,B\r\n")};
  click("Command2");
  QCOMPARE(line("lblEventsLoaded"), QStringLiteral("1 Event, 1 Actor\n1/1/1996"));

  skipLoggedLines();
  platform_->paths = {writeFixture(QStringLiteral("scale.txt"), "0,1.5\r\n3,-2.0\r\n3,1\r\n"),
                      writeFixture(QStringLiteral("cameo.txt"), "010,1.0\r\n10,2.0\r\n11,3\r\n")};
  click("Command3");
  QCOMPARE(line("lblScaleLoaded"), QStringLiteral("2 Codes"));
  click("Command3");
  QCOMPARE(line("lblScaleLoaded"), QStringLiteral("3 Codes, Matched by Spelling"));

  click("Command5");
  platform_->paths = {dir_->filePath(QStringLiteral("dyads.txt"))};
  click("Command4");
  QCOMPARE(line("lblDyadsLoaded"), QStringLiteral("1 Dyad"));
  // The status log has its own lines: the two scale loads (with the note of the second) and the
  // dyad list saved.
  QCOMPARE(log(), QStringList({dir_->filePath("scale.txt") + QStringLiteral(": 2 Scale Codes."),
                               dir_->filePath("cameo.txt") + QStringLiteral(": 3 Scale Codes."),
                               QStringLiteral("Event Codes Matched by Spelling.  %1 Lists Both 010 and 10.")
                                   .arg(dir_->filePath("cameo.txt")),
                               dir_->filePath("dyads.txt") + QStringLiteral(": 1 Dyad Saved.")}));
}

void WindowTest::longPathsAreCutInTheMiddle() {
  const QString folder = QStringLiteral("a folder whose name goes on and on/and another one below it");
  QVERIFY(QDir(dir_->path()).mkpath(folder));
  const QString path = writeFixture(folder + QStringLiteral("/gulf.weis.csv"), kEvents);
  QVERIFY(!path.isEmpty());
  platform_->paths = {path};
  click("Command2");
  auto* box = window_->findChild<PathBox*>(QStringLiteral("Text1"));
  QVERIFY(box != nullptr);
  QCOMPARE(box->text(), path);
  QCOMPARE(box->toolTip(), path);
  const QString shown = box->shownText();
  QVERIFY2(shown.contains(QChar(0x2026)) && shown.endsWith(QStringLiteral("gulf.weis.csv")), qPrintable(shown));
  QVERIFY(shown.startsWith(path.left(3)));
  QVERIFY(box->fontMetrics().horizontalAdvance(shown) <= box->width());
  // A short text is shown whole.
  QCOMPARE(window_->findChild<PathBox*>(QStringLiteral("Text2"))->shownText(), QStringLiteral("No File Selected"));
}

// ---------------------------------------------------------------------------------------------
// The Options dialog

void WindowTest::optionsDialogNamesEachControl() {
  OptionsDialog dialog;
  const auto byName = [&](const QString& name) -> QWidget* {
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
      if (w->accessibleName() == name) return w;
    }
    return nullptr;
  };
  auto* from = qobject_cast<QLineEdit*>(byName(QStringLiteral("Date Window From")));
  auto* to = qobject_cast<QLineEdit*>(byName(QStringLiteral("Date Window To")));
  auto* oneADay = qobject_cast<QCheckBox*>(byName(QStringLiteral("One Event a Day")));
  auto* statistic = qobject_cast<QComboBox*>(byName(QStringLiteral("Statistic")));
  auto* exact = qobject_cast<QCheckBox*>(byName(QStringLiteral("Exact Sums")));
  auto* calendar = qobject_cast<QCheckBox*>(byName(QStringLiteral("Calendar Periods")));
  auto* weekStart = qobject_cast<QComboBox*>(byName(QStringLiteral("Week Starts On")));
  auto* rowFilters = qobject_cast<QPlainTextEdit*>(byName(QStringLiteral("Row Filters")));
  auto* duplicateKey = qobject_cast<QComboBox*>(byName(QStringLiteral("Duplicate Key")));
  QVERIFY(from && to && oneADay && statistic && exact && calendar && weekStart && rowFilters && duplicateKey);
  QCOMPARE(duplicateKey->itemText(0), QStringLiteral("As Written"));
  QCOMPARE(duplicateKey->itemText(1), QStringLiteral("Actor Level"));
  auto* undirected = qobject_cast<QCheckBox*>(byName(QStringLiteral("Undirected Dyads")));
  auto* layout = qobject_cast<QComboBox*>(byName(QStringLiteral("Layout")));
  auto* dates = qobject_cast<QComboBox*>(byName(QStringLiteral("Dates")));
  auto* fill = qobject_cast<QComboBox*>(byName(QStringLiteral("Fill")));
  auto* panel = qobject_cast<QComboBox*>(byName(QStringLiteral("Panel")));
  auto* totals = qobject_cast<QCheckBox*>(byName(QStringLiteral("Total Events Column")));
  auto* record = qobject_cast<QCheckBox*>(byName(QStringLiteral("Write Provenance Record")));
  QVERIFY(undirected && layout && dates && fill && panel && totals && record);
  QCOMPARE(dialog.entries(), OptionsEntries{});
  // Dates are the wide table's, the fill and the panel the long one's.
  QVERIFY(dates->isEnabled() && !fill->isEnabled() && !panel->isEnabled());
  layout->setCurrentIndex(1);
  QVERIFY(!dates->isEnabled() && fill->isEnabled() && panel->isEnabled());
  QCOMPARE(panel->itemText(3), QStringLiteral("Every Target"));
  QCOMPARE(fill->itemText(1), QStringLiteral("Only Periods With Events"));
  layout->setCurrentIndex(0);
  // The breakdown's file only for a breakdown from a file.
  auto* breakdown = qobject_cast<QComboBox*>(byName(QStringLiteral("Breakdown")));
  auto* classFile = qobject_cast<QLineEdit*>(byName(QStringLiteral("Class Table File")));
  QVERIFY(breakdown && classFile);
  QStringList kinds;
  for (int i = 0; i < breakdown->count(); ++i) kinds.append(breakdown->itemText(i));
  QCOMPARE(kinds, QStringList(
                      {"None", "CAMEO Root", "Quad Class", "Penta Class", "Event Code", "From File…", "From Column…"}));
  // The class column only for a breakdown from a column.
  auto* classColumn = qobject_cast<QLineEdit*>(byName(QStringLiteral("Class Column")));
  QVERIFY(classColumn);
  QVERIFY(!classFile->isEnabled() && !classColumn->isEnabled());
  breakdown->setCurrentIndex(5);
  QVERIFY(classFile->isEnabled() && !classColumn->isEnabled());
  QTest::keyClicks(classFile, QStringLiteral("classes.csv"));
  QCOMPARE(dialog.entries().breakdown, 5);
  QCOMPARE(dialog.entries().classFile, QStringLiteral("classes.csv"));
  classFile->clear();
  breakdown->setCurrentIndex(6);
  QVERIFY(!classFile->isEnabled() && classColumn->isEnabled());
  QTest::keyClicks(classColumn, QStringLiteral("QuadClass"));
  QCOMPARE(dialog.entries().breakdown, 6);
  QCOMPARE(dialog.entries().classColumn, QStringLiteral("QuadClass"));
  classColumn->clear();
  breakdown->setCurrentIndex(0);
  QVERIFY(!classFile->isEnabled() && !classColumn->isEnabled());

  // Used as a user would: typing, ticking, choosing.
  QTest::keyClicks(from, QStringLiteral("1990-08-02"));
  QTest::keyClicks(to, QStringLiteral("910228"));
  QVERIFY(!weekStart->isEnabled());     // weeks start on a day only for calendar periods
  QVERIFY(!duplicateKey->isEnabled());  // the key of one event a day only with it
  oneADay->click();
  QVERIFY(duplicateKey->isEnabled());
  duplicateKey->setCurrentIndex(1);
  rowFilters->setFocus();
  QTest::keyClicks(rowFilters, QStringLiteral("IsRootEvent=1"));
  QTest::keyClick(rowFilters, Qt::Key_Return);
  QTest::keyClicks(rowFilters, QStringLiteral("NumSources>=2"));
  calendar->click();
  QVERIFY(weekStart->isEnabled());
  weekStart->setCurrentIndex(1);
  exact->click();
  statistic->setCurrentIndex(1);
  QVERIFY(!exact->isEnabled());  // a count adds no weight
  statistic->setCurrentIndex(2);
  QVERIFY(exact->isEnabled());
  const OptionsEntries chosen{QStringLiteral("1990-08-02"),
                              QStringLiteral("910228"),
                              true,
                              2,
                              true,
                              true,
                              1,
                              QStringLiteral("IsRootEvent=1\nNumSources>=2"),
                              1};
  QCOMPARE(dialog.entries(), chosen);

  OptionsDialog again;
  again.setEntries(chosen);
  QCOMPARE(again.entries(), chosen);
  OptionsEntries table;
  table.layout = 1;
  table.fill = 1;
  table.panel = 2;
  table.undirected = true;
  table.totalEvents = true;
  table.record = true;
  again.setEntries(table);
  QCOMPARE(again.entries(), table);
}

void WindowTest::optionsAreKeptAndShownAgain() {
  OptionsEntries entries;
  entries.from = QStringLiteral(" 900106 ");
  entries.oneADay = true;
  entries.statistic = 1;
  entries.calendarPeriods = true;
  entries.weekStart = 1;
  platform_->optionAnswers = {entries};
  click("Command11");
  QCOMPARE(platform_->optionsShown.size(), 1);
  QCOMPARE(platform_->optionsShown[0], OptionsEntries{});
  const AnalysisOptions& o = window_->state().options;
  QCOMPARE(o.from, std::optional<DateValue>(dateFromParts(1990, 1, 6)));
  QVERIFY(!o.to && o.oneADay && o.statistic == Statistic::kCount && o.alignment.calendar);
  QVERIFY(o.alignment.weekStart == WeekStart::kSunday);
  QVERIFY(log().isEmpty());

  // Shown again as held, the date in its long form; a cancel keeps them.
  click("Command11");
  entries.from = QStringLiteral("1990-01-06");
  QCOMPARE(platform_->optionsShown[1], entries);
  QCOMPARE(window_->state().options, o);
  QVERIFY(log().isEmpty());
}

void WindowTest::optionsWithADateThatIsNoDayChangeNothing() {
  // A date that names no day keeps the dialog open: mended, every change is taken; cancelled,
  // nothing changes. The window's status log says nothing of it either way.
  OptionsEntries kept;
  kept.to = QStringLiteral("1999-12-31");
  platform_->optionAnswers = {kept};
  click("Command11");
  const AnalysisOptions before = window_->state().options;
  OptionsEntries bad;
  bad.from = QStringLiteral("1990-02-30");
  bad.oneADay = true;
  OptionsEntries worse;
  worse.to = QStringLiteral("soon");
  platform_->optionAnswers = {bad, worse};
  click("Command11");
  QCOMPARE(platform_->optionProblems,
           QList<OptionsProblem>(
               {{OptionsField::kFrom, QStringLiteral("Date Window From 1990-02-30 Names No Calendar Day.")},
                {OptionsField::kTo, QStringLiteral("Date Window To soon Names No Calendar Day.")}}));
  QCOMPARE(window_->state().options, before);

  OptionsEntries mended = bad;
  mended.from = QStringLiteral("1990-02-28");
  mended.statistic = 2;
  platform_->optionAnswers = {bad, mended};
  click("Command11");
  QCOMPARE(platform_->optionProblems.size(), 3);
  const AnalysisOptions& now = window_->state().options;
  QCOMPARE(now.from, std::optional<DateValue>(dateFromParts(1990, 2, 28)));
  QVERIFY(!now.to && now.oneADay && now.statistic == Statistic::kMean);
  QVERIFY(log().isEmpty());
}

void WindowTest::optionsDialogKeepsABadDateAndEveryOtherChange_data() {
  QTest::addColumn<bool>("inFrom");  // the bad date is typed in Date Window From, else in To
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("problem");
  QTest::newRow("a day February does not have, in From") << true << "1990-02-30"
                                                         << "Date Window From 1990-02-30 Names No Calendar Day.";
  QTest::newRow("a word, in To") << false << "soon"
                                 << "Date Window To soon Names No Calendar Day.";
}

void WindowTest::optionsDialogKeepsABadDateAndEveryOtherChange() {
  QFETCH(bool, inFrom);
  QFETCH(QString, typed);
  QFETCH(QString, problem);
  // The real dialog, as the window shows it: the user changes several entries, one date names no
  // day, and presses OK.
  QtPlatform platform(window_.get());
  OptionsEntries shown;
  shown.to = QStringLiteral("1999-12-31");
  OptionsEntries want = shown;
  want.oneADay = true;
  want.statistic = 2;
  want.calendarPeriods = true;
  struct Seen {
    bool found = false;
    bool openAfterOk = false;
    bool fromMarked = false, toMarked = false;
    QString problem;
    OptionsEntries kept;
    bool unmarkedOnEdit = false;
  } seen;
  QTimer::singleShot(0, [&] {
    OptionsDialog* dialog = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* shownDialog = qobject_cast<OptionsDialog*>(top); shownDialog != nullptr && shownDialog->isVisible()) {
        dialog = shownDialog;
      }
    }
    if (dialog == nullptr) return;
    seen.found = true;
    auto* from = dialog->findChild<QLineEdit*>(QStringLiteral("txtDateFrom"));
    auto* to = dialog->findChild<QLineEdit*>(QStringLiteral("txtDateTo"));
    QLineEdit* bad = inFrom ? from : to;
    QPushButton* ok =
        dialog->findChild<QDialogButtonBox*>(QStringLiteral("optionsButtons"))->button(QDialogButtonBox::Ok);
    dialog->findChild<QCheckBox*>(QStringLiteral("chkOneADay"))->click();
    dialog->findChild<QComboBox*>(QStringLiteral("cboStatistic"))->setCurrentIndex(2);
    dialog->findChild<QCheckBox*>(QStringLiteral("chkCalendarPeriods"))->click();
    bad->clear();
    QTest::keyClicks(bad, typed);
    QTest::mouseClick(ok, Qt::LeftButton);
    seen.openAfterOk = dialog->isVisible();
    seen.fromMarked = from->property("invalid").toBool();
    seen.toMarked = to->property("invalid").toBool();
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("lblOptionsProblem"));
    seen.problem = label->isVisible() ? label->text() : QString();
    seen.kept = dialog->entries();
    // Mended, the mark goes; OK then takes every change.
    bad->clear();
    QTest::keyClicks(bad, inFrom ? QStringLiteral("1990-01-05") : QStringLiteral("1999-12-31"));
    seen.unmarkedOnEdit = !bad->property("invalid").toBool();
    QTest::mouseClick(ok, Qt::LeftButton);
    if (dialog->isVisible()) dialog->reject();
  });
  const std::optional<OptionsEntries> answer = platform.askOptions(shown, optionsProblem);
  QVERIFY(seen.found);
  QVERIFY(seen.openAfterOk);
  QCOMPARE(seen.fromMarked, inFrom);
  QCOMPARE(seen.toMarked, !inFrom);
  QCOMPARE(seen.problem, problem);
  OptionsEntries kept = want;
  (inFrom ? kept.from : kept.to) = typed;
  QCOMPARE(seen.kept, kept);
  QVERIFY(seen.unmarkedOnEdit);
  if (inFrom) want.from = QStringLiteral("1990-01-05");
  QVERIFY(answer.has_value());
  QCOMPARE(*answer, want);
}

// A dyad list from a file may name actors the events do not hold; the table is written all the
// same, after the lines that say so (the lines tallymill-cli writes too).
// The worked example's three events: USA--ISR twice, USA--EGY once, from 1/5/1990 to 1/7/1990.
void WindowTest::theDataSummaryShowsTheEventsAndAddsAPickedPair() {
  SummaryWindow* summary = window_->summaryWindow();
  prepareWorkedExample();
  click("Command8");  // no dyads yet
  click("Command13");
  QVERIFY(summary->isVisible());
  QCOMPARE(summary->accessibleName(), QStringLiteral("Data Summary"));
  const QString text = summary->findChild<QPlainTextEdit*>(QStringLiteral("txtSummary"))->toPlainText();
  QVERIFY2(text.contains(QStringLiteral("  rows read                     3\n")), qPrintable(text));
  QVERIFY(text.contains(QStringLiteral("  dates                         1990-01-05 to 1990-01-07\n")));
  QVERIFY(text.contains(QStringLiteral("most frequent sources (1 of 3)\n         3  USA\n")));
  QVERIFY(text.contains(QStringLiteral("most frequent codes (2 of 2)\n         2  20\n         1  10\n")));
  QCOMPARE(testing::listEntries(summary, "lstSummaryPairs"),
           QStringList({QStringLiteral("USA -- ISR  (2)"), QStringLiteral("USA -- EGY  (1)")}));

  // Picking a pair and adding it puts it in the dyad list, once however often it is added.
  QVERIFY(testing::clickListRow(summary, "lstSummaryPairs", 1));
  QVERIFY(testing::clickButton(summary, "cmdAddSummaryPair"));
  QVERIFY(testing::clickButton(summary, "cmdAddSummaryPair"));
  QCOMPARE(entries("lstDirectedDyad"), QStringList({"USA -- EGY"}));
  QVERIFY(!window_->state().dyads.empty());
  QVERIFY(testing::clickButton(summary, "cmdCloseSummary"));
  QVERIFY(!summary->isVisible());
  QVERIFY(log().isEmpty());
}

void WindowTest::theDataSummaryNeedsEvents() {
  click("Command13");
  QCOMPARE(log(), QStringList({QStringLiteral("Input File Not Selected.  Unable to Show the Data Summary.")}));
  QVERIFY(!window_->summaryWindow()->isVisible());
}

void WindowTest::selectionsThatCountNothingAreSaidBeforeTheTable() {
  prepareWorkedExample();
  platform_->paths = {writeFixture(QStringLiteral("dyads.txt"), "usa,ISR\r\nEGY,USA\r\n")};
  click("Command6");
  clickRow("lstAggPeriod", 0);
  skipLoggedLines();
  const QString path = dir_->filePath(QStringLiteral("t.txt"));
  platform_->paths = {path};
  click("Command1");
  QCOMPARE(log(), QStringList({QStringLiteral("usa: No Such Actor; Did You Mean USA?"),
                               QStringLiteral("Dyad usa--ISR Matches No Event."),
                               QStringLiteral("Dyad EGY--USA Matches No Event."),
                               path + QStringLiteral(" Successfully Created")}));
  QCOMPARE(readAll(path), QByteArray("\"Date\",\"usa--ISR\",\"EGY--USA\"\r\n"
                                     "1/5/1990,0,0\r\n1/6/1990,0,0\r\n1/7/1990,0,0\r\n"));
}

void WindowTest::optionsReachTheTableAsTheCliWritesIt() {
  prepareWorkedExample();
  clickRow("lstAggPeriod", 0);
  OptionsEntries entries;
  entries.from = QStringLiteral("1990-01-05");
  entries.to = QStringLiteral("1990-01-07");
  entries.oneADay = true;
  entries.statistic = 2;
  entries.exactSums = true;
  platform_->optionAnswers = {entries};
  click("Command11");
  const QString path = dir_->filePath(QStringLiteral("mean.txt"));
  platform_->paths = {path};
  click("Command1");
  // The worked example's means: 1/5 USA--ISR 1.5, USA--All (1.5 - 2.5) / 2; 1/6 without events.
  QCOMPARE(readAll(path), QByteArray("\"Date\",\"USA--ISR\",\"USA--All\"\r\n"
                                     "1/5/1990,1.5,-0.5\r\n1/6/1990,,\r\n1/7/1990,-2.5,-2.5\r\n"));
  QCOMPARE(log(), QStringList({QStringLiteral("Options in Force: Date Window 1/5/1990 to 1/7/1990; One Event a Day; "
                                              "Statistic Mean; Exact Sums."),
                               QStringLiteral("0 Duplicate Events Not Counted (Same Date, Source, Target and Code)."),
                               path + QStringLiteral(" Successfully Created")}));

  // tallymill-cli with the same files and options writes the same bytes.
  const QString cliPath = dir_->filePath(QStringLiteral("cli.txt"));
  const std::string args[] = {"tallymill-cli",
                              "--events",
                              pathBytes(dir_->filePath(QStringLiteral("events.txt"))),
                              "--scale",
                              pathBytes(dir_->filePath(QStringLiteral("scale.txt"))),
                              "--dyad",
                              "USA",
                              "ISR",
                              "--dyad",
                              "USA",
                              "All",
                              "--period",
                              "1 Day",
                              "--from",
                              "900105",
                              "--to",
                              "900107",
                              "--one-a-day",
                              "--statistic",
                              "mean",
                              "--sums",
                              "exact",
                              "--out",
                              pathBytes(cliPath)};
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  QCOMPARE(cli::runCli(int(argv.size()), argv.data(), out, err), 0);
  QCOMPARE(readAll(cliPath), readAll(path));

  // The window's end closes the calendar: weeks from Friday 1/5 to Sunday 1/7 are one row, where
  // weeks counted Sunday to Saturday would add 1/12 and 1/19. Sums: USA--ISR 1.5 - 2.5, USA--All
  // 1.5 - 2.5 - 2.5.
  entries.oneADay = false;
  entries.statistic = 0;
  entries.exactSums = false;
  platform_->optionAnswers = {entries};
  click("Command11");
  clickRow("lstAggPeriod", 2);
  const QString weekly = dir_->filePath(QStringLiteral("weekly.txt"));
  platform_->paths = {weekly};
  click("Command1");
  QCOMPARE(readAll(weekly), QByteArray("\"Date\",\"USA--ISR\",\"USA--All\"\r\n1/5/1990,-1,-3.5\r\n"));

  // A window that holds no event is refused before the save dialog.
  entries.from = QStringLiteral("1990-01-08");
  entries.to.clear();
  platform_->optionAnswers = {entries};
  click("Command11");
  platform_->dialogs.clear();
  click("Command1");
  QVERIFY(platform_->dialogs.isEmpty());
  QCOMPARE(log().back(), QStringLiteral("No Event Lies in the Date Window From 1/8/1990.  Unable to Create Output."));
}

void WindowTest::rowFiltersAndTheDuplicateKeyReachTheTableAsTheCliWritesIt() {
  // Two sources of one country, a repeated row, a row a day later and one of another code.
  const QString events =
      writeFixture(QStringLiteral("events.tab"),
                   "Event Date\tSource Name\tSource Country\tCAMEO Code\tTarget Name\tTarget Country\n"
                   "2018-06-01\tA1\tUS\t040\tB1\tKP\n"
                   "2018-06-01\tA2\tUS\t040\tB1\tKP\n"
                   "2018-06-01\tA1\tUS\t040\tB1\tKP\n"
                   "2018-06-02\tA1\tUS\t040\tB1\tKP\n"
                   "2018-06-01\tA1\tUS\t042\tB1\tKP\n");
  platform_->importAnswers.append([](const ImportQuestion& q) {
    EventReadOptions o = q.options;
    o.actors = ActorLevel::kCountry;
    return std::optional<EventReadOptions>(o);
  });
  platform_->paths = {events};
  click("Command2");
  QVERIFY(window_->state().eventsLoaded);
  addDyad(2, 1);  // All, KP, US
  QCOMPARE(entries("lstDirectedDyad"), QStringList({"US -- KP"}));
  clickRow("lstAggPeriod", 0);
  const QString load =
      events + QStringLiteral(": ICEWS, %1 Events, 6/1/2018 to 6/2/2018, 0 Without a Source or Target.");

  // Filters read the events held again; a line says what they left out.
  OptionsEntries entries;
  entries.oneADay = true;
  entries.statistic = 1;
  entries.rowFilters = QStringLiteral("  CAMEO Code = 040 \n\n");
  platform_->optionAnswers = {entries};
  const int before = int(log().size());
  click("Command11");
  QCOMPARE(log().mid(before), QStringList({load.arg(4), QStringLiteral("1 Row Left Out by the Row Filters.")}));

  struct Case {
    int key;
    const char* cliKey;
    QByteArray table;
  };
  const Case cases[] = {
      {0, "written", "\"Date\",\"US--KP\"\r\n6/1/2018,2\r\n6/2/2018,1\r\n"},
      {1, "level", "\"Date\",\"US--KP\"\r\n6/1/2018,1\r\n6/2/2018,1\r\n"},
  };
  for (const Case& c : cases) {
    entries.duplicateKey = c.key;
    platform_->optionAnswers = {entries};
    click("Command11");
    const QString path = dir_->filePath(QStringLiteral("window-%1.txt").arg(c.key));
    platform_->paths = {path};
    click("Command1");
    QCOMPARE(readAll(path), c.table);
    const std::string args[] = {"tallymill-cli",
                                "--events",
                                pathBytes(events),
                                "--actors",
                                "country",
                                "--where",
                                "CAMEO Code=040",
                                "--one-a-day",
                                "--duplicate-key",
                                c.cliKey,
                                "--statistic",
                                "count",
                                "--dyad",
                                "US",
                                "KP",
                                "--period",
                                "1 Day",
                                "--out",
                                pathBytes(path + ".cli")};
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    QCOMPARE(cli::runCli(int(argv.size()), argv.data(), out, err), 0);
    QCOMPARE(readAll(path + ".cli"), readAll(path));
  }
  QVERIFY(log().contains(
      QStringLiteral("2 Duplicate Events Not Counted (Same Date, Source and Target Country, and Code).")));

  // An entry that is no filter keeps the dialog open with the filters marked, and changes
  // nothing when it is then cancelled; clearing the filters reads all five rows again.
  OptionsEntries bad = entries;
  bad.rowFilters = QStringLiteral("CAMEO Code>x");
  platform_->optionAnswers = {bad};
  platform_->optionProblems.clear();
  const QStringList linesBefore = log();
  click("Command11");
  QCOMPARE(platform_->optionProblems.size(), qsizetype{1});
  QCOMPARE(platform_->optionProblems[0].field, OptionsField::kRowFilters);
  QCOMPARE(platform_->optionProblems[0].message,
           QStringLiteral("Row Filter \"CAMEO Code>x\" Compares Numbers: Its Value Is No Number."));
  QCOMPARE(log(), linesBefore);
  QCOMPARE(window_->state().rowFilters.size(), std::size_t{1});
  entries.rowFilters.clear();
  platform_->optionAnswers = {entries};
  click("Command11");
  QCOMPARE(log().back(), load.arg(5));
  QVERIFY(window_->state().rowFilters.empty());
}

void WindowTest::aPanelReachesTheTableAsTheCliWritesIt() {
  // The worked example's pairs without direction, day by day, only days with events, with the
  // day's total; the dyad list plays no part. A record is written beside the table.
  prepareWorkedExample();
  clickRow("lstAggPeriod", 0);
  OptionsEntries entries;
  entries.layout = 1;
  entries.panel = 1;
  entries.undirected = true;
  entries.fill = 1;
  entries.totalEvents = true;
  entries.record = true;
  platform_->optionAnswers = {entries};
  click("Command11");
  const QString path = dir_->filePath(QStringLiteral("panel.csv"));
  platform_->paths = {path};
  click("Command1");
  QCOMPARE(readAll(path), QByteArray("period_start,period_end,source,target,value,events,total_events\n"
                                     "1990-01-05,1990-01-05,EGY,USA,-2.5,1,2\n"
                                     "1990-01-05,1990-01-05,ISR,USA,1.5,1,2\n"
                                     "1990-01-07,1990-01-07,ISR,USA,-2.5,1,1\n"));
  QCOMPARE(log(), QStringList({QStringLiteral("Options in Force: Exact Sums; Undirected Dyads; Panel of All Pairs."),
                               path + QStringLiteral(" Successfully Created"),
                               path + QStringLiteral(".json Successfully Created")}));
  const QByteArray record = readAll(path + QStringLiteral(".json"));
  QVERIFY(record.contains("\"program\": \"tallymill\""));
  QVERIFY(record.contains("\"command_line\": null"));
  QVERIFY(record.contains(QByteArray("\"sha256\": \"") +
                          QByteArray::fromStdString(sha256Hex(readAll(path).toStdString()))));

  const QString cliPath = dir_->filePath(QStringLiteral("cli.csv"));
  const std::string args[] = {"tallymill-cli",
                              "--events",
                              pathBytes(dir_->filePath(QStringLiteral("events.txt"))),
                              "--scale",
                              pathBytes(dir_->filePath(QStringLiteral("scale.txt"))),
                              "--panel",
                              "pairs",
                              "--undirected",
                              "--layout",
                              "long",
                              "--fill",
                              "events",
                              "--total-events",
                              "--period",
                              "1 Day",
                              "--out",
                              pathBytes(cliPath)};
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  QCOMPARE(cli::runCli(int(argv.size()), argv.data(), out, err), 0);
  QCOMPARE(readAll(cliPath), readAll(path));
}

void WindowTest::aBreakdownReachesTheTableAndTheChartAsTheCliWritesIt() {
  // The worked example (USA--ISR, USA--All; codes 10 and 20) day by day, split by a class table
  // that covers only code 10, then by every code.
  prepareWorkedExample();
  clickRow("lstAggPeriod", 0);
  const QString classes = writeFixture(QStringLiteral("classes.csv"), "1*,one\n");
  struct Case {
    int breakdown;
    const char* by;  // the CLI's --by
    QByteArray table;
    QStringList lines;  // after the table's
    QStringList labels;
  };
  const Case cases[] = {
      {5,
       nullptr,
       "\"Date\",\"USA--ISR:one\",\"USA--All:one\"\r\n1/5/1990,1.5,1.5\r\n1/6/1990,0,0\r\n1/7/1990,0,0\r\n",
       {QStringLiteral("2 Counted Events Have No Class and Count in None.  Codes: 20 (2).")},
       {QStringLiteral("USA -- ISR: one"), QStringLiteral("USA -- All: one")}},
      {4,
       "code",
       "\"Date\",\"USA--ISR:10\",\"USA--ISR:20\",\"USA--All:10\",\"USA--All:20\"\r\n1/5/1990,1.5,0,1.5,-2.5\r\n"
       "1/6/1990,0,0,0,0\r\n1/7/1990,0,-2.5,0,-2.5\r\n",
       {},
       {QStringLiteral("USA -- ISR: 10"), QStringLiteral("USA -- ISR: 20"), QStringLiteral("USA -- All: 10"),
        QStringLiteral("USA -- All: 20")}},
  };
  for (const Case& c : cases) {
    OptionsEntries entries;
    entries.breakdown = c.breakdown;
    entries.classFile = c.breakdown == 5 ? classes : QString();
    platform_->optionAnswers = {entries};
    click("Command11");
    const QString path = dir_->filePath(QStringLiteral("window-%1.txt").arg(c.breakdown));
    platform_->paths = {path};
    const int before = int(log().size());
    click("Command1");
    QCOMPARE(readAll(path), c.table);
    QStringList lines = {
        QStringLiteral("Options in Force: Breakdown by %1.").arg(c.by ? QStringLiteral("Event Code") : classes),
        path + QStringLiteral(" Successfully Created")};
    lines += c.lines;
    QCOMPARE(log().mid(before), lines);
    // The chart: a line per dyad and class.
    const auto& shown = window_->state().chartTables;
    QVERIFY(shown != nullptr);
    const ChartModel model = chartModel(shown->tables.front(), shown->dyads, PeriodKind::kOneDay);
    QStringList labels;
    for (const ChartSeries& series : model.series) labels.append(series.label);
    QCOMPARE(labels, c.labels);

    const std::string args[] = {"tallymill-cli",
                                "--events",
                                pathBytes(dir_->filePath(QStringLiteral("events.txt"))),
                                "--scale",
                                pathBytes(dir_->filePath(QStringLiteral("scale.txt"))),
                                "--dyad",
                                "USA",
                                "ISR",
                                "--dyad",
                                "USA",
                                "All",
                                "--by",
                                c.by ? std::string(c.by) : pathBytes(classes),
                                "--period",
                                "1 Day",
                                "--out",
                                pathBytes(path + ".cli")};
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    QCOMPARE(cli::runCli(int(argv.size()), argv.data(), out, err), 0);
    QCOMPARE(readAll(path + ".cli"), readAll(path));
  }
  // The dialog shows the breakdown chosen again.
  platform_->optionAnswers = {};
  click("Command11");
  QCOMPARE(platform_->optionsShown.back().breakdown, 4);

  // From File without a file, or with a file that is no class table, keeps the dialog open with
  // the file's entry marked, and changes nothing.
  OptionsEntries bad;
  bad.breakdown = 5;
  writeFixture(QStringLiteral("bad.csv"), "01,a\n01,b\n");
  const QString badPath = dir_->filePath(QStringLiteral("bad.csv"));
  const QString problems[] = {QStringLiteral("Breakdown From File Cancelled.  No Class Table File Entered."),
                              QStringLiteral("Class Table Input Cancelled.  ") + badPath +
                                  QStringLiteral(", Record 2: Code 01 Listed Again, With Class b.")};
  for (const QString& problem : problems) {
    bad.classFile = problem == problems[0] ? QStringLiteral("  ") : badPath;
    platform_->optionAnswers = {bad};
    platform_->optionProblems.clear();
    const QStringList linesBefore = log();
    click("Command11");
    QCOMPARE(platform_->optionProblems.size(), qsizetype{1});
    QCOMPARE(platform_->optionProblems[0].field, OptionsField::kClassFile);
    QCOMPARE(platform_->optionProblems[0].message, problem);
    QCOMPARE(log(), linesBefore);
    QVERIFY(window_->state().options.classes != nullptr);
    QCOMPARE(window_->state().options.classes->kind, ClassKind::kCode);
  }
}

void WindowTest::aBreakdownFromAColumnReadsTheEventsAgainAsTheCliReadsThem() {
  // Three rows of US -> KP with their source's sector, one without: counted per sector.
  const QString events = writeFixture(QStringLiteral("events.tab"),
                                      "Event Date\tSource Name\tSource Country\tCAMEO Code\tTarget Name\t"
                                      "Target Country\tSource Sectors\n"
                                      "2018-06-01\tA1\tUS\t040\tB1\tKP\tGov\n"
                                      "2018-06-01\tA2\tUS\t040\tB1\tKP\tMil\n"
                                      "2018-06-02\tA1\tUS\t042\tB1\tKP\tGov\n"
                                      "2018-06-02\tA1\tUS\t040\tB1\tKP\t\n");
  platform_->importAnswers.append([](const ImportQuestion& q) {
    EventReadOptions o = q.options;
    o.actors = ActorLevel::kCountry;
    return std::optional<EventReadOptions>(o);
  });
  platform_->paths = {events};
  click("Command2");
  QVERIFY(window_->state().eventsLoaded);
  addDyad(2, 1);  // All, KP, US
  clickRow("lstAggPeriod", 0);
  const QString load =
      events + QStringLiteral(": ICEWS, 4 Events, 6/1/2018 to 6/2/2018, 0 Without a Source or Target.");

  // The column reads the events held again.
  OptionsEntries entries;
  entries.statistic = 1;
  entries.breakdown = 6;
  entries.classColumn = QStringLiteral(" Source Sectors ");
  platform_->optionAnswers = {entries};
  int before = int(log().size());
  click("Command11");
  QCOMPARE(log().mid(before), QStringList({load}));
  const QString path = dir_->filePath(QStringLiteral("window.txt"));
  const QByteArray table = "\"Date\",\"US--KP:Gov\",\"US--KP:Mil\"\r\n6/1/2018,1,1\r\n6/2/2018,1,0\r\n";
  platform_->paths = {path};
  before = int(log().size());
  click("Command1");
  QCOMPARE(readAll(path), table);
  QCOMPARE(log().mid(before),
           QStringList({QStringLiteral("No Weights Used: Statistic Count."),
                        QStringLiteral("Options in Force: Statistic Count; Breakdown by Column Source Sectors."),
                        path + QStringLiteral(" Successfully Created"),
                        QStringLiteral("1 Counted Events Have No Class and Count in None.  Codes: 040 (1).")}));
  const std::string args[] = {"tallymill-cli",
                              "--events",
                              pathBytes(events),
                              "--actors",
                              "country",
                              "--by-column",
                              "Source Sectors",
                              "--statistic",
                              "count",
                              "--dyad",
                              "US",
                              "KP",
                              "--period",
                              "1 Day",
                              "--out",
                              pathBytes(path + ".cli")};
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  QCOMPARE(cli::runCli(int(argv.size()), argv.data(), out, err), 0);
  QCOMPARE(readAll(path + ".cli"), table);
  // The dialog shows the column chosen again.
  platform_->optionAnswers = {};
  click("Command11");
  QCOMPARE(platform_->optionsShown.back().breakdown, 6);
  QCOMPARE(platform_->optionsShown.back().classColumn, QStringLiteral("Source Sectors"));

  // No column, or one the file held lacks, keeps the dialog open with the column's entry marked,
  // and the breakdown and the events stay as they were.
  OptionsEntries bad = entries;
  const QString problems[] = {QStringLiteral("Breakdown From Column Cancelled.  No Column Entered."),
                              QStringLiteral("Data Input Cancelled.  ") + events +
                                  QStringLiteral(", Record 1: Header Names No Target Sectors Column.")};
  for (const QString& problem : problems) {
    bad.classColumn = problem == problems[0] ? QStringLiteral("  ") : QStringLiteral("Target Sectors");
    platform_->optionAnswers = {bad};
    platform_->optionProblems.clear();
    const QStringList linesBefore = log();
    click("Command11");
    QCOMPARE(platform_->optionProblems.size(), qsizetype{1});
    QCOMPARE(platform_->optionProblems[0].field, OptionsField::kClassColumn);
    QCOMPARE(platform_->optionProblems[0].message, problem);
    QCOMPARE(log(), linesBefore);
    QCOMPARE(window_->state().options.classes->column, std::string("Source Sectors"));
  }
  click("Command1");
  QCOMPARE(readAll(path), table);

  // None reads the events without classes again.
  entries.breakdown = 0;
  platform_->optionAnswers = {entries};
  before = int(log().size());
  click("Command11");
  QCOMPARE(log().mid(before), QStringList({load}));
  QVERIFY(!window_->state().events.codes.classed());
}

void WindowTest::wideOptionsReachTheTable() {
  // ISO dates, undirected labels and the total column of the worked example, day by day.
  prepareWorkedExample();
  clickRow("lstAggPeriod", 0);
  OptionsEntries entries;
  entries.dates = 1;
  entries.undirected = true;
  entries.totalEvents = true;
  entries.fill = 1;  // the long table's: no effect on a wide one
  platform_->optionAnswers = {entries};
  click("Command11");
  const QString path = dir_->filePath(QStringLiteral("wide.txt"));
  platform_->paths = {path};
  click("Command1");
  QCOMPARE(readAll(path), QByteArray("\"Date\",\"USA<->ISR\",\"USA<->All\",\"Total Events\"\r\n"
                                     "1990-01-05,1.5,-1,2\r\n1990-01-06,0,0,0\r\n1990-01-07,-2.5,-2.5,1\r\n"));
}

void WindowTest::aPanelsChartShowsItsBusiestDyads() {
  // Twelve pairs: A to B11 and B12 twice, the others once; the chart keeps those two and the
  // first eight, in the panel's order.
  std::string events;
  for (int b = 1; b <= 12; ++b) events += "900105,A,B" + std::string(b < 10 ? "0" : "") + std::to_string(b) + ",10\r\n";
  events += "900106,A,B11,10\r\n900106,A,B12,10\r\n";
  loadEvents(QByteArray::fromStdString(events));
  clickRow("lstAggPeriod", 0);
  OptionsEntries entries;
  entries.statistic = 1;
  entries.layout = 1;
  entries.panel = 1;
  platform_->optionAnswers = {entries};
  click("Command11");
  platform_->paths = {dir_->filePath(QStringLiteral("pairs.csv"))};
  click("Command1");
  QCOMPARE(log().back(), QStringLiteral("Chart Shows the 10 of 12 Dyads With the Most Events."));
  const auto& shown = window_->state().chartTables;
  QVERIFY(shown != nullptr);
  QCOMPARE(shown->dyads.dyadCount(), 10);
  QCOMPARE(shown->dyads.dyadTargets[7], std::string("B08"));
  QCOMPARE(shown->dyads.dyadTargets[8], std::string("B11"));
  QCOMPARE(shown->tables.front().table.counts[9], 1u);  // A--B12 on 1/5
}

void WindowTest::aCountNeedsNoScale() {
  loadEvents("900105,USA,ISR,10\r\n900105,USA,EGY,20\r\n900107,USA,ISR,20\r\n");
  addDyad(3, 0);
  clickRow("lstAggPeriod", 0);
  click("Command1");
  QCOMPARE(log(), QStringList{kGateScale});
  OptionsEntries count;
  count.statistic = 1;
  platform_->optionAnswers = {count};
  click("Command11");
  const QString path = dir_->filePath(QStringLiteral("count.txt"));
  platform_->paths = {path};
  click("Command1");
  QCOMPARE(readAll(path), QByteArray("\"Date\",\"USA--All\"\r\n1/5/1990,2\r\n1/6/1990,0\r\n1/7/1990,1\r\n"));
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
