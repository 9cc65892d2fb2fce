#include "form1.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include "chart_window.h"
#include "handlers.h"

namespace tallymill {
namespace {

constexpr int kFormWidth = 820;
constexpr int kFormHeight = 610;
constexpr qreal kSmallestPointSize = 7.0;

// The places are fixed in pixels, so the form's font is the platform's, made smaller where the
// platform's is too wide for the narrowest fixed labels.
QFont fittingFont(QFont font) {
  const auto fits = [](const QFont& f) {
    const QFontMetrics metrics(f);
    return metrics.horizontalAdvance(QStringLiteral("Range: Minimum")) <= 81 &&
           metrics.horizontalAdvance(QStringLiteral("Maximum")) <= 49;
  };
  qreal size = font.pointSizeF();
  while (size > kSmallestPointSize && !fits(font)) {
    size -= 0.5;
    font.setPointSizeF(size);
  }
  return font;
}

// A caption too wide for its button goes onto two lines, as the tall dyad-list buttons expect.
QString wrappedCaption(const QString& caption, const QFontMetrics& metrics, int width, int height) {
  const int room = width - 8;
  if (metrics.horizontalAdvance(caption) <= room || height < 2 * metrics.height()) return caption;
  for (qsizetype space = caption.lastIndexOf(QLatin1Char(' ')); space > 0;
       space = caption.lastIndexOf(QLatin1Char(' '), space - 1)) {
    if (metrics.horizontalAdvance(caption.left(space)) <= room) {
      return caption.left(space) + QLatin1Char('\n') + caption.mid(space + 1);
    }
  }
  return caption;
}

}  // namespace

Form1::Form1(Platform& platform, QWidget* parent) : QMainWindow(parent), platform_(platform) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Event Data Aggregation"));
  form_ = new QWidget(this);
  form_->setObjectName(QStringLiteral("form"));
  form_->setMinimumSize(kFormWidth, kFormHeight);
  form_->setFont(fittingFont(form_->font()));
  setCentralWidget(form_);

  const QString none = QStringLiteral("No File Selected");
  QPushButton* command2 = addButton("Command2", QStringLiteral("Open Event Data File"), 16, 16, 137, 25);
  text1_ = addTextBox("Text1", QStringLiteral("Event Data File"), none, 16, 48, 177, 25);
  text1_->setReadOnly(true);
  QPushButton* command3 = addButton("Command3", QStringLiteral("Open Scale File"), 16, 104, 113, 25);
  text2_ = addTextBox("Text2", QStringLiteral("Scale File"), none, 16, 136, 177, 25);
  QPushButton* command6 = addButton("Command6", QStringLiteral("Open Dyad List"), 16, 192, 73, 33);
  QPushButton* command4 = addButton("Command4", QStringLiteral("Save Dyad List"), 120, 192, 73, 33);
  text3_ = addTextBox("Text3", QStringLiteral("Dyad List File"), none, 16, 232, 177, 25);
  QPushButton* command1 = addButton("Command1", QStringLiteral("Create Output"), 64, 360, 89, 25);
  QPushButton* command9 = addButton("Command9", QStringLiteral("Exit Program"), 64, 440, 89, 25);
  QPushButton* command11 = addButton("Command11", QStringLiteral("Show Chart"), 64, 480, 89, 25);
  addLabel("Label5", QStringLiteral("Source"), 224, 8);
  lstSource_ = addList("lstSource", QStringLiteral("Source"), 224, 24, 105, 186);
  addLabel("Label6", QStringLiteral("Target"), 360, 8);
  lstTarget_ = addList("lstTarget", QStringLiteral("Target"), 360, 24, 105, 186);
  QPushButton* command5 = addButton("Command5", QStringLiteral("Add Dyad to List"), 480, 24, 113, 25);
  QPushButton* command10 = addButton("Command10", QStringLiteral("About This Program"), 680, 24, 137, 25);
  addLabel("Label7", QStringLiteral("Directed Dyad List"), 224, 224);
  lstDirectedDyad_ = addList("lstDirectedDyad", QStringLiteral("Directed Dyad List"), 224, 240, 105, 199);
  QPushButton* command7 = addButton("Command7", QStringLiteral("Remove Dyad"), 224, 448, 105, 25);
  QPushButton* command8 = addButton("Command8", QStringLiteral("Clear All Dyads"), 224, 480, 105, 25);
  addLabel("Label4", QStringLiteral("Select an Aggregation Period"), 360, 224, 126, 26)->setWordWrap(true);
  lstAggPeriod_ = addList("lstAggPeriod", QStringLiteral("Select an Aggregation Period"), 360, 256, 105, 134);
  addLabel("Label2", QStringLiteral("Custom Period"), 496, 256, 81, 17);
  txtCustom_ = addTextBox("txtCustom", QStringLiteral("Custom Period"), QString(), 584, 248, 73, 25);
  addLabel("Label3", QStringLiteral("Range: Minimum"), 496, 304, 81, 17);
  txtRangeMin_ = addTextBox("txtRangeMin", QStringLiteral("Range: Minimum"), QString(), 584, 296, 73, 25);
  addLabel("Label8", QStringLiteral("Maximum"), 680, 304, 49, 17);
  txtRangeMax_ = addTextBox("txtRangeMax", QStringLiteral("Maximum"), QString(), 736, 296, 73, 25);
  addLabel("Label1", QStringLiteral("Output Status"), 496, 424, 177, 17)->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lstOutput_ = addList("lstOutput", QStringLiteral("Output Status"), 360, 448, 441, 160);

