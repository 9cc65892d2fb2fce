// Create Output as the front ends run it: the gate, one table, a Range of tables, and the
// lines that come back.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>

#include "output/held_lists.h"
#include "output/request.h"
#include "output_fixtures.h"
#include "real_data.h"
#include "test_files.h"

namespace tallymill {
namespace {

using testing::accumulateDyads;
using testing::dyadsOf;
using testing::eventsFrom;
using testing::readBytes;
using testing::scaleFrom;
using testing::ScratchDir;

// Everything a request needs, kept together because the requests made here only point into it: an
// Inputs object has to outlive each request made from it, and must not be moved while one is in
// use. The lists are mutable so that a const Inputs can still hand out requests.
struct Inputs {
  Inputs(EventTable e, ScaleTable s, DyadList d) : events(std::move(e)), scale(std::move(s)), dyads(std::move(d)) {}
  EventTable events;
  ScaleTable scale;
  DyadList dyads;
  // The events' lists of each request made, as they are when it is made (no test changes the
  // options); a deque keeps each in its place.
  mutable std::deque<StreamedEvents> lists;
  // Fills in a complete, runnable request and leaves the options, slice size, stop flag and stream
  // at their defaults for a test to set. The events are turned into lists at this call, so a test
  // that replaces the events must do it before calling; the scale and dyads are read through
  // pointers, so a later change to them would reach requests already made.
  OutputRequest with(PeriodChoice period, const std::string& path) const {
    OutputRequest request;
    request.lists = &lists.emplace_back(listHeldEvents(events, dyads, AnalysisOptions{}, false));
    request.scale = &scale;
    request.dyads = &dyads;
    request.period = period;
    request.target.path = path;
    return request;
  }
};

// Four events on 5, 7, 12 and 19 January 1993. Code 10 weighs 1.5 and code 20 weighs -2.5, while
// 999 is left out of the scale so that a run over these inputs has something to report. Each event
// matches at least one of the three dyads, and the first matches all of them.
Inputs smallInputs() {
  return {eventsFrom("930105,USA,ISR,10\n930107,USA,EGY,20\n930112,EGY,ISR,10\n930119,USA,ISR,999\n"),
          scaleFrom("10,1.5\n20,-2.5\n"), dyadsOf({{"USA", "ISR"}, {"USA", "All"}, {"All", "ISR"}})};
}

// Builds a period from its kind and up to two lengths: a is the custom length or the shortest of a
// Range, b the longest of a Range. The range fields are filled for the other kinds too, so a
// custom choice of 5 also carries a range minimum of 5 and a maximum of 0.
PeriodChoice choice(PeriodKind kind, std::int32_t a = 0, std::int32_t b = 0) {
  PeriodChoice c;
  c.kind = kind;
  if (kind == PeriodKind::kCustom) c.customDays = a;
  c.rangeMinDays = a;
  c.rangeMaxDays = b;
  return c;
}

// Counts the entries directly inside a directory, subdirectories included, without going deeper;
// the empty braces make the end iterator. Tests use it to show that nothing but the expected
// tables is left behind.
std::size_t filesIn(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// The line that follows the tables written from smallInputs. The 999 event falls in all three
// columns, and in each length of a Range, yet it is counted once.
const std::string kNote = "1 Counted Events Have No Scale Value and Add 0.  Codes: 999 (1).";

// Each row switches some inputs off and lists the refusals expected. All the missing inputs are
// reported together, in the order events, scale, dyads, period, and a complete request gives an
// empty list.
TEST(CreateOutput, GateReportsEveryMissingInputInOrder) {
  struct Row {
    bool events, scale, dyads, period;
    std::vector<std::string> lines;
  };
  const std::string e = "Input File Not Selected.  Unable to Create Output.";
  const std::string s = "Scale Value File Not Selected.  Unable to Create Output.";
  const std::string d = "No Dyads Have Been Selected.  Unable to Create Output.";
  const std::string p = "The Aggregation Period Has Not Been Selected.  Unable to Create Output.";
  const Row rows[] = {
      {false, false, false, false, {e, s, d, p}},
      {true, true, false, false, {d, p}},
      {true, true, true, false, {p}},
      {false, true, true, true, {e}},
      {true, true, true, true, {}},
  };
  const Inputs in = smallInputs();
  for (const Row& r : rows) {
    // Every row starts from a complete request and then clears what it lacks, so no row depends on
    // the one before. A missing input is a null pointer, except the period, which is an optional.
    OutputRequest request = in.with(choice(PeriodKind::kOneWeek), "t.txt");
    if (!r.events) request.lists = nullptr;
    if (!r.scale) request.scale = nullptr;
    if (!r.dyads) request.dyads = nullptr;
    if (!r.period) request.period.reset();
    std::vector<std::string> lines;
    for (const Refusal& refusal : readinessRefusals(request)) lines.push_back(statusLine(refusal));
    EXPECT_EQ(lines, r.lines);
  }
}

// With no path there is nothing to create, so the run ends with one line and ok false. The wording
// depends on the period: a single table lacks a name, a Range lacks a stem.
TEST(CreateOutput, EmptyPathCancelsWithoutWriting) {
  const Inputs in = smallInputs();
  const OutputOutcome single = createOutput(in.with(choice(PeriodKind::kOneWeek), ""));
  EXPECT_EQ(single.lines, std::vector<std::string>{"File Creation Cancelled.  No File Name Entered."});
  EXPECT_FALSE(single.ok);
  const OutputOutcome range = createOutput(in.with(choice(PeriodKind::kRange, 1, 3), ""));
  EXPECT_EQ(range.lines, std::vector<std::string>{"File Creation Cancelled.  No File Name Stem Entered."});
  // A Range writes one file per length, which a stream cannot hold.
  OutputRequest streamed = in.with(choice(PeriodKind::kRange, 1, 3), "Standard Output");
  bool wrote = false;
  // A stream callback returns nullopt when it has taken the bytes, or a text saying why it could
  // not. This one would succeed, so the flag staying false shows that the Range was refused before
  // anything was sent.
  streamed.target.stream = [&](std::string_view) -> std::optional<std::string> {
    wrote = true;
    return std::nullopt;
  };
  const OutputOutcome refused = createOutput(streamed);
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(refused.lines,
            std::vector<std::string>{"File Creation Cancelled.  A Range Writes Files, Not Standard Output."});
}

// In the first week USA--All holds 1.5 from the event of the 5th and -2.5 from that of the 7th,
// giving -1. The event of the 12th comes from EGY, so only All--ISR gets its 1.5. The 999 event of
// the 19th adds 0, which is why that row looks the same as a week without events.
TEST(CreateOutput, SingleTableThenTheNoteOnUnscaledCodes) {
  const Inputs in = smallInputs();
  ScratchDir dir;
  const std::string path = dir.file("weekly.txt");
  for (int run = 0; run < 2; ++run) {  // a second run to the same path gives the same file
    const OutputOutcome out = createOutput(in.with(choice(PeriodKind::kOneWeek), path));
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.lines, (std::vector<std::string>{path + " Successfully Created", kNote}));
    EXPECT_EQ(readBytes(path),
              "\"Date\",\"USA--ISR\",\"USA--All\",\"All--ISR\"\r\n"
              "1/5/1993,1.5,-1,1.5\r\n"
              "1/12/1993,0,0,1.5\r\n"
              "1/19/1993,0,0,0\r\n"
              "1/26/1993,0,0,0\r\n");  // Tuesday to Tuesday: the weekly count runs a week past
  }
}

// The file order is the 12th, the 19th, then the 5th, so neither the first nor the last line holds
// both ends of the span. A calendar built from those two lines would start at the 12th and lose
// the first row.
TEST(CreateOutput, UnsortedEventsSpanEarliestToLatest) {
  Inputs in = smallInputs();
  in.events = eventsFrom("930112,EGY,ISR,10\n930119,USA,ISR,10\n930105,USA,ISR,10\n");
  ScratchDir dir;
  const std::string path = dir.file("t.txt");
  ASSERT_TRUE(createOutput(in.with(choice(PeriodKind::kOneWeek), path)).ok);
  EXPECT_EQ(readBytes(path),
            "\"Date\",\"USA--ISR\",\"USA--All\",\"All--ISR\"\r\n"
            "1/5/1993,1.5,1.5,1.5\r\n"
            "1/12/1993,0,0,1.5\r\n"
            "1/19/1993,1.5,1.5,1.5\r\n"
            "1/26/1993,0,0,0\r\n");
}

// The stem is used as given, its own .txt included, followed by two spaces, the length and "
// Days.txt". The lines come in order of length, and the note appears once after them rather than
// once per table.
TEST(CreateOutput, RangeWritesOneFilePerLengthInOrder) {
  const Inputs in = smallInputs();
  ScratchDir dir;
  const std::string stem = dir.file("gulf.txt");
  const OutputOutcome out = createOutput(in.with(choice(PeriodKind::kRange, 1, 3), stem));
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.lines, (std::vector<std::string>{stem + "  1 Days.txt Successfully Created",
                                                 stem + "  2 Days.txt Successfully Created",
                                                 stem + "  3 Days.txt Successfully Created", kNote}));
  EXPECT_EQ(filesIn(dir.path()), 3u);

