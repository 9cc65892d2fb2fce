#pragma once
// A run of tallymill-cli in its three steps, over the parsed arguments (cli.h's CliOptions), for
// the command and for callers in the same process (src/embed):
//
//   CliOptions --readInputs--> RunInputs --makeRequest--> OutputRequest --runRequest--> OutputOutcome
//
// readInputs loads the scale, the dyads and then the events, as the window's buttons load them;
// every refusal is a status line, and any refused input refuses the run. makeRequest fills the
// request of everything but its target, which the caller sets (a file, a stream, columns).

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "common/progress.h"
#include "common/result.h"
#include "dyads/dyad_list.h"
#include "events/event_file.h"
#include "events/event_stream.h"
#include "output/request.h"
#include "output/streamed_lists.h"
#include "scale/scale_table.h"

namespace tallymill::cli {

//! Where the steps show their progress, and what stops them.
struct RunHooks {
  //! Called before a step with its label ("Reading events"); the progress to report to, or null.
  std::function<Progress*(std::string_view label)> start;
  //! Called after the step.
  std::function<void()> stop;
  //! Set from another thread to stop the read and the run (each then refuses with its line).
  const std::atomic<bool>* stopFlag = nullptr;
  //! Folders a --scale name is looked for in after the running program's own (a package's,
  //! whose program is the interpreter).
  std::vector<std::string> scaleFolders;
};

//! The inputs of one run. The request points into it: it stays where it was read.
struct RunInputs {
  RunInputs() = default;
  RunInputs(const RunInputs&) = delete;
  RunInputs& operator=(const RunInputs&) = delete;

  std::vector<EventInput> events;  //!< the event inputs, in the order given
  std::vector<std::string> inputPaths;
  std::optional<Result<ScaleTable>> scale;
  DyadList dyads;
  std::optional<Result<LoadedEvents>> loaded;      //!< --in-memory
  std::optional<Result<EventsRead>> streamedRead;  //!< otherwise: what the read found
  std::optional<StreamedEvents> streamed;          //!< the dyads' lists, of the read or the table
  //! The status lines of the reading, in the order they are shown: the events', the scale's,
  //! the dyads'.
  std::vector<std::string> lines;
  //! Those of them that refuse an input, in the same order.
  std::vector<std::string> refusals;
  bool eventsRefused = false, scaleRefused = false, dyadsRefused = false;
  //! The breakdown's class table (--by), or null; whether naming it was refused.
  std::shared_ptr<const EventClasses> classes;
  bool classesRefused = false;
  //! A usage error found only once the read began (a weight column of a file that reads as
  //! classic); the run then stops without a line.
  std::optional<std::string> usageError;
};

//! Reads the inputs `options` names into `inputs` (fresh).
void readInputs(const CliOptions& options, RunInputs& inputs, const RunHooks& hooks = {});

//! The request of `options` over `inputs`, its target left empty.
OutputRequest makeRequest(const CliOptions& options, const RunInputs& inputs);

//! Runs `request` (its target set): createOutput, with the hooks' progress and stop flag.
OutputOutcome runRequest(OutputRequest& request, const RunHooks& hooks = {});

}  // namespace tallymill::cli
