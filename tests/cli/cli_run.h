#pragma once
// Runs tallymill-cli in the test's process, as a command line would, and keeps what it wrote.

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace tallymill::testing {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

//! tallymill-cli with `args` (the program's name is put first), not on a terminal.
inline CliRun runCliWith(std::vector<std::string> args) {
  args.insert(args.begin(), "tallymill-cli");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  CliRun r;
  r.status = cli::runCli(static_cast<int>(argv.size()), argv.data(), out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace tallymill::testing