  // A Range whose two ends are equal is still a Range: it makes one table and names it with the
  // length. Its calendar stops at the period holding the last event, so it has three rows where
  // the weekly table has four.
  const OutputOutcome seven = createOutput(in.with(choice(PeriodKind::kRange, 7, 7), dir.file("w")));
  EXPECT_EQ(seven.lines, (std::vector<std::string>{dir.file("w") + "  7 Days.txt Successfully Created", kNote}));
  // d = 14: three periods of seven days, the last holding 1/19 alone.
  EXPECT_EQ(readBytes(dir.file("w  7 Days.txt")),
            "\"Date\",\"USA--ISR\",\"USA--All\",\"All--ISR\"\r\n"
            "1/5/1993,1.5,-1,1.5\r\n"
            "1/12/1993,0,0,1.5\r\n"
            "1/19/1993,0,0,0\r\n");
  EXPECT_EQ(rangeFileName("out", 10), "out  10 Days.txt");
}

// Checks every table of a Range against a separate custom run of the same length, byte for byte,
// so sharing work between lengths must not change a single cell, not even in the rounding of the
// sums.
TEST(CreateOutput, RangeLengthEqualsCustomOfThatLength) {
  // Many lengths, so that several are computed at once.
  const testing::RandomEventsForRange random = testing::randomEventsForRange();
  // The scale has no value for code 4, which the random events contain, so the note must appear.
  // The dyads cover a named pair, a wildcard on each side and a wildcard on both.
  Inputs in{random.events, scaleFrom("1,0.1\n2,-3.3\n3,7.77\n"),
            dyadsOf({{"A", "B"}, {"All", "C"}, {"B", "All"}, {"All", "All"}})};
  ScratchDir dir;
  const OutputOutcome range = createOutput(in.with(choice(PeriodKind::kRange, 1, 40), dir.file("r")));
  ASSERT_TRUE(range.ok);
  ASSERT_EQ(range.lines.size(), 41u);  // and the note on code 4, once, at the end
  EXPECT_NE(range.lines.back().find(" Counted Events Have No Scale Value and Add 0.  Codes: 4 ("), std::string::npos)
      << range.lines.back();
  for (std::int32_t n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    // The same file is overwritten for each length, so it has to be compared before the next pass.
    const std::string custom = dir.file("custom.txt");
    ASSERT_TRUE(createOutput(in.with(choice(PeriodKind::kCustom, n), custom)).ok);
    EXPECT_EQ(range.lines[static_cast<std::size_t>(n - 1)], rangeFileName(dir.file("r"), n) + " Successfully Created");
    EXPECT_EQ(readBytes(rangeFileName(dir.file("r"), n)), readBytes(custom));
  }
}

TEST(CreateOutput, ARangeOfTablesMadeASliceAtATimeHasTheFilesOfTheWholeTables) {
  // Slices of one cell (every table a row at a time), of 9 (two rows of four dyads), and of 16384
  // cells, which the short lengths exceed however many tables the workers make at once and the
  // long ones do not: those are made whole, beside the sliced ones.
  const testing::RandomEventsForRange random = testing::randomEventsForRange();
  Inputs in{random.events, scaleFrom("1,0.1\n2,-3.3\n3,7.77\n"),
            dyadsOf({{"A", "B"}, {"All", "C"}, {"B", "All"}, {"All", "All"}})};
  ScratchDir dir;
  ASSERT_TRUE(createOutput(in.with(choice(PeriodKind::kRange, 1, 40), dir.file("whole"))).ok);
  for (const std::uint64_t slice : {1u, 9u, 16384u}) {
    SCOPED_TRACE(slice);
    OutputRequest request = in.with(choice(PeriodKind::kRange, 1, 40), dir.file("sliced"));
    request.sliceCells = slice;
    const OutputOutcome out = createOutput(request);
    ASSERT_TRUE(out.ok);
    // Asserted before the loop because the loop indexes up to 39; the written paths must be in
    // order of length, whatever order the tables were finished in.
    ASSERT_EQ(out.written.size(), 40u);
    for (std::int64_t n = 1; n <= 40; ++n) {
      EXPECT_EQ(out.written[static_cast<std::size_t>(n - 1)], rangeFileName(dir.file("sliced"), n));
      EXPECT_EQ(readBytes(rangeFileName(dir.file("sliced"), n)), readBytes(rangeFileName(dir.file("whole"), n))) << n;
    }
    // 40 whole tables plus 40 sliced ones. Each slice size writes over the sliced files of the one
    // before, so the count stays at 80 unless a temporary file is left.
    EXPECT_EQ(filesIn(dir.path()), 80u);
  }
}

// A directory sits where the table of length 3 should go, so that write must fail. Lengths 1 and 2
// stay in place, and 4 to 6 must not appear even if they had already been computed.
TEST(CreateOutput, RangeFailureEndsTheRunAndKeepsEarlierFiles) {
  const Inputs in = smallInputs();
  ScratchDir dir;
  const std::string stem = dir.file("r");
  std::filesystem::create_directory(rangeFileName(stem, 3));  // length 3 cannot be written
  const OutputOutcome out = createOutput(in.with(choice(PeriodKind::kRange, 1, 6), stem));
  EXPECT_FALSE(out.ok);
  // The note comes after the last table written and before the failure line, since it speaks of
  // the tables that were made.
  EXPECT_EQ(out.lines, (std::vector<std::string>{stem + "  1 Days.txt Successfully Created",
                                                 stem + "  2 Days.txt Successfully Created", kNote,
                                                 stem + "  3 Days.txt Not Created.  Not a Regular File."}));
  EXPECT_TRUE(std::filesystem::is_regular_file(rangeFileName(stem, 2)));
  EXPECT_FALSE(std::filesystem::exists(rangeFileName(stem, 4)));

  // A failure on the first length: no table written, so no note either.
  const OutputOutcome first = createOutput(in.with(choice(PeriodKind::kRange, 3, 6), stem));
  EXPECT_EQ(first.lines, std::vector<std::string>{stem + "  3 Days.txt Not Created.  Not a Regular File."});
}

// Covers a stop set before the run, for a single table and for a Range, and then a stop that
// arrives from another thread while a Range is being made.
TEST(CreateOutput, AStoppedRunPutsNoTableInPlaceAfterTheStop) {
  const Inputs in = smallInputs();
  ScratchDir dir;
  std::atomic<bool> stop{true};
  for (const PeriodChoice& period : {choice(PeriodKind::kOneWeek), choice(PeriodKind::kRange, 1, 3)}) {
    OutputRequest request = in.with(period, dir.file("t.txt"));
    request.stop = &stop;
    const OutputOutcome out = createOutput(request);
    EXPECT_FALSE(out.ok);
    // A Range stopped at the start names the file of its shortest length, not the bare stem.
    const std::string first =
        period.kind == PeriodKind::kRange ? rangeFileName(dir.file("t.txt"), 1) : dir.file("t.txt");
    EXPECT_EQ(out.lines, std::vector<std::string>{first + " Not Created.  Creation Stopped."});
    EXPECT_EQ(filesIn(dir.path()), 0u);  // nor any temporary file
  }

  // Stopped part way through a Range: the tables before the stop are whole and in place, the
  // rest are not, and no temporary file is left.
  const testing::RandomEventsForRange random = testing::randomEventsForRange();
  const Inputs many{random.events, scaleFrom("1,0.1\n2,-3.3\n3,7.77\n"), dyadsOf({{"A", "B"}, {"All", "All"}})};
  const std::string stem = dir.file("r");
  // The uninterrupted run gives the reference bytes for each length. It has its own stem, so its
  // 300 files stay apart from those of the stopped run.
  const OutputOutcome whole = createOutput(many.with(choice(PeriodKind::kRange, 1, 300), dir.file("whole")));
  ASSERT_TRUE(whole.ok);
  // The flag is still set from the first part; without this reset the next run would stop before
  // its first table.
  stop = false;
  Progress progress;
  OutputRequest request = many.with(choice(PeriodKind::kRange, 1, 300), stem);
  request.stop = &stop;
  // The stop is raised once the progress count reaches 4, so the run must report at least that
  // much or the join below would not return. Where the stop lands varies between runs and may even
  // be after the last table.
  std::thread canceller([&] {
    while (progress.done() < 4) std::this_thread::yield();
    stop = true;
  });
  const OutputOutcome out = createOutput(request, &progress);
  canceller.join();
  // Since the stopping point is not fixed, it is read from the result: put is the number of
  // leading success lines. Files 1 to put must then exist and match the reference, and the later
  // ones must be absent.
  std::size_t put = 0;
  while (put < out.lines.size() && out.lines[put].ends_with(" Successfully Created")) ++put;
  for (std::size_t n = 1; n <= 300; ++n) {
    EXPECT_EQ(std::filesystem::exists(rangeFileName(stem, static_cast<std::int64_t>(n))), n <= put) << n;
    if (n <= put) {
      EXPECT_EQ(readBytes(rangeFileName(stem, static_cast<std::int64_t>(n))),
                readBytes(rangeFileName(dir.file("whole"), static_cast<std::int64_t>(n))));
    }
  }
  // If all 300 tables were in place before the stop took effect, there is no stopped table to
  // check.
  if (put < 300) {
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.lines.back(),
              rangeFileName(stem, static_cast<std::int64_t>(put) + 1) + " Not Created.  Creation Stopped.");
  }
  EXPECT_EQ(filesIn(dir.path()), 300 + put);
}

