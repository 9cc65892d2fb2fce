#include "app/import_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>

#include "chart/display_text.h"
#include "events/event_formats.h"

namespace tallymill {
namespace {

constexpr std::array<EventFormat, 7> kChoices = {EventFormat::kGdelt1,  EventFormat::kGdelt2,  EventFormat::kIcews,
                                                 EventFormat::kPolecat, EventFormat::kPhoenix, EventFormat::kColumns,
                                                 EventFormat::kClassic};

QString titleOf(EventFormat format) { return displayText(formatTitle(format)); }

QString filesText(const QStringList& paths) {
  if (paths.isEmpty()) return {};
  const QString first = QFileInfo(paths.front()).fileName();
  if (paths.size() == 1) return first;
  return QStringLiteral("%1 and %2 more, read in this order: %3").arg(first).arg(paths.size() - 1).arg([&] {
    QStringList names;
    for (const QString& p : paths) names.append(QFileInfo(p).fileName());
    return names.join(QStringLiteral(", "));
  }());
}

}  // namespace

QString ImportDialog::defaultWeightColumn(EventFormat format) {
  switch (format) {
    case EventFormat::kGdelt1:
    case EventFormat::kGdelt2:
    case EventFormat::kPhoenix:
      return QStringLiteral("goldstein");
    case EventFormat::kIcews:
    case EventFormat::kPolecat:
      return QStringLiteral("intensity");
    default:
      return {};
  }
}

namespace {

//! The table of the first rows as they will be read, one column for each part of an event.
QTableWidget* previewTable(QWidget* parent) {
  auto* preview = new QTableWidget(parent);
  preview->setObjectName(QStringLiteral("tblPreview"));
  preview->setAccessibleName(QStringLiteral("Preview"));
  preview->setColumnCount(6);
  preview->setHorizontalHeaderLabels({QStringLiteral("Record"), QStringLiteral("Date"), QStringLiteral("Source"),
                                      QStringLiteral("Target"), QStringLiteral("Code"), QStringLiteral("Weight")});
  preview->verticalHeader()->hide();
  preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
  preview->horizontalHeader()->setStretchLastSection(true);
  return preview;
}

}  // namespace

ImportDialog::ImportDialog(const ImportQuestion& question, QWidget* parent) : QDialog(parent), question_(question) {
  setObjectName(QStringLiteral("ImportDialog"));
  setWindowTitle(QStringLiteral("Import Event Data"));
  const EventReadOptions& o = question.options;

  auto* files = new QLabel(filesText(question.paths), this);
  files->setObjectName(QStringLiteral("lblFiles"));
  files->setWordWrap(true);
  auto* detected = new QLabel(QStringLiteral("Detected from the first line: %1").arg(titleOf(question.detected)), this);
  detected->setObjectName(QStringLiteral("lblDetected"));

  format_ = new QComboBox(this);
  format_->setObjectName(QStringLiteral("cboFormat"));
  for (const EventFormat f : kChoices) format_->addItem(titleOf(f), static_cast<int>(f));
  format_->setCurrentIndex(std::max(0, format_->findData(static_cast<int>(o.format))));

  actors_ = new QComboBox(this);
  actors_->setObjectName(QStringLiteral("cboActors"));
  actors_->addItem(QStringLiteral("Actor codes or names"), static_cast<int>(ActorLevel::kCode));
  actors_->addItem(QStringLiteral("Countries"), static_cast<int>(ActorLevel::kCountry));
  actors_->setCurrentIndex(o.actors == ActorLevel::kCountry ? 1 : 0);

  scaleFile_ = new QRadioButton(QStringLiteral("Scale file"), this);
  scaleFile_->setObjectName(QStringLiteral("optScaleFile"));
  weightColumn_ = new QRadioButton(QStringLiteral("Weight column"), this);
  weightColumn_->setObjectName(QStringLiteral("optWeightColumn"));
  weightColumnText_ = new QLineEdit(this);
  weightColumnText_->setObjectName(QStringLiteral("txtWeightColumn"));
  weightColumnText_->setAccessibleName(QStringLiteral("Weight column"));
  weightColumnText_->setPlaceholderText(QStringLiteral("goldstein, intensity, a number or a header name"));
  const bool weighted = !o.weightColumn.empty();
  (weighted ? weightColumn_ : scaleFile_)->setChecked(true);
  weightColumnText_->setText(weighted ? displayText(o.weightColumn) : defaultWeightColumn(o.format));
  auto* weights = new QHBoxLayout;
  weights->addWidget(scaleFile_);
  weights->addWidget(weightColumn_);
  weights->addWidget(weightColumnText_, 1);

  columns_ = new QLineEdit(this);
  columns_->setObjectName(QStringLiteral("txtColumns"));
  columns_->setAccessibleName(QStringLiteral("Columns"));
  columns_->setPlaceholderText(QStringLiteral("date,source,target,code: numbers from 1 or header names"));
  QStringList columnTexts;
  for (const std::string& c : o.columns) columnTexts.append(displayText(c));
  columns_->setText(columnTexts.join(QLatin1Char(',')));
  delimiter_ = new QComboBox(this);
  delimiter_->setObjectName(QStringLiteral("cboDelimiter"));
  const std::pair<const char*, FieldDelimiter> delimiters[] = {{"Detect", FieldDelimiter::kDetect},
                                                               {"Tab", FieldDelimiter::kTab},
                                                               {"Comma", FieldDelimiter::kComma},
                                                               {"Semicolon", FieldDelimiter::kSemicolon},
                                                               {"Bar", FieldDelimiter::kBar}};
  for (const auto& [name, d] : delimiters) delimiter_->addItem(QString::fromLatin1(name), static_cast<int>(d));
  delimiter_->setCurrentIndex(std::max(0, delimiter_->findData(static_cast<int>(o.delimiter))));
  header_ = new QComboBox(this);
  header_->setObjectName(QStringLiteral("cboHeader"));
  header_->addItem(QStringLiteral("Detect"), static_cast<int>(HeaderRow::kDetect));
  header_->addItem(QStringLiteral("First line names the columns"), static_cast<int>(HeaderRow::kPresent));
  header_->addItem(QStringLiteral("No header row"), static_cast<int>(HeaderRow::kAbsent));
  header_->setCurrentIndex(std::max(0, header_->findData(static_cast<int>(o.header))));

  skipBadRows_ = new QCheckBox(QStringLiteral("Skip rows that do not fit, and count them"), this);
  skipBadRows_->setObjectName(QStringLiteral("chkSkipBadRows"));
  skipBadRows_->setChecked(o.skipBadRows);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Files"), files);
  form->addRow(QStringLiteral("Format"), format_);
  form->addRow(QString(), detected);
  form->addRow(QStringLiteral("Actors"), actors_);
  form->addRow(QStringLiteral("Weights"), weights);
  form->addRow(QStringLiteral("Columns"), columns_);
  form->addRow(QStringLiteral("Delimiter"), delimiter_);
  form->addRow(QStringLiteral("Header"), header_);
  form->addRow(QString(), skipBadRows_);

  preview_ = previewTable(this);
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("lblPreviewProblem"));
  problem_->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Load"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(new QLabel(QStringLiteral("The first rows as they will be read:"), this));
  layout->addWidget(preview_, 1);
  layout->addWidget(problem_);
  layout->addWidget(buttons);
  resize(760, 520);

