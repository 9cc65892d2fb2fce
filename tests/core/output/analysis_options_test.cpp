// The analysis options through Create Output: the date window, one event a day, counts and
// means, exact sums, calendar periods, and all of them at once. Every expected table is worked
// by hand from the fixture beside it.

#include "output/analysis_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "output/held_lists.h"
#include "output/request.h"
#include "output_fixtures.h"
#include "real_data.h"
#include "test_files.h"

namespace tallymill {
namespace {

using testing::day;
using testing::dyadsOf;
using testing::eventsFrom;
using testing::HeldPlan;
using testing::readBytes;
using testing::scaleFrom;
using testing::ScratchDir;

// The number of days matters for kCustom. The tests of the other kinds pass 0 or leave it out, and
// a Range needs rangeMinDays and rangeMaxDays set by the caller, since they keep their defaults
// here.
PeriodChoice periodOf(PeriodKind kind, std::int64_t days = 0) {
  PeriodChoice c;
  c.kind = kind;
  c.customDays = days;
  return c;
}

//! One Create Output to a scratch file: its lines, and the table without its header, CR LF as LF.
struct TableRun {
  std::vector<std::string> lines;
  std::string rows;
  bool ok = false;
};

// Fills one request, lists the events for it, creates the table and reads the file back. The scale
// may be null: counts and events that carry their own weights need none. Since a single path is
// read back, this does not serve a Range, which writes a file for each length.
TableRun runWith(const EventTable& events, const ScaleTable* scale, const DyadList& dyads, PeriodChoice period,
                 const AnalysisOptions& options) {
  ScratchDir dir;
  OutputRequest request;
  request.scale = scale;
  request.dyads = &dyads;
  request.period = period;
  request.options = options;
  request.target.path = dir.file("t.txt");
  TableRun run;
  // The listing takes the request, so scale, dyads, period and options are filled in before it.
  // The result is a local whose address goes into request.lists, so it has to stay alive until
  // createOutput returns.
  const StreamedEvents held = listHeldEvents(events, request);
  request.lists = &held;
  const OutputOutcome out = createOutput(request);
  run.ok = out.ok;
  run.lines = out.lines;
  // The path is a scratch one: lines name it as PATH.
  for (std::string& line : run.lines) {
    if (const auto at = line.find(request.target.path); at != std::string::npos) {
      line.replace(at, request.target.path.size(), "PATH");
    }
  }
  std::string bytes = readBytes(request.target.path);
  // A refused run leaves no bytes, and rows stays empty, which the refusal tests check. Without
  // this return, find would give npos on the empty string, npos + 2 would wrap round to 1, and
  // substr(1) would throw.
  if (bytes.empty()) return run;
  // Drops the header line with its CR LF, so rows begins with the first period.
  bytes = bytes.substr(bytes.find("\r\n") + 2);
  for (const char c : bytes) {
    if (c != '\r') run.rows.push_back(c);
  }
  return run;
}

// Both ends count as inside the window, and std::nullopt leaves that side open. The other options
// keep their defaults, so a test can add to the result the ones it wants.
AnalysisOptions window(std::optional<DateValue> from, std::optional<DateValue> to) {
  AnalysisOptions o;
  o.from = from;
  o.to = to;
  return o;
}

// Weights that are powers of two, so each cell shows which events it took. Monday 1993-01-04 on.
const char* kWindowEvents =
    "930104,A,B,1\n"
    "930105,A,B,2\n"
    "930111,A,B,4\n"
    "930112,A,B,8\n"
    "930118,A,B,16\n"
    "930125,A,B,32\n"
    "930112,C,D,999\n";  // a code without a weight, counted by no dyad of the tables below but All--All
// Each code weighs its own number, so a cell of 24 can only be 8 + 16, the events of 1/12 and
// 1/18. Code 999 is left out on purpose, to bring out the note on codes without a weight.
const char* kWindowScale = "1,1\n2,2\n4,4\n8,8\n16,16\n32,32\n";

TEST(DateWindow, EdgesStartsAndEndsWorkedByHand) {
  const EventTable events = eventsFrom(kWindowEvents);
  const ScaleTable scale = scaleFrom(kWindowScale);
  const DyadList dyads = dyadsOf({{"A", "B"}});
  struct Row {
    const char* what;
    AnalysisOptions options;
    std::string rows;
  };
  // Periods are seven days counted from the first day, which is the window's start if given and
  // the earliest event otherwise. Starting on 12/22, the weeks are 12/22 to 12/28 with nothing,
  // 12/29 to 1/4 with 1, 1/5 to 1/11 with 2 + 4 = 6, 1/12 to 1/18 with 8 + 16 = 24, and 1/19 to
  // 1/25 with 32.
  const Row rows[] = {
      {"without a window: four weeks from the earliest event, the last holding 1/25 alone",
       {},
       "1/4/1993,3\n1/11/1993,12\n1/18/1993,16\n1/25/1993,32\n"},
      {"both edges on period boundaries: 1/4 is out, 1/18 is in, 1/25 is out",
       window(day(1993, 1, 5), day(1993, 1, 18)), "1/5/1993,6\n1/12/1993,24\n"},
      {"starting before the first event: an empty week, then the weeks from 12/22",
       window(day(1992, 12, 22), std::nullopt), "12/22/1992,0\n12/29/1992,1\n1/5/1993,6\n1/12/1993,24\n1/19/1993,32\n"},
      {"ending before the only event of the last period: 1/25 is nowhere, not in the week of 1/18",
       window(std::nullopt, day(1993, 1, 24)), "1/4/1993,3\n1/11/1993,12\n1/18/1993,16\n"},
      {"ending after the last event: empty weeks up to the one that holds the end",
       window(day(1993, 1, 18), day(1993, 2, 10)), "1/18/1993,16\n1/25/1993,32\n2/1/1993,0\n2/8/1993,0\n"},
      {"a window of one day", window(day(1993, 1, 12), day(1993, 1, 12)), "1/12/1993,8\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const TableRun run = runWith(events, &scale, dyads, periodOf(PeriodKind::kCustom, 7), r.options);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.rows, r.rows);
  }
}

// Checks the wording for each shape of window: both ends, a start alone and an end alone. The
// window 1/19 to 1/24 lies wholly between the events of 1/18 and 1/25, so it is refused as empty
// although events stand on either side of it.
TEST(DateWindow, RefusedWhenBackwardsOrEmptyAndNamedWhenInForce) {
  const EventTable events = eventsFrom(kWindowEvents);
  const ScaleTable scale = scaleFrom(kWindowScale);
  // All--All is needed for the note: A--B does not count the C to D event of 1/12, and a code that
  // no dyad counts would not be named.
  const DyadList dyads = dyadsOf({{"A", "B"}, {"All", "All"}});
  struct Row {
    AnalysisOptions options;
    std::vector<std::string> lines;
  };
  const std::string note = "1 Counted Events Have No Scale Value and Add 0.  Codes: 999 (1).";
  const Row rows[] = {
      {window(day(1993, 1, 19), day(1993, 1, 18)),
       {"The Date Window 1/19/1993 to 1/18/1993 Ends Before It Starts.  Unable to Create Output."}},
      {window(std::nullopt, day(1993, 1, 3)),
       {"No Event Lies in the Date Window Up to 1/3/1993.  Unable to Create Output."}},
      {window(day(1993, 1, 26), std::nullopt),
       {"No Event Lies in the Date Window From 1/26/1993.  Unable to Create Output."}},
      {window(day(1993, 1, 19), day(1993, 1, 24)),
       {"No Event Lies in the Date Window 1/19/1993 to 1/24/1993.  Unable to Create Output."}},
      // The code without a weight lies inside the window, then outside it.
      {window(day(1993, 1, 12), std::nullopt),
       {"Options in Force: Date Window From 1/12/1993.", "PATH Successfully Created", note}},
      {window(day(1993, 1, 13), std::nullopt),
       {"Options in Force: Date Window From 1/13/1993.", "PATH Successfully Created"}},
      {window(std::nullopt, day(1993, 1, 11)),
       {"Options in Force: Date Window Up to 1/11/1993.", "PATH Successfully Created"}},
  };
  for (const Row& r : rows) {
    const TableRun run = runWith(events, &scale, dyads, periodOf(PeriodKind::kOneDay), r.options);
    EXPECT_EQ(run.lines, r.lines);
    // Each refusal here is a single line, while a table that is created has at least the options
    // line and the success line, so the number of expected lines also says whether the run should
    // succeed.
    EXPECT_EQ(run.ok, r.lines.size() > 1);
  }
  // Backwards is refused before anything is loaded; the gate's lines come first.
  OutputRequest request;
  // The request holds nothing but its options, so the gate has four other refusals to give before
  // the one about the window. They are asked for directly, without going through createOutput.
  request.options = window(day(1993, 1, 19), day(1993, 1, 18));
  std::vector<std::string> lines;
  for (const Refusal& r : requestRefusals(request)) lines.push_back(statusLine(r));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.back(), "The Date Window 1/19/1993 to 1/18/1993 Ends Before It Starts.  Unable to Create Output.");
}

// With an end given, the calendar ends with the period that holds it, whatever a kind's own
// counting rule would add after it. From Wednesday 12/25/2019 to Tuesday 1/7/2020, an event on
// each end (weights 1 and 2), so the last row holds the end's event; a few spans besides where a
// quarter or a half-year would run on past the end.
TEST(DateWindow, TheLastRowIsThePeriodThatHoldsTheEnd) {
  // One fixture serves two sets of rows: the events of 2019 and 2020 for the main window, and
  // those of 1993 for the two short spans at the end. Each window keeps the other set out of its
  // sums.
  const EventTable events =
      eventsFrom("20191225,A,B,1\n20200107,A,B,2\n19930331,A,B,1\n19930401,A,B,2\n19930515,A,B,1\n19930620,A,B,2\n");
  const ScaleTable scale = scaleFrom("1,1\n2,2\n");
  const DyadList dyads = dyadsOf({{"A", "B"}});
  // Three versions of the same window: plain counts from its first day, mondays turns calendar
  // periods on, and sundays is a copy of mondays with the start of the week moved. The copy has to
  // be taken after the calendar flag is set.
  AnalysisOptions mondays = window(day(2019, 12, 25), day(2020, 1, 7));
  mondays.alignment.calendar = true;
  AnalysisOptions sundays = mondays;
  sundays.alignment.weekStart = WeekStart::kSunday;
  struct Row {
    PeriodKind kind;
    std::int64_t days;
    AnalysisOptions options;
    std::string rows;
  };
  const AnalysisOptions plain = window(day(2019, 12, 25), day(2020, 1, 7));
  // Without calendar periods, weeks, two weeks, quarters and custom lengths start on 12/25 itself,
  // while months, half-years and years start on the first of their own period, as in 12/1, 7/1 and
  // 1/1. With them, weeks go back to 12/23 or 12/22 and the quarter to 10/1. Two days at a time,
  // the seventh period is 1/6 to 1/7 and holds the end. In fives, 1/4 to 1/8 does.
  const Row rows[] = {
      // Weeks from the first day: 1/8 and 1/15 start after the end.
      {PeriodKind::kOneWeek, 0, plain, "12/25/2019,1\n1/1/2020,2\n"},
      {PeriodKind::kTwoWeeks, 0, plain, "12/25/2019,3\n"},
      {PeriodKind::kOneMonth, 0, plain, "12/1/2019,1\n1/1/2020,2\n"},
      {PeriodKind::kQuarterly, 0, plain, "12/25/2019,3\n"},
      {PeriodKind::kSemiAnnually, 0, plain, "7/1/2019,1\n1/1/2020,2\n"},
      {PeriodKind::kYearly, 0, plain, "1/1/2019,1\n1/1/2020,2\n"},
      {PeriodKind::kTwoDays, 0, plain,
       "12/25/2019,1\n12/27/2019,0\n12/29/2019,0\n12/31/2019,0\n1/2/2020,0\n1/4/2020,0\n1/6/2020,2\n"},
      {PeriodKind::kCustom, 5, plain, "12/25/2019,1\n12/30/2019,0\n1/4/2020,2\n"},
      {PeriodKind::kOneWeek, 0, mondays, "12/23/2019,1\n12/30/2019,0\n1/6/2020,2\n"},
      {PeriodKind::kOneWeek, 0, sundays, "12/22/2019,1\n12/29/2019,0\n1/5/2020,2\n"},
      {PeriodKind::kTwoWeeks, 0, mondays, "12/23/2019,1\n1/6/2020,2\n"},
      {PeriodKind::kQuarterly, 0, mondays, "10/1/2019,1\n1/1/2020,2\n"},
      {PeriodKind::kSemiAnnually, 0, mondays, "7/1/2019,1\n1/1/2020,2\n"},
      // A quarter from 3/31 would add one from 6/30; a half-year from 1/1 one from 7/1.
      {PeriodKind::kQuarterly, 0, window(day(1993, 3, 31), day(1993, 4, 1)), "3/31/1993,3\n"},
      {PeriodKind::kSemiAnnually, 0, window(day(1993, 5, 15), day(1993, 6, 20)), "1/1/1993,3\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(static_cast<int>(r.kind)) + (r.options.alignment.calendar ? " calendar" : ""));
    const TableRun run = runWith(events, &scale, dyads, periodOf(r.kind, r.days), r.options);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.rows, r.rows);
  }
  // Without an end the rules stand: weeks from 12/25/2019 run on to 1/15/2020 after the event of
  // 1/7, as the weeks counted Sunday to Saturday give four.
  const TableRun open =
      runWith(events, &scale, dyads, periodOf(PeriodKind::kOneWeek), window(day(2019, 12, 25), std::nullopt));
  EXPECT_EQ(open.rows, "12/25/2019,1\n1/1/2020,2\n1/8/2020,0\n1/15/2020,0\n");
  // A Range: each length's last row holds the end.
  ScratchDir dir;
  // runWith reads a single file, so a Range is set up by hand here, with the same order of steps:
  // fill the request, list the events, attach the lists, create.
  OutputRequest request;
  request.scale = &scale;
  request.dyads = &dyads;
  PeriodChoice range = periodOf(PeriodKind::kRange);
  range.rangeMinDays = 7;
  range.rangeMaxDays = 8;
  request.period = range;
  request.options = plain;
  request.target.path = dir.file("r");
  const StreamedEvents held = listHeldEvents(events, request);
  request.lists = &held;
  ASSERT_TRUE(createOutput(request).ok);
  EXPECT_EQ(readBytes(rangeFileName(request.target.path, 7)), "\"Date\",\"A--B\"\r\n12/25/2019,1\r\n1/1/2020,2\r\n");
  // With eight days the first period is 12/25 to 1/1 and the second 1/2 to 1/9, which holds 1/7.
  // With seven the second is 1/1 to 1/7 and ends exactly on the window's end. Neither file has a
  // third row.
  EXPECT_EQ(readBytes(rangeFileName(request.target.path, 8)), "\"Date\",\"A--B\"\r\n12/25/2019,1\r\n1/2/2020,2\r\n");
}

// --- One event a day ---------------------------------------------------------------------------

const char* kDuplicateEvents =
    "930104,A,B,010\n"   // outside the window of the first rows below
    "930104,A,B,010\n"   // its duplicate, outside too
    "930105,A,B,010\n"   // the first of its key
    "930105,A,B,10\n"    // another code: 10 is not 010
    "930105,A,B,010\n"   // a duplicate
    "930105,B,A,010\n"   // the other direction
    "930106,A,B,010\n"   // another day
    "930105,A,B,010\n";  // a duplicate out of date order

// The filter keeps the first event of each key and sets the later ones aside, wherever they stand
// in the file. A different day, direction or spelling of the code makes another key.
TEST(OneEventADay, KeyIsDateSourceTargetAndCodeAsSpelled) {
  const EventTable events = eventsFrom(kDuplicateEvents);
  const DyadList dyads = dyadsOf({{"A", "B"}, {"All", "All"}});
  struct Row {
    const char* what;
    const char* scale;
    AnalysisOptions options;
    std::string rows;
    std::string removedLine;
  };
  AnalysisOptions oneADay;
  oneADay.oneADay = true;
  AnalysisOptions windowed = window(day(1993, 1, 5), std::nullopt);
  windowed.oneADay = true;
  // On 1/5 three keys remain: A to B with 010, A to B with 10, and B to A with 010. With weights 1
  // and 2 that is 1 + 2 = 3 for A--B, and 4 with the other direction for All--All. One duplicate
  // lies on 1/4 and two on 1/5, so the window from 1/5 lowers the count from 3 to 2. In the last
  // row the scale has a single spelling, 10, and 010 takes its weight of 2: 2 + 2 = 4, and 6 for
  // All--All.
  const Row rows[] = {
      {"codes by spelling (010 is 1, 10 is 2)", "010,1\n10,2\n", oneADay, "1/4/1993,1,1\n1/5/1993,3,4\n1/6/1993,1,1\n",
       "3 Duplicate Events Not Counted (Same Date, Source, Target and Code)."},
      {"after the window: duplicates before it are not counted as removed", "010,1\n10,2\n", windowed,
       "1/5/1993,3,4\n1/6/1993,1,1\n", "2 Duplicate Events Not Counted (Same Date, Source, Target and Code)."},
      {"codes by value weigh 010 and 10 alike, but the filter still tells them apart", "10,2\n", oneADay,
       "1/4/1993,2,2\n1/5/1993,4,6\n1/6/1993,2,2\n",
       "3 Duplicate Events Not Counted (Same Date, Source, Target and Code)."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const ScaleTable scale = scaleFrom(r.scale);
    const TableRun run = runWith(events, &scale, dyads, periodOf(PeriodKind::kOneDay), r.options);
    EXPECT_EQ(run.rows, r.rows);
    ASSERT_GE(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[1], r.removedLine);
    EXPECT_EQ(run.lines[2], "PATH Successfully Created");
  }
  // Without the filter every event counts: on 1/5, 1 + 2 + 1 + 1 for A--B, and B to A besides for All--All.
  const ScaleTable scale = scaleFrom("010,1\n10,2\n");
  EXPECT_EQ(runWith(events, &scale, dyads, periodOf(PeriodKind::kOneDay), {}).rows,
            "1/4/1993,2,2\n1/5/1993,5,6\n1/6/1993,1,1\n");
}

// The count line is written whenever the filter is on, even when it finds nothing. Once the file
// is doubled, each of its three events has one duplicate, and the table must equal the one made
// from the file once without the filter.
TEST(OneEventADay, NoDuplicateSaysZeroAndAFileTwiceOverSaysEveryEvent) {
  const std::string once = "930105,A,B,1\n930105,B,A,1\n930107,A,B,2\n";
  const ScaleTable scale = scaleFrom("1,1.5\n2,-2.5\n");
  // A--All and All--A look at the same events from both sides, so the B to A event lands in the
  // second column and the two from A to B in the first.
  const DyadList dyads = dyadsOf({{"A", "All"}, {"All", "A"}});
  AnalysisOptions oneADay;
  oneADay.oneADay = true;
  const TableRun plain = runWith(eventsFrom(once), &scale, dyads, periodOf(PeriodKind::kOneDay), {});
  const TableRun zero = runWith(eventsFrom(once), &scale, dyads, periodOf(PeriodKind::kOneDay), oneADay);
  EXPECT_EQ(zero.lines[1], "0 Duplicate Events Not Counted (Same Date, Source, Target and Code).");
  EXPECT_EQ(zero.rows, plain.rows);
  const TableRun twice = runWith(eventsFrom(once + once), &scale, dyads, periodOf(PeriodKind::kOneDay), oneADay);
  EXPECT_EQ(twice.lines[1], "3 Duplicate Events Not Counted (Same Date, Source, Target and Code).");
  EXPECT_EQ(twice.rows, plain.rows);
}

// No time limit is set: a filter that compared each event with every earlier one would need about
// 2 x 10^10 comparisons, and the run would be plainly slow.
TEST(OneEventADay, ManyEventsOnOneDayStayLinear) {
  // Two hundred thousand events on one day, every one a duplicate of one of a thousand keys.
  std::string text;
  // The sources run from A0 to A999 and each comes 200 times, so 1000 events stay and 200000 -
  // 1000 = 199000 are set aside.
  for (int i = 0; i < 200000; ++i) text += "930105,A" + std::to_string(i % 1000) + ",B,1\n";
  const EventTable events = eventsFrom(text);
  AnalysisOptions oneADay;
  oneADay.oneADay = true;
  // With a count the table needs no weights, so the run can pass a null scale and the cell is the
  // number of events left by the filter.
  oneADay.statistic = Statistic::kCount;
  const TableRun run = runWith(events, nullptr, dyadsOf({{"All", "B"}}), periodOf(PeriodKind::kOneDay), oneADay);
  EXPECT_EQ(run.rows, "1/5/1993,1000\n");
  EXPECT_EQ(run.lines[1], "199000 Duplicate Events Not Counted (Same Date, Source, Target and Code).");
}

// --- Counts and means ------------------------------------------------------------------------------

TEST(Statistic, CountsAndMeansWithEmptyCells) {
  // Weights 1.5 and -2.5; C--D has no event at all (D is no actor), 1/6 has none for anyone.
  const EventTable events = eventsFrom("930105,A,B,1\n930105,A,C,2\n930107,A,B,2\n930107,A,C,9\n");
  const ScaleTable scale = scaleFrom("1,1.5\n2,-2.5\n");
  // C does appear, as a target, so the missing-actor line names D alone. The dyad still gets its
  // column, with 0 or an empty cell in each row.
  const DyadList dyads = dyadsOf({{"A", "B"}, {"A", "All"}, {"C", "D"}});
  struct Row {
    Statistic statistic;
    const ScaleTable* scale;
    std::vector<std::string> lines;
    std::string rows;
  };
  const std::string note = "1 Counted Events Have No Scale Value and Add 0.  Codes: 9 (1).";
  // For A--All on 1/5 the sum is 1.5 - 2.5 = -1, the count 2 and the mean -0.5. On 1/7 code 9 has
  // no weight, so the sum stays -2.5 while the count is 2. A cell without events shows 0 as a sum
  // or a count, but nothing between the commas as a mean, since there is no number of events to
  // divide by. The default, a sum, is not named in an options line.
  const Row rows[] = {
      {Statistic::kSum,
       &scale,
       {"D: No Such Actor.", "Dyad C--D Matches No Event.", "PATH Successfully Created", note},
       "1/5/1993,1.5,-1,0\n1/6/1993,0,0,0\n1/7/1993,-2.5,-2.5,0\n"},
      // A count needs no weight: without a scale it is the same table, and no code adds 0.
      {Statistic::kCount,
       &scale,
       {"Options in Force: Statistic Count.", "D: No Such Actor.", "Dyad C--D Matches No Event.",
        "PATH Successfully Created"},
       "1/5/1993,1,2,0\n1/6/1993,0,0,0\n1/7/1993,1,2,0\n"},
      {Statistic::kCount,
       nullptr,
       {"Options in Force: Statistic Count.", "D: No Such Actor.", "Dyad C--D Matches No Event.",
        "PATH Successfully Created"},
       "1/5/1993,1,2,0\n1/6/1993,0,0,0\n1/7/1993,1,2,0\n"},
      // The code without a weight counts as an event that adds 0: (-2.5 + 0) / 2.
      {Statistic::kMean,
       &scale,
       {"Options in Force: Statistic Mean.", "D: No Such Actor.", "Dyad C--D Matches No Event.",
        "PATH Successfully Created", note},
       "1/5/1993,1.5,-0.5,\n1/6/1993,,,\n1/7/1993,-2.5,-1.25,\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.statistic));
    AnalysisOptions o;
    o.statistic = r.statistic;
    const TableRun run = runWith(events, r.scale, dyads, periodOf(PeriodKind::kOneDay), o);
    EXPECT_EQ(run.lines, r.lines);
    EXPECT_EQ(run.rows, r.rows);
  }
  // A count adds no weights: exact sums change nothing in it, and the line does not name them.
  AnalysisOptions exactCount;
  exactCount.statistic = Statistic::kCount;
  exactCount.sums = SumPrecision::kExact;
  const TableRun counted = runWith(events, nullptr, dyads, periodOf(PeriodKind::kOneDay), exactCount);
  EXPECT_EQ(counted.lines, (std::vector<std::string>{"Options in Force: Statistic Count.", "D: No Such Actor.",
                                                     "Dyad C--D Matches No Event.", "PATH Successfully Created"}));
  EXPECT_EQ(counted.rows, "1/5/1993,1,2,0\n1/6/1993,0,0,0\n1/7/1993,1,2,0\n");
  // A mean without a scale is refused by the gate, as a sum is.
  AnalysisOptions mean;
  mean.statistic = Statistic::kMean;
  // The refusal is the single line: the gate stops the run before the options or the missing actor
  // are reported.
  EXPECT_EQ(runWith(events, nullptr, dyads, periodOf(PeriodKind::kOneDay), mean).lines,
            std::vector<std::string>{"Scale Value File Not Selected.  Unable to Create Output."});
}

TEST(Statistic, MeanIsTakenInDoublePrecisionFromTheSum) {
  // Three events of 1, 1 and 2: 4/3. On 1/6, 2^24 and then 1 and 1: single-precision sums stay
  // at 2^24 (each 1 is lost to rounding), so their mean is 16777216 / 3; exact sums give
  // 16777218 / 3 = 5592406.
  const EventTable events =
      eventsFrom("930105,A,B,1\n930105,A,B,1\n930105,A,B,2\n930106,A,B,4\n930106,A,B,1\n930106,A,B,1\n");
  const ScaleTable scale = scaleFrom("1,1\n2,2\n4,16777216\n");
  AnalysisOptions o;
  o.statistic = Statistic::kMean;
  // 16777216 / 3 is 5592405.33 and prints as 5592405 in seven significant digits. The exact sum is
  // 2 larger, which moves the mean to 5592406, so the last digit shows which sum was divided.
  EXPECT_EQ(runWith(events, &scale, dyadsOf({{"A", "B"}}), periodOf(PeriodKind::kOneDay), o).rows,
            "1/5/1993,1.333333\n1/6/1993,5592405\n");
  o.sums = SumPrecision::kExact;
  EXPECT_EQ(runWith(events, &scale, dyadsOf({{"A", "B"}}), periodOf(PeriodKind::kOneDay), o).rows,
            "1/5/1993,1.333333\n1/6/1993,5592406\n");
}

// --- Exact sums --------------------------------------------------------------------------------------

TEST(ExactSums, WeightsOfZeroToNineDecimals) {
  struct Row {
    std::vector<const char*> weights;  // one event each, all on one day
    const char* cell;
  };
  // The cell has the decimals the sum needs and no more: 12345.67891 + 0.00009 is 12345.67900 and
  // is written 12345.679. Three weights of 9 x 10^18 reach 1.8 x 10^19 after two events, past the
  // 64-bit limit of about 9.22 x 10^18, yet the final sum fits. 92233720368547758.07 is
  // 9223372036854775807 hundredths, the largest signed 64-bit number.
  const Row rows[] = {
      {{"3", "4"}, "7"},
      {{"10000000", "0.1"}, "10000000.1"},  // single precision writes 1e+07
      {{"0.25", "0.25", "-0.01"}, "0.49"},
      {{"1.005", "2"}, "3.005"},
      {{"-0.0001", "0.0002"}, "0.0001"},
      {{"12345.67891", "0.00009"}, "12345.679"},
      {{"0.000001", "0.000001"}, "0.000002"},
      {{"1.2345678", "-1.2345677"}, "0.0000001"},
      {{"0.12345678", "0.87654322"}, "1"},
      {{"0.000000001", "-0.000000003"}, "-0.000000002"},
      {{"1.5", "0.000000001"}, "1.500000001"},
      {{"-1000", "-75.6"}, "-1075.6"},
      {{"2.50", "1.50"}, "4"},
      {{"1.5", "-1.5"}, "0"},
      {{"1e3", "2.5e-1"}, "1000.25"},
      {{"1.0000000000", "2"}, "3"},  // ten decimals written, none of them needed
      // Sums that pass 64 bits on the way and come back: added in 128 bits.
      {{"9000000000000000000", "9000000000000000000", "-9000000000000000000"}, "9000000000000000000"},
      {{"92233720368547758.07"}, "92233720368547758.07"},
  };
  for (const Row& r : rows) {
    std::string events, scale;
    // Each weight gets a code of its own, numbered from 1, so equal weights such as 0.25 and 0.25
    // still come from two scale entries. For the first row the scale is 1,3 and 2,4, with one
    // event of each code, and the cell is 7.
    for (std::size_t i = 0; i < r.weights.size(); ++i) {
      events += "930105,A,B," + std::to_string(i + 1) + "\n";
      scale += std::to_string(i + 1) + "," + r.weights[i] + "\n";
    }
    SCOPED_TRACE(scale);
    const ScaleTable table = scaleFrom(scale);
    AnalysisOptions o;
    o.sums = SumPrecision::kExact;
    const TableRun run = runWith(eventsFrom(events), &table, dyadsOf({{"A", "B"}}), periodOf(PeriodKind::kOneDay), o);
    // The lines are compared as a whole, so a run that gave up exact sums or added a note would
    // fail even if the cell happened to be right.
    EXPECT_EQ(run.lines, (std::vector<std::string>{"Options in Force: Exact Sums.", "PATH Successfully Created"}));
    EXPECT_EQ(run.rows, std::string("1/5/1993,") + r.cell + "\n");
  }
}

// There are two points of refusal. A weight that cannot be held exactly stops the run before the
// options line, while a sum that grows too large is met during the adding, after that line, and is
// named by dyad and period.
TEST(ExactSums, RefusedRatherThanRounded) {
  struct Row {
    const char* what;
    const char* scale;
    std::vector<std::string> lines;
  };
  // Code 2 comes twice on 1/6. Twice 9 x 10^18 is 1.8 x 10^19, above 2^63 - 1, and twice
  // -4611686018427387905 is -9223372036854775810, below -2^63. Each of these weights fits in 64
  // bits by itself, so only the sum can be refused. 12345678901234567890 is too large by itself
  // and is refused as a weight.
  const Row rows[] = {
      {"ten decimals in a weight that is used",
       "1,1\n2,0.0000000001\n",
       {"Exact Sums Not Computed.  The Scale Value of Code 2 Has More Than 9 Decimals."}},
      {"a weight too large to scale",
       "1,0.5\n2,1e30\n",
       {"Exact Sums Not Computed.  The Scale Value of Code 2 Is Beyond 64-Bit Range."}},
      {"a weight of twenty digits",
       "1,1\n2,12345678901234567890\n",
       {"Exact Sums Not Computed.  The Scale Value of Code 2 Is Beyond 64-Bit Range."}},
      {"a sum past 64 bits in the second period",
       "1,1\n2,9000000000000000000\n",
       {"Options in Force: Exact Sums.",
        "PATH Not Created.  Exact Sum Out of 64-Bit Range for A--B in Period 1/6/1993."}},
      {"a negative sum one below 64 bits",
       "1,0\n2,-4611686018427387905\n",
       {"Options in Force: Exact Sums.",
        "PATH Not Created.  Exact Sum Out of 64-Bit Range for A--B in Period 1/6/1993."}},
      // A weight no counted event uses does not count: code 3 has ten decimals but no event.
      {"ten decimals in a weight no event uses",
       "1,1\n2,2\n3,0.0000000001\n",
       {"Options in Force: Exact Sums.", "PATH Successfully Created"}},
  };
  // Code 1 on 1/5; code 2 twice on 1/6.
  const EventTable events = eventsFrom("930105,A,B,1\n930106,A,B,2\n930106,A,B,2\n930106,C,D,3\n");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const ScaleTable scale = scaleFrom(r.scale);
    AnalysisOptions o;
    o.sums = SumPrecision::kExact;
    const TableRun run = runWith(events, &scale, dyadsOf({{"A", "B"}}), periodOf(PeriodKind::kOneDay), o);
    EXPECT_EQ(run.lines, r.lines);
    EXPECT_EQ(run.ok, r.lines.back() == "PATH Successfully Created");
    if (!run.ok) {
      // In the overflow rows the period 1/5 could be added without trouble. Empty rows show that
      // it is not left behind as the start of an unfinished table.
      EXPECT_EQ(run.rows, "");
    }
  }
  // -2^63 itself fits: two halves of it.
  const ScaleTable half = scaleFrom("1,0\n2,-4611686018427387904\n");
  AnalysisOptions o;
  o.sums = SumPrecision::kExact;
  EXPECT_EQ(runWith(events, &half, dyadsOf({{"A", "B"}}), periodOf(PeriodKind::kOneDay), o).rows,
            "1/5/1993,0\n1/6/1993,-9223372036854775808\n");
}

// Where the events carry their own weights no scale value is in use: the line names the weight
// as written and the file and record of its first event. Code 042 weighs 0.5 on 1/5 (record 1)
// and the weight of the row on 1/6 (record 2).
TEST(ExactSums, AWeightFromAColumnIsNamedWithItsRecord) {
  struct Row {
    const char* weight;
    std::string line;
  };
  const Row rows[] = {
      {"1e30", "Exact Sums Not Computed.  e.csv, Record 2: Weight 1e30 Is Beyond 64-Bit Range."},
      {"12345678901234567890",
       "Exact Sums Not Computed.  e.csv, Record 2: Weight 12345678901234567890 Is Beyond 64-Bit Range."},
      {"0.0000000001", "Exact Sums Not Computed.  e.csv, Record 2: Weight 0.0000000001 Has More Than 9 Decimals."},
  };
  EventReadOptions weighted;
  // The fifth column holds the weight, which is why the sums below run with a null scale.
  weighted.columns = {"1", "2", "3", "4", "5"};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.weight);
    const auto events =
        parseEventBytes("19930105,A,B,042,0.5\n19930106,A,B,042," + std::string(r.weight) + "\n", "e.csv", weighted);
    // The parse gives either a table or a refusal, so the table may be taken out with *events only
    // after this check.
    ASSERT_TRUE(events) << statusLine(events.refusal());
    AnalysisOptions o;
    o.sums = SumPrecision::kExact;
    const TableRun run = runWith(*events, nullptr, dyadsOf({{"A", "B"}}), periodOf(PeriodKind::kOneDay), o);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.lines, std::vector<std::string>{r.line});
    EXPECT_EQ(run.rows, "");
  }
}

