#include <unistd.h>

#include <iostream>

#include "cli.h"
#include "common/temporary_files.h"

int main(int argc, char** argv) {
  // Before any thread starts: Ctrl-C, kill and a closed terminal remove the run's temporary files.
  tallymill::temporary_files::removeOnSignals();
  std::ios::sync_with_stdio(false);
  return tallymill::cli::runCli(argc, argv, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
