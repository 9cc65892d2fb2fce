#include "app/handlers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/import_dialog.h"
#include "chart/display_text.h"
#include "dyads/dyad_file.h"
#include "events/date_text.h"
#include "events/event_file.h"
#include "events/event_formats.h"
#include "output/held_lists.h"
#include "output/input_files.h"
#include "output/panel.h"
#include "output/record.h"
#include "output/request.h"
#include "period/period_prompt.h"
#include "scale/builtin_scales.h"
#include "scale/event_classes.h"
#include "scale/scale_file.h"
#include "tallymill_version.h"

namespace tallymill {
namespace {

//! The dyads a panel's chart shows.
constexpr std::size_t kChartDyads = 10;

// The first filter shows every kind of file the readers take; the dialogs start on it.
const QString kInputFilters = QStringLiteral(
    "Data Files|*.txt *.csv *.tsv *.tab *.zip *.gz|Text Files (*.txt)|*.txt|Comma Delimited Text Files (*.csv)|*.csv");
// The event dialog also offers every layout of the published feeds after those; a file opened
// under that entry always opens the import dialog, so that a file of named columns, which reads
// as classic by its first line, can be read as one.
const QString kEventFilters = kInputFilters + QStringLiteral(
                                                  "|Event Data of Any Layout (*.tsv *.tab *.csv *.txt *.zip *.gz)"
                                                  "|*.tsv *.tab *.csv *.txt *.zip *.gz|All Files (*)|*");
constexpr int kAnyLayoutFilter = 4;

// How much of the first event file decides its format and fills the import dialog's preview.
constexpr std::size_t kHeadBytes = std::size_t{1} << 16;
constexpr std::size_t kPreviewRows = 12;
const QString kTextFilter = QStringLiteral("Text Files (*.txt)|*.txt");
// A table is comma-separated text: it may be saved under either ending.
const QString kTableFilters = QStringLiteral("Text Files (*.txt)|*.txt|CSV Files (*.csv)|*.csv");

// The first line names the program and its version as tallymill-cli --version shows them.
const std::string kAboutFirstLine =
    std::string("Tallymill ") + kVersionText + " is a Linux program, built with Qt, for aggregating event data.";
constexpr std::array<std::string_view, 11> kAboutLines = {
    " ",
    "The program was written by",
    "        The Tallymill developers",
    "        Email: none given",
    " ",
    "Program Description: This program takes the output of",
    "event data machine coding programs (such as KEDS or",
    "TABARI) and creates a table of the scaled events aggregated",
    "in the requested time period.  The table is saved to a file.",
    "For further details and data requirements,",
    "please see man tallymill or README.md.  Licence: GNU GPL 3 or later.",
};

void status(Controls& controls, std::string_view line) { controls.appendStatus(displayText(line)); }
void status(Controls& controls, const Refusal& refusal) { status(controls, statusLine(refusal)); }

//! Sets a dialog up the way every input dialog starts, and shows it for opening.
QString askOpenPath(Platform& platform, FileDialogId id, const QString& filters, const QString& folder = startFolder(),
                    int chosenFilter = 1) {
  platform.setInitialDirectory(id, folder);
  platform.setFilters(id, filters, chosenFilter);
  return platform.showOpenDialog(id);
}

void fillActorList(const ActorRoster& roster, Controls& controls, ListBoxId list) {
  QStringList entries;
  entries.reserve(roster.actorCount() + 1);
  entries.append(displayText(kAll));
  for (std::int32_t i = 0; i < roster.actorCount(); ++i) entries.append(displayText(roster.at(i)));
  controls.clearList(list);
  controls.appendEntries(list, entries);
}

void fillDyadList(const DyadList& dyads, Controls& controls) {
  QStringList labels;
  labels.reserve(dyads.dyadCount());
  for (std::size_t i = 0; i < dyads.dyadSources.size(); ++i) {
    labels.append(displayText(dyadLabel(dyads.dyadSources[i], dyads.dyadTargets[i])));
  }
  controls.clearList(ListBoxId::kLstDirectedDyad);
  controls.appendEntries(ListBoxId::kLstDirectedDyad, labels);
}

//! The entry at 0-based `row` of an actor list: "All", then the roster.
std::string actorAtRow(const ActorRoster& roster, int row) {
  if (row <= 0) return std::string(kAll);
  if (row > roster.actorCount()) return {};
  return std::string(roster.at(row - 1));
}

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

//! Whether file name `a` comes before `b` in natural order: runs of digits by their value, other
//! characters letter case aside ("file2" before "file10", "B" beside "b").
bool namedBefore(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      qsizetype ei = i, ej = j;
      while (ei < a.size() && a[ei].isDigit()) ++ei;
      while (ej < b.size() && b[ej].isDigit()) ++ej;
      // Leading zeros aside, the longer run is the larger number; equal lengths compare as text.
      qsizetype si = i, sj = j;
      while (si + 1 < ei && a[si] == QLatin1Char('0')) ++si;
      while (sj + 1 < ej && b[sj] == QLatin1Char('0')) ++sj;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      const int digits = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
      if (digits != 0) return digits < 0;
      i = ei;
      j = ej;
      continue;
    }
    const QChar x = a[i].toCaseFolded(), y = b[j].toCaseFolded();
    if (x != y) return x < y;
    ++i;
    ++j;
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // names equal but for case or zeros: a fixed order all the same
}

//! Paths in natural order of their file names, as file dialogs list them.
void sortAsListed(QStringList& paths) {
  std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
    return namedBefore(QFileInfo(a).fileName(), QFileInfo(b).fileName());
  });
}

