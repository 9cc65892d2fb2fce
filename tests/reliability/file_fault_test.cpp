// Faults at the writer and at the reader. A write that fails names the path's reason, leaves no
// partial or temporary file, and leaves an existing file as it was; a read that fails says why
// without waiting on anything.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "common/file_io.h"
#include "dyads/dyad_file.h"
#include "events/event_file.h"
#include "fault_injection.h"
#include "scale/scale_file.h"
#include "scratch.h"

namespace tallymill {
namespace {

using testing::FaultScope;
using testing::FaultyCall;
using testing::modeOf;
using testing::readBytes;
using testing::Scratch;
using testing::writeBytes;
using Names = std::vector<std::string>;

constexpr uid_t kNobody = 65534;

// Runs `body` in a child process as an unprivileged user and returns what it printed, so that
// permission checks hold even when the tests run as root. Nothing when that is not possible.
std::optional<std::string> asUnprivilegedUser(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string out = "\x01";  // could not drop privileges
    if (::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0)) {
      out = body();
    }
    [[maybe_unused]] const auto n = ::write(pipeFds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (out == "\x01") return std::nullopt;
  return out;
}

class WriterFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    oldMask = ::umask(022);
  }
  void TearDown() override { ::umask(oldMask); }

  // An existing target with known contents and mode.
  std::string existing(const std::string& name, mode_t mode = 0644) {
    const std::string path = dir.file(name);
    writeBytes(path, kOld);
    ::chmod(path.c_str(), mode);
    return path;
  }

  static constexpr std::string_view kOld = "old contents\r\n";
  static constexpr std::string_view kNew = "\"USA\",\"ISR\"\r\n";
  Scratch dir;
  mode_t oldMask = 0;
};

