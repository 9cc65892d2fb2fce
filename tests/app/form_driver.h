#pragma once
// Driving Form1 and its windows as a user does, for the window tests: real mouse clicks on the
// named buttons and list rows, and reading what the lists show.

#include <QAbstractItemView>
#include <QByteArray>
#include <QFile>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest/QTest>

namespace tallymill::testing {

//! Clicks the push button `name` below `root`; false when there is none.
inline bool clickButton(QWidget* root, const char* name) {
  auto* button = root->findChild<QPushButton*>(QLatin1String(name));
  if (button == nullptr) return false;
  QTest::mouseClick(button, Qt::LeftButton);
  return true;
}

//! Clicks row `row` of the list `name` below `root`, scrolled into view; false when there is no
//! such list or row.
inline bool clickListRow(QWidget* root, const char* name, int row) {
  auto* list = root->findChild<QAbstractItemView*>(QLatin1String(name));
  if (list == nullptr) return false;
  const QModelIndex index = list->model()->index(row, 0);
  if (!index.isValid()) return false;
  list->scrollTo(index);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
  return true;
}

//! The entries the list `name` below `root` shows, in order; none when there is no such list.
inline QStringList listEntries(const QWidget* root, const char* name) {
  QStringList out;
  const auto* list = root->findChild<QAbstractItemView*>(QLatin1String(name));
  if (list == nullptr) return out;
  const QAbstractItemModel* model = list->model();
  for (int i = 0; i < model->rowCount(); ++i) out.append(model->index(i, 0).data().toString());
  return out;
}

//! Writes `bytes` to `name` in `dir`; the path, or empty when it could not be written.
inline QString writeFixture(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  return path;
}

}  // namespace tallymill::testing
