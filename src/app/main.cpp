#include <QApplication>
#include <QIcon>

#include "app/form1.h"
#include "app/qt_platform.h"
#include "common/temporary_files.h"

int main(int argc, char* argv[]) {
  // Before any thread starts: a signal that ends the window removes the temporary files of a
  // Create Output under way.
  tallymill::temporary_files::removeOnSignals();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallymill"));
  // The installed desktop entry and icon share this name, so the desktop shows the window as
  // the menu's Event Data Aggregation.
  QApplication::setDesktopFileName(QStringLiteral("org.tallymill.Tallymill"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.tallymill.Tallymill")));
  tallymill::QtPlatform platform;
  tallymill::Form1 window(platform);
  platform.setParent(&window);
  // It opens at its smallest size, every control at its place; it grows as the user makes it larger.
  window.show();
  return QApplication::exec();
}
