#pragma once
// The window's handlers. Each runs one click to completion: it sets up a dialog or prompt
// through the Platform, calls the core, replaces fields of the AppState, and writes the
// controls and the status log. A refusal is one status-log line; nothing is thrown.

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/controls.h"
#include "app/platform.h"
#include "output/request.h"
#include "summary/event_summary.h"

namespace tallymill {

//! Where every file dialog starts: the user's Documents folder, else the home folder.
QString startFolder();
//! Where the scale dialog starts: the folder of the built-in scale tables until a scale file has
//! been loaded (startFolder() where there is none), then startFolder().
QString scaleStartFolder(const AppState& state);

//! Form1 Load: fills the period list.
void fillPeriodList(Controls& controls);

//! About: twelve lines in the status log.
void showAbout(Controls& controls);
//! Exit: ends the program.
void exitProgram(Platform& platform);

//! Open Event Data File: the table, the roster and both actor lists, Text1, eventsLoaded.
void openEventDataFile(AppState& state, Platform& platform, Controls& controls);
//! Open Scale File: the scale table, Text2, scaleLoaded.
void openScaleFile(AppState& state, Platform& platform, Controls& controls);

//! A click at 0-based `row` of lstSource, lstTarget or lstDirectedDyad.
void chooseSource(AppState& state, int row);
void chooseTarget(AppState& state, int row);
void chooseDyadPosition(AppState& state, int row);

//! Add Dyad to List, Remove Dyad, Clear All Dyads.
void addSelectedDyad(AppState& state, Controls& controls);
void removeSelectedDyad(AppState& state, Controls& controls);
//! Adds the dyad (source, target), as Add Dyad to List adds the chosen one.
void addDyadPair(AppState& state, Controls& controls, const std::string& source, const std::string& target);
//! What the loaded events hold, within the Options' date window (the Data Summary window); with
//! nothing loaded, a status line and nothing.
std::optional<EventSummary> dataSummary(const AppState& state, Platform& platform, Controls& controls);
void clearAllDyads(AppState& state, Controls& controls);

//! Save Dyad List and Open Dyad List.
void saveDyadList(AppState& state, Platform& platform, Controls& controls);
void openDyadList(AppState& state, Platform& platform, Controls& controls);

//! How a pick of Custom or Range gets its lengths.
enum class LengthEntry {
  kAsk,      //!< a click, Space or Enter: the prompts ask for them
  kUseShown  //!< a keyboard move: the lengths the boxes show, if an earlier answer left any
};

//! A pick at 0-based `row` of lstAggPeriod. A Custom or Range pick that ends without lengths
//! (cancelled, refused, or moved onto with empty boxes) leaves no period chosen, and a refused
//! answer empties the boxes of its entry, so that nothing shows a length that is not in force.
void choosePeriod(AppState& state, Platform& platform, Controls& controls, int row,
                  LengthEntry entry = LengthEntry::kAsk);

//! Options: the Options dialog over the options held, which it replaces when the dialog is
//! accepted with dates that name calendar days.
void chooseOptions(AppState& state, Platform& platform, Controls& controls);
//! Reads `paths` (shown as `chosen`) under `options` into the state, with the load's lines;
//! false, with the refusal's line and the events held as they were, when it is refused.
bool readEventFiles(AppState& state, Platform& platform, Controls& controls, const QStringList& chosen,
                    std::vector<std::string> paths, const EventReadOptions& options);
//! What the Options dialog shows for the options, the table's form and the record held.
OptionsEntries optionsEntries(const AnalysisOptions& options, const TableForm& form = {}, bool record = false);
//! The first problem the Options dialog's entries have (a Date Window entry that names no day),
//! worded for the dialog; nothing when they can be taken.
std::optional<OptionsProblem> optionsProblem(const OptionsEntries& entries);

//! The request Create Output makes of what the state holds, without a target: its events are
//! `lists`, the lists of the events held (listHeldEvents), when some are loaded.
OutputRequest outputRequest(const AppState& state, const StreamedEvents* lists = nullptr);

//! Create Output: the readiness gate, the save dialog, then the table file or files. The tables
//! written are kept in state.chartTables; true when there are new ones to show.
bool createOutput(AppState& state, Platform& platform, Controls& controls);

//! Show Chart: true when a run has left tables to show; otherwise its refusal line.
bool chartTablesReady(const AppState& state, Controls& controls);

}  // namespace tallymill
