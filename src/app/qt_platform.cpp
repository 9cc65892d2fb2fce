#include "app/qt_platform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <thread>

#include "app/import_dialog.h"
#include "app/options_dialog.h"

namespace tallymill {
namespace {

// The progress of work that cannot be interrupted: the dialog cannot be closed or escaped, so
// the window behind it stays blocked until the work is done.
class WorkProgressDialog final : public QProgressDialog {
 public:
  WorkProgressDialog(const QString& label, QWidget* parent, const QString& cancelText = QString())
      : QProgressDialog(label, cancelText, 0, 1000, parent) {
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
// gets Qt's own "File not found" and the dialog stays open. A dialog that opens several files
// picks them in the list as usual, and takes a typed name of one existing file the same way.
class FileDialog final : public QFileDialog {
 public:
  FileDialog(QWidget* parent, bool forSaving, bool several) : QFileDialog(parent), several_(several) {
    setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::AnyFile);
    if (several) {
      // The Qt dialog's own name field: while it names one existing file, any name is taken.
      if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        QObject::connect(name, &QLineEdit::textChanged, this, [this](const QString& text) {
          const QFileInfo typed(directory(), text.trimmed());
          setFileMode(!text.trimmed().isEmpty() && !text.contains(QLatin1Char('"')) && typed.isFile()
                          ? QFileDialog::AnyFile
                          : QFileDialog::ExistingFiles);
        });
      }
    }
  }

  void accept() override {
    const QStringList files = selectedFiles();
    if (acceptMode() == QFileDialog::AcceptOpen && !files.isEmpty() && !QFileInfo::exists(files.front())) {
      const FileMode mode = fileMode();
      setFileMode(several_ ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
      QFileDialog::accept();
      setFileMode(mode);
      return;
    }
    QFileDialog::accept();
  }

 private:
  bool several_;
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
  FileDialog dialog(parent_, forSaving, several);
  dialog.setObjectName(QStringLiteral("fileDialog"));
  dialog.setDirectory(startDirectory(id));
  if (!s.caption.isEmpty()) dialog.setWindowTitle(s.caption);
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
  if (several) {
    // The filter the user left the dialog on says how the files are to be read.
    const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
    if (chosen >= 0) setFilters(id, s.filterList, static_cast<int>(chosen) + 1);
  }
  const QStringList chosen = dialog.selectedFiles();
  noteChosenPath(id, chosen.isEmpty() ? QString() : chosen.front());
  return chosen;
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

std::optional<OptionsEntries> QtPlatform::askOptions(const OptionsEntries& current, const OptionsCheck& check) {
  OptionsDialog dialog(parent_);
  dialog.setEntries(current);
  dialog.setCheck(check);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.entries();
}

void QtPlatform::runLongWork(const QString& label, const Progress& progress, const std::function<void()>& work) {
  runWork(label, progress, nullptr, work);
}

void QtPlatform::runStoppableWork(const QString& label, const Progress& progress, std::atomic<bool>& cancel,
                                  const std::function<void()>& work) {
  runWork(label, progress, &cancel, work);
}

void QtPlatform::runWork(const QString& label, const Progress& progress, std::atomic<bool>* cancel,
                         const std::function<void()>& work) {
  // A stoppable work's dialog has a Cancel button; pressing it (or Escape) asks the work to stop.
  WorkProgressDialog dialog(label, parent_, cancel != nullptr ? QStringLiteral("Cancel") : QString());
  dialog.setValue(0);
  if (cancel != nullptr) {
    // Shown at once, so that the window behind takes no click while the dialog waits to show.
    dialog.setMinimumDuration(0);
    dialog.show();
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [cancel, &dialog] {
      cancel->store(true);
      dialog.setLabelText(QStringLiteral("Stopping..."));
    });
  }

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
  if (!finished.load()) loop.exec(cancel != nullptr ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  worker.join();
  ticker.stop();
}

void QtPlatform::exitProgram() { QCoreApplication::exit(0); }

}  // namespace tallymill