// Calls the plan directly, without writing a file, and reads the cells through value(). Column 0
// is the sole dyad, and the three periods are 1/5 with two events, 1/6 with none and 1/7 with one.
TEST(ExactSums, ATableGivesEachCellAsADouble) {
  // What a chart reads, whatever the table holds.
  const EventTable events = eventsFrom("930105,A,B,1\n930105,A,B,2\n930107,A,B,2\n");
  const ScaleTable scale = scaleFrom("1,0.1\n2,0.2\n");
  const PeriodCalendar calendar = buildPeriodCalendar(PeriodKind::kOneDay, day(1993, 1, 5), day(1993, 1, 7), 0);
  struct Row {
    Statistic statistic;
    SumPrecision sums;
    double first, second, third;
  };
  const double nan = std::nan("");
  // The cells are compared for equality, not nearness. Adding 0.1 and 0.2 as doubles gives
  // 0.30000000000000004, so the exact row passes only if the total is formed first and then turned
  // into the double nearest 0.3. The single rows add as floats and widen afterwards, and the mean
  // divides the widened sum.
  const Row rows[] = {
      {Statistic::kSum, SumPrecision::kSingle, double(0.1f + 0.2f), 0, double(0.2f)},
      {Statistic::kSum, SumPrecision::kExact, 0.3, 0, 0.2},
      {Statistic::kCount, SumPrecision::kExact, 2, 0, 1},
      {Statistic::kMean, SumPrecision::kExact, 0.15, nan, 0.2},
      {Statistic::kMean, SumPrecision::kSingle, double(0.1f + 0.2f) / 2, nan, double(0.2f)},
  };
  for (const Row& r : rows) {
    AnalysisOptions o;
    o.statistic = r.statistic;
    o.sums = r.sums;
    // plan below is a reference into planHeld, so planHeld has to live as long as the plan is
    // used.
    const HeldPlan planHeld(events, scale, dyadsOf({{"A", "B"}}), o);
    const AccumulationPlan& plan = planHeld.plan;
    AggregateTable t;
    std::vector<std::int32_t> buffer;
    plan.accumulate(calendar, t, buffer);
    const double want[] = {r.first, r.second, r.third};
    for (std::int32_t p = 0; p < 3; ++p) {
      SCOPED_TRACE(::testing::Message() << int(r.statistic) << "/" << int(r.sums) << " period " << p);
      // An empty mean is NaN, which equals nothing, itself included, so it needs its own check. In
      // a written table the same cell is left empty.
      if (std::isnan(want[p])) {
        EXPECT_TRUE(std::isnan(t.value(p, 0)));
      } else {
        EXPECT_EQ(t.value(p, 0), want[p]);
      }
    }
  }
}