//! "PATH", or "PATH and 3 More Files" for several.
QString pathsText(const QStringList& paths) {
  if (paths.size() <= 1) return paths.isEmpty() ? QString() : paths.front();
  return QStringLiteral("%1 and %2 More File%3")
      .arg(paths.front())
      .arg(paths.size() - 1)
      .arg(paths.size() > 2 ? "s" : "");
}

//! The choices the import dialog starts from: the last load's, in the format detected now.
EventReadOptions importDefaults(const EventReadOptions& last, EventFormat detected) {
  EventReadOptions o = last;
  o.format = detected;
  if (!last.weightColumn.empty() && last.format != EventFormat::kColumns) {
    o.weightColumn = answerBytes(ImportDialog::defaultWeightColumn(detected));
  }
  return o;
}

//! "The weights come from" text of the scale box while the events carry their own weights.
QString notUsedText(const std::string& weightColumn) {
  return QStringLiteral("Not Used: Weights From Column %1").arg(displayText(weightColumn));
}

//! What a scale box shows: the scale file, or while the events carry their own weights, that
//! it is not used.
void showScaleBox(const AppState& state, Controls& controls) {
  if (state.eventsLoaded && state.events.codes.weighted()) {
    controls.setText(TextBoxId::kText2, notUsedText(state.readOptions.weightColumn));
  } else {
    controls.setText(TextBoxId::kText2,
                     state.scaleLoaded ? displayText(state.scalePath) : QStringLiteral("No File Selected"));
  }
}

//! The line of a classic event file read whole: "PATH: Classic, 3 Events, 1/5/1990 to 1/7/1990."
std::string classicLoadLine(const std::string& paths, const EventTable& events) {
  std::string line = paths + ": Classic, " + std::to_string(events.eventDates.size()) +
                     (events.eventDates.size() == 1 ? " Event" : " Events");
  if (!events.eventDates.empty()) {
    const auto [lo, hi] = dateRangeOf(events.eventDates);
    line += ", " + shortDateText(DateValue::fromSerial(lo)) + " to " + shortDateText(DateValue::fromSerial(hi));
  }
  return line + ".";
}

std::string countedText(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

QString startFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QDir(documents).exists()) return documents;
  return QDir::homePath();
}

QString scaleStartFolder(const AppState& state) {
  if (state.scaleLoaded) return startFolder();
  const std::optional<std::string> tables = builtinScaleFolder();
  return tables ? QFile::decodeName(QByteArray::fromStdString(*tables)) : startFolder();
}

void fillPeriodList(Controls& controls) {
  QStringList entries;
  for (std::string_view text : kPeriodTexts) entries.append(displayText(text));
  controls.appendEntries(ListBoxId::kLstAggPeriod, entries);
}

void showAbout(Controls& controls) {
  status(controls, kAboutFirstLine);
  for (std::string_view line : kAboutLines) status(controls, line);
}

void exitProgram(Platform& platform) { platform.exitProgram(); }

namespace {
EventReadOptions withRowFilters(const AppState& state, EventReadOptions options);

//! The line of a Row Filters entry that is no filter.
std::string rowFilterFaultLine(const std::string& text, FilterFault fault) {
  const std::string filter = "Row Filter \"" + std::string(messageText(text)) + "\" ";
  switch (fault) {
    case FilterFault::kNoColumn:
      return filter + "Names No Column.";
    case FilterFault::kNoText:
      return filter + "Needs a Text After ~.";
    case FilterFault::kNotNumber:
      return filter + "Compares Numbers: Its Value Is No Number.";
    default:
      return filter + "Is Not NAME OP VALUE (OP One of = != < <= > >= ~).";
  }
}
}  // namespace

