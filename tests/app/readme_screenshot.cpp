// Takes the README's pictures: the chart window (the real gulf file, three dyads, a weekly table
// with a 4-week moving average) and, when asked, the main window after that run, drawn on the
// offscreen platform. scripts/screenshot runs it.
//
//   readme_screenshot EVENTS SCALE OUT.png [WINDOW.png]

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/chart_window.h"
#include "app/form1.h"
#include "form_driver.h"
#include "scripted_platform.h"

using namespace tallymill;

namespace {

// Clicks the entry `text` of the list `name`; false when the list does not show it.
bool clickEntry(QWidget* root, const char* name, const QString& text) {
  const int row = static_cast<int>(testing::listEntries(root, name).indexOf(text));
  return row >= 0 && testing::clickListRow(root, name, row);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: readme_screenshot EVENTS SCALE OUT.png [WINDOW.png]\n");
    return 2;
  }
  QTemporaryDir dir;
  ScriptedPlatform platform;
  Form1 window(platform);
  window.show();
  const auto button = [&](const char* name) { return window.findChild<QPushButton*>(QLatin1String(name)); };

  // The inputs are read from copies in a folder of their own, so that the status lines show
  // short paths.
  QStringList inputs;
  for (const char* given : {argv[1], argv[2]}) {
    const QString from = QString::fromLocal8Bit(given);
    const QString copy = dir.filePath(QFileInfo(from).fileName());
    if (!QFile::copy(from, copy)) {
      std::fprintf(stderr, "readme_screenshot: cannot copy %s\n", given);
      return 1;
    }
    inputs.append(copy);
  }
  platform.paths = inputs;
  QTest::mouseClick(button("Command2"), Qt::LeftButton);
  QTest::mouseClick(button("Command3"), Qt::LeftButton);
  for (const auto& [source, target] : {std::pair{"USA", "IRQ"}, std::pair{"IRQ", "USA"}, std::pair{"IRN", "IRQ"}}) {
    if (!clickEntry(&window, "lstSource", QLatin1String(source)) ||
        !clickEntry(&window, "lstTarget", QLatin1String(target))) {
      std::fprintf(stderr, "readme_screenshot: %s or %s is not listed\n", source, target);
      return 1;
    }
    QTest::mouseClick(button("Command5"), Qt::LeftButton);
  }
  if (!clickEntry(&window, "lstAggPeriod", QStringLiteral("1 Week"))) {
    std::fprintf(stderr, "readme_screenshot: no period 1 Week\n");
    return 1;
  }
  platform.paths = {dir.filePath(QStringLiteral("gulf-weekly.txt"))};
  QTest::mouseClick(button("Command1"), Qt::LeftButton);

  ChartWindow* chart = window.chartWindow();
  if (chart == nullptr || !chart->isVisible()) {
    std::fprintf(stderr, "readme_screenshot: no chart was shown\n");
    return 1;
  }
  chart->resize(900, 560);
  chart->findChild<QSpinBox*>(QStringLiteral("spnAverage"))->setValue(4);
  chart->findChild<QWidget*>(QStringLiteral("chartView"))->setFocus();
  QApplication::processEvents();
  const QImage picture = chart->grab().toImage().convertToFormat(QImage::Format_RGB888);
  if (!picture.save(QString::fromLocal8Bit(argv[3]), "PNG", 9)) {
    std::fprintf(stderr, "readme_screenshot: cannot write %s\n", argv[3]);
    return 1;
  }
  if (argc == 5) {
    window.resize(window.minimumSize());
    QApplication::processEvents();
    const QImage form = window.grab().toImage().convertToFormat(QImage::Format_RGB888);
    if (!form.save(QString::fromLocal8Bit(argv[4]), "PNG", 9)) {
      std::fprintf(stderr, "readme_screenshot: cannot write %s\n", argv[4]);
      return 1;
    }
  }
  return 0;
}