// Single precision ends near 3.4e38. In 1993 All--ISR takes 3e38 from USA and 3e38 from EGY, and
// the sum of 6e38 does not fit. The other two columns each hold one such weight, so All--ISR is
// the one named, with the first day of the year as its period.
TEST(CreateOutput, OverflowWritesNoFile) {
  Inputs in = smallInputs();
  in.scale = scaleFrom("10,3e38\n20,1\n");
  ScratchDir dir;
  const std::string path = dir.file("t.txt");
  const OutputOutcome out = createOutput(in.with(choice(PeriodKind::kYearly), path));
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.lines, std::vector<std::string>{
                           path + " Not Created.  Sum Out of Single-Precision Range for All--ISR in Period 1/1/1993."});
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(CreateOutput, ATableMadeASliceOfPeriodsAtATimeHasTheBytesOfTheWholeTable) {
  // The small inputs, weekly: 4 periods of 3 dyads. Slices of 1 cell hold one row, of 6 two, of
  // 11 three (then one); 0 leaves the table of 12 cells whole.
  const Inputs in = smallInputs();
  const std::string header = "\"Date\",\"USA--ISR\",\"USA--All\",\"All--ISR\"\r\n";
  AnalysisOptions mean, count, exactMean;
  mean.statistic = Statistic::kMean;
  count.statistic = Statistic::kCount;
  // Copied after the statistic is set, so this differs from the plain mean only in how the sums
  // are kept.
  exactMean = mean;
  exactMean.sums = SumPrecision::kExact;
  // The mean of 1.5 and -2.5 is -0.5; a cell without events is empty; code 999 counts, adding 0.
  const std::string means = header + "1/5/1993,1.5,-0.5,1.5\r\n1/12/1993,,,1.5\r\n1/19/1993,0,0,0\r\n1/26/1993,,,\r\n";
  struct Row {
    const char* name;
    PeriodChoice period;
    AnalysisOptions options;
    std::string bytes;
  };
  // The 999 event separates the statistics: in the week of the 19th it gives a sum of 0, a mean of
  // 0 and a count of 1, whereas the empty week after it gives a sum of 0, an empty mean and a
  // count of 0.
  const std::vector<Row> rows = {
      {"weekly sums",
       choice(PeriodKind::kOneWeek),
       {},
       header + "1/5/1993,1.5,-1,1.5\r\n1/12/1993,0,0,1.5\r\n1/19/1993,0,0,0\r\n1/26/1993,0,0,0\r\n"},
      {"weekly means", choice(PeriodKind::kOneWeek), mean, means},
      {"weekly exact means", choice(PeriodKind::kOneWeek), exactMean, means},
      {"weekly counts", choice(PeriodKind::kOneWeek), count,
       header + "1/5/1993,1,2,1\r\n1/12/1993,0,0,1\r\n1/19/1993,1,1,1\r\n1/26/1993,0,0,0\r\n"},
      {"seven days of a Range",
       choice(PeriodKind::kRange, 7, 7),
       {},
       header + "1/5/1993,1.5,-1,1.5\r\n1/12/1993,0,0,1.5\r\n1/19/1993,0,0,0\r\n"},
  };
  ScratchDir dir;
  for (const Row& r : rows) {
    for (const std::uint64_t slice : {1u, 6u, 11u, 0u}) {
      SCOPED_TRACE(std::string(r.name) + ", slices of " + std::to_string(slice));
      const bool range = r.period.kind == PeriodKind::kRange;
      OutputRequest request = in.with(r.period, dir.file("t.txt"));
      request.options = r.options;
      request.sliceCells = slice;
      const OutputOutcome toFile = createOutput(request);
      ASSERT_TRUE(toFile.ok);
      const std::string written = range ? rangeFileName(dir.file("t.txt"), 7) : dir.file("t.txt");
      EXPECT_EQ(toFile.written, std::vector<std::string>{written});
      EXPECT_EQ(readBytes(written), r.bytes);
      EXPECT_EQ(filesIn(dir.path()), 1u);  // no temporary file left
      // Removed so that the next slice size has to write its own file, and so that the count of
      // one file holds on every pass.
      std::filesystem::remove(written);
      // A Range cannot go to a stream, so only the single tables are made a second time that way.
      if (range) continue;
      std::string streamed;
      request.target.path = "Standard Output";
      // The bytes may arrive in several calls, so they are appended; only their concatenation has
      // to equal the file.
      request.target.stream = [&](std::string_view bytes) -> std::optional<std::string> {
        streamed.append(bytes);
        return std::nullopt;
      };
      ASSERT_TRUE(createOutput(request).ok);
      EXPECT_EQ(streamed, r.bytes);
    }
  }
}