// --- Calendar periods, and everything at once --------------------------------------------------------

TEST(CalendarPeriods, WeeksAndQuartersThroughCreateOutput) {
  // Thursday 1993-12-30 to Tuesday 1994-04-05.
  const EventTable events = eventsFrom("931230,A,B,1\n940103,A,B,1\n940109,A,B,1\n940405,A,B,1\n");
  const ScaleTable scale = scaleFrom("1,1\n");
  const DyadList dyads = dyadsOf({{"A", "B"}});
  AnalysisOptions monday;
  monday.alignment.calendar = true;
  AnalysisOptions sunday = monday;
  sunday.alignment.weekStart = WeekStart::kSunday;
  // Weeks from Monday: 12/27 holds 12/30; 1/3 holds 1/3 and Sunday 1/9; 4/4 holds 4/5.
  const TableRun mon = runWith(events, &scale, dyads, periodOf(PeriodKind::kOneWeek), monday);
  EXPECT_EQ(mon.lines.front(), "Options in Force: Calendar Periods, Weeks Starting Monday.");
  EXPECT_TRUE(mon.rows.starts_with("12/27/1993,1\n1/3/1994,2\n1/10/1994,0\n")) << mon.rows;
  EXPECT_TRUE(mon.rows.ends_with("\n3/28/1994,0\n4/4/1994,1\n")) << mon.rows;
  // From 12/27 to 4/4 is 98 days, 14 steps of a week, so there are 15 rows with the first.
  // Together with the two checks above this rules out a missing week in between or empty weeks
  // after the last event.
  EXPECT_EQ(std::count(mon.rows.begin(), mon.rows.end(), '\n'), 15);
  // Weeks from Sunday: 12/26 holds 12/30; 1/2 holds 1/3; 1/9 holds Sunday 1/9; 4/3 holds 4/5.
  const TableRun sun = runWith(events, &scale, dyads, periodOf(PeriodKind::kOneWeek), sunday);
  EXPECT_EQ(sun.lines.front(), "Options in Force: Calendar Periods, Weeks Starting Sunday.");
  EXPECT_TRUE(sun.rows.starts_with("12/26/1993,1\n1/2/1994,1\n1/9/1994,1\n1/16/1994,0\n")) << sun.rows;
  EXPECT_TRUE(sun.rows.ends_with("\n4/3/1994,1\n")) << sun.rows;
  // Calendar quarters: 12/30 falls in the one from 10/1, 1/3 and 1/9 in the one from 1/1, and 4/5
  // in the one from 4/1.
  EXPECT_EQ(runWith(events, &scale, dyads, periodOf(PeriodKind::kQuarterly), monday).rows,
            "10/1/1993,1\n1/1/1994,2\n4/1/1994,1\n");
  // Days are not aligned: the same bytes as without the option.
  EXPECT_EQ(runWith(events, &scale, dyads, periodOf(PeriodKind::kCustom, 30), monday).rows,
            runWith(events, &scale, dyads, periodOf(PeriodKind::kCustom, 30), {}).rows);
}

