// Opening event feeds in the real Form1 on the offscreen platform: the import dialog's question
// and answer, several files at once, weights without a scale file; and the import dialog itself,
// its preview and the options its controls give.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/form1.h"
#include "app/handlers.h"
#include "app/import_dialog.h"
#include "form_driver.h"
#include "scripted_platform.h"

using namespace tallymill;

namespace {

QString fixture(const char* name) { return QStringLiteral(TALLYMILL_FORMAT_FIXTURES "/") + QLatin1String(name); }

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace

class ImportTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void eachFormatLoadsItsSample_data();
  void eachFormatLoadsItsSample();
  void aFeedAsksWithTheDetectedFormatAndLoadsAsAnswered();
  void aCancelledImportKeepsWhatWasLoaded();
  void aClassicFileUnderTheEntryOfAnyLayoutAsksToo();
  void severalFilesAreReadInTheOrderTheDialogListsThem();
  void filesOfSeveralFormatsAreEachReadInTheirOwn();
  void weightsFromAColumnNeedNoScaleFile();
  void theNextImportStartsFromTheLastChoices();
  void theDialogPreviewsTheRowsAsTheyWillBeRead();
  void theDialogSaysWhatALoadWouldRefuse();

 private:
  void click(const char* name);
  void clickRow(const char* listName, int row);
  QStringList entries(const char* listName) const;
  QString text(const char* name) const;
  QStringList log() const { return entries("lstOutput"); }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<ScriptedPlatform> platform_;
  std::unique_ptr<Form1> window_;
};

void ImportTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  platform_ = std::make_unique<ScriptedPlatform>();
  window_ = std::make_unique<Form1>(*platform_);
  window_->setAttribute(Qt::WA_DontShowOnScreen);
  window_->show();
}

void ImportTest::cleanup() {
  window_.reset();
  platform_.reset();
  dir_.reset();
}

void ImportTest::click(const char* name) { QVERIFY2(testing::clickButton(window_.get(), name), name); }

void ImportTest::clickRow(const char* listName, int row) {
  QVERIFY2(testing::clickListRow(window_.get(), listName, row), listName);
}

QStringList ImportTest::entries(const char* listName) const { return testing::listEntries(window_.get(), listName); }

QString ImportTest::text(const char* name) const {
  const auto* box = window_->findChild<QLineEdit*>(QLatin1String(name));
  return box != nullptr ? box->text() : QString();
}

void ImportTest::eachFormatLoadsItsSample_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<int>("detected");
  QTest::addColumn<QString>("columns");  // the answer's columns, for a file of named columns
  QTest::addColumn<int>("events");
  QTest::addColumn<QString>("title");
  const QString real = QStringLiteral(TALLYMILL_REAL_DATA "/original/");
  QTest::newRow("gdelt1") << real + "gdelt/gdelt1.events.sample.tsv" << int(EventFormat::kGdelt1) << QString() << 100
                          << "GDELT 1.0";
  QTest::newRow("gdelt2") << real + "gdelt/gdelt2.events.sample.tsv" << int(EventFormat::kGdelt2) << QString() << 100
                          << "GDELT 2.0";
  QTest::newRow("icews") << real + "icews-pkg/events.2018.sample.tab" << int(EventFormat::kIcews) << QString() << 3705
                         << "ICEWS";
  QTest::newRow("polecat") << fixture("polecat_none_countries.tsv") << int(EventFormat::kPolecat) << QString() << 5
                           << "POLECAT";
  QTest::newRow("phoenix") << fixture("phoenix_legacy_bytes.tsv") << int(EventFormat::kPhoenix) << QString() << 4
                           << "Phoenix";
  QTest::newRow("columns") << fixture("columns_bar_no_header.txt") << int(EventFormat::kClassic) << "2,1,3,4" << 3
                           << "Columns";
}

