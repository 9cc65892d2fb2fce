// Running out of memory part way through Create Output is one refusal line, never an aborted
// process: the run is made in a child process whose address space is capped.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "cli.h"
#include "dyads/dyad_list.h"
#include "events/event_file.h"
#include "output/request.h"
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

// Runs `work` in a child whose address space is capped at 1.5 GB and returns the text it returned,
// "bad_alloc" when it threw that, or how the child ended when it did not exit.
std::string inCappedChild(const std::function<std::string()>& work) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    const rlimit cap{std::size_t{1536} << 20, std::size_t{1536} << 20};
    ::setrlimit(RLIMIT_AS, &cap);
    std::string report;
    try {
      report = work();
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

// Create Output of `kind` over events nine thousand years apart with 200 dyads: a table of
// gigabytes. Returns "ok" or "refused" and the run's lines.
std::string runCapped(PeriodKind kind, const std::string& out) {
  return inCappedChild([&] {
    // Every actor a dyad names occurs, so that the run has no line but the refusal.
    std::string bytes;
    for (int i = 0; i < 200; ++i) bytes += "10000101," + std::to_string(i) + ",B,1\n";
    const auto events = parseEventBytes(bytes + "99991231,A,B,1\n", "ev");
    const Result<ScaleTable> scale = parseScaleBytes("1,2.5\n", "sc");
    DyadList dyads;
    for (int i = 0; i < 200; ++i) addDyad(dyads, std::to_string(i), "All");
    OutputRequest request;
    request.events = &*events;
    request.scale = &*scale;
    request.dyads = &dyads;
    PeriodChoice period;
    period.kind = kind;
    period.rangeMinDays = 1;
    period.rangeMaxDays = 3;
    request.period = period;
    request.target.path = out;
    const OutputOutcome run = createOutput(request);
    std::string report = run.ok ? "ok" : "refused";
    for (const std::string& line : run.lines) {
      report += '\n';
      report += line;
    }
    return report;
  });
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
  // A single table is refused by the core in the same words; no front end sees the exception.
  EXPECT_EQ(runCapped(PeriodKind::kOneDay, dir.file("one.txt")),
            "refused\n" + dir.file("one.txt") + " Not Created.  Not Enough Memory.");
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

TEST(MemoryFaults, TheCommandLineToolReportsRunningOutOfMemory) {
#ifdef TALLYMILL_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#endif
  testing::Scratch dir;
  const std::string events = dir.file("events.csv"), scale = dir.file("scale.csv"), out = dir.file("one.txt");
  std::string bytes;  // every actor a dyad names occurs
  for (int i = 0; i < 200; ++i) bytes += "10000101," + std::to_string(i) + ",B,1\n";
  testing::writeBytes(events, bytes + "99991231,A,B,1\n");
  testing::writeBytes(scale, "1,2.5\n");
  const std::string got = inCappedChild([&] {
    std::vector<std::string> args{"tallymill-cli", "--events", events,  "--scale", scale,
                                  "--period",      "1 Day",    "--out", out};
    for (int i = 0; i < 200; ++i) args.insert(args.end(), {"--dyad", std::to_string(i), "All"});
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream stdOut, stdErr;
    const int status = cli::runCli(static_cast<int>(argv.size()), argv.data(), stdOut, stdErr, false);
    return std::to_string(status) + " " + stdErr.str();
  });
  EXPECT_EQ(got, std::to_string(cli::kExitRefused) + " " + out + " Not Created.  Not Enough Memory.\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"events.csv", "scale.csv"}));
}

TEST(MemoryFaults, AFileLargerThanMemoryIsRefusedWithItsReason) {
#ifdef TALLYMILL_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#endif
  testing::Scratch dir;
  const std::string path = dir.file("huge-scale.txt");
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(f), off_t{4} << 30), 0);  // four sparse gigabytes
    std::fclose(f);
  }
  const std::string got = inCappedChild([&] {
    const Result<ScaleTable> load = loadScaleFile(path);
    return load ? std::string("loaded") : statusLine(load.refusal());
  });
  EXPECT_EQ(got, "Scale Value Input Cancelled.  " + path + " Could Not Be Read: Not Enough Memory.");
}

}  // namespace
}  // namespace tallymill
