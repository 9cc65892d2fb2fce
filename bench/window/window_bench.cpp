// The window doing what one tallymill-cli run does, as a whole process to be timed beside it:
// Open Event Data File, Open Scale File, Open Dyad List, a click on "1 Week", Create Output.
//
//   window_bench --events FILE --scale FILE --dyads FILE --out PATH [--shot PNG] [--shot-output PNG]
//                [--shot-progress PNG]
//
// The window is the real Form1 on the running program's QtPlatform: the loads and the output
// run through its runLongWork, behind its progress dialog. Only the file dialogs are answered
// from the command line. Run it under QT_QPA_PLATFORM=offscreen (the default here when no
// platform is set) or on an X server such as Xvfb.
//
// It prints one line of seconds per step, of the run of all five and of the process until then,
// and how often a progress dialog was shown and painted, for instance
//   open_events 0.089 lists 0.001 open_scale 0.002 open_dyads 0.001 period 0.000
//   create_output 0.214 run 0.307 process 0.324 progress_shown 0 progress_paints 0
// (one line), and where a dialog was painted a second line of the values it showed, 0 to 1000:
//   progress_values 0,412,1000
// A dialog appears only for work that goes on for longer than its minimum duration.
// `--shot` writes a picture of the window after the loads and the period click, `--shot-output`
// one after Create Output; the time taken by either is left out of the steps. `--shot-progress`
// writes a picture of the screen (of the dialog alone where the platform cannot grab the
// screen) the first time a progress dialog is painted; run it where the work is slow enough for
// the dialog to appear, for instance under `taskset -c 0`.

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QListWidget>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/form1.h"
#include "app/qt_platform.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The running program's platform for everything but the file dialogs, which take their paths
// in turn from the command line.
class BenchPlatform final : public tallymill::Platform {
 public:
  QStringList paths;
  tallymill::QtPlatform qt;

  QString showOpenDialog(tallymill::FileDialogId) override { return next(); }
  QString showSaveDialog(tallymill::FileDialogId) override { return next(); }
  QString prompt(const QString& question, const QString& title, const QString& defaultAnswer) override {
    return qt.prompt(question, title, defaultAnswer);
  }
  std::optional<tallymill::OptionsEntries> askOptions(const tallymill::OptionsEntries& current,
                                                      const tallymill::OptionsCheck& check) override {
    return qt.askOptions(current, check);
  }
  void runLongWork(const QString& label, const tallymill::Progress& progress,
                   const std::function<void()>& work) override {
    qt.runLongWork(label, progress, work);
  }
  void exitProgram() override { qt.exitProgram(); }

 private:
  QString next() { return paths.isEmpty() ? QString() : paths.takeFirst(); }
};

// Counts how often a progress dialog was shown and painted, and takes the picture of the first
// one painted when asked to.
class ProgressWatch final : public QObject {
 public:
  int shown = 0;
  int paints = 0;
  QString picturePath;
  //! The dialog's value (0 to 1000) at each paint that showed a new one, in order.
  std::vector<int> values;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* dialog = qobject_cast<QProgressDialog*>(object);
    if (dialog == nullptr) return false;
    if (event->type() == QEvent::Show) ++shown;
    if (event->type() != QEvent::Paint) return false;
    if (values.empty() || values.back() != dialog->value()) values.push_back(dialog->value());
    if (++paints == 1 && !picturePath.isEmpty()) {
      QTimer::singleShot(0, dialog, [this, dialog] { takePicture(dialog); });
    }
    return false;
  }

 private:
  void takePicture(QWidget* dialog) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QPixmap picture = screen == nullptr ? QPixmap() : screen->grabWindow(0);
    if (picture.isNull()) picture = dialog->grab();
    if (!picture.save(picturePath)) std::fprintf(stderr, "window_bench: %s not written\n", qPrintable(picturePath));
  }
};

struct Options {
  QString events, scale, dyads, out, shot, shotOutput, shotProgress;
};

bool parse(int argc, char* argv[], Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const QString value = QString::fromLocal8Bit(argv[i + 1]);
    if (flag == "--events")
      o.events = value;
    else if (flag == "--scale")
      o.scale = value;
    else if (flag == "--dyads")
      o.dyads = value;
    else if (flag == "--out")
      o.out = value;
    else if (flag == "--shot")
      o.shot = value;
    else if (flag == "--shot-output")
      o.shotOutput = value;
    else if (flag == "--shot-progress")
      o.shotProgress = value;
    else
      return false;
  }
  return argc % 2 == 1 && !o.events.isEmpty() && !o.scale.isEmpty() && !o.dyads.isEmpty() && !o.out.isEmpty();
}