  // A new format brings its own weight column while the text is still a default one.
  connect(format_, &QComboBox::currentIndexChanged, this, [this] {
    const QString text = weightColumnText_->text();
    bool isDefault = text.isEmpty();
    for (const EventFormat f : kChoices) isDefault = isDefault || text == defaultWeightColumn(f);
    if (isDefault) {
      weightColumnText_->setText(defaultWeightColumn(static_cast<EventFormat>(format_->currentData().toInt())));
    }
    refresh();
  });
  for (QComboBox* box : {actors_, delimiter_, header_}) {
    connect(box, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
  }
  connect(weightColumn_, &QRadioButton::toggled, this, [this] { refresh(); });
  connect(weightColumnText_, &QLineEdit::textChanged, this, [this] { refresh(); });
  connect(columns_, &QLineEdit::textChanged, this, [this] { refresh(); });
  connect(skipBadRows_, &QCheckBox::toggled, this, [this] { refresh(); });
  refresh();
}

EventReadOptions ImportDialog::options() const {
  EventReadOptions o = question_.options;
  o.format = static_cast<EventFormat>(format_->currentData().toInt());
  o.actors = static_cast<ActorLevel>(actors_->currentData().toInt());
  o.weightColumn = weightColumn_->isChecked() ? answerBytes(weightColumnText_->text().trimmed()) : std::string();
  o.columns.clear();
  if (o.format == EventFormat::kColumns) {
    for (const QString& c : columns_->text().split(QLatin1Char(','))) o.columns.push_back(answerBytes(c.trimmed()));
    // Under a scale file a fifth column would still weigh the events: it is left out.
    if (!weightColumn_->isChecked() && o.columns.size() > 4) o.columns.resize(4);
  }
  o.delimiter = static_cast<FieldDelimiter>(delimiter_->currentData().toInt());
  o.header = static_cast<HeaderRow>(header_->currentData().toInt());
  o.skipBadRows = skipBadRows_->isChecked();
  if (o.format == EventFormat::kClassic) {
    // A classic file is read as it always is.
    o.weightColumn.clear();
    o.actors = ActorLevel::kCode;
    o.skipBadRows = false;
  }
  return o;
}

void ImportDialog::refresh() {
  const auto format = static_cast<EventFormat>(format_->currentData().toInt());
  const bool classic = format == EventFormat::kClassic;
  const bool columns = format == EventFormat::kColumns;
  actors_->setEnabled(!classic && !columns);
  scaleFile_->setEnabled(!classic);
  weightColumn_->setEnabled(!classic);
  weightColumnText_->setEnabled(!classic && weightColumn_->isChecked());
  columns_->setEnabled(columns);
  delimiter_->setEnabled(columns);
  header_->setEnabled(columns);
  skipBadRows_->setEnabled(!classic);

  const EventReadOptions o = options();
  preview_->setColumnHidden(5, o.weightColumn.empty() && !(columns && o.columns.size() > 4));
  preview_->setRowCount(0);
  if (!question_.preview) return;
  const Result<EventPreview> shown = question_.preview(o);
  if (!shown) {
    problem_->setText(displayText(statusLine(shown.refusal())));
    return;
  }
  problem_->setText(shown->rows.empty() ? QStringLiteral("No rows to show.") : QString());
  preview_->setRowCount(static_cast<int>(shown->rows.size()));
  const QString missing = QStringLiteral("(missing)");
  for (int r = 0; r < preview_->rowCount(); ++r) {
    const FeedPreviewRow& row = shown->rows[static_cast<std::size_t>(r)];
    const QString cells[6] = {QString::number(row.record),
                              displayText(row.date),
                              row.hasSource ? displayText(row.source) : missing,
                              row.hasTarget ? displayText(row.target) : missing,
                              displayText(row.code),
                              displayText(row.weight)};
    for (int c = 0; c < 6; ++c) preview_->setItem(r, c, new QTableWidgetItem(cells[c]));
  }
  preview_->resizeColumnsToContents();
}

}  // namespace tallymill
