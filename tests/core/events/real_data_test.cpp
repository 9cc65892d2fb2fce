// Loads the real event files and scale tables kept beside the project.

#include "real_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "events/event_file.h"
#include "scale/scale_file.h"

namespace tallymill {
namespace {

using testing::realData;

TEST(RealData, EventFilesLoadWithTheirRecordCounts) {
  struct Row {
    const char* file;
    std::int32_t events;
    const char* first;
    const char* last;
  };
  const Row rows[] = {
      {"gulf.weis.csv", 54466, "1979-04-15", "1999-03-31"},
      {"balkans.weis.csv", 72953, "1989-04-02", "2003-07-31"},
      {"casia.weis.csv", 8377, "1989-05-02", "1999-07-31"},
      {"levant.cameo.csv", 145709, "1979-04-15", "2011-11-30"},
      {"turkey.cameo.csv", 29029, "1992-01-03", "2006-07-31"},
      {"original/events-pkg/levant.cameo.top1000.txt", 967, "1979-04-15", "1979-06-28"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    const auto t = loadEventFile(realData(r.file));
    ASSERT_TRUE(t) << statusLine(t.refusal());
    EXPECT_EQ(t->eventCount(), r.events);
    EXPECT_EQ(isoDateText(t->dateOf(0)), r.first);
    EXPECT_EQ(isoDateText(t->dateOf(t->eventCount() - 1)), r.last);
    for (std::size_t e = 1; e < t->eventDates.size(); ++e) ASSERT_LE(t->eventDates[e - 1], t->eventDates[e]) << e;
  }
}

TEST(RealData, CoderOutputKeepsItsLegacyBytes) {
  const auto t = loadEventFile(realData("original/events-pkg/levant.cameo.top1000.txt"));
  ASSERT_TRUE(t) << statusLine(t.refusal());
  EXPECT_GE(t->actors.find("ISR"), 0);
  EXPECT_EQ(t->actors.find("DOC"), -1);  // documentation lines are no events
}

TEST(RealData, ScaleTablesAndHowTheyMatch) {
  struct Row {
    const char* file;
    std::size_t codes;
    bool bySpelling;
  };
  const Row rows[] = {
      {"weis.goldstein.csv", 109, false},
      {"cameo.goldstein.keds.csv", 276, true},
      {"cameo.goldstein.icews.csv", 312, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    const auto load = loadScaleFile(realData(r.file));
    ASSERT_TRUE(load) << statusLine(load.refusal());
    EXPECT_EQ(load->matchBySpelling, r.bySpelling);
    EXPECT_EQ(r.bySpelling ? load->spellings.size() : load->codes.size(), r.codes);
  }
  const auto weis = loadScaleFile(realData("weis.goldstein.csv"));
  EXPECT_EQ(weis->valueOfCode(223), -10.0f);
  EXPECT_EQ(weis->valueOfCode(72), 8.3f);
}

// The cross-check sums of the gulf file with the WEIS scale: every code is listed.
TEST(RealData, GulfSumsMatchTheCrossCheck) {
  const auto t = loadEventFile(realData("gulf.weis.csv"));
  const auto scale = loadScaleFile(realData("weis.goldstein.csv"));
  ASSERT_TRUE(t);
  ASSERT_TRUE(scale);
  struct Row {
    const char* source;
    const char* target;
    int events;
    double sum;
  };
  const Row rows[] = {{"ISR", "PAL", 295, -1075.6}, {"USA", "IRQ", 2470, -4308.3}, {"IRQ", "IRN", 2005, -8852.0}};
  for (const Row& r : rows) {
    const ActorId s = t->actors.find(r.source), g = t->actors.find(r.target);
    int events = 0;
    double sum = 0;
    for (std::size_t e = 0; e < t->eventDates.size(); ++e) {
      if (t->eventSources[e] != s || t->eventTargets[e] != g) continue;
      const CodeId c = t->eventCodes[e];
      const auto v = scale->valueOf(t->codes.spelling(c), t->codes.value(c));
      ASSERT_TRUE(v) << t->codes.spelling(c);
      ++events;
      sum += *v;
    }
    EXPECT_EQ(events, r.events) << r.source << "->" << r.target;
    EXPECT_NEAR(sum, r.sum, 0.05) << r.source << "->" << r.target;
  }
}

TEST(RealData, ATableWithAHeaderReadAsClassicIsRefusedAtItsFirstLine) {
  const std::string path = realData("original/icews-pkg/events.2018.sample.tab");
  EventReadOptions classic;
  classic.format = EventFormat::kClassic;
  const auto t = loadEventFile(path, classic);
  ASSERT_FALSE(t);
  EXPECT_EQ(statusLine(t.refusal()),
            "Data Input Cancelled.  " + path + ", Record 1: Date Event ID Names No Calendar Day.");
}

}  // namespace
}  // namespace tallymill
