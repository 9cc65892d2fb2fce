// The table file: its bytes, and how it is written.

#include "output/table_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "output_fixtures.h"
#include "test_files.h"

namespace tallymill {
namespace {

using testing::accumulateDyads;
using testing::day;
using testing::dyadsOf;
using testing::eventsFrom;
using testing::readBytes;
using testing::scaleFrom;
using testing::ScratchDir;
using testing::writeBytes;

struct WorkedExample {
  EventTable events = eventsFrom("900105,USA,ISR,10\n900105,USA,EGY,20\n900107,USA,ISR,20\n");
  ScaleTable scale = scaleFrom("10,1.5\n20,-2.5\n");
  DyadList dyads = dyadsOf({{"USA", "ISR"}, {"USA", "All"}});
  PeriodCalendar calendar = buildPeriodCalendar(PeriodKind::kOneDay, day(1990, 1, 5), day(1990, 1, 7), 0);
  AggregateTable table = accumulateDyads(events, scale, dyads, calendar);
};

TEST(TableFile, WorkedExampleBytes) {
  WorkedExample x;
  std::string bytes;
  formatAggregateTable(x.table, x.calendar, x.dyads, bytes);
  EXPECT_EQ(bytes,
            "\"Date\",\"USA--ISR\",\"USA--All\"\r\n"
            "1/5/1990,1.5,-1\r\n"
            "1/6/1990,0,0\r\n"
            "1/7/1990,-2.5,-2.5\r\n");
}

TEST(TableFile, LabelsDatesAndNumbers) {
  // One dyad: a date, one comma and one value per row. A quote in a label is doubled.
  AggregateTable table;
  table.reset(7, 1);
  const float values[] = {0.5f, 12.0f, -2.5f, 12345678.0f, 0.0001f, 1.0f / 3.0f, -0.000012345678f};
  for (int p = 0; p < 7; ++p) table.cells[static_cast<std::size_t>(p)] = values[p];
  PeriodCalendar calendar;
  for (int p = 0; p < 7; ++p) calendar.periodStarts.push_back(addDays(day(1999, 12, 30), 10 * p));
  std::string bytes;
  formatAggregateTable(table, calendar, dyadsOf({{"US\"A", "All"}}), bytes);
  EXPECT_EQ(bytes,
            "\"Date\",\"US\"\"A--All\"\r\n"
            "12/30/1999,0.5\r\n"
            "1/9/2000,12\r\n"
            "1/19/2000,-2.5\r\n"
            "1/29/2000,1.234568e+07\r\n"
            "2/8/2000,0.0001\r\n"
            "2/18/2000,0.3333333\r\n"
            "2/28/2000,-1.234568e-05\r\n");
}

// Formats and writes one table as the writer of a request does; the success line, or the refusal.
Result<std::string> writeAggregateTable(const std::string& path, const AggregateTable& table,
                                        const PeriodCalendar& calendar, const DyadList& dyads) {
  PreparedFile file;
  std::string bytes;
  if (auto refusal = prepareAggregateTable(path, table, calendar, dyads, file, bytes)) return std::move(*refusal);
  if (auto reason = file.commit()) return Refusal::notCreated(path, *reason);
  return successLine(path);
}

TEST(TableFile, WritesAndReplacesWholeFiles) {
  WorkedExample x;
  ScratchDir dir;
  const std::string path = dir.file("weekly.txt");
  writeBytes(path, std::string(5000, 'x'));  // longer than the table: nothing of it may stay
  const auto line = writeAggregateTable(path, x.table, x.calendar, x.dyads);
  ASSERT_TRUE(line) << statusLine(line.refusal());
  EXPECT_EQ(*line, path + " Successfully Created");
  std::string expected;
  formatAggregateTable(x.table, x.calendar, x.dyads, expected);
  EXPECT_EQ(readBytes(path), expected);
}

TEST(TableFile, RefusalsLeaveTargetsAlone) {
  WorkedExample x;
  ScratchDir dir;
  const std::string readOnly = dir.file("ro.txt");
  writeBytes(readOnly, "old");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  struct Row {
    std::string path;
    std::string line;
  };
  const Row rows[] = {
      {readOnly, readOnly + " Not Created.  Read-Only File."},
      {dir.file("no/such/out.txt"), dir.file("no/such/out.txt") + " Not Created.  Folder Does Not Exist."},
      {dir.path().string(), dir.path().string() + " Not Created.  Not a Regular File."},
  };
  for (const Row& r : rows) {
    const auto line = writeAggregateTable(r.path, x.table, x.calendar, x.dyads);
    ASSERT_FALSE(line) << r.path;
    EXPECT_EQ(statusLine(line.refusal()), r.line);
  }
  EXPECT_EQ(readBytes(readOnly), "old");
}

}  // namespace
}  // namespace tallymill