TEST(AllOptions, MeanOfExactSumsOverAWindowWithTheFilterInCalendarWeeks) {
  // Weeks from Monday; the window starts on Wednesday 1/6, in the week of 1/4, and ends on
  // Monday 1/18, the first day of the third week.
  const EventTable events = eventsFrom(
      "930105,A,B,1\n"    // Tuesday, before the window
      "930106,A,B,1\n"    // counted: 0.1
      "930106,A,B,1\n"    // duplicate
      "930107,A,B,2\n"    // counted: 0.25
      "930111,A,B,3\n"    // counted: -1.005
      "930111,A,B,03\n"   // another spelling, counted: 5
      "930117,A,B,3\n"    // Sunday, counted: -1.005
      "930117,A,B,3\n"    // duplicate
      "930118,A,B,2\n"    // counted: 0.25
      "930119,A,B,2\n");  // after the window
  // Both 3 and 03 are in the scale, so codes are matched by spelling and the two events of 1/11
  // have different keys and weights: neither is a duplicate of the other.
  const ScaleTable scale = scaleFrom("1,0.1\n2,0.25\n3,-1.005\n03,5\n");
  AnalysisOptions o = window(day(1993, 1, 6), day(1993, 1, 18));
  o.oneADay = true;
  o.statistic = Statistic::kMean;
  o.sums = SumPrecision::kExact;
  o.alignment.calendar = true;
  const TableRun run = runWith(events, &scale, dyadsOf({{"A", "B"}, {"B", "A"}}), periodOf(PeriodKind::kOneWeek), o);
  // The lines come in a fixed order: options, duplicates, unmatched dyads, periods cut short,
  // success. The table keeps the label 1/4 for its first week although 1/4 and 1/5 are not
  // counted, and the last week counts just one of its seven days. These two lines tell the reader
  // so.
  EXPECT_EQ(run.lines, (std::vector<std::string>{"Options in Force: Date Window 1/6/1993 to 1/18/1993; One Event a "
                                                 "Day; Statistic Mean; Exact Sums; Calendar Periods, Weeks Starting "
                                                 "Monday.",
                                                 "2 Duplicate Events Not Counted (Same Date, Source, Target and Code).",
                                                 "Dyad B--A Matches No Event.",
                                                 "First Period Cut Short by the Date Window: 1/4/1993 to 1/10/1993 "
                                                 "Counts From 1/6/1993.",
                                                 "Last Period Cut Short by the Date Window: 1/18/1993 to 1/24/1993 "
                                                 "Counts Up to 1/18/1993.",
                                                 "PATH Successfully Created"}));
  // Week of 1/4: (0.1 + 0.25) / 2; of 1/11: (-1.005 + 5 - 1.005) / 3; of 1/18: 0.25 / 1.
  EXPECT_EQ(run.rows, "1/4/1993,0.175,\n1/11/1993,0.9966667,\n1/18/1993,0.25,\n");
  // Only the statistic changes, so these cells are the numerators of the means above: 0.35, 2.99
  // and 0.25, written exactly.
  o.statistic = Statistic::kSum;
  EXPECT_EQ(runWith(events, &scale, dyadsOf({{"A", "B"}}), periodOf(PeriodKind::kOneWeek), o).rows,
            "1/4/1993,0.35\n1/11/1993,2.99\n1/18/1993,0.25\n");
}