void ImportTest::eachFormatLoadsItsSample() {
  QFETCH(QString, path);
  QFETCH(int, detected);
  QFETCH(QString, columns);
  QFETCH(int, events);
  QFETCH(QString, title);
  platform_->paths = {path};
  if (!columns.isEmpty()) {
    // A file of named columns reads as classic by its first line: opened under the entry of
    // any layout, it asks all the same, and the answer names its columns.
    platform_->chosenFilters = {4};  // Event Data of Any Layout
    platform_->importAnswers.append([&](const ImportQuestion& q) {
      EventReadOptions o = q.options;
      o.format = EventFormat::kColumns;
      for (const QString& c : columns.split(QLatin1Char(','))) o.columns.push_back(c.toStdString());
      return std::optional<EventReadOptions>(o);
    });
  }
  click("Command2");
  QCOMPARE(platform_->importQuestions.size(), 1);
  QCOMPARE(int(platform_->importQuestions.front().detected), detected);
  QCOMPARE(window_->state().events.eventCount(), events);
  QCOMPARE(log().size(), 1);
  QVERIFY2(log().front().startsWith(path + QStringLiteral(": ") + title + QStringLiteral(", ")),
           qPrintable(log().front()));
  QVERIFY(entries("lstSource").size() > 1);
}

void ImportTest::aFeedAsksWithTheDetectedFormatAndLoadsAsAnswered() {
  const QString path = fixture("gdelt2_export.CSV.zip");
  platform_->paths = {path};
  platform_->importAnswers.append([](const ImportQuestion& q) {
    EventReadOptions o = q.options;
    o.actors = ActorLevel::kCountry;
    return std::optional<EventReadOptions>(o);
  });
  click("Command2");
  QCOMPARE(platform_->importQuestions.size(), 1);
  const ImportQuestion& asked = platform_->importQuestions.front();
  QCOMPARE(asked.paths, QStringList{path});
  QCOMPARE(asked.detected, EventFormat::kGdelt2);
  QCOMPARE(asked.options.format, EventFormat::kGdelt2);
  QVERIFY(asked.preview);
  QCOMPARE(log(), QStringList{path + ": GDELT 2.0, 7 Events, 2/18/2014 to 2/18/2015, 7 Without a Source or Target."});
  // The lists show the countries; a missing actor is not listed.
  QCOMPARE(entries("lstSource"), (QStringList{"All", "AUS", "TUR", "YEM"}));
  QCOMPARE(entries("lstTarget"), entries("lstSource"));
  QCOMPARE(text("Text1"), path);
  QCOMPARE(window_->state().readOptions.actors, ActorLevel::kCountry);
  QVERIFY(window_->state().eventsLoaded);
}

void ImportTest::aCancelledImportKeepsWhatWasLoaded() {
  platform_->paths = {fixture("icews_na.tab")};
  click("Command2");
  const QStringList sources = entries("lstSource");
  QCOMPARE(window_->state().events.eventCount(), 5);
  platform_->paths = {fixture("gdelt2_blank_actors.tsv")};
  platform_->importAnswers.append([](const ImportQuestion&) { return std::optional<EventReadOptions>(); });
  click("Command2");
  QCOMPARE(log().size(), 2);
  QCOMPARE(log().back(), QStringLiteral("Data Input Cancelled.  Import Not Confirmed."));
  QCOMPARE(window_->state().events.eventCount(), 5);
  QCOMPARE(entries("lstSource"), sources);
  QCOMPARE(text("Text1"), fixture("icews_na.tab"));
}