  connect(command1, &QPushButton::clicked, this, [this] {
    if (createOutput(state_, platform_, *this)) showChart();
  });
  connect(command2, &QPushButton::clicked, this, [this] { openEventDataFile(state_, platform_, *this); });
  connect(command3, &QPushButton::clicked, this, [this] { openScaleFile(state_, platform_, *this); });
  connect(command4, &QPushButton::clicked, this, [this] { saveDyadList(state_, platform_, *this); });
  connect(command5, &QPushButton::clicked, this, [this] { addSelectedDyad(state_, *this); });
  connect(command6, &QPushButton::clicked, this, [this] { openDyadList(state_, platform_, *this); });
  connect(command7, &QPushButton::clicked, this, [this] { removeSelectedDyad(state_, *this); });
  connect(command8, &QPushButton::clicked, this, [this] { clearAllDyads(state_, *this); });
  connect(command9, &QPushButton::clicked, this, [this] { exitProgram(platform_); });
  connect(command10, &QPushButton::clicked, this, [this] { showAbout(*this); });
  connect(command11, &QPushButton::clicked, this, [this] {
    if (chartTablesReady(state_, *this)) showChart();
  });
  onListClick(lstSource_, [this](int row) { chooseSource(state_, row); });
  onListClick(lstTarget_, [this](int row) { chooseTarget(state_, row); });
  onListClick(lstDirectedDyad_, [this](int row) { chooseDyadPosition(state_, row); });
  onListClick(lstAggPeriod_, [this](int row) { choosePeriod(state_, platform_, *this, row); });

  // A window of Form1's own: closing Form1 ends the program even while the chart is open.
  chartWindow_ = new ChartWindow(platform_, *this, this);

  fillPeriodList(*this);
}

void Form1::showChart() {
  if (chartWindow_->tables() != state_.chartTables) chartWindow_->showTables(state_.chartTables);
  chartWindow_->show();
  chartWindow_->raise();
  chartWindow_->activateWindow();
}

QPushButton* Form1::addButton(const char* name, const QString& caption, int left, int top, int width, int height) {
  auto* button = new QPushButton(form_);
  button->setText(wrappedCaption(caption, button->fontMetrics(), width, height));
  button->setObjectName(QLatin1String(name));
  button->setAccessibleName(caption);
  button->setGeometry(left, top, width, height);
  button->setAutoDefault(false);
  return button;
}

QLineEdit* Form1::addTextBox(const char* name, const QString& accessibleName, const QString& text, int left, int top,
                             int width, int height) {
  auto* box = new QLineEdit(text, form_);
  box->setObjectName(QLatin1String(name));
  box->setAccessibleName(accessibleName);
  box->setGeometry(left, top, width, height);
  return box;
}

QLabel* Form1::addLabel(const char* name, const QString& caption, int left, int top, int width, int height) {
  auto* label = new QLabel(caption, form_);
  label->setObjectName(QLatin1String(name));
  label->setAccessibleName(caption);
  if (width > 0) {
    label->setGeometry(left, top, width, height);
  } else {
    label->move(left, top);
    label->adjustSize();
  }
  return label;
}

QListWidget* Form1::addList(const char* name, const QString& accessibleName, int left, int top, int width, int height) {
  auto* list = new QListWidget(form_);
  list->setObjectName(QLatin1String(name));
  list->setAccessibleName(accessibleName);
  list->setGeometry(left, top, width, height);
  list->setSortingEnabled(false);
  list->setUniformItemSizes(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

template <class Handler>
void Form1::onListClick(QListWidget* list, Handler handler) {
  connect(list, &QListWidget::itemClicked, this, [list, handler](QListWidgetItem* item) { handler(list->row(item)); });
  // A mouse press moves the current entry before its click arrives; only keyboard moves are
  // taken here, so one click runs the handler once.
  connect(list, &QListWidget::currentRowChanged, this, [handler](int row) {
    if (row >= 0 && QApplication::mouseButtons() == Qt::NoButton) handler(row);
  });
}

QLineEdit* Form1::textBox(TextBoxId box) const {
  switch (box) {
    case TextBoxId::kText1:
      return text1_;
    case TextBoxId::kText2:
      return text2_;
    case TextBoxId::kText3:
      return text3_;
    case TextBoxId::kTxtCustom:
      return txtCustom_;
    case TextBoxId::kTxtRangeMin:
      return txtRangeMin_;
    case TextBoxId::kTxtRangeMax:
      return txtRangeMax_;
  }
  return text1_;
}

QListWidget* Form1::listBox(ListBoxId list) const {
  switch (list) {
    case ListBoxId::kLstSource:
      return lstSource_;
    case ListBoxId::kLstTarget:
      return lstTarget_;
    case ListBoxId::kLstDirectedDyad:
      return lstDirectedDyad_;
    case ListBoxId::kLstAggPeriod:
      return lstAggPeriod_;
  }
  return lstSource_;
}

void Form1::setText(TextBoxId box, const QString& text) {
  QLineEdit* edit = textBox(box);
  edit->setText(text);
  edit->setCursorPosition(0);
}

// The system's own changes to a list are not clicks: signals stay blocked while it edits.
void Form1::clearList(ListBoxId list) {
  QListWidget* widget = listBox(list);
  const QSignalBlocker quiet(widget);
  widget->clear();
}

void Form1::appendEntries(ListBoxId list, const QStringList& entries) {
  QListWidget* widget = listBox(list);
  const QSignalBlocker quiet(widget);
  widget->addItems(entries);
}

void Form1::removeEntry(ListBoxId list, int position) {
  QListWidget* widget = listBox(list);
  const QSignalBlocker quiet(widget);
  delete widget->takeItem(position);
  widget->setCurrentRow(-1);
}

void Form1::appendStatus(const QString& line) {
  const QSignalBlocker quiet(lstOutput_);
  lstOutput_->addItem(line);
  lstOutput_->scrollToBottom();
}

}  // namespace tallymill
