#pragma once
// Form1, the one window: every control at its place, the AppState it owns, and the routing of
// each click to its handler. The window is also the Controls the handlers write to.

#include <QMainWindow>

#include "app_state.h"
#include "controls.h"
#include "platform.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tallymill {

class ChartWindow;

class Form1 final : public QMainWindow, public Controls {
  Q_OBJECT

 public:
  //! `platform` answers the dialogs and prompts; it must outlive the window.
  explicit Form1(Platform& platform, QWidget* parent = nullptr);

  const AppState& state() const { return state_; }
  //! The chart window (hidden until a chart is shown).
  ChartWindow* chartWindow() const { return chartWindow_; }

  // Controls
  void setText(TextBoxId box, const QString& text) override;
  void clearList(ListBoxId list) override;
  void appendEntries(ListBoxId list, const QStringList& entries) override;
  void removeEntry(ListBoxId list, int position) override;
  void appendStatus(const QString& line) override;

 private:
  QPushButton* addButton(const char* name, const QString& caption, int left, int top, int width, int height);
  QLineEdit* addTextBox(const char* name, const QString& accessibleName, const QString& text, int left, int top,
                        int width, int height);
  QLabel* addLabel(const char* name, const QString& caption, int left, int top, int width = 0, int height = 0);
  QListWidget* addList(const char* name, const QString& accessibleName, int left, int top, int width, int height);
  //! Runs `handler` with the clicked row for a mouse click, and for a keyboard move of the
  //! current entry; a press that selects and its click count once.
  template <class Handler>
  void onListClick(QListWidget* list, Handler handler);
  //! Show Chart, and the chart after a Create Output that wrote tables.
  void showChart();
  QLineEdit* textBox(TextBoxId box) const;
  QListWidget* listBox(ListBoxId list) const;

  Platform& platform_;
  AppState state_;
  QWidget* form_ = nullptr;
  QLineEdit* text1_ = nullptr;
  QLineEdit* text2_ = nullptr;
  QLineEdit* text3_ = nullptr;
  QLineEdit* txtCustom_ = nullptr;
  QLineEdit* txtRangeMin_ = nullptr;
  QLineEdit* txtRangeMax_ = nullptr;
  QListWidget* lstSource_ = nullptr;
  QListWidget* lstTarget_ = nullptr;
  QListWidget* lstDirectedDyad_ = nullptr;
  QListWidget* lstAggPeriod_ = nullptr;
  QListWidget* lstOutput_ = nullptr;
  ChartWindow* chartWindow_ = nullptr;
};

}  // namespace tallymill
