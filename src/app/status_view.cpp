#include "app/status_view.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <algorithm>

namespace tallymill {

StatusView::StatusView(QWidget* parent) : QListWidget(parent), copy_(new QAction(tr("&Copy"), this)) {
  setSortingEnabled(false);
  // Lines differ in width: each is laid out at its own, so none is cut to the width of another.
  setUniformItemSizes(false);
  setWordWrap(false);
  setTextElideMode(Qt::ElideNone);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);

  copy_->setObjectName(QStringLiteral("copyStatusLines"));
  copy_->setShortcut(QKeySequence::Copy);
  copy_->setShortcutContext(Qt::WidgetShortcut);
  copy_->setEnabled(false);
  connect(copy_, &QAction::triggered, this, [this] { copySelectedLines(); });
  auto* selectAll = new QAction(tr("Select &All"), this);
  selectAll->setObjectName(QStringLiteral("selectAllStatusLines"));
  selectAll->setShortcut(QKeySequence::SelectAll);
  selectAll->setShortcutContext(Qt::WidgetShortcut);
  connect(selectAll, &QAction::triggered, this, &QAbstractItemView::selectAll);
  addAction(copy_);
  addAction(selectAll);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(this, &QListWidget::itemSelectionChanged, this, [this] { copy_->setEnabled(!selectedItems().isEmpty()); });
}

void StatusView::appendLine(const QString& line) {
  auto* item = new QListWidgetItem(line);
  item->setToolTip(line);
  addItem(item);
  scrollToBottom();
}

QString StatusView::selectedLines() const {
  QList<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.append(index.row());
  std::sort(rows.begin(), rows.end());
  QStringList lines;
  for (int row : rows) lines.append(item(row)->text());
  return lines.join(QLatin1Char('\n'));
}

void StatusView::copySelectedLines() const {
  const QString lines = selectedLines();
  if (!lines.isEmpty()) QGuiApplication::clipboard()->setText(lines);
}

void StatusView::keyPressEvent(QKeyEvent* event) {
  // Ctrl+C reaches the list itself when no shortcut takes it (the window is not active); the
  // list's own copy would take the current line only.
  if (event->matches(QKeySequence::Copy)) {
    copySelectedLines();
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

}  // namespace tallymill