void openEventDataFile(AppState& state, Platform& platform, Controls& controls) {
  const FileDialogId id = FileDialogId::kOpenEventDataFile;
  platform.setInitialDirectory(id, startFolder());
  platform.setFilters(id, kEventFilters, 1);
  QStringList chosen = platform.showOpenFilesDialog(id);
  chosen.removeAll(QString());
  if (chosen.isEmpty()) {
    status(controls, Refusal::noFileName(InputFile::kEvents));
    return;
  }
  sortAsListed(chosen);
  std::vector<std::string> paths;
  for (const QString& path : chosen) paths.push_back(pathBytes(path));

  // A classic file is read as it always was; any other format asks first, and so does any file
  // opened under the entry of any layout. A first file that cannot be read is read as classic,
  // and the load says why it cannot be.
  const bool askAlways = platform.settings(id).chosenFilter == kAnyLayoutFilter;
  EventReadOptions options;
  options.format = EventFormat::kClassic;
  if (const Result<std::string> head = readEventFileHead(paths.front(), kHeadBytes)) {
    const EventFormat detected = detectEventFormat(*head);
    if (detected != EventFormat::kClassic || askAlways) {
      ImportQuestion question;
      question.paths = chosen;
      question.detected = detected;
      question.options = importDefaults(state.readOptions, detected);
      question.preview = [bytes = *head, name = paths.front()](const EventReadOptions& o) {
        return previewEvents(bytes, name, o, kPreviewRows);
      };
      const std::optional<EventReadOptions> answer = platform.askImportOptions(question);
      if (!answer) {
        status(controls, Refusal::importNotConfirmed());
        return;
      }
      options = *answer;
      // Several files left in the format detected are each read in their own, as an automatic
      // choice reads them: GDELT 1.0 with 2.0, ICEWS with POLECAT.
      if (paths.size() > 1 && options.format == detected && detected != EventFormat::kColumns &&
          detected != EventFormat::kClassic) {
        options.format = EventFormat::kAuto;
      }
    }
  }
  readEventFiles(state, platform, controls, chosen, std::move(paths), withRowFilters(state, options));
}

namespace {

//! A load's options with the row filters and the class column of the Options dialog; with dyads
//! of countries the actors as written are kept too, for a duplicate filter chosen later.
EventReadOptions withRowFilters(const AppState& state, EventReadOptions options) {
  options.filters = state.rowFilters;
  const EventClasses* classes = state.options.classes.get();
  options.classColumn = classes != nullptr && classes->kind == ClassKind::kColumn ? classes->column : std::string();
  options.keepWrittenActors = options.actors == ActorLevel::kCountry;
  return options;
}

}  // namespace

bool readEventFiles(AppState& state, Platform& platform, Controls& controls, const QStringList& chosen,
                    std::vector<std::string> paths, const EventReadOptions& options) {
  std::vector<EventInput> inputs;
  for (const std::string& path : paths) inputs.push_back({path, -1});
  Progress progress;
  std::atomic<bool> cancel{false};
  std::optional<Result<LoadedEvents>> loaded;
  // Cancel stops the read within a block; the events loaded before stay as they were.
  platform.runStoppableWork(QStringLiteral("Reading %1").arg(fileName(pathsText(chosen))), progress, cancel, [&] {
    try {
      loaded.emplace(loadEventInputs(inputs, options, &progress, &cancel));
    } catch (const std::exception& e) {
      loaded.emplace(Refusal::unreadable(InputFile::kEvents, paths.front(), e.what()));
    }
  });
  if (!*loaded) {
    status(controls, statusLine(loaded->refusal()));
    return false;
  }
  const std::vector<std::string> notes = loadNoteLines(**loaded);
  state.loadedOptions = options;
  const bool weightedBefore = state.eventsLoaded && state.events.codes.weighted();
  state.eventsFiles = (*loaded)->files;
  state.events = std::move((*loaded)->table);
  state.eventsPaths = std::move(paths);
  state.eventsFormat = options.format;
  // The choices of the import dialog are kept for the next one; a classic file makes none.
  if (options.format != EventFormat::kClassic) state.readOptions = options;
  loaded.reset();
  controls.setText(TextBoxId::kText1, pathsText(chosen));
  fillActorList(state.events.actors, controls, ListBoxId::kLstSource);
  fillActorList(state.events.actors, controls, ListBoxId::kLstTarget);
  state.eventsLoaded = true;
  for (const std::string& line : notes) status(controls, line);
  if (options.format == EventFormat::kClassic)
    status(controls, classicLoadLine(pathBytes(pathsText(chosen)), state.events));
  // The scale box says whether the scale file counts; it shows what it did before otherwise.
  if (weightedBefore || state.events.codes.weighted()) showScaleBox(state, controls);
  return true;
}

void openScaleFile(AppState& state, Platform& platform, Controls& controls) {
  // Until a scale file has been loaded the dialog opens on the built-in tables; the first filter
  // shows them.
  const QString path = askOpenPath(platform, FileDialogId::kOpenScaleValueFile, kInputFilters, scaleStartFolder(state));
  if (path.isEmpty()) {
    status(controls, Refusal::noFileName(InputFile::kScale));
    return;
  }
  Result<ScaleTable> loaded = loadScaleFile(pathBytes(path));
  if (!loaded) {
    if (loaded.refusal().kind == RefusalKind::kNegativeCode) {
      controls.setText(TextBoxId::kText2, displayText(kInvalidCodeText));
    }
    status(controls, statusLine(loaded.refusal()));
    return;
  }
  state.scale = std::move(*loaded);
  state.scalePath = pathBytes(path);
  state.scaleLoaded = true;
  showScaleBox(state, controls);
  std::string line = state.scalePath + ": " +
                     countedText(state.scale.matchBySpelling ? state.scale.spellings.size() : state.scale.codes.size(),
                                 "Scale Code", "Scale Codes");
  if (state.eventsLoaded && state.events.codes.weighted()) {
    line += "; Not Used While the Weights Come From Column " + state.readOptions.weightColumn;
  }
  status(controls, line + ".");
  if (state.scale.spellingNote) status(controls, *state.scale.spellingNote);
}

