// The summary of event files read in blocks, against the summary of the same events loaded
// into a table first (the window's): the same counts, lists and order, however the events are
// cut into blocks or slices.

#include "summary/event_summary.h"

#include <gtest/gtest.h>

#include "events/event_file.h"
#include "real_data.h"
#include "scale/scale_file.h"

namespace tallymill {
namespace {

void expectSame(const EventSummary& a, const EventSummary& b) {
  ASSERT_EQ(a.files.size(), b.files.size());
  for (std::size_t f = 0; f < a.files.size(); ++f) {
    EXPECT_EQ(a.files[f].rows, b.files[f].rows);
    EXPECT_EQ(a.files[f].outsideWindow, b.files[f].outsideWindow);
    EXPECT_EQ(a.files[f].withoutActor, b.files[f].withoutActor);
    EXPECT_EQ(a.files[f].firstSerial, b.files[f].firstSerial);
    EXPECT_EQ(a.files[f].lastSerial, b.files[f].lastSerial);
  }
  EXPECT_EQ(a.counted, b.counted);
  EXPECT_EQ(a.countedFirst, b.countedFirst);
  EXPECT_EQ(a.countedLast, b.countedLast);
  EXPECT_EQ(a.withoutSource, b.withoutSource);
  EXPECT_EQ(a.withoutTarget, b.withoutTarget);
  EXPECT_EQ(a.actors, b.actors);
  EXPECT_EQ(a.codes, b.codes);
  EXPECT_EQ(a.pairs, b.pairs);
  EXPECT_EQ(a.topSources, b.topSources);
  EXPECT_EQ(a.topTargets, b.topTargets);
  EXPECT_EQ(a.topPairs, b.topPairs);
  EXPECT_EQ(a.topCodes, b.topCodes);
  EXPECT_EQ(a.everyActor, b.everyActor);
  EXPECT_EQ(a.unscaledCodes, b.unscaledCodes);
}

TEST(EventSummary, BlocksAndSlicesGiveTheSummaryOfTheWholeTable) {
  const Result<ScaleTable> scale = loadScaleFile(testing::realData("weis.goldstein.csv"));
  ASSERT_TRUE(scale);
  struct Row {
    const char* file;
    bool window;
  };
  for (const Row& row : {Row{"gulf.weis.csv", false}, Row{"gulf.weis.csv", true},
                         Row{"original/icews-pkg/events.2018.sample.tab", false}}) {
    SCOPED_TRACE(std::string(row.file) + (row.window ? " in a window" : ""));
    const std::vector<EventInput> inputs = {{testing::realData(row.file), -1}};
    SummaryOptions options;
    options.top = 7;
    options.everyActor = true;
    options.scale = &*scale;
    if (row.window) {
      options.from = dateFromParts(1990, 8, 1);
      options.to = dateFromParts(1991, 3, 31);
    }
    const Result<LoadedEvents> loaded = loadEventInputs(inputs);
    ASSERT_TRUE(loaded);
    EventReadOptions small;
    small.stream.blockBytes = 4096;  // hundreds of blocks
    const Result<EventSummary> streamed = summarizeEvents(inputs, small, options);
    ASSERT_TRUE(streamed);
    EXPECT_GT(streamed->topPairs.size(), 0U);
    expectSame(*streamed, summarizeTable(loaded->table, "t", loaded->format, options));
    expectSame(*streamed, summarizeTable(loaded->table, "t", loaded->format, options, 333));
  }
}

}  // namespace
}  // namespace tallymill
