#include "app/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallymill {
namespace {

template <class Widget>
Widget* named(Widget* widget, const char* objectName, const QString& accessibleName) {
  widget->setObjectName(QLatin1String(objectName));
  widget->setAccessibleName(accessibleName);
  return widget;
}

}  // namespace

QCheckBox* OptionsDialog::checkBox(const char* objectName, const QString& text, const QString& tip) {
  auto* box = named(new QCheckBox(text, this), objectName, text);
  box->setToolTip(tip);
  return box;
}

QComboBox* OptionsDialog::comboBox(const char* objectName, const QString& accessibleName, const QStringList& items) {
  auto* box = named(new QComboBox(this), objectName, accessibleName);
  box->addItems(items);
  return box;
}

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OptionsDialog"));
  setWindowTitle(QStringLiteral("Options"));
  makeCountingEntries();
  makeBreakdownEntries();
  makeTableEntries();

  auto* classRow = new QHBoxLayout;
  classRow->addWidget(classFile_);
  classRow->addWidget(browseClasses_);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Date Window From"), from_);
  form->addRow(QStringLiteral("Date Window To"), to_);
  form->addRow(QString(), oneADay_);
  form->addRow(QStringLiteral("Duplicate Key"), duplicateKey_);
  form->addRow(QStringLiteral("Statistic"), statistic_);
  form->addRow(QString(), exactSums_);
  form->addRow(QString(), calendarPeriods_);
  form->addRow(QStringLiteral("Week Starts On"), weekStart_);
  form->addRow(QStringLiteral("Row Filters"), rowFilters_);
  form->addRow(QStringLiteral("Breakdown"), breakdown_);
  form->addRow(QStringLiteral("Class Table File"), classRow);
  form->addRow(QStringLiteral("Class Column"), classColumn_);
  form->addRow(QString(), undirected_);
  form->addRow(QStringLiteral("Layout"), layout_);
  form->addRow(QStringLiteral("Dates"), dates_);
  form->addRow(QStringLiteral("Fill"), fill_);
  form->addRow(QStringLiteral("Panel"), panel_);
  form->addRow(QString(), totalEvents_);
  form->addRow(QString(), record_);

  problem_ = named(new QLabel(this), "lblOptionsProblem", QStringLiteral("Options Problem"));
  problem_->setStyleSheet(QStringLiteral("color: #b00000;"));
  problem_->setWordWrap(true);
  problem_->hide();
  // Mending the entry at fault takes its mark away; the problem stays shown until the next OK.
  for (QLineEdit* box : {from_, to_, classFile_, classColumn_}) {
    connect(box, &QLineEdit::textEdited, this, [this, box] { mark(box, false); });
  }
  connect(rowFilters_, &QPlainTextEdit::textChanged, this, [this] { mark(rowFilters_, false); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("optionsButtons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(problem_);
  layout->addWidget(buttons);

  connect(calendarPeriods_, &QCheckBox::toggled, this, &OptionsDialog::updateEnabled);
  connect(statistic_, &QComboBox::currentIndexChanged, this, &OptionsDialog::updateEnabled);
  connect(oneADay_, &QCheckBox::toggled, this, &OptionsDialog::updateEnabled);
  connect(layout_, &QComboBox::currentIndexChanged, this, &OptionsDialog::updateEnabled);
  connect(breakdown_, &QComboBox::currentIndexChanged, this, &OptionsDialog::updateEnabled);
  updateEnabled();
}

void OptionsDialog::makeCountingEntries() {
  const QString dateHint = QStringLiteral("YYYY-MM-DD, YYYYMMDD or YYMMDD; empty for no limit");
  from_ = named(new QLineEdit(this), "txtDateFrom", QStringLiteral("Date Window From"));
  to_ = named(new QLineEdit(this), "txtDateTo", QStringLiteral("Date Window To"));
  for (QLineEdit* box : {from_, to_}) {
    box->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    box->setToolTip(dateHint);
  }
  oneADay_ =
      checkBox("chkOneADay", QStringLiteral("One Event a Day"),
               QStringLiteral("Of the events with the same date, source, target and code, count only the first"));
  statistic_ = comboBox("cboStatistic", QStringLiteral("Statistic"),
                        {QStringLiteral("Sum"), QStringLiteral("Count"), QStringLiteral("Mean")});
  exactSums_ = checkBox("chkExactSums", QStringLiteral("Exact Sums"),
                        QStringLiteral("Add the weights as exact decimals instead of single-precision numbers"));
  calendarPeriods_ =
      checkBox("chkCalendarPeriods", QStringLiteral("Calendar Periods"),
               QStringLiteral("Weeks, two weeks and quarters start on calendar boundaries, not on the first date"));
  weekStart_ =
      comboBox("cboWeekStart", QStringLiteral("Week Starts On"), {QStringLiteral("Monday"), QStringLiteral("Sunday")});
  duplicateKey_ = comboBox("cboDuplicateKey", QStringLiteral("Duplicate Key"),
                           {QStringLiteral("As Written"), QStringLiteral("Actor Level")});
  duplicateKey_->setToolTip(
      QStringLiteral("With dyads of countries: compare the actors as the file writes them, or only their countries"));
  rowFilters_ = named(new QPlainTextEdit(this), "txtRowFilters", QStringLiteral("Row Filters"));
  rowFilters_->setTabChangesFocus(true);
  rowFilters_->setPlaceholderText(QStringLiteral("IsRootEvent=1\nNumSources>=2"));
  rowFilters_->setToolTip(QStringLiteral(
      "One filter a line, NAME OP VALUE: a column number, header or codebook name; = (one of comma-separated "
      "texts), != (none of them), ~ (holds the text), < <= > >= (numbers). Rows that fail one are not read."));
  rowFilters_->setFixedHeight(rowFilters_->fontMetrics().lineSpacing() * 4 + 12);
}

void OptionsDialog::makeBreakdownEntries() {
  breakdown_ = comboBox("cboBreakdown", QStringLiteral("Breakdown"),
                        {QStringLiteral("None"), QStringLiteral("CAMEO Root"), QStringLiteral("Quad Class"),
                         QStringLiteral("Penta Class"), QStringLiteral("Event Code"), QStringLiteral("From File…"),
                         QStringLiteral("From Column…")});
  breakdown_->setToolTip(
      QStringLiteral("Splits each dyad's value by the class of its events' codes: a column per dyad and class"));
  classFile_ = named(new QLineEdit(this), "txtClassFile", QStringLiteral("Class Table File"));
  classFile_->setPlaceholderText(QStringLiteral("CODE,CLASS records; a CODE ending in * is a prefix"));
  browseClasses_ = named(new QPushButton(QStringLiteral("Browse…"), this), "cmdBrowseClasses",
                         QStringLiteral("Browse for Class Table File"));
  connect(browseClasses_, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Class Table File"), classFile_->text(),
                                                      QStringLiteral("Class Tables (*.csv *.txt);;All Files (*)"));
    if (!path.isEmpty()) {
      classFile_->setText(path);
      mark(classFile_, false);
    }
  });
  classColumn_ = named(new QLineEdit(this), "txtClassColumn", QStringLiteral("Class Column"));
  classColumn_->setPlaceholderText(QStringLiteral("QuadClass, EventRootCode, a header name or a column number"));
  classColumn_->setToolTip(QStringLiteral("Each event's class from this column of the event file"));
}

