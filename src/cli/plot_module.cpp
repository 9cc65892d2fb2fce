// The chart module of tallymill-cli: the chart code and Qt, opened by the program for --plot only.
// The core's code it calls is the program's own (the program exports its symbols).

#include "cli/plot.h"

extern "C" __attribute__((visibility("default"))) void tallymill_plot_entry(
    const tallymill::cli::CliOptions* options, const tallymill::OutputRequest* request,
    const tallymill::OutputOutcome* outcome, const tallymill::cli::PlotObserver* observer,
    tallymill::cli::PlotOutcome* drawn) {
  *drawn = tallymill::cli::drawPlot(*options, *request, *outcome, *observer);
}