void chooseSource(AppState& state, int row) { state.selectedSource = actorAtRow(state.events.actors, row); }

void chooseTarget(AppState& state, int row) { state.selectedTarget = actorAtRow(state.events.actors, row); }

void chooseDyadPosition(AppState& state, int row) { state.selectedDyadIndex = row; }

void addSelectedDyad(AppState& state, Controls& controls) {
  if (addDyad(state.dyads, state.selectedSource, state.selectedTarget)) {
    controls.appendEntry(ListBoxId::kLstDirectedDyad,
                         displayText(dyadLabel(state.selectedSource, state.selectedTarget)));
  } else {
    status(controls, "Dyad " + dyadLabel(state.selectedSource, state.selectedTarget) + " Is Already in the List.");
  }
}

void addDyadPair(AppState& state, Controls& controls, const std::string& source, const std::string& target) {
  if (addDyad(state.dyads, source, target)) {
    controls.appendEntry(ListBoxId::kLstDirectedDyad, displayText(dyadLabel(source, target)));
  }
}

std::optional<EventSummary> dataSummary(const AppState& state, Platform& platform, Controls& controls) {
  if (!state.eventsLoaded) {
    status(controls, Refusal::summaryWithoutEvents());
    return std::nullopt;
  }
  SummaryOptions options;
  options.from = state.options.from;
  options.to = state.options.to;
  options.scale = state.scaleLoaded ? &state.scale : nullptr;
  std::string name;
  for (const std::string& path : state.eventsPaths) name += (name.empty() ? "" : ", ") + path;
  std::optional<EventSummary> summary;
  Progress progress;
  platform.runLongWork(QStringLiteral("Summing Up the Events"), progress,
                       [&] { summary = summarizeTable(state.events, name, state.eventsFormat, options); });
  return summary;
}

void removeSelectedDyad(AppState& state, Controls& controls) {
  // With no dyad at the stored position (the list is empty, or removals have left fewer dyads
  // than it), the press does nothing.
  if (!removeDyadAt(state.dyads, state.selectedDyadIndex)) return;
  controls.removeEntry(ListBoxId::kLstDirectedDyad, state.selectedDyadIndex);
}

void clearAllDyads(AppState& state, Controls& controls) {
  clearDyads(state.dyads);
  controls.clearList(ListBoxId::kLstDirectedDyad);
}

void saveDyadList(AppState& state, Platform& platform, Controls& controls) {
  const FileDialogId id = FileDialogId::kSaveDyadListFile;
  platform.setInitialDirectory(id, startFolder());
  platform.setFilters(id, kTextFilter, 1);
  const QString path = platform.showSaveDialog(id);
  if (path.isEmpty()) {
    status(controls, Refusal::dyadListNoFileName());
    return;
  }
  // The list replaces the dyad list file it came from, if asked to, but no other file loaded.
  std::vector<std::string> loaded = state.eventsPaths;
  if (!state.scalePath.empty()) loaded.push_back(state.scalePath);
  if (auto reason = InputFiles(loaded).refusalOf(pathBytes(path))) {
    status(controls, statusLine(Refusal::notCreated(pathBytes(path), *reason)));
    return;
  }
  if (const Status refused = saveDyadFile(pathBytes(path), state.dyads)) {
    status(controls, statusLine(*refused));
    return;
  }
  controls.setText(TextBoxId::kText3, path);
  state.dyadsPath = pathBytes(path);
  status(controls, state.dyadsPath + ": " + countedText(state.dyads.dyadSources.size(), "Dyad", "Dyads") + " Saved.");
}

void openDyadList(AppState& state, Platform& platform, Controls& controls) {
  // The current list stays until a file has been read whole: a cancel or a refused file keeps it.
  const QString path = askOpenPath(platform, FileDialogId::kOpenDyadListFile, kInputFilters);
  if (path.isEmpty()) {
    status(controls, Refusal::noFileName(InputFile::kDyads));
    return;
  }
  Result<DyadList> loaded = loadDyadFile(pathBytes(path));
  if (!loaded) {
    status(controls, statusLine(loaded.refusal()));
    return;
  }
  state.dyads = std::move(*loaded);
  state.dyadsPath = pathBytes(path);
  fillDyadList(state.dyads, controls);
  controls.setText(TextBoxId::kText3, path);
  status(controls, state.dyadsPath + ": " + countedText(state.dyads.dyadSources.size(), "Dyad", "Dyads") + " Read.");
}

