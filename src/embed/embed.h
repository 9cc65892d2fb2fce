#pragma once
// The core in the same process, for the language packages (the Python module, the R package):
// a run asked for with tallymill-cli's own arguments, whose long table comes back as columns
// instead of text, with every status line and, when it was refused, the line that refused it.
//
//   tally({"--events", "gulf.weis.csv", "--scale", "weis-goldstein", "--dyad", "USA", "IRQ",
//          "--period", "1 Week"})
//     -> TallyRun{table: LongColumns (output/long_columns.h), lines, warns, refusal, ok}
//
// The arguments are read by the command's own parsing (cli.h's parseArguments), so every option
// keeps its values and checks; the run is the command's (src/cli/run_steps.h). The table is
// always the long layout (--layout long is added where it is not given) and goes nowhere but
// the columns (no --out is taken). Nothing here writes to a stream, starts Qt or throws: errors
// are values. A run may be stopped from another thread through `stop`.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/long_columns.h"

namespace tallymill::embed {

//! The name a table handed over as columns goes by in its lines.
inline constexpr std::string_view kColumnsTarget = "Table";

struct TallyRun {
  //! Set when the arguments are refused, as tallymill-cli words it (without its "tallymill-cli: "
  //! and the hint); nothing else is then set.
  std::optional<std::string> usageError;
  //! The option the usage error is about ("--period"): the first option word it names; empty
  //! when it names none.
  std::string usageOption;
  //! Every status line, in the order tallymill-cli writes them to its error stream.
  std::vector<std::string> lines;
  //! Per line, whether it warns of something the table holds all the same (an actor or a dyad
  //! that matches nothing, a period cut short, rows skipped, codes without a scale value).
  std::vector<std::uint8_t> warns;
  //! When the run was refused: its line (the lines of every refused input, one a line).
  std::optional<std::string> refusal;
  bool ok = false;    //!< the table was made
  LongColumns table;  //!< the long table, when ok
};

//! Runs tallymill-cli's arguments (after the program name, without --out) in this process. A
//! --scale name that names no file is looked for among the built-in tables beside the running
//! program, then in `scaleFolders`.
TallyRun tally(const std::vector<std::string>& args, const std::atomic<bool>* stop = nullptr,
               const std::vector<std::string>& scaleFolders = {});

//! Whether a status line warns (see TallyRun::warns).
bool isWarningLine(std::string_view line);

//! What an inspect of tallymill-cli's arguments printed (after "inspect": the files and options).
struct InspectRun {
  int status = 0;      //!< tallymill-cli's exit status: 0, 1 refused, 2 usage error
  std::string output;  //!< standard output: with --json, one JSON object
  std::string errors;  //!< standard error: the refusal or the usage error
};
//! A read may be stopped from another thread through `stop`.
InspectRun inspect(const std::vector<std::string>& args, const std::atomic<bool>* stop = nullptr);

//! The days from 1970-01-01 to the day of a DateValue serial (LongColumns' dates).
constexpr std::int64_t unixDay(std::int32_t serial) noexcept { return std::int64_t{serial} - 25569; }

}  // namespace tallymill::embed