TEST_F(WriterFaults, FolderThatDoesNotExist) {
  writeBytes(dir.file("plain.txt"), "x");
  for (const char* name : {"missing/out.csv", "missing/deeper/out.csv", "plain.txt/out.csv"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(writeFileAtomically(dir.file(name), kNew), "Folder Does Not Exist");
    EXPECT_EQ(dir.names(), Names{"plain.txt"});
  }
}

TEST_F(WriterFaults, ReadOnlyFileIsRefusedAndKept) {
  const std::string path = existing("out.csv", 0444);
  EXPECT_EQ(writeFileAtomically(path, kNew), "Read-Only File");
  EXPECT_EQ(readBytes(path), kOld);
  EXPECT_EQ(modeOf(path) & 07777, 0444u);
  EXPECT_EQ(dir.names(), Names{"out.csv"});
}

TEST_F(WriterFaults, ReadOnlyFolderIsRefusedAndKept) {
  const std::string folder = dir.file("locked");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  writeBytes(folder + "/kept.csv", kOld);
  ::chmod((folder + "/kept.csv").c_str(), 0666);  // the file itself may be written
  ::chmod(folder.c_str(), 0555);
  ::chmod(dir.path().c_str(), 0755);
  const auto got = asUnprivilegedUser([&] {
    return writeFileAtomically(folder + "/new.csv", kNew).value_or("written") + "|" +
           writeFileAtomically(folder + "/kept.csv", kNew).value_or("written");
  });
  if (!got) GTEST_SKIP() << "cannot run as an unprivileged user here, and root may write any folder";
  EXPECT_EQ(*got, "Permission Denied|Permission Denied");
  EXPECT_EQ(readBytes(folder + "/kept.csv"), kOld);
  EXPECT_EQ(dir.names("locked"), Names{"kept.csv"});
}

TEST_F(WriterFaults, FullDiskOnASmallFilesystem) {
  const std::string small = dir.file("small");
  ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
  if (::mount("tallymill-test", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small filesystem here (" << std::strerror(errno)
                 << "); InjectedFaultsLoseNothing covers the same path";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};

  const std::string path = small + "/out.csv";
  ASSERT_EQ(writeFileAtomically(path, kOld), std::nullopt);
  const std::string big(1u << 20, 'x');
  EXPECT_EQ(writeFileAtomically(path, big), "Disk Full");
  EXPECT_EQ(readBytes(path), kOld);
  EXPECT_EQ(dir.names("small"), Names{"out.csv"});
  EXPECT_EQ(writeFileAtomically(small + "/new.csv", big), "Disk Full");
  EXPECT_EQ(dir.names("small"), Names{"out.csv"});
  // Once there is room again, the same write succeeds.
  EXPECT_EQ(writeFileAtomically(path, kNew), std::nullopt);
  EXPECT_EQ(readBytes(path), kNew);
}

TEST_F(WriterFaults, InjectedFaultsLoseNothing) {
  struct Row {
    const char* name;
    FaultyCall call;
    int error;
    std::size_t before;
    std::string reason;
  };
  const Row rows[] = {
      {"disk full at once", FaultyCall::kWrite, ENOSPC, 0, "Disk Full"},
      {"disk full part way", FaultyCall::kWrite, ENOSPC, 4096, "Disk Full"},
      {"quota exceeded", FaultyCall::kWrite, EDQUOT, 100, "Disk Full"},
      {"device error on write", FaultyCall::kWrite, EIO, 10, std::strerror(EIO)},
      {"device error on flush", FaultyCall::kFsync, EIO, 0, std::strerror(EIO)},
      {"rename refused", FaultyCall::kRename, EACCES, 0, "Permission Denied"},
      {"rename on a full disk", FaultyCall::kRename, ENOSPC, 0, "Disk Full"},
  };
  const std::string big(64 * 1024, 'y');
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = existing("out.csv", 0640);
    std::optional<std::string> got, fresh;
    int calls = 0;
    {
      FaultScope fault(r.call, r.error, r.before);
      got = writeFileAtomically(path, big);
      fresh = writeFileAtomically(dir.file("new.csv"), big);
      calls = FaultScope::calls();
    }
    EXPECT_GT(calls, 0) << "the fault was never reached";
    EXPECT_EQ(got, r.reason);
    EXPECT_EQ(fresh, r.reason);
    EXPECT_EQ(readBytes(path), kOld);
    EXPECT_EQ(modeOf(path) & 07777, 0640u);
    EXPECT_EQ(dir.names(), Names{"out.csv"});
  }
}

TEST_F(WriterFaults, SymbolicLinksAreFollowedToTheirTarget) {
  ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("b").c_str(), 0755), 0);
  const std::string real = existing("b/real.csv", 0640);
  ASSERT_EQ(::symlink("../b/hop", dir.file("a/link").c_str()), 0);  // relative, two hops
  ASSERT_EQ(::symlink("real.csv", dir.file("b/hop").c_str()), 0);
  EXPECT_EQ(writeFileAtomically(dir.file("a/link"), kNew), std::nullopt);
  EXPECT_EQ(readBytes(real), kNew);
  EXPECT_TRUE(S_ISLNK(modeOf(dir.file("a/link"))));
  EXPECT_TRUE(S_ISLNK(modeOf(dir.file("b/hop"))));
  EXPECT_EQ(modeOf(real) & 07777, 0640u);
  EXPECT_EQ(dir.names("b"), (Names{"hop", "real.csv"}));

  // A link to a file not yet there creates it; one into a missing folder cannot.
  ASSERT_EQ(::symlink(dir.file("b/made.csv").c_str(), dir.file("a/to-new").c_str()), 0);
  EXPECT_EQ(writeFileAtomically(dir.file("a/to-new"), kNew), std::nullopt);
  EXPECT_EQ(readBytes(dir.file("b/made.csv")), kNew);
  ASSERT_EQ(::symlink("../missing/x.csv", dir.file("a/dangling").c_str()), 0);
  EXPECT_EQ(writeFileAtomically(dir.file("a/dangling"), kNew), "Folder Does Not Exist");

  // Whatever the link names is checked as if named directly.
  ASSERT_EQ(::symlink("../b", dir.file("a/to-folder").c_str()), 0);
  EXPECT_EQ(writeFileAtomically(dir.file("a/to-folder"), kNew), "Not a Regular File");
  const std::string locked = existing("b/locked.csv", 0444);
  ASSERT_EQ(::symlink(locked.c_str(), dir.file("a/to-locked").c_str()), 0);
  EXPECT_EQ(writeFileAtomically(dir.file("a/to-locked"), kNew), "Read-Only File");
  EXPECT_EQ(readBytes(locked), kOld);

  // A loop of links is refused and stays a loop.
  ASSERT_EQ(::symlink("loop2", dir.file("a/loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", dir.file("a/loop2").c_str()), 0);
  EXPECT_NE(writeFileAtomically(dir.file("a/loop1"), kNew), std::nullopt);
  EXPECT_TRUE(S_ISLNK(modeOf(dir.file("a/loop1"))));
  EXPECT_TRUE(S_ISLNK(modeOf(dir.file("a/loop2"))));
  EXPECT_EQ(dir.names("a"), (Names{"dangling", "link", "loop1", "loop2", "to-folder", "to-locked", "to-new"}));
}

TEST_F(WriterFaults, SomethingThatIsNotARegularFileIsNeverReplaced) {
  const std::string folder = dir.file("folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  writeBytes(folder + "/inside.csv", kOld);
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  for (const std::string& path : {folder, folder + "/", fifo}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(writeFileAtomically(path, kNew), "Not a Regular File");  // and never blocks on the pipe
  }
  EXPECT_TRUE(S_ISDIR(modeOf(folder)));
  EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
  EXPECT_EQ(readBytes(folder + "/inside.csv"), kOld);
  EXPECT_EQ(dir.names(), (Names{"fifo", "folder"}));
}

TEST_F(WriterFaults, AnExistingFileIsReplacedWholeAndKeepsItsMode) {
  for (mode_t mode : {0600u, 0664u, 0640u}) {
    SCOPED_TRACE(mode);
    const std::string path = existing("out.csv", mode);
    writeBytes(path, std::string(100'000, 'z'));  // longer than what replaces it
    EXPECT_EQ(writeFileAtomically(path, kNew), std::nullopt);
    EXPECT_EQ(readBytes(path), kNew);
    EXPECT_EQ(modeOf(path) & 07777, mode);
    EXPECT_EQ(dir.names(), Names{"out.csv"});
  }
  EXPECT_EQ(writeFileAtomically(dir.file("fresh.csv"), ""), std::nullopt);
  EXPECT_EQ(readBytes(dir.file("fresh.csv")), "");
  EXPECT_EQ(modeOf(dir.file("fresh.csv")) & 07777, 0644u);  // 0666 less the umask
}

TEST_F(WriterFaults, SavingADyadListLosesNothing) {
  DyadList list;
  addDyad(list, "USA", "ISR");
  addDyad(list, "All", "PAL");
  const std::string path = existing("dyads.txt");
  ASSERT_EQ(saveDyadFile(path, list), std::nullopt);
  EXPECT_EQ(readBytes(path), "\"USA\",\"ISR\"\r\n\"All\",\"PAL\"\r\n");

  DyadList quoted = list;
  addDyad(quoted, "A", "B\"C");
  const std::string kept = existing("kept.txt");
  struct Row {
    std::string path;
    const DyadList* list;
    std::string line;
  };
  const Row rows[] = {
      {kept, &quoted, kept + " Not Created.  Dyad 3 (A -- B\"C) Contains a Double Quote."},
      {dir.file("missing/d.txt"), &list, dir.file("missing/d.txt") + " Not Created.  Folder Does Not Exist."},
      {existing("locked.txt", 0444), &list, dir.file("locked.txt") + " Not Created.  Read-Only File."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    const Status status = saveDyadFile(r.path, *r.list);
    ASSERT_TRUE(status);
    EXPECT_EQ(statusLine(*status), r.line);
  }
  {
    FaultScope full(FaultyCall::kWrite, ENOSPC, 5);
    const Status status = saveDyadFile(kept, list);
    ASSERT_TRUE(status);
    EXPECT_EQ(statusLine(*status), kept + " Not Created.  Disk Full.");
  }
  EXPECT_EQ(readBytes(kept), kOld);
  EXPECT_EQ(readBytes(dir.file("locked.txt")), kOld);
  EXPECT_EQ(dir.names(), (Names{"dyads.txt", "kept.txt", "locked.txt"}));
}

TEST(InputFaults, UnreadableInputSaysWhyAndNeverWaits) {
  Scratch dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string fifo = dir.file("fifo.csv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const std::string secret = dir.file("secret.csv");
  writeBytes(secret, "960315,USA,ISR,042\n");
  ::chmod(secret.c_str(), 0600);

  struct Row {
    std::string path;
    std::string reason;
  };
  const Row rows[] = {
      {dir.file("gone.csv"), "File Does Not Exist"},
      {dir.file("gone/x.csv"), "File Does Not Exist"},
      {dir.path().string(), "Not a Regular File"},
      {fifo, "Not a Regular File"},  // a scale or dyad file: opened without waiting for a writer
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    if (r.path != fifo) {  // an event file is read from a pipe (below)
      const auto events = loadEventFile(r.path);
      ASSERT_FALSE(events);
      EXPECT_EQ(statusLine(events.refusal()),
                "Data Input Cancelled.  " + r.path + " Could Not Be Read: " + r.reason + ".");
    }
    const auto scale = loadScaleFile(r.path);
    ASSERT_FALSE(scale);
    EXPECT_EQ(statusLine(scale.refusal()),
              "Scale Value Input Cancelled.  " + r.path + " Could Not Be Read: " + r.reason + ".");
    const auto dyads = loadDyadFile(r.path);
    ASSERT_FALSE(dyads);
    EXPECT_EQ(statusLine(dyads.refusal()),
              "Dyad List Input Cancelled.  " + r.path + " Could Not Be Read: " + r.reason + ".");
  }

  // An event file named as a FIFO is read to its end, as standard input is.
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const std::string_view lines = "960315,USA,ISR,042\n960316,ISR,USA,042\n";
    ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ::close(fd);
  });
  const auto piped = loadEventFile(fifo);
  writer.join();
  ASSERT_TRUE(piped) << statusLine(piped.refusal());
  EXPECT_EQ(piped->eventCount(), 2);

  const auto got = asUnprivilegedUser([&] {
    const auto events = loadEventFile(secret);
    return events ? std::string("loaded") : statusLine(events.refusal());
  });
  if (!got) GTEST_SKIP() << "cannot run as an unprivileged user here, and root may read any file";
  EXPECT_EQ(*got, "Data Input Cancelled.  " + secret + " Could Not Be Read: Permission Denied.");
}

}  // namespace
}  // namespace tallymill
