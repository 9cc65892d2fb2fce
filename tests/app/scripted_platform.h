#pragma once
// A Platform that answers dialogs and prompts from scripts and records what was asked, so
// that tests drive the real window without any modal loop.

#include <QList>
#include <QString>
#include <QStringList>

#include "app/platform.h"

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

  //! The next Options dialogs are left with these entries in turn, and OK pressed; nothing left
  //! is a cancel. Entries the dialog's check finds a problem in keep it open, and the next
  //! entries are what the user mends them to.
  QList<OptionsEntries> optionAnswers;
  //! The problems the checks found, in turn.
  QList<OptionsProblem> optionProblems;
  //! What each Options dialog was shown.
  QList<OptionsEntries> optionsShown;
  //! The next import dialogs answer with these in turn (nothing is a cancel); without one the
  //! options offered are taken.
  QList<std::function<std::optional<EventReadOptions>(const ImportQuestion&)>> importAnswers;

  QList<ShownDialog> dialogs;
  QList<AskedPrompt> prompts;
  QList<ImportQuestion> importQuestions;
  QStringList workLabels;
  int exits = 0;

  QString showOpenDialog(FileDialogId id) override { return show(id, false); }
  QString showSaveDialog(FileDialogId id) override { return show(id, true); }
  //! The filters the next dialogs for several files are left on (1-based); none keeps the one set.
  QList<int> chosenFilters;

  //! A scripted path of several files separates them with line feeds.
  QStringList showOpenFilesDialog(FileDialogId id) override {
    const QString chosen = show(id, false);
    if (!chosenFilters.isEmpty()) setFilters(id, settings(id).filterList, chosenFilters.takeFirst());
    return chosen.isEmpty() ? QStringList() : chosen.split(QLatin1Char('\n'));
  }
  std::optional<EventReadOptions> askImportOptions(const ImportQuestion& question) override {
    importQuestions.append(question);
    return importAnswers.isEmpty() ? std::optional<EventReadOptions>(question.options)
                                   : importAnswers.takeFirst()(question);
  }
  QString prompt(const QString& question, const QString& title, const QString& defaultAnswer) override {
    prompts.append({question, title, defaultAnswer});
    return answers.isEmpty() ? QString() : answers.takeFirst();
  }
  std::optional<OptionsEntries> askOptions(const OptionsEntries& current, const OptionsCheck& check) override {
    optionsShown.append(current);
    while (!optionAnswers.isEmpty()) {
      const OptionsEntries answer = optionAnswers.takeFirst();
      const std::optional<OptionsProblem> problem = check ? check(answer) : std::nullopt;
      if (!problem) return answer;
      optionProblems.append(*problem);
    }
    return std::nullopt;
  }
  void runLongWork(const QString& label, const Progress&, const std::function<void()>& work) override {
    workLabels.append(label);
    work();
  }
  void runStoppableWork(const QString& label, const Progress&, std::atomic<bool>& cancel,
                        const std::function<void()>& work) override {
    workLabels.append(label);
    if (cancelWork) cancel.store(true);  // Cancel pressed as soon as the dialog shows
    work();
  }
  bool cancelWork = false;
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
