#include <QApplication>

#include "form1.h"
#include "qt_platform.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallymill"));
  tallymill::QtPlatform platform;
  tallymill::Form1 window(platform);
  platform.setParent(&window);
  window.showMaximized();
  return QApplication::exec();
}
