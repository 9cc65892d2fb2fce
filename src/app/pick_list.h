#pragma once
// The window's pick lists (Source, Target, Directed Dyad List and the period list): texts in
// insertion order, optionally narrowed by a filter text, in a view that tells a choice apart
// from a mere move of the focus.
//
// A choice is a mouse click on an entry, a keyboard move that selects an entry (the arrow keys,
// Home, End, Page Up, Page Down, or typing the start of an entry), or Space or Enter on the
// entry that has the focus. The focus arriving in a list, a filter narrowing it and the
// system's own edits are never choices; what is shown selected is set from the window's state.
//
// Positions count every entry, shown or not; rows count the entries the filter shows. With no
// filter text the two are the same.

#include <QAbstractListModel>
#include <QListView>
#include <QString>
#include <QStringList>
#include <vector>

namespace tallymill {

class PickListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  //! Whether the first entry stays shown whatever the filter ("All" in the actor lists).
  void setKeepsFirst(bool keeps) { keepsFirst_ = keeps; }

  void clear();
  void append(const QStringList& entries);
  //! Removes the entry at `position` (0-based, among all entries).
  void removeAt(int position);

  //! Shows only the entries that contain `text`, ignoring case; an empty text shows all.
  void setFilterText(const QString& text);

  int entryCount() const { return static_cast<int>(entries_.size()); }
  //! The position of shown row `row`, or -1.
  int positionOfRow(int row) const;
  //! The shown row of the entry at `position`, or -1 when there is none or the filter hides it.
  int rowOfPosition(int position) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  bool filtering() const { return !foldedFilter_.isEmpty(); }
  bool shows(int position) const;

  QStringList entries_;
  //! Each entry case-folded once, so that a key in the filter field only compares.
  QStringList folded_;
  QString filter_;
  QString foldedFilter_;
  //! Positions of the shown rows, ascending, while a filter text is set.
  std::vector<int> shown_;
  bool keepsFirst_ = false;
};

//! The width of the frame around the entry with the keyboard focus, in pixels.
inline constexpr int kFocusFrameWidth = 2;

class PickList final : public QListView {
  Q_OBJECT

 public:
  enum class Pick { kClick, kMove, kSpace, kEnter };

  explicit PickList(QWidget* parent = nullptr);

  PickListModel& entries() const { return *model_; }
  //! The selected row, or -1.
  int selectedRow() const;
  //! Shows row `row` selected and current, or no row selected for -1 (the current row, which
  //! the focus frame marks, stays). Not a choice.
  void showSelected(int row);

  void keyboardSearch(const QString& search) override;

 signals:
  //! The user chose shown row `row`: `how` tells a click, a keyboard move, Space and Enter apart.
  void picked(int row, PickList::Pick how);
  //! Delete or Backspace on shown row `row`.
  void removeRequested(int row);
  //! A mouse button came up: a press that did not end in a click on the same entry has moved
  //! the selection without choosing, so the window shows its choices again.
  void released();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  PickListModel* model_;
};

}  // namespace tallymill
