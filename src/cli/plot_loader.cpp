// tallymill-cli's --plot: the chart code and Qt live in the chart module, opened only when a chart
// is asked for, from a fixed place beside the program (never a path from the environment or the
// working folder), so that every other run starts without loading Qt's libraries.

#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/plot.h"

// Set by the build: the module relative to the program's folder once installed, and, for a
// program run from the build tree, the build tree and the module built there.
#ifndef TALLYMILL_INSTALLED_PLOT_MODULE
#define TALLYMILL_INSTALLED_PLOT_MODULE "../lib/tallymill/tallymill-plot.so"
#endif

namespace tallymill::cli {
namespace {

namespace fs = std::filesystem;

//! Whether `path` lies inside `folder`; both absolute and without "." or ".." steps.
[[maybe_unused]] bool liesInside(const fs::path& path, const fs::path& folder) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end() && !f->empty(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

//! Where the module may be, in turn: beside the installed program, then in the build tree when
//! the program is the one built there.
std::vector<fs::path> moduleCandidates() {
  std::vector<fs::path> paths;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute()) return paths;
  paths.push_back((exe.parent_path() / TALLYMILL_INSTALLED_PLOT_MODULE).lexically_normal());
#if defined(TALLYMILL_BUILD_TREE) && defined(TALLYMILL_BUILT_PLOT_MODULE)
  const fs::path tree = fs::weakly_canonical(fs::path(TALLYMILL_BUILD_TREE), ec);
  if (!ec && !tree.empty() && liesInside(exe, tree)) paths.emplace_back(TALLYMILL_BUILT_PLOT_MODULE);
#endif
  return paths;
}

//! The module's entry point, the module opened once and kept open for the process (Qt's
//! libraries are not made to be unloaded).
PlotEntry* plotEntry() {
  static PlotEntry* const entry = []() -> PlotEntry* {
    for (const fs::path& path : moduleCandidates()) {
      std::error_code ec;
      if (!fs::is_regular_file(path, ec)) continue;
      void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (module == nullptr) continue;
      if (void* symbol = ::dlsym(module, kPlotEntryName)) return reinterpret_cast<PlotEntry*>(symbol);
    }
    return nullptr;
  }();
  return entry;
}

std::string notCreated(const std::string& path) {
  return "Chart " + path + " Not Created.  Its Module Could Not Be Loaded.";
}

}  // namespace

bool plotAvailable() { return true; }

PlotOutcome plotRun(const CliOptions& options, const OutputRequest& request, const OutputOutcome& outcome,
                    const PlotObserver& observer) {
  PlotEntry* entry = plotEntry();
  if (entry == nullptr) return {notCreated(*options.plotPath), false};
  PlotOutcome drawn;
  entry(&options, &request, &outcome, &observer, &drawn);
  return drawn;
}

}  // namespace tallymill::cli
