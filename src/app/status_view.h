#pragma once
// The status log's list: every line as wide as its own text, with a horizontal scroll bar where
// a line is wider than the list, the whole line as its tooltip, and the selected lines copied
// with Ctrl+C or the context menu.

#include <QListWidget>

class QAction;

namespace tallymill {

class StatusView final : public QListWidget {
  Q_OBJECT

 public:
  explicit StatusView(QWidget* parent = nullptr);

  //! Appends `line` at the end and scrolls to it.
  void appendLine(const QString& line);
  //! The selected lines in log order, one a line; empty when none is selected.
  QString selectedLines() const;
  //! Puts the selected lines on the clipboard (nothing when none is selected).
  void copySelectedLines() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QAction* copy_;
};

}  // namespace tallymill
