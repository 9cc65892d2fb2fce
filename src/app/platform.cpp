#include "app/platform.h"

#include <QDir>
#include <QFileInfo>

namespace tallymill {

QString Platform::startDirectory(FileDialogId id) const {
  const QString& last = lastFolders_[index(id)];
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  return settings_[index(id)].initialDirectory;
}

void Platform::noteChosenPath(FileDialogId id, const QString& path) {
  if (path.isEmpty()) return;
  lastFolders_[index(id)] = QFileInfo(path).absolutePath();
}

}  // namespace tallymill
