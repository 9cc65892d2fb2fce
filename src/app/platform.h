#pragma once
// What the handlers ask of the platform: the six file dialogs (each opening in the folder last
// used in it), the modal prompt, the Options dialog, the import dialog of event feeds, running
// long work while the window stays painted, and ending the program. The window is given one
// Platform; the production one shows Qt dialogs, a test one replays scripted answers.

#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>

#include "common/progress.h"
#include "common/result.h"
#include "events/event_file.h"
#include "events/read_options.h"

namespace tallymill {

//! The window's file dialogs, one per use (kSaveChart: the chart window's Export Chart).
enum class FileDialogId {
  kOpenEventDataFile,
  kOpenScaleValueFile,
  kOpenDyadListFile,
  kSaveDyadListFile,
  kSaveOutput,
  kSaveChart
};
inline constexpr std::size_t kFileDialogCount = 6;

//! What a file dialog shows. The filter list is in the form "Caption|*.ext|Caption|*.ext";
//! chosenFilter is 1-based, 0 when none is chosen.
struct FileDialogSettings {
  QString initialDirectory;
  QString filterList;
  int chosenFilter = 0;
  //! The dialog's title when it says more than what the dialog is for; empty for the usual one.
  QString caption;
};

//! What the Options dialog shows and gives back, as the user left it: the date window as typed
//! (empty for no bound), then the choices.
struct OptionsEntries {
  QString from;
  QString to;
  bool oneADay = false;
  int statistic = 0;  //!< 0 Sum, 1 Count, 2 Mean
  bool exactSums = false;
  bool calendarPeriods = false;
  int weekStart = 0;     //!< 0 Monday, 1 Sunday
  QString rowFilters;    //!< one expression a line
  int duplicateKey = 0;  //!< 0 As Written, 1 Actor Level
  int layout = 0;        //!< 0 Wide, 1 Long
  int dates = 0;         //!< 0 M/D/YYYY, 1 ISO (the wide table)
  int fill = 0;          //!< 0 All Periods, 1 Only Periods With Events (the long table)
  bool undirected = false;
  bool totalEvents = false;
  int panel = 0;  //!< 0 Named Dyads, 1 All Pairs, 2 Every Source, 3 Every Target (the long table)
  bool record = false;
  //! 0 None, 1 CAMEO Root, 2 Quad Class, 3 Penta Class, 4 Event Code, 5 From File…, 6 From Column…
  int breakdown = 0;
  QString classFile{};    //!< the class table file of From File…
  QString classColumn{};  //!< the feed's column of From Column…, as --by-column names it
  friend bool operator==(const OptionsEntries&, const OptionsEntries&) = default;
};

//! The entry of the Options dialog a problem lies in.
enum class OptionsField { kFrom, kTo, kRowFilters, kClassFile, kClassColumn };
//! Why the Options dialog's entries cannot be taken: the entry at fault and what is wrong.
struct OptionsProblem {
  OptionsField field = OptionsField::kFrom;
  QString message;
  friend bool operator==(const OptionsProblem&, const OptionsProblem&) = default;
};
//! Looks at the entries when OK is pressed: the first problem, or nothing when they can be taken.
using OptionsCheck = std::function<std::optional<OptionsProblem>(const OptionsEntries&)>;

//! What the import dialog of an event file that is not classic shows: the files, the options a
//! load would use (the format detected from the first file among them), and a preview of the
//! first rows under any options.
struct ImportQuestion {
  QStringList paths;
  EventFormat detected = EventFormat::kClassic;
  EventReadOptions options;  //!< format is the detected one
  std::function<Result<EventPreview>(const EventReadOptions&)> preview;
};

class Platform {
 public:
  virtual ~Platform() = default;

  //! Settings stay on a dialog until they are set again.
  void setInitialDirectory(FileDialogId id, const QString& directory) {
    settings_[index(id)].initialDirectory = directory;
  }
  void setFilters(FileDialogId id, const QString& filterList, int chosenFilter) {
    settings_[index(id)].filterList = filterList;
    settings_[index(id)].chosenFilter = chosenFilter;
  }
  void setCaption(FileDialogId id, const QString& caption) { settings_[index(id)].caption = caption; }
  const FileDialogSettings& settings(FileDialogId id) const { return settings_[index(id)]; }

  //! Where the dialog opens: the folder of the path last chosen in it, while that folder
  //! exists; else its initial directory. Nothing of it outlives the program.
  QString startDirectory(FileDialogId id) const;
  //! Remembers the folder of `path`, just chosen in the dialog (an empty path changes nothing).
  void noteChosenPath(FileDialogId id, const QString& path);

  //! Shows the dialog modally with its current settings; the chosen path, empty on cancel.
  virtual QString showOpenDialog(FileDialogId id) = 0;
  virtual QString showSaveDialog(FileDialogId id) = 0;
  //! The same for opening one file or several at once: the chosen paths, none on cancel. One
  //! file unless a platform offers more. The dialog's chosen filter is then the one the user
  //! left it on.
  virtual QStringList showOpenFilesDialog(FileDialogId id) {
    const QString path = showOpenDialog(id);
    return path.isEmpty() ? QStringList() : QStringList{path};
  }

  //! The import dialog: the options to read the files with, nothing on cancel. Unless a
  //! platform shows one, the options offered are taken as they are.
  virtual std::optional<EventReadOptions> askImportOptions(const ImportQuestion& question) { return question.options; }

  //! A modal prompt with an editable answer; the answer, empty when cancelled.
  virtual QString prompt(const QString& question, const QString& title, const QString& defaultAnswer) = 0;

  //! The Options dialog, modal, showing `current`; what the user accepted, nothing on cancel. OK
  //! on entries in which `check` finds a problem keeps the dialog open with every entry as the
  //! user left it, the entry at fault marked and the problem shown, until the entries are mended
  //! or the dialog is cancelled.
  virtual std::optional<OptionsEntries> askOptions(const OptionsEntries& current, const OptionsCheck& check) = 0;

  //! Runs `work` to completion before returning, reporting through `progress` under `label`.
  //! `work` must not touch the window; it may run on another thread.
  virtual void runLongWork(const QString& label, const Progress& progress, const std::function<void()>& work) = 0;
  //! The same with a Cancel button: pressing it sets `cancel`, and `work` stops soon after.
  virtual void runStoppableWork(const QString& label, const Progress& progress, std::atomic<bool>& cancel,
                                const std::function<void()>& work) {
    (void)cancel;
    runLongWork(label, progress, work);
  }

  //! Ends the program at once.
  virtual void exitProgram() = 0;

 private:
  static std::size_t index(FileDialogId id) { return static_cast<std::size_t>(id); }
  std::array<FileDialogSettings, kFileDialogCount> settings_{};
  std::array<QString, kFileDialogCount> lastFolders_{};
};

//! Qt's filter strings for a "Caption|*.ext|..." list: "Text Files (*.txt)" for the pair
//! "Text Files (*.txt)|*.txt", and "Caption (*.ext)" where the caption does not show its pattern.
QStringList qtFilters(const QString& filterList);

}  // namespace tallymill
