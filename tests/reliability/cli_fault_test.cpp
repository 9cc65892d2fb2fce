// tallymill-cli against outputs it cannot write and inputs that are gone: exit status 1, one
// line on the error stream naming the path and the reason, no success line, no partial or
// temporary file, and whatever was there before left as it was.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "fault_injection.h"
#include "output/request.h"
#include "scratch.h"

namespace tallymill {
namespace {

using testing::FaultScope;
using testing::FaultyCall;
using testing::readBytes;
using testing::Scratch;
using testing::writeBytes;
using Names = std::vector<std::string>;

struct CliRun {
  int status = -1;
  std::string out, err;
};

CliRun runTool(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"tallymill-cli"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  CliRun run;
  run.status = cli::runCli(static_cast<int>(argv.size()), argv.data(), out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

class CliFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_EQ(::mkdir(dir.file("in").c_str(), 0755), 0);
    writeBytes(events, "930105,USA,ISR,042\r\n930112,ISR,USA,010\r\n930203,USA,ISR,010\r\n");
    writeBytes(scale, "010,1.5\r\n042,-2\r\n");
  }

  // The arguments of a one-week table, or of a Range, written to `out`.
  std::vector<std::string> args(const std::string& out, bool range = false) const {
    std::vector<std::string> a{"--events", events, "--scale", scale, "--dyad", "USA", "ISR", "--out", out};
    if (range)
      a.insert(a.end(), {"--period", "Range", "--min", "1", "--max", "5"});
    else
      a.insert(a.end(), {"--period", "1 Week"});
    return a;
  }

  void expectRefused(const CliRun& run, const std::string& path, const std::string& reason) {
    EXPECT_EQ(run.status, cli::kExitRefused);
    EXPECT_EQ(run.err, path + " Not Created.  " + reason + ".\n");
    EXPECT_EQ(run.out, "");
  }

  Scratch dir;
  const std::string events = dir.file("in/events.csv");
  const std::string scale = dir.file("in/scale.csv");
};

TEST_F(CliFaults, OutputsThatCannotBeWritten) {
  writeBytes(dir.file("locked.csv"), "locked\r\n");
  ::chmod(dir.file("locked.csv").c_str(), 0444);
  ::mkdir(dir.file("folder").c_str(), 0755);
  ::mkfifo(dir.file("fifo").c_str(), 0666);
  ::symlink(dir.file("nowhere/out.csv").c_str(), dir.file("dangling.csv").c_str());
  struct Row {
    const char* name;
    const char* reason;
  };
  const Row rows[] = {
      {"missing/out.csv", "Folder Does Not Exist"},
      {"locked.csv", "Read-Only File"},
      {"folder", "Not a Regular File"},
      {"fifo", "Not a Regular File"},
      {"dangling.csv", "Folder Does Not Exist"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    expectRefused(runTool(args(dir.file(r.name))), dir.file(r.name), r.reason);
  }
  EXPECT_EQ(readBytes(dir.file("locked.csv")), "locked\r\n");
  EXPECT_EQ(dir.names(), (Names{"dangling.csv", "fifo", "folder", "in", "locked.csv"}));
  EXPECT_EQ(dir.names("folder"), Names{});
}

TEST_F(CliFaults, FullDiskKeepsTheExistingTable) {
  const std::string path = dir.file("table.csv");
  const CliRun first = runTool(args(path));
  ASSERT_EQ(first.status, cli::kExitOk) << first.err;
  EXPECT_EQ(first.err, path + " Successfully Created\n");
  const auto before = readBytes(path);
  ASSERT_TRUE(before);
  {
    FaultScope full(FaultyCall::kWrite, ENOSPC, 10);
    const CliRun run = runTool(args(path));
    EXPECT_GT(FaultScope::calls(), 0);
    expectRefused(run, path, "Disk Full");
  }
  EXPECT_EQ(readBytes(path), before);
  EXPECT_EQ(dir.names(), (Names{"in", "table.csv"}));
}

TEST_F(CliFaults, FullDiskOnASmallFilesystem) {
  const std::string small = dir.file("small");
  ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
  if (::mount("tallymill-test", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8k") != 0) {
    GTEST_SKIP() << "cannot mount a small filesystem here (" << std::strerror(errno)
                 << "); FullDiskKeepsTheExistingTable injects the same fault";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  // A daily table over twenty years does not fit in 8 KiB.
  writeBytes(events, "930105,USA,ISR,042\r\n121231,ISR,USA,010\r\n");
  writeBytes(small + "/kept.csv", "kept\r\n");
  std::vector<std::string> a = args(small + "/table.csv");
  a.back() = "1 Day";
  expectRefused(runTool(a), small + "/table.csv", "Disk Full");
  EXPECT_EQ(readBytes(small + "/kept.csv"), "kept\r\n");
  EXPECT_EQ(dir.names("small"), Names{"kept.csv"});
}

TEST_F(CliFaults, ReadOnlyFolder) {
  const std::string locked = dir.file("locked");
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    std::string report = "\x01";
    if (::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)) {
      const CliRun run = runTool(args(locked + "/table.csv"));
      report = std::to_string(run.status) + "|" + run.err;
    }
    [[maybe_unused]] const auto n = ::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  if (report == "\x01") GTEST_SKIP() << "cannot run as an unprivileged user here, and root may write any folder";
  EXPECT_EQ(report, "1|" + locked + "/table.csv Not Created.  Permission Denied.\n");
  EXPECT_EQ(dir.names("locked"), Names{});
}

TEST_F(CliFaults, SymbolicLinkIsWrittenThrough) {
  writeBytes(dir.file("real.csv"), "old\r\n");
  ::symlink("real.csv", dir.file("link.csv").c_str());
  const CliRun run = runTool(args(dir.file("link.csv")));
  ASSERT_EQ(run.status, cli::kExitOk) << run.err;
  EXPECT_EQ(run.err, dir.file("link.csv") + " Successfully Created\n");
  const auto table = readBytes(dir.file("real.csv"));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->rfind("\"Date\",\"USA--ISR\"\r\n", 0), 0u) << *table;
  EXPECT_TRUE(S_ISLNK(testing::modeOf(dir.file("link.csv"))));
}

TEST_F(CliFaults, RangeThatFailsPartWayKeepsEarlierFiles) {
  const std::string stem = dir.file("range");
  ::mkdir((dir.file(rangeFileName("range", 3))).c_str(), 0755);
  const CliRun run = runTool(args(stem, true));
  EXPECT_EQ(run.status, cli::kExitRefused);
  const auto file = [&](int days) { return dir.file(rangeFileName("range", days)); };
  EXPECT_EQ(run.err, file(1) + " Successfully Created\n" + file(2) + " Successfully Created\n" + file(3) +
                         " Not Created.  Not a Regular File.\n");
  EXPECT_TRUE(readBytes(file(1)) && readBytes(file(2)));
  EXPECT_FALSE(readBytes(file(4)));
  // Later lengths may have been computed ahead; none of their temporary files is left behind.
  EXPECT_EQ(dir.names(),
            (Names{"in", rangeFileName("range", 1), rangeFileName("range", 2), rangeFileName("range", 3)}));
}

TEST_F(CliFaults, InputThatIsGoneOrUnreadable) {
  const std::string out = dir.file("table.csv");
  writeBytes(out, "kept\r\n");
  struct Row {
    std::string flag, path, line;
  };
  const Row rows[] = {
      {"--events", dir.file("in/gone.csv"),
       "Data Input Cancelled.  " + dir.file("in/gone.csv") + " Could Not Be Read: File Does Not Exist."},
      {"--events", dir.file("in"),
       "Data Input Cancelled.  " + dir.file("in") + " Could Not Be Read: Not a Regular File."},
      {"--scale", dir.file("in/gone.csv"),
       "Scale Value Input Cancelled.  " + dir.file("in/gone.csv") + " Could Not Be Read: File Does Not Exist."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    std::vector<std::string> a = args(out);
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
      if (a[i] == r.flag) a[i + 1] = r.path;
    }
    const CliRun run = runTool(a);
    EXPECT_EQ(run.status, cli::kExitRefused);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), r.line);
    EXPECT_EQ(run.err.find("Successfully Created"), std::string::npos) << run.err;
    EXPECT_EQ(readBytes(out), "kept\r\n");
  }
}

}  // namespace
}  // namespace tallymill
