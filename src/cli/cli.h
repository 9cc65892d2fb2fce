#pragma once
// tallymill-cli: Create Output from the command line, over the same core as the window.
//
// The arguments are validated into a CliOptions record first; then the input files are loaded
// as the window's buttons load them, one OutputRequest is made of them, and the core's
// createOutput runs it. Every line the window would append to its status log goes to the error
// stream; the table goes to standard output when --out is "-". With --plot the chart of the table
// written is drawn to a PNG or SVG file as well (plot.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "events/read_options.h"
#include "output/analysis_options.h"
#include "output/request.h"
#include "output/table_form.h"

class QChart;

namespace tallymill::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;

//! The size of a chart drawn with --plot when --plot-size is not given.
inline constexpr int kDefaultPlotWidth = 1200;
inline constexpr int kDefaultPlotHeight = 800;

//! The path that stands for standard input (--events) or standard output (--out).
inline constexpr std::string_view kStandardStream = "-";

struct CliOptions {
  std::vector<std::string> eventsPaths;  //!< read in this order as one table; "-" reads standard input
  EventReadOptions read;                 //!< --format, --columns, --actors, --weight-column, ...
  std::string scalePath;                 //!< empty when the events carry their own weights
  std::optional<std::string> dyadsPath;
  std::vector<std::pair<std::string, std::string>> dyads;  //!< --dyad, after those of the file
  std::string periodText;
  std::optional<std::int64_t> days;              //!< Custom
  std::optional<std::int64_t> minDays, maxDays;  //!< Range
  std::string outPath;                           //!< the file, or for a Range the stem; "-" writes to standard output
  AnalysisOptions options;              //!< --from, --to, --one-a-day, --statistic, --sums, --align, --week-start
  std::optional<std::string> plotPath;  //!< --plot: the chart's file, ending in .png or .svg
  int plotWidth = kDefaultPlotWidth;    //!< --plot-size, in pixels
  int plotHeight = kDefaultPlotHeight;
  std::int64_t plotAverage = 0;                //!< --plot-average: periods of the moving average, 0 for none
  bool plotAverageOnly = false;                //!< --plot-average-only
  std::optional<std::int64_t> plotDays;        //!< --plot-days: the Range length drawn
  RangeNames rangeNames = RangeNames::kPlain;  //!< --range-names
  std::optional<std::string> plotTitle;        //!< --plot-title: the chart's title as given (UTF-8)
  TableForm form;                              //!< --layout, --dates, --fill, --total-events; --sums given
  bool record = false;                         //!< --record: a provenance record beside the table
  std::optional<std::string> by;               //!< --by: root, quad, penta, code, a table's name or file
};

//! What the arguments ask for: the help text, the version, a run, or a usage error.
struct ParsedArguments {
  bool help = false;
  bool version = false;
  std::optional<CliOptions> options;
  std::string usageError;  //!< set when none of the others
};

//! Reads the arguments after the program name.
ParsedArguments parseArguments(const std::vector<std::string_view>& args);

//! The text --help prints.
std::string_view helpText();
//! The line --version prints: "tallymill-cli VERSION".
std::string versionLine();

//! Sees the chart --plot draws, before it is drawn (for tests).
using PlotObserver = std::function<void(const QChart&)>;

//! For a program whose process ends when runCli returns: the run's event lists and tables are
//! then left for the end of the process to give back instead of being freed one by one.
void leaveRunDataToProcessEnd();

//! Runs the tool on `argv` (argv[0] is the program name); returns the exit status. `out` takes
//! the help text, the version and a table written to standard output. Progress is drawn on
//! `err` when `showProgress` is set (the caller sets it when that is a terminal).
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool showProgress = false,
           const PlotObserver& plotObserver = {});

}  // namespace tallymill::cli
