// The warnings of a selection that counts nothing: actors that occur nowhere with the nearest
// names, dyads without an event, and periods a date window cuts short; the same lines whether
// a table is summed from the events' table or from the lists made while reading.

#include "output/selection_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/event_file.h"
#include "events/event_stream.h"
#include "output/held_lists.h"
#include "output/request.h"
#include "output/streamed_lists.h"
#include "scale/scale_file.h"
#include "test_files.h"

namespace tallymill {
namespace {

ActorRoster rosterOf(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  TextPool pool;
  for (const std::string& n : names) pool.append(n);
  return ActorRoster(std::move(pool));
}

DyadList dyadsOf(const std::vector<std::pair<std::string, std::string>>& pairs) {
  DyadList dyads;
  for (const auto& [s, t] : pairs) addDyad(dyads, s, t);
  return dyads;
}

TEST(SelectionNotes, ActorsThatOccurNowhereGetTheirNearestNames) {
  const std::vector<std::string> roster = {"USA", "USR", "UGA", "IRQ", "United States", "UAB", "UAC", "UAD", "UAE"};
  struct Row {
    std::string name;
    std::string line;  // empty: the name occurs
  };
  const Row rows[] = {
      {"USA", ""},
      {"usa", "usa: No Such Actor; Did You Mean USA?"},    // letter case first, the one-edit names not shown
      {"IRK", "IRK: No Such Actor; Did You Mean IRQ?"},    // a letter changed
      {"IRQQ", "IRQQ: No Such Actor; Did You Mean IRQ?"},  // a letter too many
      {"Untied States", "Untied States: No Such Actor; Did You Mean United States?"},  // two swapped
      {"uniteD statess", "uniteD statess: No Such Actor; Did You Mean United States?"},
      {"UAA", "UAA: No Such Actor; Did You Mean UAB, UAC or UAD?"},  // the first three in byte order
      {"ZZZ", "ZZZ: No Such Actor."},
      {"IRAQ", "IRAQ: No Such Actor; Did You Mean IRQ?"},
      {"XX", "XX: No Such Actor."},  // two edits from every name
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DyadList dyads = dyadsOf({{row.name, "All"}});
    const ActorCheck check(dyads);
    const auto none = [](std::size_t) { return std::uint64_t{1}; };
    // The whole roster at once, and in two halves merged as blocks are: the same lines.
    const std::vector<std::string> whole = selectionNotes(dyads, check, check.scan(rosterOf(roster)), none);
    ActorMatches halves = check.scan(rosterOf({roster.begin(), roster.begin() + 4}));
    halves.merge(check.scan(rosterOf({roster.begin() + 4, roster.end()})));
    EXPECT_EQ(selectionNotes(dyads, check, halves, none), whole);
    EXPECT_EQ(whole, row.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.line});
  }
}

// A run over four events: USA--ISR counts two, USA--CHN none, usa--All none (usa occurs
// nowhere), All--EGY none within the window 1993-01-06 to 1993-01-20 (its one event is dated
// 1993-01-05). Weekly periods from Wednesday 1993-01-06: the last, 1/20 to 1/26, is cut short.
TEST(SelectionNotes, ARunSaysSoTheSameWayFromTheTableAndFromTheLists) {
  testing::ScratchDir dir;
  const std::string events = dir.file("e.csv");
  testing::writeBytes(events, "930105,ISR,EGY,10\n930106,USA,ISR,10\n930112,USA,ISR,20\n930120,CHN,USA,10\n");
  const DyadList dyads = dyadsOf({{"USA", "ISR"}, {"USA", "CHN"}, {"usa", "All"}, {"All", "EGY"}});
  AnalysisOptions options;
  options.from = dateFromParts(1993, 1, 6);
  options.to = dateFromParts(1993, 1, 20);
  options.statistic = Statistic::kCount;
  const std::vector<std::string> expected = {
      "Options in Force: Date Window 1/6/1993 to 1/20/1993; Statistic Count.",
      "usa: No Such Actor; Did You Mean USA?",
      "Dyad USA--CHN Matches No Event.",
      "Dyad usa--All Matches No Event.",
      "Dyad All--EGY Matches No Event.",
      "Last Period Cut Short by the Date Window: 1/20/1993 to 1/26/1993 Counts Up to 1/20/1993.",
  };
  const Result<LoadedEvents> loaded = loadEventInputs({{events, -1}});
  ASSERT_TRUE(loaded);
  EventReadOptions small;
  small.stream.blockBytes = 20;  // a block a line
  DyadListSink sink(dyads, options, processHashSeed());
  ASSERT_TRUE(streamEventInputs({{events, -1}}, small, sink));
  const StreamedEvents streamed = sink.finish();
  const StreamedEvents held = listHeldEvents(loaded->table, dyads, options, false);
  for (const bool fromRead : {false, true}) {
    SCOPED_TRACE(fromRead ? "read" : "table");
    OutputRequest request;
    request.lists = fromRead ? &streamed : &held;
    request.dyads = &dyads;
    request.period = PeriodChoice{PeriodKind::kOneWeek, 0, 0, 0};
    request.options = options;
    request.target.path = dir.file("t.txt");
    const OutputOutcome outcome = createOutput(request);
    EXPECT_TRUE(outcome.ok);
    std::vector<std::string> lines = expected;
    lines.push_back(dir.file("t.txt") + " Successfully Created");
    EXPECT_EQ(outcome.lines, lines);
  }
}

TEST(SelectionNotes, ADateWindowThatCutsAPeriodShortSaysSo) {
  struct Row {
    const char* what;
    PeriodChoice period;
    bool calendar;
    std::optional<DateValue> from, to;
    std::vector<std::string> lines;
  };
  const auto d = dateFromParts;
  const Row rows[] = {
      {"calendar weeks from a Wednesday to a Wednesday",
       {PeriodKind::kOneWeek, 0, 0, 0},
       true,
       d(1990, 8, 1),
       d(1991, 2, 27),
       {"First Period Cut Short by the Date Window: 7/30/1990 to 8/5/1990 Counts From 8/1/1990.",
        "Last Period Cut Short by the Date Window: 2/25/1991 to 3/3/1991 Counts Up to 2/27/1991."}},
      {"months from the 5th to the 27th",
       {PeriodKind::kOneMonth, 0, 0, 0},
       false,
       d(1990, 8, 5),
       d(1991, 2, 27),
       {"First Period Cut Short by the Date Window: 8/1/1990 to 8/31/1990 Counts From 8/5/1990.",
        "Last Period Cut Short by the Date Window: 2/1/1991 to 2/28/1991 Counts Up to 2/27/1991."}},
      {"whole months", {PeriodKind::kOneMonth, 0, 0, 0}, false, d(1990, 8, 1), d(1991, 2, 28), {}},
      {"only a start",
       {PeriodKind::kYearly, 0, 0, 0},
       false,
       d(1990, 3, 1),
       std::nullopt,
       {"First Period Cut Short by the Date Window: 1/1/1990 to 12/31/1990 Counts From 3/1/1990."}},
      {"weeks from the window's first day, two whole",
       {PeriodKind::kOneWeek, 0, 0, 0},
       false,
       d(1990, 1, 3),
       d(1990, 1, 16),
       {}},
      {"days are never cut", {PeriodKind::kOneDay, 0, 0, 0}, false, d(1990, 1, 3), d(1990, 1, 16), {}},
      {"25 days in periods of 10",
       {PeriodKind::kCustom, 10, 0, 0},
       false,
       d(1990, 1, 1),
       d(1990, 1, 25),
       {"Last Period Cut Short by the Date Window: 1/21/1990 to 1/30/1990 Counts Up to 1/25/1990."}},
      {"207 days in lengths 5 to 9: only 9 divides it",
       {PeriodKind::kRange, 0, 5, 9},
       false,
       d(1990, 8, 5),
       d(1991, 2, 27),
       {"Last Period Cut Short by the Date Window in 4 of 5 Tables."}},
      {"a calendar quarter from February to its end",
       {PeriodKind::kQuarterly, 0, 0, 0},
       true,
       d(1990, 2, 1),
       d(1990, 3, 31),
       {"First Period Cut Short by the Date Window: 1/1/1990 to 3/31/1990 Counts From 2/1/1990."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    AnalysisOptions options;
    options.from = row.from;
    options.to = row.to;
    options.alignment.calendar = row.calendar;
    const DateValue first = row.from ? *row.from : d(1990, 1, 1);
    const DateValue last = row.to ? *row.to : d(1995, 6, 30);
    EXPECT_EQ(cutPeriodNotes(row.period, first, last, options), row.lines);
  }
}

}  // namespace
}  // namespace tallymill
