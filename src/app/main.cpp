#include <QApplication>

#include "form1.h"
#include "qt_platform.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallymill"));
  tallymill::QtPlatform platform;
  tallymill::Form1 window(platform);
  platform.setParent(&window);
  // It opens at its smallest size, every control at its place; it grows as the user makes it larger.
  window.show();
  return QApplication::exec();
}