TEST(AllOptions, DefaultsWriteNoLineAndChangeNoByte) {
  const EventTable events = eventsFrom(kWindowEvents);
  const ScaleTable scale = scaleFrom(kWindowScale);
  const DyadList dyads = dyadsOf({{"A", "B"}, {"All", "D"}});
  AnalysisOptions spelledOut;
  spelledOut.statistic = Statistic::kSum;
  spelledOut.sums = SumPrecision::kSingle;
  spelledOut.alignment.weekStart = WeekStart::kSunday;  // without calendar periods, it changes nothing
  EXPECT_EQ(optionsInForceLine(spelledOut), std::nullopt);
  // Weeks are the kind that a start on Sunday would shift if the setting took effect without
  // calendar periods. Quarters and half-years cover the longer kinds under the same options.
  for (const PeriodKind kind : {PeriodKind::kOneWeek, PeriodKind::kQuarterly, PeriodKind::kSemiAnnually}) {
    const TableRun plain = runWith(events, &scale, dyads, periodOf(kind), {});
    const TableRun spelled = runWith(events, &scale, dyads, periodOf(kind), spelledOut);
    EXPECT_EQ(plain.lines, spelled.lines);
    EXPECT_EQ(plain.rows, spelled.rows);
    // The success line standing first shows that no options line came before it, in either run, as
    // the two sets of lines are equal.
    EXPECT_EQ(plain.lines.front(), "PATH Successfully Created");
  }
}

