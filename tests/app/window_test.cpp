// Drives the real Form1 on the offscreen platform: clicks its widgets by object name and
// answers its dialogs and prompts from scripts.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>

#include "form1.h"
#include "handlers.h"
#include "qt_platform.h"
#include "scripted_platform.h"

using namespace tallymill;

namespace {

const QString kInputFilters = QStringLiteral("Text Files (*.txt)|*.txt|Comma Delimited Text Files (*.csv)|*.csv");
const QString kEventFilters = kInputFilters + QStringLiteral(
                                                  "|Event Data of Any Layout (*.tsv *.tab *.csv *.txt *.zip *.gz)"
                                                  "|*.tsv *.tab *.csv *.txt *.zip *.gz|All Files (*)|*");

const QStringList kAbout = {
    QStringLiteral("The Tallymill v01.exe is a MS Windows program for aggregating event data."),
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
    QStringLiteral("please refer to the accompanying Readme.txt file."),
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
  void refusedDyadListKeepsTheCurrentList();
  void dyadWithADoubleQuoteIsNotSaved();

  void customPeriodReadsAndRounds_data();
  void customPeriodReadsAndRounds();
  void rangeAnswers_data();
  void rangeAnswers();
  void fixedPeriodKeepsTheLengthBoxes();
  void keyboardMoveInAListIsAClick();

  void createOutputAtStartGivesTheFourGateLines();
  void gateReportsEveryMissingInput_data();
  void gateReportsEveryMissingInput();
  void singleTableIsWrittenAfterItsDialog();
  void cancelledOutputDialogWritesNothing();
  void rangeAsksForAStemOnly();
  void rangeWritesOneTablePerLength();

  void filterListsBecomeQtFilters_data();
  void filterListsBecomeQtFilters();
  void longWorkRunsOffTheWindowThreadAndFinishesFirst();

 private:
  QString writeFixture(const QString& name, const QByteArray& bytes);
  void click(const char* name);
  void clickRow(const char* listName, int row);
  QStringList entries(const char* listName) const;
  QString text(const char* name) const;
  QStringList log() const { return entries("lstOutput"); }
  void loadEvents(const QByteArray& bytes = kEvents);
  void addDyad(int sourceRow, int targetRow);
  void prepareWorkedExample();

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<ScriptedPlatform> platform_;
  std::unique_ptr<Form1> window_;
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
  window_.reset();
  platform_.reset();
  dir_.reset();
}

QString WindowTest::writeFixture(const QString& name, const QByteArray& bytes) {
  const QString path = dir_->filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  return path;
}

void WindowTest::click(const char* name) {
  auto* button = window_->findChild<QPushButton*>(QLatin1String(name));
  QVERIFY2(button != nullptr, name);
  QTest::mouseClick(button, Qt::LeftButton);
}

void WindowTest::clickRow(const char* listName, int row) {
  auto* list = window_->findChild<QListWidget*>(QLatin1String(listName));
  QVERIFY2(list != nullptr, listName);
  QListWidgetItem* item = list->item(row);
  QVERIFY2(item != nullptr, listName);
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

QStringList WindowTest::entries(const char* listName) const {
  QStringList out;
  const auto* list = window_->findChild<QListWidget*>(QLatin1String(listName));
  if (list == nullptr) return out;
  for (int i = 0; i < list->count(); ++i) out.append(list->item(i)->text());
  return out;
}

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
                                << "Select an Aggregation Period" << QRect(360, 256, 105, 134);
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
  if (auto* button = qobject_cast<QPushButton*>(widget)) QCOMPARE(button->text().replace('\n', ' '), caption);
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
  QVERIFY(!s.eventsLoaded && !s.scaleLoaded && !s.dyadsReady && !s.periodChosen);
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
  QVERIFY(log().isEmpty());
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
  if (!QFile::exists(path)) QSKIP("the real data folder is not here");
  platform_->paths = {path};
  click("Command2");
  QVERIFY2(log().isEmpty(), qPrintable(log().join('\n')));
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

  // Before any scale file is loaded, the scale dialog opens on the built-in tables (.csv files).
  QTest::newRow("event data file") << "Command2" << FileDialogId::kOpenEventDataFile << false << kEventFilters << 1
                                   << startFolder() << "Data Input Cancelled.  No File Name Entered.";
  QTest::newRow("scale value file") << "Command3" << FileDialogId::kOpenScaleValueFile << false << kInputFilters << 2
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
  QVERIFY(!s.eventsLoaded && !s.scaleLoaded && !s.dyadsReady);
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
  QVERIFY(log().isEmpty());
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
  QCOMPARE(log(),
           QStringList{QStringLiteral("Scale Value Input Cancelled.  %1, Record 2: Invalid Code Value -3.").arg(bad)});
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
    QCOMPARE(platform_->dialogs[i].settings.chosenFilter, onTables ? 2 : 1);
    QCOMPARE(platform_->dialogs[i].settings.filterList, kInputFilters);
  }
  QVERIFY(QFileInfo(kBuiltinScales).isDir());
  QVERIFY(window_->state().scaleLoaded);
  QCOMPARE(text("Text2"), table);
  QCOMPARE(window_->state().scale.valueOfCode(223), std::optional<float>(-10.0f));
  QCOMPARE(log().size(), 3);  // the two cancels and the refusal
}

