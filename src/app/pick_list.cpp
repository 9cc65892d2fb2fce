#include "app/pick_list.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

namespace tallymill {

void PickListModel::clear() {
  beginResetModel();
  entries_.clear();
  folded_.clear();
  shown_.clear();
  endResetModel();
}

void PickListModel::append(const QStringList& entries) {
  if (entries.isEmpty()) return;
  const int first = entryCount();
  QStringList folded;
  folded.reserve(entries.size());
  for (const QString& entry : entries) folded.append(entry.toCaseFolded());
  std::vector<int> added;
  if (filtering()) {
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
      if ((keepsFirst_ && first + i == 0) || folded[i].contains(foldedFilter_)) added.push_back(first + i);
    }
  }
  const int rows = filtering() ? static_cast<int>(added.size()) : static_cast<int>(entries.size());
  const int firstRow = rowCount();
  if (rows > 0) beginInsertRows(QModelIndex(), firstRow, firstRow + rows - 1);
  entries_.append(entries);
  folded_.append(folded);
  shown_.insert(shown_.end(), added.begin(), added.end());
  if (rows > 0) endInsertRows();
}

void PickListModel::removeAt(int position) {
  if (position < 0 || position >= entryCount()) return;
  const int row = rowOfPosition(position);
  if (row >= 0) beginRemoveRows(QModelIndex(), row, row);
  entries_.removeAt(position);
  folded_.removeAt(position);
  if (filtering()) {
    const auto at = std::lower_bound(shown_.begin(), shown_.end(), position);
    auto next = (at != shown_.end() && *at == position) ? shown_.erase(at) : at;
    for (; next != shown_.end(); ++next) --*next;
  }
  if (row >= 0) endRemoveRows();
}

void PickListModel::setFilterText(const QString& text) {
  const QString folded = text.toCaseFolded();
  if (folded == foldedFilter_) {
    filter_ = text;
    return;
  }
  // A longer text that contains the old one can only narrow: only the rows shown are looked at.
  const bool narrowing = filtering() && folded.contains(foldedFilter_);
  beginResetModel();
  filter_ = text;
  foldedFilter_ = folded;
  if (!filtering()) {
    shown_.clear();
  } else if (narrowing) {
    std::erase_if(shown_, [&](int position) { return !shows(position); });
  } else {
    shown_.clear();
    for (int position = 0; position < entryCount(); ++position) {
      if (shows(position)) shown_.push_back(position);
    }
  }
  endResetModel();
}

bool PickListModel::shows(int position) const {
  return (keepsFirst_ && position == 0) || folded_[position].contains(foldedFilter_);
}

int PickListModel::positionOfRow(int row) const {
  if (row < 0 || row >= rowCount()) return -1;
  return filtering() ? shown_[static_cast<std::size_t>(row)] : row;
}

int PickListModel::rowOfPosition(int position) const {
  if (position < 0 || position >= entryCount()) return -1;
  if (!filtering()) return position;
  const auto at = std::lower_bound(shown_.begin(), shown_.end(), position);
  return (at != shown_.end() && *at == position) ? static_cast<int>(at - shown_.begin()) : -1;
}

int PickListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return filtering() ? static_cast<int>(shown_.size()) : entryCount();
}

QVariant PickListModel::data(const QModelIndex& index, int role) const {
  const int position = positionOfRow(index.row());
  if (position < 0 || index.column() != 0) return {};
  // The tooltip shows an entry cut by a narrow list whole.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) return entries_[position];
  return {};
}

namespace {

//! Draws the entry with the keyboard focus inside a solid frame two pixels wide in the
//! highlight colour, in place of the style's faint dotted one, so that it is plain to see
//! whether or not the entry is chosen.
class FocusFrameDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem plain = option;
    const bool focused = (option.state & QStyle::State_HasFocus) != 0;
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
    if (!focused) return;
    painter->save();
    QPen pen(option.palette.color(QPalette::Active, QPalette::Highlight), kFocusFrameWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
    painter->restore();
  }
};

}  // namespace

PickList::PickList(QWidget* parent) : QListView(parent), model_(new PickListModel(this)) {
  setModel(model_);
  setItemDelegate(new FocusFrameDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Every entry is one line of the same height: the view lays out 50,000 actors at once.
  setUniformItemSizes(true);
  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) emit picked(index.row(), Pick::kClick);
  });
}

int PickList::selectedRow() const {
  const QModelIndexList rows = selectionModel()->selectedIndexes();
  return rows.isEmpty() ? -1 : rows.front().row();
}

void PickList::showSelected(int row) {
  if (row < 0 || row >= model_->rowCount()) {
    selectionModel()->clearSelection();
    return;
  }
  if (selectedRow() == row) return;
  const QModelIndex index = model_->index(row, 0);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
}

void PickList::keyboardSearch(const QString& search) {
  // Qt's search begins after the current entry. Where that entry is only the focus frame (the
  // focus just arrived, or nothing is chosen), typing finds the first entry from the top.
  const QModelIndex current = currentIndex();
  if (current.isValid() && !selectionModel()->isSelected(current)) {
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  QListView::keyboardSearch(search);
}

void PickList::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const QModelIndex current = currentIndex();
  if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
    event->accept();
    if (!current.isValid()) return;
    showSelected(current.row());
    emit picked(current.row(), key == Qt::Key_Space ? Pick::kSpace : Pick::kEnter);
    return;
  }
  if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
    event->accept();
    if (current.isValid()) emit removeRequested(current.row());
    return;
  }
  const int before = selectedRow();
  QListView::keyPressEvent(event);
  const int after = selectedRow();
  if (after >= 0 && after != before) {
    emit picked(after, Pick::kMove);
  } else if (after < 0 && before >= 0) {
    // A key that only clears the selection (Ctrl+Space) chooses nothing: the choice stays shown.
    showSelected(before);
  }
}

void PickList::mousePressEvent(QMouseEvent* event) {
  // Only the left button picks; another button would select an entry without choosing it.
  if (event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  QListView::mousePressEvent(event);
}

void PickList::mouseMoveEvent(QMouseEvent* event) {
  // Dragging with the button down would move the selection off the entry that the click
  // (press and release on one entry) chooses.
  if (event->buttons() != Qt::NoButton) {
    event->accept();
    return;
  }
  QListView::mouseMoveEvent(event);
}

void PickList::mouseReleaseEvent(QMouseEvent* event) {
  QListView::mouseReleaseEvent(event);
  emit released();
}

}  // namespace tallymill
