#pragma once
// tallymill-cli --plot: the chart of the table written, drawn as the window draws it, into a PNG
// or SVG file. Drawing needs Qt, which the command starts only for --plot, on the offscreen
// platform unless QT_QPA_PLATFORM names another, so that it runs without a display. The program
// itself keeps the chart (and Qt) in a module of its own, opened only for --plot, so that a run
// without a chart does not load Qt's libraries; the in-process runner draws directly.

#include <string>

#include "cli/cli.h"
#include "output/request.h"

namespace tallymill::cli {

//! Whether this build can draw charts (it is built without them when the window is not built).
bool plotAvailable();

//! What drawing gave: the status line, and whether the file was written.
struct PlotOutcome {
  std::string line;
  bool ok = false;
};

//! Draws the chart that `options` asks for (options.plotPath is set) of the table `outcome`
//! wrote: the only table, or for a Range the one of options.plotDays. Refused, with its line,
//! when that table was not written or the chart's file is one of the run's input or table files.
//! `observer`, when set, sees the chart before it is drawn.
PlotOutcome plotRun(const CliOptions& options, const OutputRequest& request, const OutputOutcome& outcome,
                    const PlotObserver& observer);

//! What plotRun does once the chart code is at hand: in this process, or in the chart module.
PlotOutcome drawPlot(const CliOptions& options, const OutputRequest& request, const OutputOutcome& outcome,
                     const PlotObserver& observer);

//! The chart module's one entry point, looked up by this name; it fills `drawn` with drawPlot's
//! outcome. The module is built with the program and so shares its types.
extern "C" using PlotEntry = void(const CliOptions* options, const OutputRequest* request, const OutputOutcome* outcome,
                                  const PlotObserver* observer, PlotOutcome* drawn);
inline constexpr const char* kPlotEntryName = "tallymill_plot_entry";

}  // namespace tallymill::cli