void WindowTest::scaleSpelledTwoWaysWritesItsNote() {
  const QString path = writeFixture(QStringLiteral("cameo.txt"), "010,1.0\r\n10,2.0\r\n");
  platform_->paths = {path};
  click("Command3");
  QCOMPARE(text("Text2"), path);
  QCOMPARE(log(), QStringList{QStringLiteral("Event Codes Matched by Spelling.  %1 Lists Both 010 and 10.").arg(path)});
  QVERIFY(window_->state().scaleLoaded);
  QVERIFY(window_->state().scale.matchBySpelling);
}

// ---------------------------------------------------------------------------------------------
// Dyads

void WindowTest::addingDyadsSkipsDuplicates() {
  loadEvents();
  addDyad(3, 0);  // USA -- All
  QCOMPARE(entries("lstDirectedDyad"), QStringList{"USA -- All"});
  QVERIFY(window_->state().dyadsReady);
  addDyad(3, 0);
  QCOMPARE(entries("lstDirectedDyad"), QStringList{"USA -- All"});
  addDyad(4, 3);  // usa -- USA: case counts
  addDyad(3, 4);  // and direction counts
  QCOMPARE(entries("lstDirectedDyad"), QStringList({"USA -- All", "usa -- USA", "USA -- usa"}));
  const DyadList& dyads = window_->state().dyads;
  QCOMPARE(dyads.dyadSources, std::vector<std::string>({"USA", "usa", "USA"}));
  QCOMPARE(dyads.dyadTargets, std::vector<std::string>({"All", "USA", "usa"}));
  QVERIFY(log().isEmpty());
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
  QVERIFY(window_->state().dyadsReady);
}

void WindowTest::removingTheOnlyDyadClearsReadiness() {
  loadEvents();
  addDyad(0, 0);
  QCOMPARE(entries("lstDirectedDyad"), QStringList{"All -- All"});
  clickRow("lstDirectedDyad", 0);
  click("Command7");
  QVERIFY(entries("lstDirectedDyad").isEmpty());
  QVERIFY(window_->state().dyads.empty());
  QVERIFY(!window_->state().dyadsReady);
}

void WindowTest::removeWithNoDyadAtThePositionDoesNothing() {
  loadEvents();
  click("Command7");  // empty list
  QVERIFY(!window_->state().dyadsReady);
  addDyad(1, 2);
  addDyad(2, 1);
  clickRow("lstDirectedDyad", 1);
  click("Command7");
  click("Command7");  // the stored position is now past the last dyad
  QCOMPARE(entries("lstDirectedDyad"), QStringList{"ABC -- ISR"});
  QCOMPARE(window_->state().dyads.dyadCount(), 1);
  QVERIFY(window_->state().dyadsReady);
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
  QVERIFY(!window_->state().dyadsReady);
  addDyad(2, 1);
  QCOMPARE(entries("lstDirectedDyad"), QStringList{"ISR -- ABC"});
  QCOMPARE(window_->state().dyads.dyadCount(), 1);
  QVERIFY(window_->state().dyadsReady);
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
  QVERIFY(window_->state().dyadsReady);
  QCOMPARE(text("Text3"), path);

  // An empty file opens as an empty list.
  const QString empty = writeFixture(QStringLiteral("empty.txt"), "");
  platform_->paths = {empty};
  click("Command6");
  QVERIFY(entries("lstDirectedDyad").isEmpty());
  QVERIFY(!window_->state().dyadsReady);
  QCOMPARE(text("Text3"), empty);
  QVERIFY(log().isEmpty());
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
          {QStringLiteral("Dyad List Input Cancelled.  No File Name Entered."),
           QStringLiteral("Dyad List Input Cancelled.  %1, Record 2: Record Cut Short by End of File.").arg(cut)}));
  QCOMPARE(entries("lstDirectedDyad"), QStringList({"USA -- ISR", "ISR -- USA"}));
  QCOMPARE(window_->state().dyads.dyadCount(), 2);
  QVERIFY(window_->state().dyadsReady);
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
  QCOMPARE(s.periodText, std::string("Custom"));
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

  QTest::newRow("the defaults") << "1"
                                << "60"
                                << "";
  QTest::newRow("90 to 120") << "90"
                             << "120"
                             << "";
  QTest::newRow("equal ends") << "5"
                              << "5"
                              << "";
  QTest::newRow("minimum cancelled") << ""
                                     << "60"
                                     << "Range Aggregation Cancelled.  Either Minimum or Maximum Not Entered.";
  QTest::newRow("maximum cancelled") << "1"
                                     << ""
                                     << "Range Aggregation Cancelled.  Either Minimum or Maximum Not Entered.";
  QTest::newRow("a sign first") << "-5"
                                << "10"
                                << "Range Aggregation Cancelled.  Non Numeric Data Entered.";
  QTest::newRow("a blank first") << "1"
                                 << " 60"
                                 << "Range Aggregation Cancelled.  Non Numeric Data Entered.";
  QTest::newRow("minimum above maximum") << "30"
                                         << "7"
                                         << "Range Aggregation Cancelled.  Minimum period greater than maximum.";
  QTest::newRow("minimum zero") << "0"
                                << "7"
                                << "Range Aggregation Cancelled.  Minimum period less than one day.";
  QTest::newRow("beyond 32 bits") << "1"
                                  << "2147483648"
                                  << "Range Aggregation Cancelled.  Either Minimum or Maximum Too Large.";
}