void choosePeriod(AppState& state, Platform& platform, Controls& controls, int row, LengthEntry entry) {
  if (row < 0 || static_cast<std::size_t>(row) >= kPeriodTexts.size()) return;
  const PeriodKind kind = static_cast<PeriodKind>(row);
  state.period.kind = kind;
  state.periodChosen = false;

  // An accepted answer leaves lengths of at least one day; a refused one leaves none.
  if (entry == LengthEntry::kUseShown) {
    if (kind == PeriodKind::kCustom) state.periodChosen = state.period.customDays >= 1;
    if (kind == PeriodKind::kRange) state.periodChosen = state.period.rangeMinDays >= 1;
    if (kind == PeriodKind::kCustom || kind == PeriodKind::kRange) return;
  }

  if (kind == PeriodKind::kCustom) {
    const QString answer = platform.prompt(QStringLiteral("Number of Days in Aggregation Period?"),
                                           QStringLiteral("Custom Aggregation Period"), QStringLiteral("3"));
    const Result<PeriodChoice> choice = chooseCustomLength(answerBytes(answer));
    if (!choice) {
      state.period.customDays = 0;
      controls.setText(TextBoxId::kTxtCustom, QString());
      status(controls, statusLine(choice.refusal()));
      return;
    }
    state.period.customDays = choice->customDays;
    controls.setText(TextBoxId::kTxtCustom, displayText(daysText(choice->customDays)));
  } else if (kind == PeriodKind::kRange) {
    const QString title = QStringLiteral("Range of Aggregation Periods");
    const auto refuse = [&](const Refusal& refusal) {
      state.period.rangeMinDays = 0;
      state.period.rangeMaxDays = 0;
      controls.setText(TextBoxId::kTxtRangeMin, QString());
      controls.setText(TextBoxId::kTxtRangeMax, QString());
      status(controls, statusLine(refusal));
    };
    const QString minimum =
        platform.prompt(QStringLiteral("Minimum Number of Days in Aggregation Period?"), title, QStringLiteral("1"));
    // A minimum that no maximum can make good is refused before the maximum is asked.
    if (const Status refused = checkRangeMinimumAnswer(answerBytes(minimum))) {
      refuse(*refused);
      return;
    }
    const QString maximum =
        platform.prompt(QStringLiteral("Maximum Number of Days in Aggregation Period?"), title, QStringLiteral("60"));
    const Result<PeriodChoice> choice = chooseRangeLengths(answerBytes(minimum), answerBytes(maximum));
    if (!choice) {
      refuse(choice.refusal());
      return;
    }
    state.period.rangeMinDays = choice->rangeMinDays;
    state.period.rangeMaxDays = choice->rangeMaxDays;
    controls.setText(TextBoxId::kTxtRangeMin, displayText(daysText(choice->rangeMinDays)));
    controls.setText(TextBoxId::kTxtRangeMax, displayText(daysText(choice->rangeMaxDays)));
  }
  state.periodChosen = true;
}

OptionsEntries optionsEntries(const AnalysisOptions& options, const TableForm& form, bool record) {
  OptionsEntries entries;
  entries.layout = form.isLong() ? 1 : 0;
  entries.dates = form.isoDates ? 1 : 0;
  entries.fill = form.fill == RowFill::kWithEvents ? 1 : 0;
  entries.undirected = options.undirected;
  entries.totalEvents = form.totalEvents;
  entries.panel = static_cast<int>(options.panel);
  entries.record = record;
  if (options.from) entries.from = QString::fromStdString(isoDateText(*options.from));
  if (options.to) entries.to = QString::fromStdString(isoDateText(*options.to));
  entries.oneADay = options.oneADay;
  entries.statistic = static_cast<int>(options.statistic);
  entries.exactSums = options.sums == SumPrecision::kExact;
  entries.calendarPeriods = options.alignment.calendar;
  entries.weekStart = options.alignment.weekStart == WeekStart::kSunday ? 1 : 0;
  entries.duplicateKey = options.duplicateKey == DuplicateKey::kLevel ? 1 : 0;
  if (const EventClasses* classes = options.classes.get()) {
    if (classes->kind == ClassKind::kRoot) {
      entries.breakdown = 1;
    } else if (classes->kind == ClassKind::kCode) {
      entries.breakdown = 4;
    } else if (classes->kind == ClassKind::kColumn) {
      entries.breakdown = 6;
      entries.classColumn = QString::fromUtf8(QByteArray::fromStdString(classes->column));
    } else if (classes->name == "Quad Class" || classes->name == "Penta Class") {
      entries.breakdown = classes->name == "Quad Class" ? 2 : 3;
    } else {
      entries.breakdown = 5;
      entries.classFile = QFile::decodeName(QByteArray::fromStdString(classes->source));
    }
  }
  return entries;
}

