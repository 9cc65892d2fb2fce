#pragma once
// tallymill-cli inspect FILE...: what event files hold, read as a run reads them, printed as a
// summary (summary/event_summary.h), as JSON, or as every actor one a line.

#include <atomic>
#include <functional>
#include <ostream>
#include <string_view>
#include <vector>

#include "common/progress.h"

namespace tallymill::cli {

inline constexpr std::string_view kInspectVerb = "inspect";

//! Where a read shows its progress: `start` before it (the progress to report to, or null),
//! `stop` after it.
struct ProgressHooks {
  std::function<Progress*()> start;
  std::function<void()> stop;
  //! Set from another thread to stop the read (it is then refused with its line).
  const std::atomic<bool>* stopFlag = nullptr;
};

//! Runs `inspect` on `args` (args[0] is "inspect"); returns the exit status. The summary goes
//! to `out`, a refusal and usage errors to `err`.
int runInspect(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err,
               const ProgressHooks& progress = {});

}  // namespace tallymill::cli