void ImportTest::aClassicFileUnderTheEntryOfAnyLayoutAsksToo() {
  const QString path = dir_->filePath(QStringLiteral("events.csv"));
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("960315,USA,ISR,042\r\n960316,ISR,USA,190\r\n");
  f.close();
  platform_->paths = {path, path};
  platform_->chosenFilters = {4, 2};  // Event Data of Any Layout, then Text Files
  click("Command2");
  QCOMPARE(platform_->importQuestions.size(), 1);
  QCOMPARE(platform_->importQuestions.front().detected, EventFormat::kClassic);
  QCOMPARE(window_->state().events.eventCount(), 2);
  const QString loaded = path + QStringLiteral(": Classic, 2 Events, 3/15/1996 to 3/16/1996.");
  QCOMPARE(log(), QStringList{loaded});  // read as classic, with a classic file's line
  click("Command2");                     // under another entry it reads straight away
  QCOMPARE(platform_->importQuestions.size(), 1);
  QCOMPARE(log(), QStringList({loaded, loaded}));
}

void ImportTest::severalFilesAreReadInTheOrderTheDialogListsThem() {
  // Named so that the order the dialog lists them (numbers by value) is not the order clicked.
  const QString two = dir_->filePath(QStringLiteral("events.2.tab"));
  const QString ten = dir_->filePath(QStringLiteral("events.10.tab"));
  QVERIFY(QFile::copy(fixture("icews_na.tab"), two));
  QVERIFY(QFile::copy(fixture("icews_header_case.tab"), ten));
  platform_->paths = {ten + QLatin1Char('\n') + two};
  click("Command2");
  QCOMPARE(platform_->importQuestions.size(), 1);
  QCOMPARE(platform_->importQuestions.front().paths, (QStringList{two, ten}));
  const AppState& s = window_->state();
  QCOMPARE(s.events.eventCount(), 8);
  QCOMPARE(s.eventsPaths, (std::vector<std::string>{two.toStdString(), ten.toStdString()}));
  QCOMPARE(s.eventsPaths.front(), two.toStdString());
  QVERIFY(!s.events.hasSource(1));  // the second row of the first file
  QCOMPARE(text("Text1"), two + QStringLiteral(" and 1 More File"));
  QCOMPARE(log(), QStringList{two + QStringLiteral(" and 1 More File: ICEWS, 8 Events, 6/1/2018 to 6/1/2018, 2 Without "
                                                   "a Source or Target.")});
  // No table may replace any of them.
  QVERIFY(outputRequest(s).inputPaths.size() == 2);
}

void ImportTest::filesOfSeveralFormatsAreEachReadInTheirOwn() {
  const QString real = QStringLiteral(TALLYMILL_REAL_DATA "/original/gdelt/");
  const QString one = real + QStringLiteral("gdelt1.events.sample.tsv");
  const QString two = real + QStringLiteral("gdelt2.events.sample.tsv");
  platform_->paths = {one + QLatin1Char('\n') + two, one + QLatin1Char('\n') + two};
  platform_->importAnswers.append([](const ImportQuestion& q) {
    EventReadOptions o = q.options;
    o.weightColumn = "goldstein";
    return std::optional<EventReadOptions>(o);
  });
  click("Command2");
  QCOMPARE(platform_->importQuestions.front().detected, EventFormat::kGdelt1);
  QCOMPARE(window_->state().events.eventCount(), 200);
  QCOMPARE(log(), QStringList{one + QStringLiteral(" and 1 More File: GDELT 1.0 and GDELT 2.0, 200 Events, 1/1/1979 to "
                                                   "7/2/2020, 81 Without a Source or Target.")});
  // A format named in the dialog reads every file in it.
  platform_->importAnswers.append([](const ImportQuestion& q) {
    EventReadOptions o = q.options;
    o.format = EventFormat::kGdelt2;
    return std::optional<EventReadOptions>(o);
  });
  click("Command2");
  QCOMPARE(log().back(),
           QStringLiteral("Data Input Cancelled.  ") + one + QStringLiteral(", Record 1: 57 Fields, Not 61."));
  QCOMPARE(window_->state().events.eventCount(), 200);
}