void click(tallymill::Form1& window, const char* name) {
  auto* button = window.findChild<QPushButton*>(QLatin1String(name));
  if (button == nullptr) {
    std::fprintf(stderr, "window_bench: no button %s\n", name);
    std::exit(2);
  }
  QTest::mouseClick(button, Qt::LeftButton);
}

void clickPeriod(tallymill::Form1& window, const QString& text) {
  auto* list = window.findChild<QAbstractItemView*>(QStringLiteral("lstAggPeriod"));
  const QModelIndexList found =
      list == nullptr ? QModelIndexList()
                      : list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly);
  if (found.isEmpty()) {
    std::fprintf(stderr, "window_bench: no period %s\n", text.toUtf8().constData());
    std::exit(2);
  }
  list->scrollTo(found.front());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(found.front()).center());
}

}  // namespace

int main(int argc, char* argv[]) {
  const Clock::time_point processStart = Clock::now();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Options options;
  if (!parse(argc, argv, options)) {
    std::fputs(
        "usage: window_bench --events FILE --scale FILE --dyads FILE --out PATH [--shot PNG] [--shot-output PNG]"
        " [--shot-progress PNG]\n",
        stderr);
    return 2;
  }

  BenchPlatform platform;
  platform.paths = {options.events, options.scale, options.dyads, options.out};
  tallymill::Form1 window(platform);
  platform.qt.setParent(&window);
  ProgressWatch watch;
  watch.picturePath = options.shotProgress;
  app.installEventFilter(&watch);
  window.showMaximized();

  std::vector<double> steps;
  int status = 0;
  QTimer::singleShot(0, &window, [&] {
    const Clock::time_point runStart = Clock::now();
    Clock::time_point t = runStart;
    const auto lap = [&] {
      const Clock::time_point now = Clock::now();
      steps.push_back(seconds(t, now));
      t = now;
    };
    click(window, "Command2");
    lap();
    // The lists are filled inside the handler; what is left is laying them out and painting.
    QCoreApplication::processEvents();
    lap();
    click(window, "Command3");
    lap();
    click(window, "Command6");
    lap();
    clickPeriod(window, QStringLiteral("1 Week"));
    lap();
    Clock::time_point::duration pictures{};
    const auto picture = [&](const QString& path) {
      if (path.isEmpty()) return;
      const Clock::time_point from = Clock::now();
      QCoreApplication::processEvents();
      if (!window.grab().save(path)) std::fprintf(stderr, "window_bench: %s not written\n", qPrintable(path));
      t = Clock::now();
      pictures += t - from;
    };
    picture(options.shot);
    click(window, "Command1");
    lap();
    steps.push_back(seconds(runStart, Clock::now() - pictures));
    picture(options.shotOutput);

    const tallymill::AppState& s = window.state();
    if (!s.eventsLoaded || !s.scaleLoaded || s.dyads.empty() || !s.periodChosen) {
      std::fprintf(stderr, "window_bench: not ready (events %d scale %d dyads %d period %d)\n", s.eventsLoaded,
                   s.scaleLoaded, !s.dyads.empty(), s.periodChosen);
      status = 1;
    }
    auto* log = window.findChild<QListWidget*>(QStringLiteral("lstOutput"));
    for (int i = 0; log != nullptr && i < log->count(); ++i) {
      std::fprintf(stderr, "%s\n", log->item(i)->text().toUtf8().constData());
    }
    QCoreApplication::quit();
  });
  QApplication::exec();

  if (steps.size() == 7) {
    std::printf(
        "open_events %.3f lists %.3f open_scale %.3f open_dyads %.3f period %.3f create_output %.3f run %.3f "
        "process %.3f progress_shown %d progress_paints %d\n",
        steps[0], steps[1], steps[2], steps[3], steps[4], steps[5], steps[6], seconds(processStart, Clock::now()),
        watch.shown, watch.paints);
    std::string values;
    for (const int value : watch.values) {
      if (!values.empty()) values += ',';
      values += std::to_string(value);
    }
    if (!values.empty()) std::printf("progress_values %s\n", values.c_str());
  }
  return status;
}