// --- Real files, computed another way --------------------------------------------------------------

//! The table the options ask for, made the plain way: dates through std::chrono, weights read from
//! the scale file's text as hundredths, duplicates through a set, every cell by a loop over
//! every event. Calendar weeks (from Monday or Sunday) or calendar quarters.
class PlainTable {
 public:
  // Reads the scale into two maps, by spelling and by number, and settles through wholeCodes_
  // which of them weightOf will use. The events are kept by reference, so they must outlive this
  // object.
  PlainTable(const EventTable& events, const std::string& scalePath) : events_(events) {
    std::ifstream in(scalePath);
    std::string line;
    while (std::getline(in, line)) {
      const std::string code = line.substr(0, line.find(','));
      const std::string weight = line.substr(line.find(',') + 1);
      // Weights of at most two decimals, as the real tables have.
      const double value = std::stod(weight);
      // A weight times 100 may land just beside a whole number in binary, hence the rounding. The
      // check after it catches a weight that hundredths cannot hold: 0.125 gives 12.5, which
      // rounds to 13 and is off by 0.5.
      const auto hundredths = static_cast<std::int64_t>(std::llround(value * 100));
      EXPECT_NEAR(value * 100, static_cast<double>(hundredths), 1e-6) << weight;
      bySpelling_[code] = {hundredths, std::stof(weight)};
      const bool digits = !code.empty() && code.find_first_not_of("0123456789") == std::string::npos;
      if (!digits) wholeCodes_ = false;
      if (digits) {
        const int v = std::stoi(code);
        // Two spellings of one number, such as 010 and 10, mean that spelling matters in this
        // scale, so the whole table goes over to matching by spelling. A single code that is not
        // made of digits does the same.
        if (spellingOfValue_.count(v) && spellingOfValue_[v] != code) wholeCodes_ = false;
        spellingOfValue_.emplace(v, code);
        byValue_[v] = {hundredths, std::stof(weight)};
      }
    }
  }

