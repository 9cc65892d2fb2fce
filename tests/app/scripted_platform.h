#pragma once
// A Platform that answers dialogs and prompts from scripts and records what was asked, so
// that tests drive the real window without any modal loop.

#include <QList>
#include <QString>
#include <QStringList>

#include "platform.h"

namespace tallymill {

class ScriptedPlatform final : public Platform {
 public:
  struct ShownDialog {
    FileDialogId id;
    bool forSaving;
    FileDialogSettings settings;
    QString startDirectory;
  };
  struct AskedPrompt {
    QString question;
    QString title;
    QString defaultAnswer;
  };

  //! The next file dialogs return these paths in turn; an empty path is a cancel.
  QStringList paths;
  //! The next prompts return these answers in turn; an empty answer is a cancel.
  QStringList answers;

  //! The next Options dialogs accept these entries in turn; nothing left is a cancel.
  QList<OptionsEntries> optionAnswers;
  //! What each Options dialog was shown.
  QList<OptionsEntries> optionsShown;

  QList<ShownDialog> dialogs;
  QList<AskedPrompt> prompts;
  QStringList workLabels;
  int exits = 0;

  QString showOpenDialog(FileDialogId id) override { return show(id, false); }
  QString showSaveDialog(FileDialogId id) override { return show(id, true); }
  QString prompt(const QString& question, const QString& title, const QString& defaultAnswer) override {
    prompts.append({question, title, defaultAnswer});
    return answers.isEmpty() ? QString() : answers.takeFirst();
  }
  std::optional<OptionsEntries> askOptions(const OptionsEntries& current) override {
    optionsShown.append(current);
    if (optionAnswers.isEmpty()) return std::nullopt;
    return optionAnswers.takeFirst();
  }
  void runLongWork(const QString& label, const Progress&, const std::function<void()>& work) override {
    workLabels.append(label);
    work();
  }
  void exitProgram() override { ++exits; }

 private:
  QString show(FileDialogId id, bool forSaving) {
    dialogs.append({id, forSaving, settings(id), startDirectory(id)});
    const QString path = paths.isEmpty() ? QString() : paths.takeFirst();
    noteChosenPath(id, path);
    return path;
  }
};

}  // namespace tallymill
