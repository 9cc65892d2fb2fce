#pragma once
// One Create Output, as both front ends ask for it, and what it gives back.
//
// The window and tallymill-cli each fill one OutputRequest: what is loaded, the period chosen,
// the options of the analysis and where the table goes. The core alone decides whether it can run (the readiness gate,
// the period's lengths, the target), computes the tables, and writes them; the front ends only show the lines that come
// back. Computing and writing are two steps, so that a chart or another writer can use the tables without reading a
// file back:
//
//   OutputRequest --computeTables--> ComputedTables --writeTables--> OutputOutcome
//                 \______________________createOutput_______________________/

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/progress.h"
#include "common/result.h"
#include "dyads/dyad_list.h"
#include "events/event_table.h"
#include "output/aggregate.h"
#include "output/analysis_options.h"
#include "output/long_columns.h"
#include "output/streamed_lists.h"
#include "output/table_form.h"
#include "period/period_calendar.h"
#include "period/period_choice.h"
#include "scale/scale_table.h"

namespace tallymill {

//! How a Range's files are named.
enum class RangeNames : std::uint8_t {
  kPlain,      //!< "STEM  7 Days.txt": the stem, a blank, the length after a blank for its sign
  kPadded,     //!< "STEM 007 Days.txt": the length zero-padded to the longest's digits, so names sort
  kPaddedCsv,  //!< "STEM 007 Days.csv"
};

//! Where a run's tables go.
struct OutputTarget {
  //! The table file, or for a Range the stem of every file name; empty when none was given. For
  //! a stream, the name its lines give it ("Standard Output").
  std::string path;
  //! When set, the single table is handed to it instead of being written to a file (never for a
  //! Range): tallymill-cli's standard output. It returns the reason when writing fails.
  std::function<std::optional<std::string>(std::string_view bytes)> stream;
  //! The tables are computed and checked, and nothing is written (tallymill-cli's --out
  //! /dev/null): each table's line says it was discarded.
  bool discard = false;
  //! When set, a long table is handed over as columns (output/long_columns.h) instead of being
  //! written anywhere, after the same checks: for callers in the same process. `path` is then
  //! only the name its lines give it. Not for the wide layout.
  LongColumns* columns = nullptr;
  //! How a Range names its files.
  RangeNames rangeNames = RangeNames::kPlain;
};

struct OutputRequest {
  //! What is loaded; a null pointer is an input not loaded. The tables must outlive the run.
  //! The events are the dyads' lists made of them with these dyads and options: as they were
  //! read (output/streamed_lists.h), or from a table held whole (output/held_lists.h).
  const StreamedEvents* lists = nullptr;
  //! Not needed when the statistic is the count.
  const ScaleTable* scale = nullptr;
  const DyadList* dyads = nullptr;
  //! An input the user named was refused: the run is refused whatever else is ready. (The window
  //! keeps the previous input on a refusal, so it never sets this.)
  bool inputRefused = false;
  //! Which inputs were named and refused: the gate then says nothing of them, as their
  //! refusals have (tallymill-cli).
  bool eventsRefused = false, scaleRefused = false, dyadsRefused = false;
  //! The events were asked to carry their own weights (a weight column): no scale file is
  //! needed. Events loaded with weights need none either, whatever this says.
  bool weightsFromEvents = false;
  //! The dyads are of the actors' countries (the duplicates line then names its key).
  bool countryActors = false;
  //! The period chosen, with its lengths as entered; nothing when none was chosen.
  std::optional<PeriodChoice> period;
  //! The date window, the duplicate filter, the statistic, exact sums, calendar periods.
  AnalysisOptions options;
  //! The layout and the columns of the tables (output/table_form.h).
  TableForm form;
  OutputTarget target;
  //! Every file read for the run: no table may replace one of them.
  std::vector<std::string> inputPaths;
  //! Keep the computed tables in the outcome, for a chart.
  bool keepTables = false;
  //! The most cells of a table not kept that are made at once, the rest following a slice of
  //! periods at a time; 0 lets the run choose from the size of its inputs.
  std::uint64_t sliceCells = 0;
  //! The size from which a long table's bytes are handed to the target, a piece at a time; 0
  //! for kTablePieceBytes (tests choose less).
  std::size_t longPieceBytes = 0;
  //! Set from another thread to stop the run (the window's Cancel): no table is put in place
  //! after it is seen, and the one under way is refused with kCreationStoppedReason. The
  //! tables already in place stay, each whole.
  const std::atomic<bool>* stop = nullptr;
};

//! The reason of a table not put in place because the run was stopped.
inline constexpr std::string_view kCreationStoppedReason = "Creation Stopped";

//! The line of a table handed to the target's stream.
inline constexpr std::string_view kStreamWrittenLine = "Table Written to Standard Output.";
//! The line of a table handed over as columns.
inline constexpr std::string_view kColumnsHandedLine = "Table Handed Over as Columns.";

//! The readiness gate: one refusal for every input not ready (events, scale, dyads, period), in
//! that order; empty when all are ready. A period whose lengths are refused is not ready; a
//! scale is not needed for a count, nor when the events carry their own weights.
std::vector<Refusal> readinessRefusals(const OutputRequest& request);

//! The refusals of the options: a date window that ends before it starts, or (with the events
//! loaded) one that holds no event.
std::vector<Refusal> optionRefusals(const OutputRequest& request);

//! Everything that refuses the request before anything is computed, in the order of their
//! lines: the period's lengths, then the gate, then the options. Empty when it may run.
std::vector<Refusal> requestRefusals(const OutputRequest& request);

//! One table of a run: where it goes, its calendar and its cells.
struct ComputedTable {
  std::string path;       //!< the file it is written to (a Range's name for its length)
  std::int64_t days = 0;  //!< its length in days for Custom and Range; 0 for the other kinds
  PeriodCalendar calendar;
  AggregateTable table;
  //! Instead of `table`, when set: only the cells with events (a long table of only those rows).
  std::optional<SparseTable> sparse;
  DateValue lastEnd;                  //!< the last period's last day
  std::vector<std::uint64_t> totals;  //!< per period, the counted events, with totalEvents
};

//! The tables of a run, in the order they are written (a Range's in ascending length).
struct ComputedTables {
  std::vector<ComputedTable> tables;
  //! The table after the last one in `tables` could not be computed (running out of memory);
  //! the tables before it are written, then this line.
  std::optional<Refusal> stoppedBy;
  //! The lines written before the first table's: which options are in force, and how many
  //! duplicates the filter set aside.
  std::vector<std::string> leadingNotes;
  //! The lines after the last table's: counted events without a scale value, or of no class.
  std::vector<std::string> trailingNotes;
  //! The tables' dyads in column order: the request's, or a panel's.
  DyadList dyads;
  std::uint64_t counted = 0;     //!< the events the options count
  std::uint64_t duplicates = 0;  //!< the events the duplicate filter set aside
};

//! What a run did.
struct OutputOutcome {
  std::vector<std::string> lines;     //!< status-log lines, in order
  std::vector<std::string> written;   //!< the files written, in order
  std::vector<ComputedTable> tables;  //!< the tables computed, when the request keeps them
  DyadList dyads;                     //!< their dyads, when the request keeps them (a panel's own)
  std::uint64_t counted = 0;          //!< the events the options count, once the plan is made
  std::uint64_t duplicates = 0;       //!< the events the duplicate filter set aside
  bool ok = false;                    //!< the run was not refused and every table was written
};

//! The tables of `request`, computed and not written; the refusal when the request may not run
//! (only the first of requestRefusals) or the inputs cannot be summed at all.
Result<ComputedTables> computeTables(const OutputRequest& request, Progress* progress = nullptr);

//! Writes computed tables to the request's target, each all or nothing, in order; a refusal ends
//! the run there and earlier files stay.
OutputOutcome writeTables(const OutputRequest& request, ComputedTables tables, Progress* progress = nullptr);

//! The whole of Create Output after the target is known: every refusal of the request, or the
//! tables computed and written. Nothing is written when the request, or any table name, is
//! refused before the first file.
OutputOutcome createOutput(const OutputRequest& request, Progress* progress = nullptr);

//! The file of length `days` in a Range run: the stem, a blank, signPaddedText(days), " Days.txt".
std::string rangeFileName(std::string_view stem, std::int64_t days);
//! The same named as `names` says; `longest` is the Range's longest length, whose digits the
//! padded names fill.
std::string rangeFileName(std::string_view stem, std::int64_t days, RangeNames names, std::int64_t longest);

//! The line of a table discarded (OutputTarget::discard); `days` names a Range's length, 0 for
//! a single table.
std::string discardedLine(std::int64_t days);

}  // namespace tallymill