// The span is about 73,000 daily rows of three cells. Only USA--All gets both events of the last
// day, 6e38 in all, while USA--ISR and All--ISR get one each and still fit. A slice of 3000 cells
// is 1000 rows, so the bad cell lies dozens of slices in.
TEST(CreateOutput, ASumOutOfRangeInALateSliceRefusesTheTableBeforeAnyOfItIsWritten) {
  // Daily from 1/1/1900 to 1/1/2100, two events of 3e38 on the last day leave single precision
  // for USA--All: megabytes of rows come before it when the table is made a slice at a time.
  Inputs in = smallInputs();
  in.scale = scaleFrom("10,3e38\n20,1\n");
  in.events = eventsFrom("19000101,USA,ISR,10\n21000101,USA,ISR,10\n21000101,USA,EGY,10\n");
  ScratchDir dir;
  const std::string path = dir.file("t.txt");
  for (const std::uint64_t slice : {1u, 3000u, 0u}) {
    for (const bool stream : {false, true}) {
      SCOPED_TRACE(std::to_string(slice) + (stream ? ", to a stream" : ", to a file"));
      OutputRequest request = in.with(choice(PeriodKind::kOneDay), path);
      request.sliceCells = slice;
      std::string streamed;
      if (stream) {
        request.target.path = "Standard Output";
        request.target.stream = [&](std::string_view bytes) -> std::optional<std::string> {
          streamed.append(bytes);
          return std::nullopt;
        };
      }
      const OutputOutcome out = createOutput(request);
      EXPECT_FALSE(out.ok);
      EXPECT_EQ(out.lines,
                std::vector<std::string>{request.target.path + " Not Created.  Sum Out of Single-Precision Range for "
                                                               "USA--All in Period 1/1/2100."});
      // Bytes sent to a stream cannot be taken back, so the refusal has to be known before the
      // first of them goes out.
      EXPECT_EQ(streamed.size(), 0u);
      EXPECT_EQ(filesIn(dir.path()), 0u);
    }
  }
  // Weights that could leave single precision, in cells that do not: the table is written.
  in.events = eventsFrom("930105,USA,ISR,10\n930112,USA,ISR,10\n930119,USA,ISR,10\n930126,USA,EGY,10\n");
  // The four weights add up to 1.2e39 over the table, but each falls in a week of its own, so no
  // cell exceeds 3e38. A check on the total weight alone would refuse this table wrongly; the sums
  // have to be judged cell by cell.
  for (const std::uint64_t slice : {1u, 6u, 0u}) {
    SCOPED_TRACE(slice);
    OutputRequest request = in.with(choice(PeriodKind::kOneWeek), path);
    request.sliceCells = slice;
    ASSERT_TRUE(createOutput(request).ok);
    EXPECT_EQ(readBytes(path),
              "\"Date\",\"USA--ISR\",\"USA--All\",\"All--ISR\"\r\n"
              "1/5/1993,3e+38,3e+38,3e+38\r\n1/12/1993,3e+38,3e+38,3e+38\r\n1/19/1993,3e+38,3e+38,3e+38\r\n"
              "1/26/1993,0,3e+38,0\r\n2/2/1993,0,0,0\r\n");
    std::filesystem::remove(path);
  }
}

