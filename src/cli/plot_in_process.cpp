// The in-process runner (tests, other front ends linking the command's library) draws the chart
// with the chart code linked into it.

#include "cli/plot.h"

namespace tallymill::cli {

bool plotAvailable() { return true; }

PlotOutcome plotRun(const CliOptions& options, const OutputRequest& request, const OutputOutcome& outcome,
                    const PlotObserver& observer) {
  return drawPlot(options, request, outcome, observer);
}

}  // namespace tallymill::cli