void WindowTest::rangeAnswers() {
  QFETCH(QString, minimum);
  QFETCH(QString, maximum);
  QFETCH(QString, line);

  platform_->answers = {minimum, maximum};
  clickRow("lstAggPeriod", 9);

  // The second prompt is shown whatever the first answer was.
  QCOMPARE(platform_->prompts.size(), 2);
  QCOMPARE(platform_->prompts[0].question, QStringLiteral("Minimum Number of Days in Aggregation Period?"));
  QCOMPARE(platform_->prompts[0].defaultAnswer, QStringLiteral("1"));
  QCOMPARE(platform_->prompts[1].question, QStringLiteral("Maximum Number of Days in Aggregation Period?"));
  QCOMPARE(platform_->prompts[1].defaultAnswer, QStringLiteral("60"));
  for (const auto& asked : platform_->prompts) QCOMPARE(asked.title, QStringLiteral("Range of Aggregation Periods"));

  const AppState& s = window_->state();
  QCOMPARE(s.periodText, std::string("Range"));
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
  QCOMPARE(s.periodText, std::string("1 Month"));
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

void WindowTest::keyboardMoveInAListIsAClick() {
  loadEvents();
  auto* sources = window_->findChild<QListWidget*>(QStringLiteral("lstSource"));
  clickRow("lstSource", 1);
  QTest::keyClick(sources, Qt::Key_Down);
  QCOMPARE(window_->state().selectedSource, std::string("ISR"));

  auto* periods = window_->findChild<QListWidget*>(QStringLiteral("lstAggPeriod"));
  clickRow("lstAggPeriod", 7);
  platform_->answers = {"4"};
  QTest::keyClick(periods, Qt::Key_Down);
  QCOMPARE(platform_->prompts.size(), 1);
  QCOMPARE(window_->state().period.customDays, 4);
  QVERIFY(window_->state().periodChosen);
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
  QVERIFY(log().isEmpty());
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
  QCOMPARE(shown.settings.initialDirectory, startFolder());
  QCOMPARE(shown.settings.filterList, QStringLiteral("Text Files (*.txt)|*.txt"));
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

  // Create Output changes nothing in the state: a second press runs it all again.
  click("Command1");
  QCOMPARE(log(), QStringList({success, success}));
  QCOMPARE(readAll(path), expected);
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
  QCOMPARE(platform_->dialogs[0].settings.initialDirectory, startFolder());
  QCOMPARE(platform_->dialogs[0].settings.filterList, QString());
  QCOMPARE(platform_->dialogs[0].settings.chosenFilter, 0);

  // After a single-table run the stem dialog shows the filter that run left on it.
  clickRow("lstAggPeriod", 0);
  click("Command1");
  platform_->answers = {"1", "2"};
  clickRow("lstAggPeriod", 9);
  click("Command1");
  QCOMPARE(platform_->dialogs.size(), 3);
  QCOMPARE(platform_->dialogs[2].settings.filterList, QStringLiteral("Text Files (*.txt)|*.txt"));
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
  QTest::newRow("two entries") << kInputFilters
                               << QStringList({"Text Files (*.txt)", "Comma Delimited Text Files (*.csv)"});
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

QTEST_MAIN(WindowTest)
#include "window_test.moc"
