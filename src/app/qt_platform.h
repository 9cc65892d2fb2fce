#pragma once
// The Platform of the running program: QFileDialog, QInputDialog, the Options and import
// dialogs, and a modal progress dialog in front of a worker thread.

#include <QPointer>
#include <QWidget>

#include "app/platform.h"

namespace tallymill {

class QtPlatform final : public Platform {
 public:
  //! Dialogs are shown over `parent`, which may be set later.
  explicit QtPlatform(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }

  QString showOpenDialog(FileDialogId id) override;
  QString showSaveDialog(FileDialogId id) override;
  QStringList showOpenFilesDialog(FileDialogId id) override;
  std::optional<EventReadOptions> askImportOptions(const ImportQuestion& question) override;
  QString prompt(const QString& question, const QString& title, const QString& defaultAnswer) override;
  std::optional<OptionsEntries> askOptions(const OptionsEntries& current, const OptionsCheck& check) override;
  void runLongWork(const QString& label, const Progress& progress, const std::function<void()>& work) override;
  void runStoppableWork(const QString& label, const Progress& progress, std::atomic<bool>& cancel,
                        const std::function<void()>& work) override;
  void exitProgram() override;

 private:
  void runWork(const QString& label, const Progress& progress, std::atomic<bool>* cancel,
               const std::function<void()>& work);
  QStringList showFileDialog(FileDialogId id, bool forSaving, bool several = false);
  QPointer<QWidget> parent_;
};

}  // namespace tallymill
