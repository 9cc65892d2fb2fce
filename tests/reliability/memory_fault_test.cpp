// Running out of memory part way through Create Output is one refusal line, never an aborted
// process: the run is made in a child process whose address space is capped.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dyads/dyad_list.h"
#include "events/event_file.h"
#include "output/create_output.h"
#include "scale/scale_file.h"
#include "scratch.h"

#if defined(__SANITIZE_ADDRESS__)
#define TALLYMILL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLYMILL_UNDER_ASAN 1
#endif
#endif

namespace tallymill {
namespace {

// Runs `kind` over events nine thousand years apart with 200 dyads (a table of gigabytes) in a
// child limited to 1.5 GB, and returns what the child wrote: the run's lines, or what it caught.
std::string runCapped(PeriodKind kind, const std::string& out) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    const rlimit cap{std::size_t{1536} << 20, std::size_t{1536} << 20};
    ::setrlimit(RLIMIT_AS, &cap);
    std::string report;
    try {
      const auto events = parseEventBytes("10000101,A,B,1\n99991231,A,B,1\n", "ev");
      const ScaleLoad scale = parseScaleBytes("1,2.5\n", "sc");
      DyadList dyads;
      for (int i = 0; i < 200; ++i) addDyad(dyads, std::to_string(i), "All");
      OutputInputs in;
      in.events = &*events;
      in.scale = &*scale.table;
      in.dyads = &dyads;
      in.period.kind = kind;
      in.period.rangeMinDays = 1;
      in.period.rangeMaxDays = 3;
      const OutputRun run = createOutputFiles(in, out);
      report = run.ok ? "ok" : "refused";
      for (const std::string& line : run.lines) {
        report += '\n';
        report += line;
      }
    } catch (const std::bad_alloc&) {
      report = "bad_alloc";
    }
    const ssize_t written = ::write(pipeFds[1], report.data(), report.size());
    ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 3);
  }
  ::close(pipeFds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return std::string("child ended by signal ").append(std::to_string(WTERMSIG(status)));
  return got;
}

TEST(MemoryFaults, ARangeThatRunsOutOfMemoryIsRefusedNotAborted) {
#ifdef TALLYMILL_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#endif
  testing::Scratch dir;
  const std::string stem = dir.file("range");
  std::string want = "refused\n";
  want += rangeFileName(stem, 1);
  want += " Not Created.  Not Enough Memory.";
  EXPECT_EQ(runCapped(PeriodKind::kRange, stem), want);
  EXPECT_EQ(dir.names(), std::vector<std::string>{});  // no file, no temporary file
  // A single table throws to the front end, which words the same refusal.
  EXPECT_EQ(runCapped(PeriodKind::kOneDay, dir.file("one.txt")), "bad_alloc");
}

}  // namespace
}  // namespace tallymill
