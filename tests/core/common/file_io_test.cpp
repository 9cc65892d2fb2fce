#include "common/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/temporary_files.h"
#include "test_files.h"

namespace tallymill {
namespace {

using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

std::size_t filesIn(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(FileIo, ReadsWholeFilesWithZeroPadding) {
  ScratchDir dir;
  writeBytes(dir.file("a"), "abc");
  FileBytes bytes;
  ASSERT_EQ(readWholeFile(dir.file("a"), bytes), std::nullopt);
  EXPECT_EQ(bytes.view(), "abc");
  for (std::size_t i = 0; i < FileBytes::kPadding; ++i) ASSERT_EQ(bytes.view().data()[3 + i], '\0');
  EXPECT_EQ(readWholeFile(dir.file("missing"), bytes), "File Does Not Exist");
  EXPECT_EQ(readWholeFile(dir.path().string(), bytes), "Not a Regular File");
}

TEST(FileIo, ReplacesAWholeFileAndKeepsItsPermissions) {
  ScratchDir dir;
  const std::string path = dir.file("out.txt");
  writeBytes(path, "a much longer old content");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(writeFileAtomically(path, "new"), std::nullopt);
  EXPECT_EQ(readBytes(path), "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(filesIn(dir.path()), 1u);  // no temporary file left behind
}

TEST(FileIo, ALargeFileReplacedPieceByPieceOrKeptWhole) {
  // A table written in pieces over an old one of several MiB, its only name or one of two: a
  // commit leaves the new bytes under the name (and the old ones under the other name), a
  // discard leaves the old bytes, and neither leaves anything else in the folder.
  const std::string oldBytes = std::string(9 << 20, 'o') + "end of the old file\n";
  const std::string piece = std::string(300 << 10, 'n') + "\n";
  constexpr int kPieces = 4;
  struct Case {
    bool commit;
    bool secondName;
  };
  for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
    SCOPED_TRACE(::testing::Message() << "commit " << c.commit << ", second name " << c.secondName);
    ScratchDir dir;
    const std::string path = dir.file("panel.csv");
    writeBytes(path, oldBytes);
    if (c.secondName) {
      std::filesystem::create_hard_link(path, dir.file("kept.csv"));
    }
    {
      PreparedFile file;
      ASSERT_EQ(openPreparedFile(path, file), std::nullopt);
      for (int i = 0; i < kPieces; ++i) ASSERT_EQ(file.append(piece), std::nullopt);
      EXPECT_EQ(readBytes(path), oldBytes);  // nothing of the new file shows before the commit
      PreparedFile taken(std::move(file));   // a prepared file handed on keeps all it holds
      ASSERT_EQ(taken.finish(), std::nullopt);
      if (c.commit) {
        ASSERT_EQ(taken.commit(), std::nullopt);
      }
    }
    std::string expected;
    for (int i = 0; i < kPieces; ++i) expected += piece;
    EXPECT_EQ(readBytes(path), c.commit ? expected : oldBytes);
    if (c.secondName) {
      EXPECT_EQ(readBytes(dir.file("kept.csv")), oldBytes);
    }
    EXPECT_EQ(filesIn(dir.path()), c.secondName ? 2u : 1u);
  }
}

TEST(FileIo, RefusesWhatItMustNotReplace) {
  ScratchDir dir;
  const std::string readOnly = dir.file("ro.txt");
  writeBytes(readOnly, "old");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  EXPECT_EQ(writeFileAtomically(readOnly, "new"), "Read-Only File");
  EXPECT_EQ(readBytes(readOnly), "old");

  EXPECT_EQ(writeFileAtomically(dir.path().string(), "new"), "Not a Regular File");
  EXPECT_EQ(writeFileAtomically(dir.file("no/such/folder/x.txt"), "new"), "Folder Does Not Exist");
  EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(FileIo, WritesThroughASymbolicLink) {
  ScratchDir dir;
  writeBytes(dir.file("real.txt"), "old");
  std::filesystem::create_symlink("real.txt", dir.file("link.txt"));
  ASSERT_EQ(writeFileAtomically(dir.file("link.txt"), "new"), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.txt")));
  EXPECT_EQ(readBytes(dir.file("real.txt")), "new");
}

TEST(FileIo, AStopAfterOneCommitRemovesEveryPendingFile) {
  // The file committed is the first, the middle or the last of the list: whichever it is, the
  // list keeps exactly the others, and a stop removes those and leaves the committed target.
  for (std::size_t committed = 0; committed < 3; ++committed) {
    SCOPED_TRACE(committed);
    ScratchDir dir;
    const std::string names[] = {"a.txt", "b.txt", "c.txt"};
    const std::size_t before = temporary_files::count();
    PreparedFile files[3];
    for (std::size_t i = 0; i < 3; ++i) {
      ASSERT_EQ(prepareFile(dir.file(names[i]), names[i], files[i]), std::nullopt);
    }
    ASSERT_EQ(temporary_files::count(), before + 3);
    ASSERT_EQ(files[committed].commit(), std::nullopt);
    EXPECT_EQ(temporary_files::count(), before + 2);
    temporary_files::removeAll();  // what a stop does
    EXPECT_EQ(temporary_files::count(), 0u);
    // Only the committed target is left in the folder, with its bytes.
    EXPECT_EQ(filesIn(dir.path()), 1u);
    EXPECT_EQ(readBytes(dir.file(names[committed])), names[committed]);
  }
}

}  // namespace
}  // namespace tallymill

namespace tallymill {
namespace {

TEST(FileIo, PreparedFilesAppearOnlyWhenCommitted) {
  ScratchDir dir;
  writeBytes(dir.file("b.txt"), "old");
  {
    PreparedFile a, b;
    ASSERT_EQ(prepareFile(dir.file("a.txt"), "new a", a), std::nullopt);
    ASSERT_EQ(prepareFile(dir.file("b.txt"), "new b", b), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.txt")));
    EXPECT_EQ(readBytes(dir.file("b.txt")), "old");
    ASSERT_EQ(a.commit(), std::nullopt);
    EXPECT_EQ(readBytes(dir.file("a.txt")), "new a");
    // b is dropped without a commit: its target keeps the old bytes.
  }
  EXPECT_EQ(readBytes(dir.file("b.txt")), "old");
  EXPECT_EQ(filesIn(dir.path()), 2u);
}

}  // namespace
}  // namespace tallymill