  // Builds the whole file as text in four steps: pick the counted events, lay out the period
  // starts, add each event to the dyads it matches, and print with the header and CR LF. It needs
  // at least one counted event when a side of the window is open, because the calendar then takes
  // that side from the events.
  std::string table(const DyadList& dyads, const AnalysisOptions& o, bool weeks) const {
    using namespace std::chrono;
    // Serial 25569 is 1970-01-01, the day from which sys_days counts, so 25570 becomes 1970-01-02.
    const auto dayOf = [](std::int32_t serial) { return sys_days{days{serial - 25569}}; };
    const auto periodOf = [&](sys_days d) {
      if (weeks) {
        const weekday first = o.alignment.weekStart == WeekStart::kSunday ? Sunday : Monday;
        // Subtracting weekdays gives 0 to 6 days, going round the week. For Sunday 1/9/1994 it is
        // 6 with weeks from Monday, giving 1/3, and 0 with weeks from Sunday, giving 1/9 itself.
        return d - (weekday{d} - first);
      }
      const year_month_day ymd{d};
      // The integer division finds the first month of the quarter: May gives (5 - 1) / 3 = 1, then
      // 1 * 3 + 1 = 4, which is April.
      const unsigned m = (static_cast<unsigned>(ymd.month()) - 1) / 3 * 3 + 1;
      return sys_days{ymd.year() / month{m} / 1};
    };
    // Which events count.
    std::vector<std::size_t> counted;
    std::set<std::tuple<std::int32_t, std::string_view, std::string_view, std::string_view>> seen;
    for (std::int32_t e = 0; e < events_.eventCount(); ++e) {
      const std::int32_t date = events_.eventDates[static_cast<std::size_t>(e)];
      // The window comes before the filter, so an event outside it does not enter the set of seen
      // keys.
      if ((o.from && date < o.from->serial()) || (o.to && date > o.to->serial())) continue;
      // emplace reports false in second when the key is already there, so the first event of a key
      // is counted and later ones are skipped. With the filter off, the set is not touched. The
      // views point into events_, which lives longer than the set.
      if (o.oneADay && !seen.emplace(date, events_.sourceOf(e), events_.targetOf(e), events_.codeOf(e)).second) {
        continue;
      }
      counted.push_back(static_cast<std::size_t>(e));
    }
    std::int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (const std::size_t e : counted) {
      lo = std::min(lo, events_.eventDates[e]);
      hi = std::max(hi, events_.eventDates[e]);
    }
    // A given end of the window decides the calendar even where no event lies near it, so empty
    // periods appear before the first event or after the last. An open side takes the earliest or
    // latest counted event instead.
    const sys_days first = periodOf(dayOf(o.from ? o.from->serial() : lo));
    const sys_days last = periodOf(dayOf(o.to ? o.to->serial() : hi));
    std::vector<sys_days> starts;
    for (sys_days d = first; d <= last;) {
      starts.push_back(d);
      // The step goes from one period start to the next. Adding three months is done on the
      // calendar date, because quarters differ in length, and the first of a month exists in
      // whichever month it lands.
      d = weeks ? d + days{7} : sys_days{year_month_day{d} + months{3}};
    }
    const std::size_t width = static_cast<std::size_t>(dyads.dyadCount());
    std::vector<std::int64_t> exact(starts.size() * width, 0), count(starts.size() * width, 0);
    std::vector<float> single(starts.size() * width, 0.0f);
    for (const std::size_t e : counted) {
      const sys_days p = periodOf(dayOf(events_.eventDates[e]));
      // Every start between first and last is in the sorted list, so lower_bound finds the event's
      // own period exactly, and not just the next one after it.
      const auto row = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), p) - starts.begin());
      const Weight w = weightOf(events_.codeOf(static_cast<std::int32_t>(e)));
      // An event is added to each dyad it matches, so one from USA to IRQ goes into USA--IRQ,
      // All--IRQ, USA--All and All--All. Exact, single and count are kept side by side, and the
      // choice among them is made when printing.
      for (std::size_t d = 0; d < width; ++d) {
        const std::string& src = dyads.dyadSources[d];
        const std::string& tgt = dyads.dyadTargets[d];
        if ((src != "All" && events_.sourceOf(static_cast<std::int32_t>(e)) != src) ||
            (tgt != "All" && events_.targetOf(static_cast<std::int32_t>(e)) != tgt)) {
          continue;
        }
        exact[row * width + d] += w.hundredths;
        // Single-precision sums depend on the order of adding, since each step rounds. The events
        // go in by their order in the table, and the comparison of bytes relies on that.
        single[row * width + d] += w.single;
        ++count[row * width + d];
      }
    }
    std::string out = "\"Date\"";
    for (std::size_t d = 0; d < width; ++d) out += ",\"" + dyads.dyadSources[d] + "--" + dyads.dyadTargets[d] + "\"";
    out += "\r\n";
    for (std::size_t r = 0; r < starts.size(); ++r) {
      const year_month_day ymd{starts[r]};
      out += std::to_string(static_cast<unsigned>(ymd.month())) + "/" +
             std::to_string(static_cast<unsigned>(ymd.day())) + "/" + std::to_string(static_cast<int>(ymd.year()));
      for (std::size_t d = 0; d < width; ++d) {
        const std::size_t i = r * width + d;
        const double sum = o.exactSums() ? static_cast<double>(exact[i]) / 100.0 : static_cast<double>(single[i]);
        out += ",";
        if (o.statistic == Statistic::kCount) {
          out += std::to_string(count[i]);
        } else if (o.statistic == Statistic::kMean) {
          // An empty cell has no mean, so nothing is written between the commas. The test also
          // avoids dividing by zero.
          if (count[i] > 0) out += printed(sum / static_cast<double>(count[i]));
        } else if (o.exactSums()) {
          out += hundredthsText(exact[i]);
        } else {
          out += printed(static_cast<double>(single[i]));
        }
      }
      out += "\r\n";
    }
    return out;
  }

 private:
  struct Weight {
    std::int64_t hundredths = 0;
    float single = 0.0f;
  };
  // A code that the scale lacks weighs 0 in both forms, but its event still counts, which matters
  // for means. When matching by number, a code that is empty or not made of digits also weighs 0.
  Weight weightOf(std::string_view code) const {
    if (!wholeCodes_) {
      const auto it = bySpelling_.find(std::string(code));
      return it == bySpelling_.end() ? Weight{} : it->second;
    }
    if (code.empty() || code.find_first_not_of("0123456789") != std::string_view::npos) return {};
    const auto it = byValue_.find(std::stoi(std::string(code)));
    return it == byValue_.end() ? Weight{} : it->second;
  }
  static std::string printed(double v) {
    char buf[64];
    // Seven significant digits with trailing zeros dropped: 2.99 / 3 becomes 0.9966667 and 1.5
    // stays 1.5.
    std::snprintf(buf, sizeof buf, "%.7g", v);
    return buf;
  }
  static std::string hundredthsText(std::int64_t v) {
    // The sign is printed separately, because -5 hundredths has the whole part 0 and the minus
    // would be lost: it becomes -0.05. Trailing zeros go next, then a bare point: 250 gives 2.50
    // and then 2.5, and 3000 gives 30.00 and then 30, the point keeping the zero of 30 from being
    // stripped.
    const std::int64_t a = v < 0 ? -v : v;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", v < 0 ? "-" : "", static_cast<long long>(a / 100),
                  static_cast<long long>(a % 100));
    std::string text = buf;
    while (text.back() == '0') text.pop_back();  // trailing zeros of the fraction, then the point
    if (text.back() == '.') text.pop_back();
    return text == "-0" ? "0" : text;
  }

  const EventTable& events_;
  std::map<std::string, Weight> bySpelling_;
  std::map<int, Weight> byValue_;
  // Holds the first spelling met for each number, so that a later, different one can be noticed.
  std::map<int, std::string> spellingOfValue_;
  // Stays true while the scale's codes are all digits and no number has two spellings. Codes are
  // then matched by number, so an event's 010 finds the scale's 10.
  bool wholeCodes_ = true;
};