void OptionsDialog::makeTableEntries() {
  undirected_ = checkBox("chkUndirected", QStringLiteral("Undirected Dyads"),
                         QStringLiteral("A dyad A B also counts the events of B to A; A All every event with A"));
  layout_ = comboBox("cboLayout", QStringLiteral("Layout"), {QStringLiteral("Wide"), QStringLiteral("Long")});
  layout_->setToolTip(QStringLiteral("Wide: a column per dyad.  Long: a row per period and dyad, with ISO dates"));
  dates_ = comboBox("cboDates", QStringLiteral("Dates"), {QStringLiteral("M/D/YYYY"), QStringLiteral("ISO")});
  fill_ = comboBox("cboFill", QStringLiteral("Fill"),
                   {QStringLiteral("All Periods"), QStringLiteral("Only Periods With Events")});
  panel_ = comboBox("cboPanel", QStringLiteral("Panel"),
                    {QStringLiteral("Named Dyads"), QStringLiteral("All Pairs"), QStringLiteral("Every Source"),
                     QStringLiteral("Every Target")});
  panel_->setToolTip(QStringLiteral("Instead of the dyad list, every dyad the counted events give"));
  totalEvents_ = checkBox("chkTotalEvents", QStringLiteral("Total Events Column"),
                          QStringLiteral("Each period's counted events over all dyads, as a last column"));
  record_ = checkBox("chkRecord", QStringLiteral("Write Provenance Record"),
                     QStringLiteral("A JSON file beside the table: the inputs' SHA-256, the options, the lines"));
}

