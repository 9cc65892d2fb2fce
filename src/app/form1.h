#pragma once
// Form1, the one window: every control at its place, the AppState it owns, and the routing of
// each click and key to its handler. The window is also the Controls the handlers write to.
//
// What the lists show selected follows the AppState after every handler: the source and the
// target last chosen, the dyad Remove Dyad would take, and the period only while a choice is
// complete. So a list never shows a choice that the state does not hold.

#include <QMainWindow>

#include "app/app_state.h"
#include "app/controls.h"
#include "app/form_layout.h"
#include "app/platform.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tallymill {

class ChartWindow;
class SummaryWindow;
class PathBox;
class PickList;
class StatusView;

class Form1 final : public QMainWindow, public Controls {
  Q_OBJECT

 public:
  //! `platform` answers the dialogs and prompts; it must outlive the window.
  explicit Form1(Platform& platform, QWidget* parent = nullptr);

  const AppState& state() const { return state_; }
  //! The chart window (hidden until a chart is shown).
  ChartWindow* chartWindow() const { return chartWindow_; }
  SummaryWindow* summaryWindow() const { return summaryWindow_; }

  // Controls
  void setText(TextBoxId box, const QString& text) override;
  void clearList(ListBoxId list) override;
  void appendEntries(ListBoxId list, const QStringList& entries) override;
  void removeEntry(ListBoxId list, int position) override;
  void appendStatus(const QString& line) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Growth = FormLayout::Growth;
  //! `caption` marks its mnemonic with "&".
  QPushButton* addButton(const char* name, const QString& caption, const QRect& place, Growth growth = {});
  QLineEdit* addLengthBox(const char* name, const QString& accessibleName, const QRect& place, Growth growth);
  PathBox* addPathBox(const char* name, const QString& accessibleName, const QRect& place, Growth growth);
  //! A label at `place`; a place of no size is the label's own size at that corner.
  QLabel* addLabel(const char* name, const QString& caption, QRect place, Growth growth = {});
  PickList* addList(const char* name, const QString& accessibleName, const QRect& place, Growth growth);
  //! The filter field right of `caption` over `list`, as wide as what is left of the list.
  QLineEdit* addFindField(const char* name, const QString& accessibleName, QLabel* caption, PickList* list,
                          Growth growth);
  QLabel* addLoadedLine(const char* name, const QRect& place, Growth growth);

  //! The buttons the constructor wires up beyond those it keeps as members.
  struct Buttons {
    QPushButton* command1 = nullptr;
    QPushButton* command2 = nullptr;
    QPushButton* command3 = nullptr;
    QPushButton* command4 = nullptr;
    QPushButton* command6 = nullptr;
    QPushButton* command8 = nullptr;
    QPushButton* command9 = nullptr;
    QPushButton* command10 = nullptr;
    QPushButton* command11 = nullptr;
    QPushButton* command12 = nullptr;
    QPushButton* command13 = nullptr;
  };
  //! Places every control of the form where it stands and how it grows.
  Buttons placeControls();
  //! The tab order, and what each button does.
  void connectButtons(const Buttons& b);
  //! What a pick in each list does.
  void connectLists();
  //! Runs `handler` for every pick in `list` with the pick's position among all entries.
  template <class Handler>
  void onPick(PickList* list, Handler handler);
  //! Shows in every list the choice the state holds.
  void showChoices();
  void showActorChoice(PickList* list, const std::string& code);
  void showScaleLoaded();
  //! Show Chart, and the chart after a Create Output that wrote tables.
  void showChart();
  QLineEdit* textBox(TextBoxId box) const;
  PickList* listBox(ListBoxId list) const;

  Platform& platform_;
  AppState state_;
  QWidget* form_ = nullptr;
  FormLayout* layout_ = nullptr;
  PathBox* text1_ = nullptr;
  PathBox* text2_ = nullptr;
  PathBox* text3_ = nullptr;
  QLineEdit* txtCustom_ = nullptr;
  QLineEdit* txtRangeMin_ = nullptr;
  QLineEdit* txtRangeMax_ = nullptr;
  QLineEdit* txtFindSource_ = nullptr;
  QLineEdit* txtFindTarget_ = nullptr;
  QLabel* eventsLoaded_ = nullptr;
  QLabel* scaleLoaded_ = nullptr;
  QLabel* dyadsLoaded_ = nullptr;
  QPushButton* command5_ = nullptr;
  QPushButton* command7_ = nullptr;
  PickList* lstSource_ = nullptr;
  PickList* lstTarget_ = nullptr;
  PickList* lstDirectedDyad_ = nullptr;
  PickList* lstAggPeriod_ = nullptr;
  StatusView* lstOutput_ = nullptr;
  ChartWindow* chartWindow_ = nullptr;
  SummaryWindow* summaryWindow_ = nullptr;
};

}  // namespace tallymill