namespace {

//! A Date Window entry, read as the event file's dates are, blanks around it aside: no bound when
//! it is empty, else its date; false when it names no day.
bool readDateEntry(const QString& text, std::optional<DateValue>& out) {
  const std::string bytes = answerBytes(text.trimmed());
  out.reset();
  if (bytes.empty()) return true;
  out = decodeDateText(bytes);
  return out.has_value();
}

//! The breakdown the entries choose: none, or the classes; the refusal of a class table that
//! cannot be read.
Result<std::shared_ptr<const EventClasses>> breakdownOf(const OptionsEntries& entries) {
  static constexpr const char* kNames[] = {"", "root", "quad", "penta", "code"};
  if (entries.breakdown <= 0 || entries.breakdown > 6) return std::shared_ptr<const EventClasses>();
  if (entries.breakdown == 6) {
    return std::make_shared<const EventClasses>(classesFromColumn(answerBytes(entries.classColumn.trimmed())));
  }
  Result<EventClasses> classes = entries.breakdown == 5
                                     ? loadClassFile(pathBytes(entries.classFile.trimmed()))
                                     : classesNamed(kNames[entries.breakdown], builtinScaleFolders());
  if (!classes) return classes.refusal();
  return std::make_shared<const EventClasses>(std::move(*classes));
}

}  // namespace

std::optional<OptionsProblem> optionsProblem(const OptionsEntries& entries) {
  for (const auto& [field, text, end] :
       {std::tuple{OptionsField::kFrom, &entries.from, "From"}, std::tuple{OptionsField::kTo, &entries.to, "To"}}) {
    std::optional<DateValue> date;
    if (readDateEntry(*text, date)) continue;
    const Refusal refusal = Refusal::dateNotADay(answerBytes(text->trimmed()), end);
    return OptionsProblem{field, displayText(statusLine(refusal))};
  }
  for (const QString& line : entries.rowFilters.split(QLatin1Char('\n'))) {
    const std::string text = answerBytes(line.trimmed());
    if (text.empty()) continue;
    const ParsedFilter parsed = parseRowFilter(text);
    if (!parsed.filter)
      return OptionsProblem{OptionsField::kRowFilters, displayText(rowFilterFaultLine(text, parsed.fault))};
  }
  if (entries.breakdown == 5 && entries.classFile.trimmed().isEmpty()) {
    return OptionsProblem{OptionsField::kClassFile, displayText(statusLine(Refusal::classTableNotNamed()))};
  }
  if (entries.breakdown == 6 && entries.classColumn.trimmed().isEmpty()) {
    return OptionsProblem{OptionsField::kClassColumn, displayText(statusLine(Refusal::classColumnNotNamed()))};
  }
  if (entries.breakdown == 5) {
    const auto classes = breakdownOf(entries);
    if (!classes) return OptionsProblem{OptionsField::kClassFile, displayText(statusLine(classes.refusal()))};
  }
  return std::nullopt;
}

namespace {

//! A class column that a file of the events held lacks, told as the read would tell it: looked
//! up in the first lines of each file, as the load's layout is. Nothing for a column already
//! read, without events, or where a file's head cannot be read (the read then says why).
std::optional<OptionsProblem> classColumnProblem(const AppState& state, const OptionsEntries& entries) {
  if (entries.breakdown != 6 || !state.eventsLoaded) return std::nullopt;
  EventReadOptions options = withRowFilters(state, state.loadedOptions);
  options.classColumn = answerBytes(entries.classColumn.trimmed());
  if (options.classColumn == state.loadedOptions.classColumn) return std::nullopt;
  for (const std::string& path : state.eventsPaths) {
    const Result<std::string> head = readEventFileHead(path, kHeadBytes);
    if (!head) return std::nullopt;
    const EventFormat format = chosenFormat(*head, options);
    if (format == EventFormat::kClassic) {
      return OptionsProblem{OptionsField::kClassColumn, displayText(statusLine(Refusal::classicClassed(path)))};
    }
    const Result<FeedLayout> layout = resolveFeedLayout(*head, path, format, options);
    if (!layout) return OptionsProblem{OptionsField::kClassColumn, displayText(statusLine(layout.refusal()))};
  }
  return std::nullopt;
}

}  // namespace