void OptionsDialog::setEntries(const OptionsEntries& entries) {
  from_->setText(entries.from);
  to_->setText(entries.to);
  oneADay_->setChecked(entries.oneADay);
  statistic_->setCurrentIndex(entries.statistic);
  exactSums_->setChecked(entries.exactSums);
  calendarPeriods_->setChecked(entries.calendarPeriods);
  weekStart_->setCurrentIndex(entries.weekStart);
  rowFilters_->setPlainText(entries.rowFilters);
  duplicateKey_->setCurrentIndex(entries.duplicateKey);
  undirected_->setChecked(entries.undirected);
  layout_->setCurrentIndex(entries.layout);
  dates_->setCurrentIndex(entries.dates);
  fill_->setCurrentIndex(entries.fill);
  panel_->setCurrentIndex(entries.panel);
  totalEvents_->setChecked(entries.totalEvents);
  record_->setChecked(entries.record);
  breakdown_->setCurrentIndex(entries.breakdown);
  classFile_->setText(entries.classFile);
  classColumn_->setText(entries.classColumn);
  updateEnabled();
}

OptionsEntries OptionsDialog::entries() const {
  OptionsEntries out;
  out.from = from_->text();
  out.to = to_->text();
  out.oneADay = oneADay_->isChecked();
  out.statistic = statistic_->currentIndex();
  out.exactSums = exactSums_->isChecked();
  out.calendarPeriods = calendarPeriods_->isChecked();
  out.weekStart = weekStart_->currentIndex();
  out.rowFilters = rowFilters_->toPlainText();
  out.duplicateKey = duplicateKey_->currentIndex();
  out.undirected = undirected_->isChecked();
  out.layout = layout_->currentIndex();
  out.dates = dates_->currentIndex();
  out.fill = fill_->currentIndex();
  out.panel = panel_->currentIndex();
  out.totalEvents = totalEvents_->isChecked();
  out.record = record_->isChecked();
  out.breakdown = breakdown_->currentIndex();
  out.classFile = classFile_->text();
  out.classColumn = classColumn_->text();
  return out;
}

void OptionsDialog::accept() {
  const std::optional<OptionsProblem> problem = check_ ? check_(entries()) : std::nullopt;
  if (problem) problem_->setText(problem->message);
  mark(from_, problem && problem->field == OptionsField::kFrom);
  mark(to_, problem && problem->field == OptionsField::kTo);
  mark(rowFilters_, problem && problem->field == OptionsField::kRowFilters);
  mark(classFile_, problem && problem->field == OptionsField::kClassFile);
  mark(classColumn_, problem && problem->field == OptionsField::kClassColumn);
  if (!problem) {
    problem_->clear();
    problem_->hide();
    QDialog::accept();
    return;
  }
  problem_->show();
  adjustSize();  // room for the problem below the entries, every row keeping its height
  if (problem->field == OptionsField::kRowFilters) {
    rowFilters_->setFocus(Qt::OtherFocusReason);
    return;
  }
  QLineEdit* box = problem->field == OptionsField::kFrom        ? from_
                   : problem->field == OptionsField::kTo        ? to_
                   : problem->field == OptionsField::kClassFile ? classFile_
                                                                : classColumn_;
  box->setFocus(Qt::OtherFocusReason);
  box->selectAll();
}

void OptionsDialog::mark(QWidget* box, bool atFault) {
  if (box->property("invalid").toBool() == atFault) return;
  box->setProperty("invalid", atFault);
  box->setStyleSheet(atFault ? QStringLiteral("%1 { border: 2px solid #b00000; }").arg(box->metaObject()->className())
                             : QString());
  box->setAccessibleDescription(atFault ? problem_->text() : QString());
}

void OptionsDialog::updateEnabled() {
  weekStart_->setEnabled(calendarPeriods_->isChecked());
  exactSums_->setEnabled(statistic_->currentIndex() != 1);
  duplicateKey_->setEnabled(oneADay_->isChecked());
  const bool isLong = layout_->currentIndex() == 1;
  dates_->setEnabled(!isLong);
  fill_->setEnabled(isLong);
  panel_->setEnabled(isLong);
  const bool fromFile = breakdown_->currentIndex() == 5;
  classFile_->setEnabled(fromFile);
  browseClasses_->setEnabled(fromFile);
  classColumn_->setEnabled(breakdown_->currentIndex() == 6);
}

}  // namespace tallymill
