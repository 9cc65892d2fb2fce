#include "qt_platform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <thread>

#include "options_dialog.h"

namespace tallymill {
namespace {

// The progress of work that cannot be interrupted: the dialog cannot be closed or escaped, so
// the window behind it stays blocked until the work is done.
class WorkProgressDialog final : public QProgressDialog {
 public:
  WorkProgressDialog(const QString& label, QWidget* parent) : QProgressDialog(label, QString(), 0, 1000, parent) {
    setWindowModality(Qt::ApplicationModal);
    setMinimumDuration(300);
    setAutoClose(false);
    setAutoReset(false);
  }
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// Qt's dialog keeps Open disabled for a typed name that the chosen filter hides, even when it
// names an existing file. An open dialog here takes any name, and checks on Open that it names
// an existing file: then it is chosen, whatever the filter; a folder is entered; a missing name
// gets Qt's own "File not found" and the dialog stays open.
class FileDialog final : public QFileDialog {
 public:
  FileDialog(QWidget* parent, bool forSaving) : QFileDialog(parent) {
    setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::AnyFile);
  }

  void accept() override {
    const QStringList files = selectedFiles();
    if (acceptMode() == QFileDialog::AcceptOpen && !files.isEmpty() && !QFileInfo::exists(files.front())) {
      setFileMode(QFileDialog::ExistingFile);
      QFileDialog::accept();
      setFileMode(QFileDialog::AnyFile);
      return;
    }
    QFileDialog::accept();
  }
};

}  // namespace

QStringList qtFilters(const QString& filterList) {
  QStringList filters;
  const QStringList parts = filterList.split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& caption = parts[i];
    const QString& pattern = parts[i + 1];
    const QString shown = QStringLiteral("(%1)").arg(pattern);
    filters.append(caption.contains(shown) ? caption : QStringLiteral("%1 %2").arg(caption, shown));
  }
  return filters;
}

QString QtPlatform::showFileDialog(FileDialogId id, bool forSaving) {
  const FileDialogSettings& s = settings(id);
  FileDialog dialog(parent_, forSaving);
  dialog.setObjectName(QStringLiteral("fileDialog"));
  dialog.setDirectory(startDirectory(id));
  const QStringList filters = qtFilters(s.filterList);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    if (s.chosenFilter >= 1 && s.chosenFilter <= filters.size()) dialog.selectNameFilter(filters[s.chosenFilter - 1]);
  }
  if (id == FileDialogId::kSaveChart) {
    // A picture's name gets the ending of the filter chosen ("chart" saved as PNG is chart.png),
    // and the dialog asks before that name replaces a file.
    const auto suffixOf = [](const QString& filter) {
      const qsizetype dot = filter.indexOf(QLatin1String("(*."));
      return dot < 0 ? QString() : filter.mid(dot + 3).section(QLatin1Char(')'), 0, 0).section(QLatin1Char(' '), 0, 0);
    };
    dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, suffixOf](const QString& filter) { dialog.setDefaultSuffix(suffixOf(filter)); });
  }
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  const QString path = chosen.isEmpty() ? QString() : chosen.front();
  noteChosenPath(id, path);
  return path;
}

QString QtPlatform::showOpenDialog(FileDialogId id) { return showFileDialog(id, false); }

QString QtPlatform::showSaveDialog(FileDialogId id) { return showFileDialog(id, true); }

QString QtPlatform::prompt(const QString& question, const QString& title, const QString& defaultAnswer) {
  bool accepted = false;
  const QString answer = QInputDialog::getText(parent_, title, question, QLineEdit::Normal, defaultAnswer, &accepted);
  return accepted ? answer : QString();
}

std::optional<OptionsEntries> QtPlatform::askOptions(const OptionsEntries& current) {
  OptionsDialog dialog(parent_);
  dialog.setEntries(current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.entries();
}

void QtPlatform::runLongWork(const QString& label, const Progress& progress, const std::function<void()>& work) {
  WorkProgressDialog dialog(label, parent_);
  dialog.setValue(0);

  QEventLoop loop;
  std::atomic<bool> finished{false};
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, &dialog,
                   [&] { dialog.setValue(static_cast<int>(progress.fraction() * 1000.0)); });
  ticker.start(50);

  std::thread worker([&] {
    work();
    finished.store(true);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // Painting and timers run meanwhile; clicks wait until the handler has finished, and once the
  // dialog shows, the window behind it takes none.
  if (!finished.load()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  ticker.stop();
}

void QtPlatform::exitProgram() { QCoreApplication::exit(0); }

}  // namespace tallymill