TEST(AllOptions, RealGulfAndLevantFilesAgainstTablesMadeThePlainWay) {
  struct File {
    const char* events;
    const char* scale;
    std::vector<std::pair<const char*, const char*>> dyads;
  };
  const File files[] = {
      {"gulf.weis.csv",
       "weis.goldstein.csv",
       {{"ISR", "PAL"}, {"USA", "IRQ"}, {"All", "IRQ"}, {"USA", "All"}, {"IRQ", "KUW"}, {"All", "All"}}},
      {"levant.cameo.csv",
       "cameo.goldstein.keds.csv",
       {{"ISR", "PAL"}, {"PAL", "ISR"}, {"All", "LEB"}, {"SYR", "All"}, {"All", "All"}}},
  };
  struct Choice {
    const char* what;
    std::optional<DateValue> from, to;
    bool oneADay;
    Statistic statistic;
    SumPrecision sums;
    WeekStart weekStart;
    // True for calendar weeks and false for calendar quarters, the two kinds PlainTable can build.
    bool weeks;
  };
  // The choices differ in more than one option at a time, so that windows, open sides, statistics,
  // precisions and week starts meet in different mixtures. The window from 1975 to 2012 runs past
  // the data and tests long stretches of empty quarters, where the means are empty cells.
  const Choice choices[] = {
      {"the Gulf crisis, mean of exact sums, one a day, weeks from Monday", day(1990, 8, 2), day(1991, 2, 28), true,
       Statistic::kMean, SumPrecision::kExact, WeekStart::kMonday, true},
      {"exact quarterly sums up to mid-1995", std::nullopt, day(1995, 6, 30), true, Statistic::kSum,
       SumPrecision::kExact, WeekStart::kMonday, false},
      {"weekly counts from 1998 on, weeks from Sunday", day(1998, 1, 1), std::nullopt, true, Statistic::kCount,
       SumPrecision::kSingle, WeekStart::kSunday, true},
      {"mean of single sums per quarter, a window past both ends", day(1975, 3, 3), day(2012, 2, 29), true,
       Statistic::kMean, SumPrecision::kSingle, WeekStart::kMonday, false},
      {"single weekly sums over a window, no filter", day(1985, 6, 15), day(1993, 6, 14), false, Statistic::kSum,
       SumPrecision::kSingle, WeekStart::kMonday, true},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.events);
    auto events = loadEventFile(testing::realData(f.events));
    ASSERT_TRUE(events) << statusLine(events.refusal());
    auto scale = loadScaleFile(testing::realData(f.scale));
    ASSERT_TRUE(scale);
    // Keeps a reference to *events, which stays alive through the loop over the choices below.
    const PlainTable plain(*events, testing::realData(f.scale));
    DyadList dyads;
    for (const auto& [s, t] : f.dyads) addDyad(dyads, s, t);
    for (const Choice& c : choices) {
      SCOPED_TRACE(c.what);
      AnalysisOptions o;
      o.from = c.from;
      o.to = c.to;
      o.oneADay = c.oneADay;
      o.statistic = c.statistic;
      o.sums = c.sums;
      // Calendar periods are turned on for every choice, because PlainTable has no other way of
      // dividing the time.
      o.alignment = CalendarAlignment{true, c.weekStart};
      ScratchDir dir;
      OutputRequest request;
      request.scale = &*scale;
      request.dyads = &dyads;
      request.period = periodOf(c.weeks ? PeriodKind::kOneWeek : PeriodKind::kQuarterly);
      request.options = o;
      request.target.path = dir.file("t.txt");
      const StreamedEvents held = listHeldEvents(*events, request);
      request.lists = &held;
      const OutputOutcome out = createOutput(request);
      ASSERT_TRUE(out.ok) << out.lines.back();
      if (c.oneADay) {  // the package author filtered these files already
        EXPECT_EQ(out.lines[1], "0 Duplicate Events Not Counted (Same Date, Source, Target and Code).");
      }
      const std::string expected = plain.table(dyads, o, c.weeks);
      // Compares whole files byte for byte, header and line ends included, so a difference in
      // formatting fails as surely as a wrong sum.
      ASSERT_EQ(readBytes(request.target.path), expected);
    }
  }
}

TEST(AllOptions, RealFileTwiceOverWithTheFilterIsTheFileOnce) {
  // Every event of the gulf file twice, the second copy after the first: the filter sets the
  // whole second copy aside and leaves the tables of the file read once.
  const std::string bytes = readBytes(testing::realData("gulf.weis.csv"));
  const EventTable once = eventsFrom(bytes);
  const EventTable twice = eventsFrom(bytes + bytes);
  const ScaleTable scale = scaleFrom(readBytes(testing::realData("weis.goldstein.csv")));
  const DyadList dyads = dyadsOf({{"USA", "IRQ"}, {"All", "IRQ"}, {"All", "All"}});
  AnalysisOptions o;
  o.oneADay = true;
  o.sums = SumPrecision::kExact;
  const TableRun a = runWith(twice, &scale, dyads, periodOf(PeriodKind::kOneMonth), o);
  // Run with the default options, for single-precision sums of the file once. It is compared only
  // at the end, to show that the exact table is a different one and that the equality before it
  // means something.
  const TableRun b = runWith(once, &scale, dyads, periodOf(PeriodKind::kOneMonth), {});
  // The number is that of the events in one copy of the file.
  EXPECT_EQ(a.lines[1], "54466 Duplicate Events Not Counted (Same Date, Source, Target and Code).");
  o.oneADay = false;
  EXPECT_EQ(a.rows, runWith(once, &scale, dyads, periodOf(PeriodKind::kOneMonth), o).rows);
  EXPECT_NE(a.rows, b.rows);  // exact sums differ from single-precision ones somewhere
  // The whole file's All--All total is the cross-check sum, exactly.
  const TableRun whole = runWith(twice, &scale, dyads, periodOf(PeriodKind::kCustom, 100000), [] {
    AnalysisOptions x;
    x.oneADay = true;
    x.sums = SumPrecision::kExact;
    return x;
  }());
  EXPECT_EQ(whole.rows, "4/15/1979,-4308.3,-16949.4,-53167.1\n");
}

// Six mixtures of statistic and precision are each run once as a Range of 1 to 20 days and then
// compared with 20 separate custom tables. A mistake in sharing one pass between lengths would
// show as a difference at some n.
TEST(AllOptions, RangeLengthsEqualCustomOfThatLengthUnderEveryOption) {
  // The Range walk fills several lengths in one pass; each must be the table of its length.
  const testing::RandomEventsForRange random = testing::randomEventsForRange(5);
  const ScaleTable scale = scaleFrom("1,0.1\n2,-3.3\n3,7.77\n");
  const DyadList dyads = dyadsOf({{"A", "B"}, {"All", "C"}, {"B", "All"}, {"All", "All"}});
  for (const Statistic statistic : {Statistic::kSum, Statistic::kCount, Statistic::kMean}) {
    for (const SumPrecision sums : {SumPrecision::kSingle, SumPrecision::kExact}) {
      SCOPED_TRACE(::testing::Message() << int(statistic) << "/" << int(sums));
      AnalysisOptions o = window(day(1996, 6, 1), day(1998, 11, 30));
      o.oneADay = true;
      o.statistic = statistic;
      o.sums = sums;
      ScratchDir dir;
      OutputRequest request;
      request.scale = &scale;
      request.dyads = &dyads;
      // The fields in order are the kind, the custom days, which a Range leaves at 0, and the
      // shortest and longest length.
      request.period = PeriodChoice{PeriodKind::kRange, 0, 1, 20};
      request.options = o;
      request.target.path = dir.file("r");
      // The lists are made once for the whole Range and serve all twenty lengths, while each
      // custom run below lists the events anew.
      const StreamedEvents held = listHeldEvents(random.events, request);
      request.lists = &held;
      const OutputOutcome range = createOutput(request);
      ASSERT_TRUE(range.ok) << range.lines.back();
      for (std::int64_t n = 1; n <= 20; ++n) {
        const TableRun custom = runWith(random.events, &scale, dyads, periodOf(PeriodKind::kCustom, n), o);
        std::string rows = readBytes(rangeFileName(dir.file("r"), n));
        // Header and CR are removed to bring the file into the form of TableRun's rows, so the two
        // can be compared directly.
        rows = rows.substr(rows.find("\r\n") + 2);
        rows.erase(std::remove(rows.begin(), rows.end(), '\r'), rows.end());
        ASSERT_EQ(rows, custom.rows) << n;
      }
    }
  }
}

}  // namespace
}  // namespace tallymill
