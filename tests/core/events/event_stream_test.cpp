// Reading in blocks against reading the whole file at once.
//
// Every case is one file, read whole by parseEvents (the reference) and then loaded in blocks
// of a few bytes each, so that blocks end inside fields, quotes, CR LF pairs, blank runs, the
// header and the byte-order mark. The table (every column, the roster, the code book), the
// rows skipped and every refusal line must be the same whatever the block size.

#include "events/event_stream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "events/event_file.h"
#include "test_files.h"

namespace tallymill {
namespace {

using testing::ScratchDir;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string fixture(const std::string& name) { return std::string(TALLYMILL_FORMAT_FIXTURES) + "/" + name; }

std::vector<std::string> rosterOf(const EventTable& t) {
  std::vector<std::string> out;
  for (ActorId a = 0; a < t.actors.actorCount(); ++a) out.emplace_back(t.actors.at(a));
  return out;
}

void expectSameTables(const EventTable& a, const EventTable& b) {
  EXPECT_EQ(a.eventDates, b.eventDates);
  EXPECT_EQ(a.eventSources, b.eventSources);
  EXPECT_EQ(a.eventTargets, b.eventTargets);
  EXPECT_EQ(a.eventCodes, b.eventCodes);
  EXPECT_EQ(rosterOf(a), rosterOf(b));
  ASSERT_EQ(a.codes.size(), b.codes.size());
  EXPECT_EQ(a.codes.weighted(), b.codes.weighted());
  for (CodeId c = 0; c < a.codes.size(); ++c) {
    EXPECT_EQ(a.codes.spelling(c), b.codes.spelling(c)) << c;
    EXPECT_EQ(a.codes.value(c), b.codes.value(c)) << c;
    if (a.codes.weighted()) {
      EXPECT_EQ(a.codes.weightText(c), b.codes.weightText(c)) << c;
      EXPECT_EQ(a.codes.weight(c), b.codes.weight(c)) << c;
    }
  }
}

EventReadOptions inBlocks(std::size_t bytes, EventReadOptions options = {}) {
  options.stream.blockBytes = bytes;
  options.chunks.minChunkBytes = 8;  // and each block in several chunks
  options.chunks.threads = 3;
  return options;
}

// Loads `bytes` as the file `name` in blocks of every size in `sizes` and compares each load
// with the whole file parsed at once.
void expectBlocksReadAsWhole(const std::string& bytes, const EventReadOptions& options,
                             const std::vector<std::size_t>& sizes = {1, 2, 3, 5, 8, 13, 31, 64, 1000}) {
  ScratchDir dir;
  const std::string path = dir.file("events.txt");
  testing::writeBytes(path, bytes);
  const Result<LoadedEvents> whole = parseEvents(bytes, path, options);
  for (const std::size_t size : sizes) {
    SCOPED_TRACE("blocks of " + std::to_string(size) + " bytes");
    const Result<LoadedEvents> streamed = loadEventInputs({EventInput{path, -1}}, inBlocks(size, options));
    ASSERT_EQ(whole.ok(), streamed.ok()) << (whole ? statusLine(streamed.refusal()) : statusLine(whole.refusal()));
    if (!whole) {
      EXPECT_EQ(statusLine(whole.refusal()), statusLine(streamed.refusal()));
      continue;
    }
    EXPECT_EQ(whole->format, streamed->format);
    expectSameTables(whole->table, streamed->table);
    ASSERT_EQ(streamed->files.size(), 1u);
    EXPECT_EQ(whole->files[0].skipped, streamed->files[0].skipped);
    EXPECT_EQ(loadNoteLines(*whole), loadNoteLines(*streamed));
  }
}

TEST(StreamedReads, ClassicFilesOfEveryShapeReadAsWhole) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string many;
  for (int i = 0; i < 300; ++i) {
    many += std::to_string(900101 + i % 28) + ",A" + std::to_string(i % 7) + ",B" + std::to_string(i % 5) + "," +
            std::to_string(10 + i % 13) + "\n";
  }
  std::string manyCrLf;
  for (std::size_t at = 0; at < many.size(); ++at) manyCrLf += many[at] == '\n' ? "\r\n" : many.substr(at, 1);
  const Case cases[] = {
      {"one record a line", many},
      {"no final line break", "960315,USA,ISR,042\n960316,ISR,PAL,223"},
      {"CR LF", "960315,USA,ISR,042\r\n960316,ISR,PAL,223\r\n960317,PAL,ISR,111\r\n"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "960315,USA,ISR,042\n960316,ISR,PAL,223\n"},
      {"blanks around fields", " 960315 , USA ,ISR,\t042\n960316,ISR, PAL ,223 \n"},
      {"blank lines and blanks at the end", many + "\n\n   \n\t\r\n"},
      {"quoted fields over lines", "960315,\"US\nA\",ISR,042\n\"960316\",\"ISR\",\"PAL\",\"2\r\n23\"\n" + many},
      {"a record over two lines", many + "960315,USA\nISR,042\n960316,ISR,PAL,223\n"},
      {"lone CR line ends", "960315,USA,ISR,042\r960316,ISR,PAL,223\r960317,PAL,ISR,111\r"},
      {"a blank line among records", "960315,USA,ISR,042\n\n960316,ISR,PAL,223,\n960317,PAL,ISR,111\n"},
      {"a coder's tab-separated output", "960315\tUSA\tISR\t042\tx\n960316\tDOC\tDOC\t000\n\n960317\tISR\tUSA\t1\n"},
      {"coder's output, CR LF", "960315\tUSA\tISR\t042\r\n960316\tISR\tUSA\t1\r\n"},
      {"a date near the end names no day", many + "960230,USA,ISR,042\n960316,ISR,PAL,223\n"},
      {"a quote not closed at the end", many + "960316,ISR,PAL,\"223\n960317,A,B,1\n"},
      {"text after a closing quote", many + "960316,\"ISR\"x,PAL,223\n"},
      {"cut short at the end", many + "960316,ISR\n"},
      {"a bad date on another line than its record's number",
       many + "960315,USA\nISR,042\n\r\n960316,ISR,PAL,223\r960230,USA,ISR,042\n"},
      {"cut short with lone CR line ends before it", many + "960315,USA\rISR,042\r960316,ISR\n"},
      {"a bad date on another line after CR LF lines", manyCrLf + "960315,USA\r\nISR,042\r\n960230,USA,ISR,042\r\n"},
      {"coder's output with three fields", "960315\tUSA\tISR\t042\n960316\tISR\tUSA\n"},
      {"no records", "\n \n\t\n"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectBlocksReadAsWhole(c.bytes, {});
  }
}

TEST(StreamedReads, BlocksOfManyDistinctActorsReadAsWhole) {
  // 700,000 events, nearly all with a source and a target no other event names, so that the
  // blocks' own ids of their actors outgrow the events held: a load puts them to use part way
  // and goes on with the blocks after. Every sixteenth event names actors all blocks share, and
  // two codes are first met late, one after that point.
  std::string bytes;
  const int events = 700'000;
  bytes.reserve(static_cast<std::size_t>(events) * 30);
  char line[64];
  for (int i = 0; i < events; ++i) {
    const int code = i == 400'000 ? 7 : i == 690'000 ? 99 : 10 + i % 13;
    const int n =
        i % 16 == 0
            ? std::snprintf(line, sizeof line, "%d,USA,%s,%03d\n", 900101 + i % 28, i % 32 == 0 ? "ISR" : "PAL", code)
            : std::snprintf(line, sizeof line, "%d,S%07d,T%07d,%03d\n", 900101 + i % 28, events - i, i, code);
    bytes.append(line, static_cast<std::size_t>(n));
  }
  expectBlocksReadAsWhole(bytes, {}, {std::size_t{1} << 18});
}

TEST(StreamedReads, FeedFilesReadAsWhole) {
  struct Case {
    const char* file;
    bool header;
    EventReadOptions options;
  };
  EventReadOptions weights;
  weights.weightColumn = "goldstein";
  EventReadOptions skipping;
  skipping.skipBadRows = true;
  EventReadOptions countries;
  countries.actors = ActorLevel::kCountry;
  countries.weightColumn = "intensity";
  EventReadOptions bars;
  bars.columns = {"1", "2", "3", "4"};
  const Case cases[] = {
      {"gdelt1_two_widths.tsv", false, {}},
      {"gdelt2_blank_actors.tsv", false, weights},
      {"gdelt2_crlf.tsv", false, {}},
      {"gdelt2_crlf.tsv", false, skipping},
      {"icews_header_case.tab", true, {}},
      {"icews_na.tab", true, countries},
      {"phoenix_legacy_bytes.tsv", false, {}},
      {"polecat_extra_header_name.tsv", true, {}},
      {"polecat_none_countries.tsv", true, countries},
      {"polecat_trailing_tab.tsv", true, {}},
      {"columns_semicolon_header.csv", true, {}},
      {"columns_bar_no_header.txt", false, bars},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string once = testing::readBytes(fixture(c.file));
    ASSERT_FALSE(once.empty());
    // The rows many times over (after the header, if any), so that the rows span many blocks
    // past the first one, which holds at least 17 lines.
    const std::size_t lf = once.find('\n');
    const bool header = c.header;
    std::string bytes = header ? once.substr(0, lf + 1) : std::string();
    std::string rows = header ? once.substr(lf + 1) : once;
    if (!rows.empty() && rows.back() != '\n') rows += '\n';
    for (int i = 0; i < 12; ++i) bytes += rows;
    expectBlocksReadAsWhole(bytes, c.options, {7, 64, 333, 4096});
    // Blank lines at the end are no rows, however the blocks fall.
    expectBlocksReadAsWhole(bytes + "\n\n \r\n\t\n", c.options, {3, 64, 333});
    // A row broken near the end refuses (or is skipped) as in the whole file.
    std::string broken = bytes;
    broken.insert(broken.rfind('\n', broken.size() - 2) + 1, "1\t2\n");
    expectBlocksReadAsWhole(broken, c.options, {7, 333});
  }
}

TEST(StreamedReads, CompressedMembersAndSeveralFilesReadAsOneTable) {
  const std::vector<std::string> files = {fixture("icews_na.tab.gz"), fixture("icews_two_members.zip"),
                                          fixture("icews_na.tab")};
  std::vector<EventInput> inputs;
  for (const std::string& f : files) inputs.push_back({f, -1});
  const Result<LoadedEvents> whole = loadEventInputs(inputs);
  ASSERT_TRUE(whole) << statusLine(whole.refusal());
  for (const std::size_t size : {5u, 100u, 2000u}) {
    SCOPED_TRACE(size);
    const Result<LoadedEvents> streamed = loadEventInputs(inputs, inBlocks(size));
    ASSERT_TRUE(streamed) << statusLine(streamed.refusal());
    expectSameTables(whole->table, streamed->table);
    EXPECT_EQ(whole->inputs, streamed->inputs);
    ASSERT_EQ(whole->files.size(), streamed->files.size());
    for (std::size_t i = 0; i < whole->files.size(); ++i) EXPECT_EQ(whole->files[i].name, streamed->files[i].name);
    EXPECT_EQ(loadNoteLines(*whole), loadNoteLines(*streamed));
  }
  const Result<LoadedEvents> broken = loadEventInputs({{fixture("icews_broken_member.zip"), -1}}, inBlocks(64));
  ASSERT_FALSE(broken);
  EXPECT_EQ(statusLine(broken.refusal()).rfind("Data Input Cancelled.  " + fixture("icews_broken_member.zip"), 0), 0u)
      << statusLine(broken.refusal());
}

TEST(StreamedReads, LongLinesAndBlankRunsReadAsWhole) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += "9601" + std::to_string(10 + i % 18) + ",A,B,1\n";
  const std::string huge(3u << 20, '\0');  // three times the longest line
  const std::string blanks(3u << 20, '\n');
  struct Case {
    const char* name;
    std::string bytes;
    EventReadOptions options;
  };
  EventReadOptions skipping;
  skipping.skipBadRows = true;
  const std::string gdelt = testing::readBytes(fixture("gdelt2_crlf.tsv"));
  const Case cases[] = {
      {"a long line among records", many + huge + "\n" + many, {}},
      {"a long line at the end", many + huge, {}},
      {"a long line in a coder's output", "960315\tA\tB\t1\n" + huge + "\n", {}},
      {"many records on one long line", repeat("960315,A,B,1,", 200'000) + "\n", {}},
      {"a long line in a feed", gdelt + huge + "\n" + gdelt, {}},
      {"a long line in a feed, skipping rows", gdelt + huge + "\n" + gdelt, skipping},
      {"blank lines after the last record", many + blanks, {}},
      {"blank lines and blanks", many + repeat(" \t\r\n", 1u << 20), {}},
      {"blank lines before a record", many + blanks + many, {}},
      {"blank lines in a coder's output", "960315\tA\tB\t1\n" + blanks + "960315\tA\tB\t1\n", {}},
      {"blank lines in a feed", gdelt + blanks + gdelt, {}},
      {"blank lines in a feed, skipping rows", gdelt + blanks + gdelt, skipping},
      {"a long blank line among blank lines", many + blanks + std::string(2u << 20, ' ') + "\n" + many, {}},
      {"a long blank line among blank lines, a feed skipping rows",
       gdelt + blanks + std::string(2u << 20, ' ') + "\n" + gdelt, skipping},
      {"a long blank line among a coder's blank lines",
       "960315\tA\tB\t1\n" + blanks + std::string(2u << 20, ' ') + "\n960315\tA\tB\t1\n",
       {}},
      {"blanks and a record on one long line", many + std::string(2u << 20, ' ') + "x\n", {}},
      {"a long line of tabs in a feed", gdelt + std::string(2u << 20, '\t') + "\n" + gdelt, skipping},
      {"a quoted field beyond the longest", many + "960315,\"" + std::string(70000, 'q') + "\"\n", {}},
      {"a quoted field of line breaks", many + "960315,\"" + std::string(70000, '\n') + "\"\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectBlocksReadAsWhole(c.bytes, c.options, {4096, 100'000, 5u << 20});
  }
  // Worked by hand: the long line is line 41, the 41st record.
  ScratchDir dir;
  const std::string path = dir.file("long.csv");
  testing::writeBytes(path, many + huge + "\n" + many);
  const auto refused = loadEventInputs({{path, -1}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(statusLine(refused.refusal()), "Data Input Cancelled.  " + path + ", Record 41: Line Longer Than 1 MiB.");
  // 3 MiB of blank lines between two feed rows skip as as many rows, numbered from line 2.
  testing::writeBytes(path, gdelt.substr(0, gdelt.find('\n') + 1) + blanks + gdelt.substr(0, gdelt.find('\n') + 1));
  const auto skipped = loadEventInputs({{path, -1}}, skipping);
  ASSERT_TRUE(skipped) << statusLine(skipped.refusal());
  ASSERT_EQ(skipped->files.size(), 1u);
  EXPECT_EQ(skipped->files[0].skipped.count, blanks.size());
  EXPECT_EQ(skipped->files[0].skipped.first, (std::vector<std::uint64_t>{2, 3, 4, 5, 6}));
}

TEST(StreamedReads, AnEndlessLineOnAPipeIsRefusedWithoutReadingOn) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::signal(SIGPIPE, SIG_IGN);
  std::atomic<std::uint64_t> written{0};
  std::thread writer([&] {
    const std::string zeros(1u << 16, '\0');
    while (written.load() < (std::uint64_t{256} << 20)) {
      const ssize_t n = ::write(fds[1], zeros.data(), zeros.size());
      if (n <= 0) break;
      written += static_cast<std::uint64_t>(n);
    }
    ::close(fds[1]);
  });
  const auto read = loadEventInputs({{"Standard Input", fds[0]}});
  ::close(fds[0]);
  writer.join();
  ASSERT_FALSE(read);
  EXPECT_EQ(statusLine(read.refusal()), "Data Input Cancelled.  Standard Input, Record 1: Line Longer Than 1 MiB.");
  // The line's first MiB and the blocks in flight, not the 256 MiB on offer.
  EXPECT_LT(written.load(), std::uint64_t{64} << 20);
}

// A sink that sets the stop flag once it has seen a few blocks.
class StoppingSink final : public EventSink {
 public:
  explicit StoppingSink(std::atomic<bool>& stop) : stop_(stop) {}
  void take(const EventTable& block, std::uint64_t) override {
    events += block.eventDates.size();
    if (++blocks == 3) stop_.store(true);
  }
  std::size_t blocks = 0;
  std::uint64_t events = 0;

 private:
  std::atomic<bool>& stop_;
};

TEST(StreamedReads, AStoppedReadEndsWithItsLineAndReadsNoFurther) {
  ScratchDir dir;
  const std::string path = dir.file("events.txt");
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += "960315,USA,ISR,042\n";
  testing::writeBytes(path, bytes);
  std::atomic<bool> stop{false};
  StoppingSink sink(stop);
  Progress progress;
  const Result<EventsRead> read = streamEventInputs({{path, -1}}, inBlocks(1000), sink, &progress, &stop);
  ASSERT_FALSE(read);
  EXPECT_EQ(statusLine(read.refusal()), "Data Input Cancelled.  " + path + " Reading Stopped.");
  EXPECT_LT(sink.events, 20000u);
  EXPECT_LT(progress.done(), bytes.size());
  EXPECT_EQ(progress.total(), bytes.size());
}

}  // namespace
}  // namespace tallymill

namespace tallymill {
namespace {

// Counts what it is given.
class CountingSink final : public EventSink {
 public:
  void take(const EventTable& block, std::uint64_t) override { events += block.eventDates.size(); }
  std::uint64_t events = 0;
};

TEST(StreamedReads, AFaultNearTheEndRefusesAfterTheBlocksBeforeItWereSummed) {
  ScratchDir dir;
  const std::string path = dir.file("events.txt");
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += "960315,USA,ISR,042\n";
  bytes += "960316,\"ISR,PAL,223\n";  // a quote that is never closed
  testing::writeBytes(path, bytes);
  CountingSink sink;
  const Result<EventsRead> read = streamEventInputs({{path, -1}}, inBlocks(4096), sink);
  ASSERT_FALSE(read);
  EXPECT_EQ(statusLine(read.refusal()), "Data Input Cancelled.  " + path + ", Record 5001: Quote Not Closed.");
  EXPECT_GT(sink.events, 1000u);  // the blocks before the fault had been handed on
  const Result<LoadedEvents> whole = parseEvents(bytes, path);
  ASSERT_FALSE(whole);
  EXPECT_EQ(statusLine(whole.refusal()), statusLine(read.refusal()));
}

}  // namespace
}  // namespace tallymill
