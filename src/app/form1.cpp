#include "app/form1.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "app/chart_window.h"
#include "app/handlers.h"
#include "app/path_box.h"
#include "app/pick_list.h"
#include "app/status_view.h"
#include "app/summary_window.h"
#include "chart/display_text.h"
#include "dyads/dyad_list.h"

namespace tallymill {
namespace {

constexpr int kFormWidth = 820;
constexpr int kFormHeight = 610;
constexpr qreal kSmallestPointSize = 7.0;

// The room kept clear between the form and the window's edge.
constexpr int kFormMargin = 12;

// Shares of the extra room (see FormLayout). Of the extra width the file column (its path
// boxes) takes a fifth, the Source column (with the dyad list) a fifth and the Target column
// (with the period list) a fifth; the status log takes the rest. Of the extra height the actor
// lists take a third, the dyad list the other two thirds; below the actor lists the period list
// takes two ninths and the status log four.
constexpr double kFileWidth = 0.2;
constexpr double kSourceWidth = 0.2;
constexpr double kTargetWidth = 0.2;
constexpr double kActorHeight = 1.0 / 3;
constexpr double kPeriodHeight = 2.0 / 9;
constexpr double kStatusTop = kActorHeight + kPeriodHeight;

// The places are fixed in pixels at the smallest size, so the form's font is the platform's,
// made smaller where the platform's is too wide for the narrowest fixed labels.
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

Form1::Buttons Form1::placeControls() {
  Buttons b;
  constexpr double kTargetLeft = kFileWidth + kSourceWidth;
  const Growth pathBox{0, 0, kFileWidth, 0};
  const Growth sourceLabel{kFileWidth, 0, 0, 0};
  const Growth actorList{kFileWidth, 0, kSourceWidth, kActorHeight};
  const Growth targetLabel{kTargetLeft, 0, 0, 0};
  const Growth targetList{kTargetLeft, 0, kTargetWidth, kActorHeight};
  const Growth belowActors{kFileWidth, kActorHeight, 0, 0};
  const Growth dyadList{kFileWidth, kActorHeight, kSourceWidth, 1 - kActorHeight};
  const Growth atBottom{kFileWidth, 1, 0, 0};
  const Growth periodLabel{kTargetLeft, kActorHeight, 0, 0};
  const Growth periodList{kTargetLeft, kActorHeight, kTargetWidth, kPeriodHeight};
  const Growth lengths{kTargetLeft + kTargetWidth, kActorHeight, 0, 0};
  const Growth statusLabel{kTargetLeft, kStatusTop, 1 - kTargetLeft, 0};
  const Growth statusList{kTargetLeft, kStatusTop, 1 - kTargetLeft, 1 - kStatusTop};

  b.command2 = addButton("Command2", QStringLiteral("Open &Event Data File"), {16, 16, 137, 25});
  text1_ = addPathBox("Text1", QStringLiteral("Event Data File"), {16, 48, 177, 25}, pathBox);
  eventsLoaded_ = addLoadedLine("lblEventsLoaded", {16, 75, 177, 28}, pathBox);
  b.command3 = addButton("Command3", QStringLiteral("Open &Scale File"), {16, 104, 113, 25});
  text2_ = addPathBox("Text2", QStringLiteral("Scale File"), {16, 136, 177, 25}, pathBox);
  scaleLoaded_ = addLoadedLine("lblScaleLoaded", {16, 163, 177, 28}, pathBox);
  b.command6 = addButton("Command6", QStringLiteral("&Open Dyad List"), {16, 192, 73, 33});
  b.command4 = addButton("Command4", QStringLiteral("Sa&ve Dyad List"), {120, 192, 73, 33});
  text3_ = addPathBox("Text3", QStringLiteral("Dyad List File"), {16, 232, 177, 25}, pathBox);
  dyadsLoaded_ = addLoadedLine("lblDyadsLoaded", {16, 259, 177, 28}, pathBox);
  b.command1 = addButton("Command1", QStringLiteral("&Create Output"), {64, 360, 89, 25});
  b.command11 = addButton("Command11", QStringLiteral("O&ptions..."), {64, 400, 89, 25});
  b.command11->setAccessibleName(QStringLiteral("Options"));
  b.command9 = addButton("Command9", QStringLiteral("E&xit Program"), {64, 440, 89, 25});
  b.command12 = addButton("Command12", QStringLiteral("Show C&hart"), {64, 480, 89, 25});
  b.command13 = addButton("Command13", QStringLiteral("Summar&y..."), {64, 520, 89, 25});
  b.command13->setAccessibleName(QStringLiteral("Data Summary"));
  QLabel* label5 = addLabel("Label5", QStringLiteral("Source"), {224, 8, 0, 0}, sourceLabel);
  lstSource_ = addList("lstSource", QStringLiteral("Source"), {224, 24, 105, 186}, actorList);
  QLabel* label6 = addLabel("Label6", QStringLiteral("Target"), {360, 8, 0, 0}, targetLabel);
  lstTarget_ = addList("lstTarget", QStringLiteral("Target"), {360, 24, 105, 186}, targetList);
  txtFindSource_ = addFindField("txtFindSource", QStringLiteral("Find Source"), label5, lstSource_,
                                {kFileWidth, 0, kSourceWidth, 0});
  txtFindTarget_ = addFindField("txtFindTarget", QStringLiteral("Find Target"), label6, lstTarget_,
                                {kTargetLeft, 0, kTargetWidth, 0});
  command5_ = addButton("Command5", QStringLiteral("&Add Dyad to List"), {480, 24, 113, 25},
                        {kTargetLeft + kTargetWidth, 0, 0, 0});
  b.command10 = addButton("Command10", QStringLiteral("A&bout This Program"), {680, 24, 137, 25}, {1, 0, 0, 0});
  addLabel("Label7", QStringLiteral("Directed Dyad List"), {224, 224, 0, 0}, belowActors);
  lstDirectedDyad_ = addList("lstDirectedDyad", QStringLiteral("Directed Dyad List"), {224, 240, 105, 199}, dyadList);
  command7_ = addButton("Command7", QStringLiteral("&Remove Dyad"), {224, 448, 105, 25}, atBottom);
  b.command8 = addButton("Command8", QStringLiteral("C&lear All Dyads"), {224, 480, 105, 25}, atBottom);
  addLabel("Label4", QStringLiteral("Select an Aggregation Period"), {360, 224, 126, 26}, periodLabel)
      ->setWordWrap(true);
  lstAggPeriod_ =
      addList("lstAggPeriod", QStringLiteral("Select an Aggregation Period"), {360, 256, 105, 166}, periodList);
  addLabel("Label2", QStringLiteral("Custom Period"), {496, 256, 81, 17}, lengths);
  txtCustom_ = addLengthBox("txtCustom", QStringLiteral("Custom Period"), {584, 248, 73, 25}, lengths);
  addLabel("Label3", QStringLiteral("Range: Minimum"), {496, 304, 81, 17}, lengths);
  txtRangeMin_ = addLengthBox("txtRangeMin", QStringLiteral("Range: Minimum"), {584, 296, 73, 25}, lengths);
  addLabel("Label8", QStringLiteral("Maximum"), {680, 304, 49, 17}, lengths);
  txtRangeMax_ = addLengthBox("txtRangeMax", QStringLiteral("Maximum"), {736, 296, 73, 25}, lengths);
  addLabel("Label1", QStringLiteral("Output Status"), {496, 424, 177, 17}, statusLabel)
      ->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lstOutput_ = new StatusView(form_);
  lstOutput_->setObjectName(QStringLiteral("lstOutput"));
  lstOutput_->setAccessibleName(QStringLiteral("Output Status"));
  layout_->addControl(lstOutput_, {360, 448, 441, 160}, statusList);
  lstSource_->entries().setKeepsFirst(true);
  lstTarget_->entries().setKeepsFirst(true);
  return b;
}

void Form1::connectButtons(const Buttons& b) {
  // Tab goes through the files, the actor lists, the dyads, the period and Create Output, in
  // the order they stand, then the status list, About, Exit and Show Chart; the boxes that only
  // show are left out.
  const QList<QWidget*> tabOrder = {b.command2, b.command3,     b.command6,    b.command4,  txtFindSource_,
                                    lstSource_, txtFindTarget_, lstTarget_,    command5_,   lstDirectedDyad_,
                                    command7_,  b.command8,     lstAggPeriod_, b.command1,  b.command11,
                                    lstOutput_, b.command10,    b.command9,    b.command12, b.command13};
  for (qsizetype i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

  const auto refreshed = [this](auto handler) {
    return [this, handler] {
      handler();
      showChoices();
    };
  };
  connect(b.command1, &QPushButton::clicked, this, refreshed([this] {
            if (createOutput(state_, platform_, *this)) showChart();
          }));
  connect(b.command2, &QPushButton::clicked, this, refreshed([this] { openEventDataFile(state_, platform_, *this); }));
  connect(b.command3, &QPushButton::clicked, this, refreshed([this] {
            openScaleFile(state_, platform_, *this);
            showScaleLoaded();
          }));
  connect(b.command4, &QPushButton::clicked, this, refreshed([this] { saveDyadList(state_, platform_, *this); }));
  connect(command5_, &QPushButton::clicked, this, refreshed([this] { addSelectedDyad(state_, *this); }));
  connect(b.command6, &QPushButton::clicked, this, refreshed([this] { openDyadList(state_, platform_, *this); }));
  connect(command7_, &QPushButton::clicked, this, refreshed([this] { removeSelectedDyad(state_, *this); }));
  connect(b.command8, &QPushButton::clicked, this, refreshed([this] { clearAllDyads(state_, *this); }));
  connect(b.command9, &QPushButton::clicked, this, [this] { exitProgram(platform_); });
  connect(b.command10, &QPushButton::clicked, this, [this] { showAbout(*this); });
  connect(b.command12, &QPushButton::clicked, this, [this] {
    if (chartTablesReady(state_, *this)) showChart();
  });
  connect(b.command11, &QPushButton::clicked, this, refreshed([this] { chooseOptions(state_, platform_, *this); }));
  connect(b.command13, &QPushButton::clicked, this, [this] {
    if (const auto summary = dataSummary(state_, platform_, *this)) {
      summaryWindow_->showSummary(*summary);
      summaryWindow_->show();
      summaryWindow_->raise();
    }
  });
}

void Form1::connectLists() {
  onPick(lstSource_, [this](int position, PickList::Pick how) {
    chooseSource(state_, position);
    // Enter passes on to the target, the next half of a dyad.
    if (how == PickList::Pick::kEnter) lstTarget_->setFocus(Qt::OtherFocusReason);
  });
  onPick(lstTarget_, [this](int position, PickList::Pick how) {
    chooseTarget(state_, position);
    if (how == PickList::Pick::kEnter) command5_->click();
  });
  onPick(lstDirectedDyad_, [this](int position, PickList::Pick) { chooseDyadPosition(state_, position); });
  onPick(lstAggPeriod_, [this](int position, PickList::Pick how) {
    // Moving through the list chooses without asking; the Custom and Range prompts open on a
    // click, Space or Enter.
    choosePeriod(state_, platform_, *this, position,
                 how == PickList::Pick::kMove ? LengthEntry::kUseShown : LengthEntry::kAsk);
  });
  connect(lstDirectedDyad_, &PickList::removeRequested, this, [this](int row) {
    chooseDyadPosition(state_, lstDirectedDyad_->entries().positionOfRow(row));
    command7_->click();
  });
}

Form1::Form1(Platform& platform, QWidget* parent) : QMainWindow(parent), platform_(platform) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Event Data Aggregation"));
  form_ = new QWidget(this);
  form_->setObjectName(QStringLiteral("form"));
  form_->setFont(fittingFont(form_->font()));
  layout_ = new FormLayout(QSize(kFormWidth, kFormHeight), form_);
  setCentralWidget(form_);
  setContentsMargins(kFormMargin, kFormMargin, kFormMargin, kFormMargin);

  const Buttons buttons = placeControls();
  connectButtons(buttons);
  connectLists();

  // A window of Form1's own: closing Form1 ends the program even while the chart is open.
  chartWindow_ = new ChartWindow(platform_, *this, this);
  chartWindow_->setInputPaths([this] { return outputRequest(state_).inputPaths; });
  // A pair picked in the Data Summary goes into the dyad list as Add Dyad to List puts one.
  summaryWindow_ = new SummaryWindow(
      [this](const std::string& source, const std::string& target) {
        addDyadPair(state_, *this, source, target);
        showChoices();
      },
      this);

  fillPeriodList(*this);
}

void Form1::showChart() {
  if (chartWindow_->tables() != state_.chartTables) chartWindow_->showTables(state_.chartTables);
  chartWindow_->show();
  chartWindow_->raise();
  chartWindow_->activateWindow();
}

QPushButton* Form1::addButton(const char* name, const QString& caption, const QRect& place, Growth growth) {
  auto* button = new QPushButton(form_);
  // The caption is wrapped without its mnemonic mark, which is then put back in its place.
  const qsizetype mark = caption.indexOf(QLatin1Char('&'));
  const QString plain = QString(caption).remove(QLatin1Char('&'));
  QString shown = wrappedCaption(plain, button->fontMetrics(), place.width(), place.height());
  if (mark >= 0) shown.insert(mark, QLatin1Char('&'));
  button->setText(shown);
  button->setObjectName(QLatin1String(name));
  button->setAccessibleName(plain);
  // Enter presses a focused button, as Space does.
  button->setAutoDefault(true);
  layout_->addControl(button, place, growth);
  return button;
}

QLineEdit* Form1::addLengthBox(const char* name, const QString& accessibleName, const QRect& place, Growth growth) {
  auto* box = new QLineEdit(form_);
  box->setObjectName(QLatin1String(name));
  box->setAccessibleName(accessibleName);
  // Only the system writes the lengths: the box can be read and copied, not typed into or
  // reached with Tab.
  box->setReadOnly(true);
  box->setFocusPolicy(Qt::ClickFocus);
  layout_->addControl(box, place, growth);
  return box;
}

PathBox* Form1::addPathBox(const char* name, const QString& accessibleName, const QRect& place, Growth growth) {
  auto* box = new PathBox(QStringLiteral("No File Selected"), form_);
  box->setObjectName(QLatin1String(name));
  box->setAccessibleName(accessibleName);
  layout_->addControl(box, place, growth);
  return box;
}

QLabel* Form1::addLabel(const char* name, const QString& caption, QRect place, Growth growth) {
  auto* label = new QLabel(caption, form_);
  label->setObjectName(QLatin1String(name));
  label->setAccessibleName(caption);
  if (place.isEmpty()) place.setSize(label->sizeHint());
  layout_->addControl(label, place, growth);
  return label;
}

PickList* Form1::addList(const char* name, const QString& accessibleName, const QRect& place, Growth growth) {
  auto* list = new PickList(form_);
  list->setObjectName(QLatin1String(name));
  list->setAccessibleName(accessibleName);
  layout_->addControl(list, place, growth);
  return list;
}

QLineEdit* Form1::addFindField(const char* name, const QString& accessibleName, QLabel* caption, PickList* list,
                               Growth growth) {
  auto* field = new QLineEdit(form_);
  field->setObjectName(QLatin1String(name));
  field->setAccessibleName(accessibleName);
  field->setPlaceholderText(QStringLiteral("Find"));
  field->setClearButtonEnabled(true);
  field->installEventFilter(this);
  const int left = caption->geometry().right() + 7;
  const QRect below = list->geometry();
  layout_->addControl(field, QRect(left, 3, below.right() + 1 - left, 20), growth);
  connect(field, &QLineEdit::textChanged, this, [this, list](const QString& text) {
    list->entries().setFilterText(text);
    showChoices();
  });
  return field;
}

QLabel* Form1::addLoadedLine(const char* name, const QRect& place, Growth growth) {
  auto* label = new QLabel(form_);
  label->setObjectName(QLatin1String(name));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setTextFormat(Qt::PlainText);
  layout_->addControl(label, place, growth);
  return label;
}

template <class Handler>
void Form1::onPick(PickList* list, Handler handler) {
  connect(list, &PickList::picked, this, [this, list, handler](int row, PickList::Pick how) {
    const int position = list->entries().positionOfRow(row);
    if (position >= 0) handler(position, how);
    showChoices();
  });
  connect(list, &PickList::released, this, [this] { showChoices(); });
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  // Down or Enter in a filter field goes on into its list.
  if (event->type() == QEvent::KeyPress && (watched == txtFindSource_ || watched == txtFindTarget_)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) {
      (watched == txtFindSource_ ? lstSource_ : lstTarget_)->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void Form1::showChoices() {
  showActorChoice(lstSource_, state_.selectedSource);
  showActorChoice(lstTarget_, state_.selectedTarget);
  const PickListModel& dyads = lstDirectedDyad_->entries();
  lstDirectedDyad_->showSelected(dyads.rowOfPosition(state_.selectedDyadIndex));
  lstAggPeriod_->showSelected(state_.periodChosen ? static_cast<int>(state_.period.kind) : -1);
}

void Form1::showActorChoice(PickList* list, const std::string& code) {
  // Positions are "All", then the roster; the actor All and the wildcard are the same text,
  // so whichever of the two is selected stays.
  const ActorRoster& roster = state_.events.actors;
  const PickListModel& entries = list->entries();
  const auto codeAt = [&](int position) { return position <= 0 ? std::string_view(kAll) : roster.at(position - 1); };
  const int selected = entries.positionOfRow(list->selectedRow());
  if (selected >= 0 && selected < entries.entryCount() && codeAt(selected) == code) return;
  int position = -1;
  if (code == kAll) {
    position = 0;
  } else if (const ActorId id = roster.find(code); id >= 0) {
    position = id + 1;
  }
  list->showSelected(entries.rowOfPosition(position));
}

void Form1::showScaleLoaded() {
  const QString summary = state_.scaleLoaded ? scaleSummary(state_.scale) : QString();
  scaleLoaded_->setText(summary);
  scaleLoaded_->setToolTip(summary);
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

PickList* Form1::listBox(ListBoxId list) const {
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
  // Text1 and Text3 are given a path when a file has been read (or the dyad list written) whole
  // into the state, which the line below the box then describes.
  QLabel* loaded = box == TextBoxId::kText1 ? eventsLoaded_ : box == TextBoxId::kText3 ? dyadsLoaded_ : nullptr;
  if (loaded != nullptr) {
    const QString summary = box == TextBoxId::kText1 ? eventsSummary(state_.events) : dyadsSummary(state_.dyads);
    loaded->setText(summary);
    loaded->setToolTip(QString(summary).replace(QLatin1Char('\n'), QStringLiteral(", ")));
  }
}

void Form1::clearList(ListBoxId list) { listBox(list)->entries().clear(); }

void Form1::appendEntries(ListBoxId list, const QStringList& entries) { listBox(list)->entries().append(entries); }

void Form1::removeEntry(ListBoxId list, int position) { listBox(list)->entries().removeAt(position); }

void Form1::appendStatus(const QString& line) { lstOutput_->appendLine(line); }

}  // namespace tallymill
