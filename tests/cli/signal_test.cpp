// tallymill-cli ended by a signal part way through writing: every temporary file of the run is
// removed, the files of earlier lengths are whole, the old files are intact, and the process ends
// by that signal (a shell shows 130 for Ctrl-C).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "real_data.h"
#include "test_files.h"

namespace tallymill {
namespace {

using testing::readBytes;
using testing::realData;
using testing::ScratchDir;
using testing::writeBytes;

bool holdsTemporaryFile(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) return true;
  }
  return false;
}

//! Runs the tool with `args`, sends `signal` as soon as a temporary file shows in `dir`, and
//! returns the wait status; -1 when the run ended before any temporary file was seen.
int runAndInterrupt(const std::vector<std::string>& args, int signal, const std::filesystem::path& dir) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv;
    std::string program = TALLYMILL_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::freopen("/dev/null", "w", stderr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) return -1;
    if (holdsTemporaryFile(dir)) {
      ::kill(child, signal);
      ::waitpid(child, &status, 0);
      return status;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return -1;
}

TEST(Signals, ARangeEndedBySignalLeavesNoTemporaryFileAndKeepsOldFiles) {
  const std::vector<std::string> inputs = {"--events", realData("gulf.weis.csv"),
                                           "--scale",  realData("weis.goldstein.csv"),
                                           "--dyad",   "USA",
                                           "IRQ",      "--dyad",
                                           "All",      "All",
                                           "--period", "Range",
                                           "--min",    "1",
                                           "--max",    "3000"};
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    ScratchDir dir;
    const std::string stem = dir.file("gulf");
    const std::string old = stem + "  3000 Days.txt";
    writeBytes(old, "an old table");
    std::vector<std::string> args = inputs;
    args.insert(args.end(), {"--out", stem});
    const int status = runAndInterrupt(args, signal, dir.path());
    ASSERT_NE(status, -1) << "the run ended before a temporary file was seen";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_FALSE(holdsTemporaryFile(dir.path()));
    EXPECT_EQ(readBytes(old), "an old table");
    // Whatever was put in place is whole: its last line ends the table.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path() == old) continue;
      const std::string table = readBytes(entry.path().string());
      ASSERT_GT(table.size(), 2u);
      EXPECT_EQ(table.substr(table.size() - 2), "\r\n") << entry.path();
      EXPECT_EQ(table.rfind("\"Date\",\"USA--IRQ\",\"All--All\"\r\n", 0), 0u) << entry.path();
    }
  }
}

TEST(Signals, ALargeTableEndedBySignalLeavesNoHalfWrittenFile) {
  ScratchDir dir;
  const std::string events = dir.file("events.csv");
  writeBytes(events, "10000101,A,B,1\n99991231,B,A,1\n");
  const std::string scale = dir.file("scale.csv");
  writeBytes(scale, "1,1.5\n");
  const std::string out = dir.file("daily.txt");
  writeBytes(out, "an old table");
  std::vector<std::string> args = {"--events", events, "--scale", scale, "--period", "1 Day", "--out", out};
  for (int d = 0; d < 8; ++d) args.insert(args.end(), {"--dyad", "All", "All"});
  for (const char* side : {"A", "B"}) args.insert(args.end(), {"--dyad", side, "All"});
  const int status = runAndInterrupt(args, SIGINT, dir.path());
  ASSERT_NE(status, -1) << "the run ended before a temporary file was seen";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_FALSE(holdsTemporaryFile(dir.path()));
  EXPECT_EQ(readBytes(out), "an old table");
}

}  // namespace
}  // namespace tallymill