// computeTables makes the tables and their paths in memory, and writeTables puts them on disk. The
// test runs the two steps, then createOutput under another stem, and compares files and cells.
TEST(CreateOutput, ComputingAndWritingAreTwoStepsWithTheSameResult) {
  const Inputs in = smallInputs();
  ScratchDir dir;
  const std::string stem = dir.file("r");
  OutputRequest request = in.with(choice(PeriodKind::kRange, 1, 3), stem);
  const auto computed = computeTables(request);
  ASSERT_TRUE(computed);
  ASSERT_EQ(computed->tables.size(), 3u);
  EXPECT_EQ(filesIn(dir.path()), 0u);  // computing writes nothing
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(computed->tables[k].days, static_cast<std::int64_t>(k) + 1);
    EXPECT_EQ(computed->tables[k].path, rangeFileName(stem, static_cast<std::int64_t>(k) + 1));
    EXPECT_EQ(computed->tables[k].table.periodCount, computed->tables[k].calendar.periodCount());
  }
  const OutputOutcome written = writeTables(request, *computed);
  ASSERT_TRUE(written.ok);
  std::vector<std::string> bytes;
  for (std::int64_t n = 1; n <= 3; ++n) bytes.push_back(readBytes(rangeFileName(stem, n)));

  // The whole run in one call writes the same bytes and lines, and keeps the same tables.
  request.target.path = dir.file("again");
  request.keepTables = true;
  const OutputOutcome whole = createOutput(request);
  ASSERT_TRUE(whole.ok);
  // Only the number of lines is compared, because the lines contain the paths and the stems
  // differ.
  EXPECT_EQ(whole.lines.size(), written.lines.size());
  EXPECT_EQ(whole.written.size(), 3u);
  ASSERT_EQ(whole.tables.size(), 3u);
  for (std::int64_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(readBytes(rangeFileName(dir.file("again"), n)), bytes[static_cast<std::size_t>(n - 1)]);
    EXPECT_EQ(whole.tables[static_cast<std::size_t>(n - 1)].table.cells,
              computed->tables[static_cast<std::size_t>(n - 1)].table.cells);
  }
  EXPECT_TRUE(written.tables.empty());  // not kept unless asked for
}

