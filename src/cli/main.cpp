#include <malloc.h>
#include <unistd.h>

#include <iostream>

#include "cli/cli.h"
#include "common/temporary_files.h"

int main(int argc, char** argv) {
  // Before any thread starts: Ctrl-C, kill and a closed terminal remove the run's temporary files.
  tallymill::temporary_files::removeOnSignals();
  // Blocks are parsed on many threads and let go on another: two malloc arenas keep the memory
  // they free for the next block instead of one arena per thread holding its own.
  ::mallopt(M_ARENA_MAX, 2);
  std::ios::sync_with_stdio(false);
  // The process ends with the run: its lists are given back with the process, not freed first.
  tallymill::cli::leaveRunDataToProcessEnd();
  return tallymill::cli::runCli(argc, argv, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
