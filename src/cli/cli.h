#pragma once
// tallymill-cli: Create Output from the command line, over the same core as the window.
//
// The arguments are validated into a CliOptions record first; then the three files are loaded,
// the period is checked and createOutputFiles runs, exactly as the window's clicks would do it.
// Every line the window would append to its status log goes to the error stream.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallymill::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;

struct CliOptions {
  std::string eventsPath;
  std::string scalePath;
  std::optional<std::string> dyadsPath;
  std::vector<std::pair<std::string, std::string>> dyads;  //!< --dyad, after those of the file
  std::string periodText;
  std::optional<std::int64_t> days;              //!< Custom
  std::optional<std::int64_t> minDays, maxDays;  //!< Range
  std::string outPath;                           //!< the file, or for a Range the stem
};

//! What the arguments ask for: the help text, a run, or a usage error.
struct ParsedArguments {
  bool help = false;
  std::optional<CliOptions> options;
  std::string usageError;  //!< set when neither help nor options
};

//! Reads the arguments after the program name.
ParsedArguments parseArguments(const std::vector<std::string_view>& args);

//! The text --help prints.
std::string_view helpText();

//! Runs the tool on `argv` (argv[0] is the program name); returns the exit status. Progress is
//! drawn on `err` when `showProgress` is set (the caller sets it when that is a terminal).
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool showProgress = false);

}  // namespace tallymill::cli