void ImportTest::weightsFromAColumnNeedNoScaleFile() {
  platform_->paths = {fixture("gdelt2_blank_actors.tsv")};
  platform_->importAnswers.append([](const ImportQuestion& q) {
    EventReadOptions o = q.options;
    o.weightColumn = "goldstein";
    return std::optional<EventReadOptions>(o);
  });
  click("Command2");
  QVERIFY(window_->state().events.codes.weighted());
  clickRow("lstSource", 0);  // All
  clickRow("lstTarget", 0);  // All
  click("Command5");
  clickRow("lstAggPeriod", 7);  // Yearly
  const QString out = dir_->filePath(QStringLiteral("yearly.txt"));
  platform_->paths = {out};
  const qsizetype before = log().size();
  QCOMPARE(text("Text2"), QStringLiteral("Not Used: Weights From Column goldstein"));
  click("Command1");
  QCOMPARE(log().mid(before), QStringList({QStringLiteral("Weights From Column goldstein."),
                                           out + QStringLiteral(" Successfully Created")}));
  QCOMPARE(fileBytes(out), QByteArray("\"Date\",\"All--All\"\r\n1/1/2014,-16.8\r\n1/1/2015,1.9\r\n"));

  // A scale file loaded now is not used, and says so; the box keeps saying where weights come from.
  const QString scale = dir_->filePath(QStringLiteral("scale.txt"));
  QFile file(scale);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("10,1\r\n20,2\r\n");
  file.close();
  platform_->paths = {scale};
  click("Command3");
  QCOMPARE(log().back(),
           scale + QStringLiteral(": 2 Scale Codes; Not Used While the Weights Come From Column goldstein."));
  QCOMPARE(text("Text2"), QStringLiteral("Not Used: Weights From Column goldstein"));

  // The same feed weighted by the scale: the box shows the scale file, and the run names it.
  platform_->paths = {fixture("gdelt2_blank_actors.tsv")};
  platform_->importAnswers.append([](const ImportQuestion& q) {
    EventReadOptions o = q.options;
    o.weightColumn.clear();
    return std::optional<EventReadOptions>(o);
  });
  click("Command2");
  QVERIFY(!window_->state().events.codes.weighted());
  QCOMPARE(text("Text2"), scale);
  platform_->paths = {out};
  const qsizetype scaled = log().size();
  click("Command1");
  QCOMPARE(log().value(scaled), QStringLiteral("Weights From Scale File %1.").arg(scale));
}

void ImportTest::theNextImportStartsFromTheLastChoices() {
  const QString classic = dir_->filePath(QStringLiteral("classic.csv"));
  QFile f(classic);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("960315,USA,ISR,042\r\n");
  f.close();
  // A classic file between the two leaves the choices as they were.
  platform_->paths = {fixture("gdelt2_blank_actors.tsv"), classic, fixture("icews_na.tab")};
  platform_->importAnswers.append([](const ImportQuestion& q) {
    EventReadOptions o = q.options;
    o.weightColumn = "goldstein";
    o.actors = ActorLevel::kCountry;
    o.skipBadRows = true;
    return std::optional<EventReadOptions>(o);
  });
  click("Command2");
  click("Command2");
  QCOMPARE(window_->state().events.eventCount(), 1);
  click("Command2");
  QCOMPARE(platform_->importQuestions.size(), 2);
  const EventReadOptions& next = platform_->importQuestions[1].options;
  QCOMPARE(next.format, EventFormat::kIcews);
  QCOMPARE(next.actors, ActorLevel::kCountry);
  QVERIFY(next.skipBadRows);
  QCOMPARE(next.weightColumn, std::string("intensity"));  // the weight column of the new format
}