TEST(CreateOutput, ASingleTableGoesToAStreamInsteadOfAFile) {
  const Inputs in = smallInputs();
  ScratchDir dir;
  OutputRequest request = in.with(choice(PeriodKind::kOneWeek), dir.file("weekly.txt"));
  ASSERT_TRUE(createOutput(request).ok);
  std::string streamed;
  request.target.path = "Standard Output";
  request.target.stream = [&](std::string_view bytes) -> std::optional<std::string> {
    streamed.append(bytes);
    return std::nullopt;
  };
  // For a stream the path serves only as a label in messages: no file of that name is made, and
  // success has a fixed line of its own in place of the path.
  const OutputOutcome out = createOutput(request);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.lines, (std::vector<std::string>{std::string(kStreamWrittenLine), kNote}));
  EXPECT_EQ(streamed, readBytes(dir.file("weekly.txt")));
  EXPECT_EQ(filesIn(dir.path()), 1u);
  // The text returned by the stream becomes the reason in the failure line, with the full stop
  // added. No table was delivered, so the note is absent.
  request.target.stream = [](std::string_view) -> std::optional<std::string> { return std::string("Disk Full"); };
  EXPECT_EQ(createOutput(request).lines, std::vector<std::string>{"Standard Output Not Created.  Disk Full."});
}

