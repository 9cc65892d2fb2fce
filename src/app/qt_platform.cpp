#include "qt_platform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <thread>

#include "import_dialog.h"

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

QStringList QtPlatform::showFileDialog(FileDialogId id, bool forSaving, bool several) {
  const FileDialogSettings& s = settings(id);
  QFileDialog dialog(parent_);
  dialog.setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(forSaving ? QFileDialog::AnyFile
                     : several ? QFileDialog::ExistingFiles
                               : QFileDialog::ExistingFile);
  dialog.setDirectory(s.initialDirectory);
  const QStringList filters = qtFilters(s.filterList);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    if (s.chosenFilter >= 1 && s.chosenFilter <= filters.size()) dialog.selectNameFilter(filters[s.chosenFilter - 1]);
  }
  if (dialog.exec() != QDialog::Accepted) return {};
  if (several) {
    // The filter the user left the dialog on says how the files are to be read.
    const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
    if (chosen >= 0) setFilters(id, s.filterList, static_cast<int>(chosen) + 1);
  }
  return dialog.selectedFiles();
}

QString QtPlatform::showOpenDialog(FileDialogId id) {
  const QStringList chosen = showFileDialog(id, false);
  return chosen.isEmpty() ? QString() : chosen.front();
}

QString QtPlatform::showSaveDialog(FileDialogId id) {
  const QStringList chosen = showFileDialog(id, true);
  return chosen.isEmpty() ? QString() : chosen.front();
}

QStringList QtPlatform::showOpenFilesDialog(FileDialogId id) { return showFileDialog(id, false, true); }

std::optional<EventReadOptions> QtPlatform::askImportOptions(const ImportQuestion& question) {
  ImportDialog dialog(question, parent_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.options();
}

QString QtPlatform::prompt(const QString& question, const QString& title, const QString& defaultAnswer) {
  bool accepted = false;
  const QString answer = QInputDialog::getText(parent_, title, question, QLineEdit::Normal, defaultAnswer, &accepted);
  return accepted ? answer : QString();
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
