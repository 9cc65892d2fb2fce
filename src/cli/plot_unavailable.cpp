// tallymill-cli built without the window has no chart: --plot is a usage error there.

#include "cli/plot.h"

namespace tallymill::cli {

bool plotAvailable() { return false; }

PlotOutcome plotRun(const CliOptions&, const OutputRequest&, const OutputOutcome&, const PlotObserver&) { return {}; }

}  // namespace tallymill::cli