TEST(CreateOutput, LengthsBelowOneDayAreRefused) {
  // The length's own line, then the gate's: a period whose length is refused is no period.
  const Inputs in = smallInputs();
  ScratchDir dir;
  const std::string gate = "The Aggregation Period Has Not Been Selected.  Unable to Create Output.";
  EXPECT_EQ(createOutput(in.with(choice(PeriodKind::kCustom, 0), dir.file("c"))).lines,
            (std::vector<std::string>{"Custom Period Cancelled.  Period Less Than One Day.", gate}));
  // The longest length, 4, would be valid; the minimum of 0 alone is enough to refuse the whole
  // Range, and no table is made for the lengths from 1 up.
  EXPECT_EQ(createOutput(in.with(choice(PeriodKind::kRange, 0, 4), dir.file("r"))).lines,
            (std::vector<std::string>{"Range Aggregation Cancelled.  Minimum Period Less Than One Day.", gate}));
  EXPECT_EQ(filesIn(dir.path()), 0u);
}

TEST(CreateOutput, RealGulfSumsMatchTheirCrossChecks) {
  auto events = loadEventFile(testing::realData("gulf.weis.csv"));
  ASSERT_TRUE(events) << statusLine(events.refusal());
  auto scale = loadScaleFile(testing::realData("weis.goldstein.csv"));
  ASSERT_TRUE(scale);
  struct Row {
    const char* src;
    const char* tgt;
    double sum;
  };
  const Row rows[] = {{"ISR", "PAL", -1075.6}, {"PAL", "ISR", -606.5},  {"USA", "IRQ", -4308.3},
                      {"IRQ", "IRN", -8852.0}, {"USA", "All", -3080.4}, {"All", "IRQ", -16949.4},
                      {"All", "All", -53167.1}};
  DyadList dyads;
  // Dyads are added in the order of the rows, because the loop below uses the same index for a row
  // and for its column in the table.
  for (const Row& r : rows) addDyad(dyads, r.src, r.tgt);
  OutputRequest request;
  request.scale = &*scale;
  request.dyads = &dyads;
  request.period = choice(PeriodKind::kCustom, 100000);  // one period over the whole file
  ScratchDir dir;
  request.target.path = dir.file("whole.txt");
  // The list is made from the request itself, so the scale, dyads and period are set first. It
  // must stay alive until createOutput returns, since the request only points to it.
  const StreamedEvents held = listHeldEvents(*events, request);
  request.lists = &held;
  const OutputOutcome out = createOutput(request);
  ASSERT_EQ(out.lines, std::vector<std::string>{dir.file("whole.txt") + " Successfully Created"});  // every code scaled
  // Computes the same single period again in memory, so that cells can be read as numbers rather
  // than parsed from the file. Taking the first and last events as the span relies on the file
  // being in date order.
  const AggregateTable whole = accumulateDyads(
      *events, *scale, dyads, buildNDayCalendar(events->dateOf(0), events->dateOf(events->eventCount() - 1), 100000));
  for (std::int32_t d = 0; d < dyads.dyadCount(); ++d) {
    SCOPED_TRACE(columnLabel(rows[d].src, rows[d].tgt));
    // The same events summed in double precision give the cross-check sums to the tenth; the
    // single-precision sums, added event by event, drift by a few parts in 10^5.
    double exact = 0;
    for (std::int32_t e = 0; e < events->eventCount(); ++e) {
      const bool match = (std::string_view(rows[d].src) == "All" || events->sourceOf(e) == rows[d].src) &&
                         (std::string_view(rows[d].tgt) == "All" || events->targetOf(e) == rows[d].tgt);
      const CodeId c = events->eventCodes[static_cast<std::size_t>(e)];
      // The value is dereferenced without a check. That holds because the output above came back
      // without a note, so each code counted for these dyads has a scale value.
      if (match) exact += *scale->valueOf(events->codes.spelling(c), events->codes.value(c));
    }
    EXPECT_NEAR(exact, rows[d].sum, 0.01);
    // The tolerance grows with the sum: about 5.3 for the -53167.1 of All--All, but only 0.06 for
    // the -606.5 of PAL to ISR.
    EXPECT_NEAR(whole.cell(0, d), rows[d].sum, std::abs(rows[d].sum) * 1e-4);
  }

  // ISR to PAL by calendar month: the first months with events.
  const AggregateTable monthly = accumulateDyads(
      *events, *scale, dyadsOf({{"ISR", "PAL"}}),
      buildPeriodCalendar(PeriodKind::kOneMonth, events->dateOf(0), events->dateOf(events->eventCount() - 1), 0));
  // Index 0 is the month of the first event, so the -2.2 at index 5 belongs to September 1979. A
  // zero stands for a month whose sum is 0, whether or not it had events.
  const float expected[] = {-10.0f, 0, 0, 0, 0, -2.2f, 0, 0, -10.0f, 1.5f, 6.4f, 0, -12.5f};  // 1979-04 to 1980-04
  for (std::size_t m = 0; m < std::size(expected); ++m)
    EXPECT_NEAR(monthly.cell(static_cast<std::int32_t>(m), 0), expected[m], 1e-4) << m;
}

}  // namespace
}  // namespace tallymill
