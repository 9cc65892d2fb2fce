#include "options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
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

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("OptionsDialog"));
  setWindowTitle(QStringLiteral("Options"));

  const QString dateHint = QStringLiteral("YYYY-MM-DD, YYYYMMDD or YYMMDD; empty for no limit");
  from_ = named(new QLineEdit(this), "txtDateFrom", QStringLiteral("Date Window From"));
  to_ = named(new QLineEdit(this), "txtDateTo", QStringLiteral("Date Window To"));
  for (QLineEdit* box : {from_, to_}) {
    box->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    box->setToolTip(dateHint);
  }
  oneADay_ =
      named(new QCheckBox(QStringLiteral("One Event a Day"), this), "chkOneADay", QStringLiteral("One Event a Day"));
  oneADay_->setToolTip(
      QStringLiteral("Of the events with the same date, source, target and code, count only the first"));
  statistic_ = named(new QComboBox(this), "cboStatistic", QStringLiteral("Statistic"));
  statistic_->addItems({QStringLiteral("Sum"), QStringLiteral("Count"), QStringLiteral("Mean")});
  exactSums_ = named(new QCheckBox(QStringLiteral("Exact Sums"), this), "chkExactSums", QStringLiteral("Exact Sums"));
  exactSums_->setToolTip(QStringLiteral("Add the weights as exact decimals instead of single-precision numbers"));
  calendarPeriods_ = named(new QCheckBox(QStringLiteral("Calendar Periods"), this), "chkCalendarPeriods",
                           QStringLiteral("Calendar Periods"));
  calendarPeriods_->setToolTip(
      QStringLiteral("Weeks, two weeks and quarters start on calendar boundaries, not on the first date"));
  weekStart_ = named(new QComboBox(this), "cboWeekStart", QStringLiteral("Week Starts On"));
  weekStart_->addItems({QStringLiteral("Monday"), QStringLiteral("Sunday")});
  duplicateKey_ = named(new QComboBox(this), "cboDuplicateKey", QStringLiteral("Duplicate Key"));
  duplicateKey_->addItems({QStringLiteral("As Written"), QStringLiteral("Actor Level")});
  duplicateKey_->setToolTip(
      QStringLiteral("With dyads of countries: compare the actors as the file writes them, or only their countries"));
  rowFilters_ = named(new QPlainTextEdit(this), "txtRowFilters", QStringLiteral("Row Filters"));
  rowFilters_->setTabChangesFocus(true);
  rowFilters_->setPlaceholderText(QStringLiteral("IsRootEvent=1\nNumSources>=2"));
  rowFilters_->setToolTip(QStringLiteral(
      "One filter a line, NAME OP VALUE: a column number, header or codebook name; = (one of comma-separated "
      "texts), != (none of them), ~ (holds the text), < <= > >= (numbers). Rows that fail one are not read."));
  rowFilters_->setFixedHeight(rowFilters_->fontMetrics().lineSpacing() * 4 + 12);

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

  problem_ = named(new QLabel(this), "lblOptionsProblem", QStringLiteral("Options Problem"));
  problem_->setStyleSheet(QStringLiteral("color: #b00000;"));
  problem_->setWordWrap(true);
  problem_->hide();
  // Mending the entry at fault takes its mark away; the problem stays shown until the next OK.
  for (QLineEdit* box : {from_, to_}) {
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
  updateEnabled();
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
  return out;
}

void OptionsDialog::accept() {
  const std::optional<OptionsProblem> problem = check_ ? check_(entries()) : std::nullopt;
  if (problem) problem_->setText(problem->message);
  mark(from_, problem && problem->field == OptionsField::kFrom);
  mark(to_, problem && problem->field == OptionsField::kTo);
  mark(rowFilters_, problem && problem->field == OptionsField::kRowFilters);
  if (!problem) {
    problem_->clear();
    problem_->hide();
    QDialog::accept();
    return;
  }
  problem_->show();
  if (problem->field == OptionsField::kRowFilters) {
    rowFilters_->setFocus(Qt::OtherFocusReason);
    return;
  }
  QLineEdit* box = problem->field == OptionsField::kFrom ? from_ : to_;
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
}

}  // namespace tallymill