void ImportTest::theDialogPreviewsTheRowsAsTheyWillBeRead() {
  const QByteArray head = fileBytes(fixture("polecat_none_countries.tsv"));
  ImportQuestion q;
  q.paths = {fixture("polecat_none_countries.tsv")};
  q.detected = EventFormat::kPolecat;
  q.options.format = EventFormat::kPolecat;
  q.preview = [head](const EventReadOptions& o) { return previewEvents(head.toStdString(), "p.tsv", o, 12); };
  ImportDialog dialog(q);
  auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("tblPreview"));
  auto* format = dialog.findChild<QComboBox*>(QStringLiteral("cboFormat"));
  auto* actors = dialog.findChild<QComboBox*>(QStringLiteral("cboActors"));
  auto* column = dialog.findChild<QRadioButton*>(QStringLiteral("optWeightColumn"));
  auto* columnText = dialog.findChild<QLineEdit*>(QStringLiteral("txtWeightColumn"));
  auto* skip = dialog.findChild<QCheckBox*>(QStringLiteral("chkSkipBadRows"));
  QVERIFY(table && format && actors && column && columnText && skip);
  QCOMPARE(format->currentText(), QStringLiteral("POLECAT"));
  QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("lblDetected"))->text().contains(QStringLiteral("POLECAT")));
  QCOMPARE(table->rowCount(), 5);
  QCOMPARE(table->item(1, 2)->text(), QStringLiteral("(missing)"));
  QCOMPARE(table->item(0, 4)->text(), QStringLiteral("assault"));
  QVERIFY(table->isColumnHidden(5));  // no weight column chosen

  actors->setCurrentIndex(1);
  column->setChecked(true);
  QCOMPARE(columnText->text(), QStringLiteral("intensity"));
  QCOMPARE(table->item(2, 2)->text(), QStringLiteral("United States"));  // the first of two countries
  QVERIFY(!table->isColumnHidden(5));
  QCOMPARE(table->item(0, 5)->text(), QStringLiteral("-7"));
  skip->setChecked(true);

  const EventReadOptions o = dialog.options();
  QCOMPARE(o.format, EventFormat::kPolecat);
  QCOMPARE(o.actors, ActorLevel::kCountry);
  QCOMPARE(o.weightColumn, std::string("intensity"));
  QVERIFY(o.skipBadRows);
  QVERIFY(o.columns.empty());

  // Classic reads as it always does: the other choices do not apply.
  format->setCurrentIndex(format->findText(QStringLiteral("Classic")));
  QVERIFY(!actors->isEnabled() && !column->isEnabled() && !skip->isEnabled());
  const EventReadOptions classic = dialog.options();
  QCOMPARE(classic.format, EventFormat::kClassic);
  QVERIFY(classic.weightColumn.empty());
  QVERIFY(!classic.skipBadRows);
}

void ImportTest::theDialogSaysWhatALoadWouldRefuse() {
  const QByteArray head = fileBytes(fixture("columns_semicolon_header.csv"));
  ImportQuestion q;
  q.paths = {fixture("columns_semicolon_header.csv")};
  q.detected = EventFormat::kClassic;
  q.options.format = EventFormat::kColumns;
  q.options.columns = {"Datum", "Quelle", "Ziel", "Kode"};
  q.preview = [head](const EventReadOptions& o) { return previewEvents(head.toStdString(), "c.csv", o, 12); };
  ImportDialog dialog(q);
  auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("tblPreview"));
  auto* problem = dialog.findChild<QLabel*>(QStringLiteral("lblPreviewProblem"));
  auto* columns = dialog.findChild<QLineEdit*>(QStringLiteral("txtColumns"));
  QVERIFY(table && problem && columns);
  QCOMPARE(table->rowCount(), 0);
  QCOMPARE(problem->text(), QStringLiteral("Data Input Cancelled.  c.csv, Record 1: Header Names No Kode Column."));
  columns->setText(QStringLiteral("datum,quelle,ziel,code"));
  QCOMPARE(table->rowCount(), 4);
  QCOMPARE(problem->text(), QString());
  QCOMPARE(table->item(0, 1)->text(), QStringLiteral("2001-09-11"));
  QCOMPARE(table->item(2, 3)->text(), QStringLiteral("(missing)"));
}

QTEST_MAIN(ImportTest)
#include "import_test.moc"
