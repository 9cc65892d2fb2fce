#pragma once
// tallymill-cli inspect FILE...: what event files hold, read as a run reads them, printed as a
// summary (inspect/event_summary.h), as JSON, or as every actor one a line.

#include <ostream>
#include <string_view>
#include <vector>

namespace tallymill::cli {

inline constexpr std::string_view kInspectVerb = "inspect";

//! Runs `inspect` on `args` (args[0] is "inspect"); returns the exit status. The summary goes
//! to `out`, the load's lines and usage errors to `err`.
int runInspect(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err);

}  // namespace tallymill::cli