void chooseOptions(AppState& state, Platform& platform, Controls& controls) {
  OptionsEntries shown = optionsEntries(state.options, state.form, state.writeRecord);
  for (const RowFilter& filter : state.rowFilters) {
    if (!shown.rowFilters.isEmpty()) shown.rowFilters += QLatin1Char('\n');
    shown.rowFilters += QString::fromStdString(filter.text);
  }
  const auto check = [&state](const OptionsEntries& entries) {
    std::optional<OptionsProblem> problem = optionsProblem(entries);
    return problem ? problem : classColumnProblem(state, entries);
  };
  const std::optional<OptionsEntries> answer = platform.askOptions(shown, check);
  if (!answer) return;
  // The dialog takes no entries with a problem; should a platform hand some back all the same,
  // they change nothing and the problem is told.
  if (const std::optional<OptionsProblem> problem = check(*answer)) {
    controls.appendStatus(problem->message);
    return;
  }
  // The class table is read once more: should it have changed since the check, its refusal is
  // told and nothing changes.
  Result<std::shared_ptr<const EventClasses>> classes = breakdownOf(*answer);
  if (!classes) {
    controls.appendStatus(displayText(statusLine(classes.refusal())));
    return;
  }
  AnalysisOptions chosen;
  chosen.classes = std::move(*classes);
  readDateEntry(answer->from, chosen.from);
  readDateEntry(answer->to, chosen.to);
  chosen.oneADay = answer->oneADay;
  chosen.statistic = answer->statistic == 1   ? Statistic::kCount
                     : answer->statistic == 2 ? Statistic::kMean
                                              : Statistic::kSum;
  chosen.sums = answer->exactSums ? SumPrecision::kExact : SumPrecision::kSingle;
  chosen.alignment.calendar = answer->calendarPeriods;
  chosen.alignment.weekStart = answer->weekStart == 1 ? WeekStart::kSunday : WeekStart::kMonday;
  chosen.duplicateKey = answer->duplicateKey == 1 ? DuplicateKey::kLevel : DuplicateKey::kWritten;
  chosen.undirected = answer->undirected;
  // The dates are the wide table's; the fill and the panel the long one's.
  TableForm form;
  form.layout = answer->layout == 1 ? TableLayout::kLong : TableLayout::kWide;
  form.isoDates = !form.isLong() && answer->dates == 1;
  form.fill = form.isLong() && answer->fill == 1 ? RowFill::kWithEvents : RowFill::kEveryPeriod;
  form.totalEvents = answer->totalEvents;
  // Exact Sums ticked is a choice of sums; left as it is, a long table sums exactly where the
  // weights allow, as tallymill-cli does without --sums.
  form.sumsChosen = answer->exactSums;
  chosen.panel = form.isLong() && answer->panel >= 1 && answer->panel <= 3 ? static_cast<PanelKind>(answer->panel)
                                                                           : PanelKind::kNone;
  // Classes from a column are read with the events, as the row filters are.
  const auto columnOf = [](const AnalysisOptions& o) {
    return o.classes && o.classes->kind == ClassKind::kColumn ? o.classes->column : std::string();
  };
  const bool newColumn = columnOf(chosen) != columnOf(state.options);
  std::shared_ptr<const EventClasses> classesBefore = state.options.classes;
  state.options = chosen;
  state.form = form;
  state.writeRecord = answer->record;
  std::vector<RowFilter> filters;
  for (const QString& line : answer->rowFilters.split(QLatin1Char('\n'))) {
    const std::string text = answerBytes(line.trimmed());
    if (text.empty()) continue;
    filters.push_back(std::move(*parseRowFilter(text).filter));  // checked by optionsProblem
  }
  if (filters == state.rowFilters && !newColumn) return;
  // New filters, or a new class column, apply to the events held at once: they are read again
  // under them. Where that is refused, the events, the filters and the breakdown stay as they
  // were.
  const std::vector<RowFilter> before = std::exchange(state.rowFilters, std::move(filters));
  if (!state.eventsLoaded) return;
  QStringList chosenPaths;
  for (const std::string& path : state.eventsPaths)
    chosenPaths.append(QFile::decodeName(QByteArray::fromStdString(path)));
  if (!readEventFiles(state, platform, controls, chosenPaths, state.eventsPaths,
                      withRowFilters(state, state.loadedOptions))) {
    state.rowFilters = before;
    state.options.classes = std::move(classesBefore);
  }
}

OutputRequest outputRequest(const AppState& state, const StreamedEvents* lists) {
  OutputRequest request;
  if (state.eventsLoaded) request.lists = lists;
  if (state.scaleLoaded) request.scale = &state.scale;
  if (!state.dyads.empty()) request.dyads = &state.dyads;
  if (state.periodChosen) request.period = state.period;
  request.options = state.options;
  request.form = state.form;
  request.weightsFromEvents = state.eventsLoaded && state.events.codes.weighted();
  request.countryActors = state.eventsLoaded && state.loadedOptions.actors == ActorLevel::kCountry;
  if (!state.eventsPaths.empty()) request.inputPaths.push_back(state.eventsPaths.front());
  for (const std::string* path : {&state.scalePath, &state.dyadsPath}) {
    if (!path->empty()) request.inputPaths.push_back(*path);
  }
  for (std::size_t i = 1; i < state.eventsPaths.size(); ++i) request.inputPaths.push_back(state.eventsPaths[i]);
  if (state.options.classes && !state.options.classes->source.empty()) {
    request.inputPaths.push_back(state.options.classes->source);
  }
  return request;
}

