// The threaded reader of large files against the ordinary whole-file read.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/file_io.h"
#include "events/event_chunks.h"
#include "events/event_file.h"
#include "events/event_parse.h"

namespace tallymill {
namespace {

class LargeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tallymill-large-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // About `size` bytes of event lines: one small block repeated, so that it is quick to make.
  static std::string eventLines(std::size_t size) {
    std::string block;
    for (int i = 0; i < 2000; ++i) {
      block += "9603" + std::to_string(10 + i % 19) + ",A" + std::to_string(i % 37) + ",B" + std::to_string(i % 53) +
               "," + std::to_string(i % 61) + "\n";
    }
    std::string out;
    out.reserve(size + block.size());
    while (out.size() < size) out += block;
    return out;
  }

  std::filesystem::path dir_;
};

TEST_F(LargeFileTest, ReadsTheSameBytesAsTheOrdinaryReadFollowedByZeroPadding) {
  // Sizes around the point where the reader starts to use several threads, and a small file
  // read with the threshold lowered.
  struct Case {
    std::size_t size;
    std::size_t minSize;
  };
  const Case cases[] = {{5000, 1}, {kLargeFileSize + 12345, kLargeFileSize}, {3 * kLargeFileSize + 7, kLargeFileSize}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes");
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761U) >> 13);
    const std::string path = write("bytes.bin", bytes);
    FileBytes large;
    ASSERT_TRUE(readLargeFile(path, large, c.minSize));
    ASSERT_EQ(large.view().size(), bytes.size());
    EXPECT_TRUE(large.view() == bytes) << "the bytes differ";
    const char* const after = large.view().data() + large.view().size();
    for (std::size_t i = 0; i < FileBytes::kPadding; ++i) ASSERT_EQ(after[i], '\0') << "padding byte " << i;
  }
}

TEST_F(LargeFileTest, LeavesSmallMissingAndIrregularFilesToTheOrdinaryRead) {
  const std::string small = write("small.txt", "960101,USA,ISR,042\n");
  const std::string empty = write("empty.txt", "");
  struct Case {
    const char* name;
    std::string path;
    std::size_t minSize;
  };
  const Case cases[] = {
      {"a file below the threshold", small, 1000},
      {"an empty file", empty, 0},
      {"a missing file", (dir_ / "missing.txt").string(), 1},
      {"a folder", dir_.string(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileBytes large;
    EXPECT_FALSE(readLargeFile(c.path, large, c.minSize));
    EXPECT_TRUE(large.view().empty());
  }
}

TEST_F(LargeFileTest, LoadsALargeEventFileAsTheSequentialReaderReadsItsBytes) {
  const std::string bytes = eventLines(kLargeFileSize + (1 << 20));
  const std::string path = write("events.txt", bytes);
  const Result<EventTable> loaded = loadEventFile(path);
  ASSERT_TRUE(loaded) << statusLine(loaded.refusal());
  const FileBytes padded = FileBytes::copyOf(bytes);
  const Result<EventTable> reference = parseEventBytesSequentially(padded.view(), path);
  ASSERT_TRUE(reference) << statusLine(reference.refusal());
  ASSERT_EQ(loaded->eventCount(), reference->eventCount());
  EXPECT_EQ(loaded->eventDates, reference->eventDates);
  EXPECT_EQ(loaded->eventSources, reference->eventSources);
  EXPECT_EQ(loaded->eventTargets, reference->eventTargets);
  EXPECT_EQ(loaded->eventCodes, reference->eventCodes);
  ASSERT_EQ(loaded->actors.actorCount(), reference->actors.actorCount());
  for (ActorId a = 0; a < reference->actors.actorCount(); ++a) EXPECT_EQ(loaded->actors.at(a), reference->actors.at(a));
  ASSERT_EQ(loaded->codes.size(), reference->codes.size());
  for (CodeId c = 0; c < reference->codes.size(); ++c)
    EXPECT_EQ(loaded->codes.spelling(c), reference->codes.spelling(c));
}

TEST_F(LargeFileTest, RefusesALargeFileWithTheSequentialReadersLine) {
  // A fault near the end of a large file: the chunked reader turns the file down and the
  // sequential reader words the refusal with the record number.
  std::string bytes = eventLines(kLargeFileSize + 1000);
  const std::size_t records = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  bytes += "961399,USA,ISR,042\n";
  const std::string path = write("bad.txt", bytes);
  const Result<EventTable> loaded = loadEventFile(path);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(statusLine(loaded.refusal()), std::string(refusalPrefix(InputFile::kEvents)) + path + ", Record " +
                                              std::to_string(records + 1) + ": Date 961399 Names No Calendar Day.");
}

}  // namespace
}  // namespace tallymill