bool createOutput(AppState& state, Platform& platform, Controls& controls) {
  // The events held go to the dyads' lists once, for the checks and the run alike, as the blocks
  // of a read do.
  // On a hundred million events that takes seconds: off the window's thread, behind a dialog.
  std::optional<StreamedEvents> lists;
  if (state.eventsLoaded) {
    bool outOfMemory = false;
    Progress progress;
    platform.runLongWork(QStringLiteral("Listing the Events"), progress, [&] {
      try {
        lists.emplace(listHeldEvents(state.events, state.dyads, state.options, state.form.totalEvents));
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
      }
    });
    if (outOfMemory || !lists) {
      status(controls, statusLine(Refusal::notCreated("Table", "Not Enough Memory")));
      return false;
    }
  }
  OutputRequest request = outputRequest(state, lists ? &*lists : nullptr);
  if (const std::vector<Refusal> refusals = requestRefusals(request); !refusals.empty()) {
    for (const Refusal& refusal : refusals) status(controls, statusLine(refusal));
    return false;
  }
  request.keepTables = true;

  // A Range run's stem dialog sets only the start folder: it shows whatever filters the last
  // single-table run left on the dialog.
  // A long Range is one file.
  const bool range = state.period.kind == PeriodKind::kRange && !state.form.isLong();
  const FileDialogId id = FileDialogId::kSaveOutput;
  // The first time, the dialog opens beside the event file; then where a table was last saved.
  const QString eventsFolder =
      QFileInfo(displayText(state.eventsPaths.empty() ? std::string() : state.eventsPaths.front())).absolutePath();
  platform.setInitialDirectory(id, QDir(eventsFolder).exists() ? eventsFolder : startFolder());
  if (!range) platform.setFilters(id, kTableFilters, 1);
  const QString path = platform.showSaveDialog(id);
  request.target.path = pathBytes(path);
  if (path.isEmpty()) {
    for (const std::string& line : createOutput(request).lines) status(controls, line);  // the cancel line
    return false;
  }
  // After a load in a feed's format, the run says where its weights come from.
  if (state.eventsFormat != EventFormat::kClassic) {
    if (!state.options.needsWeights()) {
      status(controls, "No Weights Used: Statistic Count.");
    } else if (state.events.codes.weighted()) {
      status(controls, "Weights From Column " + state.readOptions.weightColumn + ".");
    } else {
      status(controls, "Weights From Scale File " + state.scalePath + ".");
    }
  }

  Progress progress;
  std::atomic<bool> cancel{false};
  request.stop = &cancel;
  std::optional<OutputOutcome> outcome;
  platform.runStoppableWork(QStringLiteral("Creating %1").arg(fileName(path)), progress, cancel, [&] {
    try {
      outcome.emplace(createOutput(request, &progress));
    } catch (const std::exception& e) {
      outcome.emplace();
      outcome->lines.push_back(statusLine(Refusal::notCreated(request.target.path, e.what())));
    }
  });
  std::vector<std::string> lines = outcome->lines;
  for (const std::string& line : outcome->lines) status(controls, line);
  // The chart shows what was written, also when a Range stopped part way; a panel's chart its
  // busiest dyads (those of the first table), and a line says so.
  std::shared_ptr<ChartTables> tables;
  if (!outcome->tables.empty()) {
    tables = std::make_shared<ChartTables>();
    tables->kind = state.period.kind;
    tables->source.eventPaths = state.eventsPaths;
    tables->source.options = state.options;
    if (state.events.codes.weighted()) {
      tables->source.weightColumn = state.readOptions.weightColumn;
    } else {
      tables->source.scalePath = state.scalePath;
    }
    if (state.options.panel != PanelKind::kNone) {
      const std::vector<std::size_t> columns = busiestColumns(
          outcome->tables.front().table, static_cast<std::size_t>(outcome->dyads.dyadCount()), kChartDyads);
      for (const ComputedTable& t : outcome->tables) tables->tables.push_back(narrowedTable(t, columns));
      tables->dyads = narrowedDyads(outcome->dyads, columns);
      if (auto line = busiestDyadsLine(BusiestDyads{{}, tables->dyads, outcome->dyads.dyadCount()})) {
        status(controls, *line);
        lines.push_back(*line);
      }
    } else {
      tables->tables = std::move(outcome->tables);
      tables->dyads = outcome->dyads;  // the dyads, or with a breakdown one column per dyad and class
    }
  }
  if (state.writeRecord && !outcome->written.empty()) {
    RunRecord record;
    record.program = "tallymill";
    record.version = kVersion;
    record.commit = kCommit;
    record.options =
        recordOptions(request, state.eventsFormat == EventFormat::kClassic ? EventReadOptions{} : state.readOptions);
    std::uint64_t withoutActor = 0;
    for (std::size_t e = 0; e < state.events.eventDates.size(); ++e) {
      if (state.events.eventSources[e] == kNoActor || state.events.eventTargets[e] == kNoActor) ++withoutActor;
    }
    recordRun(record, state.eventsPaths, {}, request, *outcome, state.eventsFormat, state.eventsFiles,
              state.events.eventDates.size(), withoutActor);
    record.statusLines = lines;
    const std::string recordFile = recordPath(request.target.path);
    status(controls, writeRunRecord(recordFile, record).second);
  }
  if (!tables) return false;
  state.chartTables = std::move(tables);
  return true;
}

bool chartTablesReady(const AppState& state, Controls& controls) {
  if (state.chartTables) return true;
  status(controls, Refusal::chartWithoutTable());
  return false;
}

}  // namespace tallymill
