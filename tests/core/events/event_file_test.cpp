#include "events/event_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/event_parse.h"

namespace tallymill {
namespace {

struct Row4 {
  std::string date, source, target, code;
  friend bool operator==(const Row4&, const Row4&) = default;
};

std::vector<Row4> rowsOf(const EventTable& t) {
  std::vector<Row4> out;
  for (std::int32_t e = 0; e < t.eventCount(); ++e) {
    out.push_back(
        {isoDateText(t.dateOf(e)), std::string(t.sourceOf(e)), std::string(t.targetOf(e)), std::string(t.codeOf(e))});
  }
  return out;
}

std::vector<std::string> rosterOf(const EventTable& t) {
  std::vector<std::string> out;
  for (ActorId i = 0; i < t.actors.actorCount(); ++i) out.emplace_back(t.actors.at(i));
  return out;
}

TEST(EventFile, ReadsRecordsInFileOrder) {
  const auto t = parseEventBytes(
      "960315,USA,ISR,042\r\n"
      "960101, \"IS,R\" ,usa, 011\r\n"  // dates need not ascend; quotes keep the comma
      "960315,USA,ISR,042\r\n",         // duplicates stay
      "events.txt");
  ASSERT_TRUE(t) << statusLine(t.refusal());
  EXPECT_EQ(rowsOf(*t), (std::vector<Row4>{{"1996-03-15", "USA", "ISR", "042"},
                                           {"1996-01-01", "IS,R", "usa", "011"},
                                           {"1996-03-15", "USA", "ISR", "042"}}));
  EXPECT_EQ(t->codes.value(t->eventCodes[1]), 11);
  EXPECT_EQ(t->codes.size(), 2);  // each spelling stored once
}

TEST(EventFile, RosterIsEveryCodeOnceByByteValue) {
  const auto t = parseEventBytes(
      "960101,usa,USA,1\n"
      "960101,ISR,,1\n"  // an empty target code is a code too
      "960101,All,9AB,1\n"
      "960101,\xC3\xA9T,USA,1\n",  // bytes above 127 sort after every ASCII code
      "e");
  ASSERT_TRUE(t) << statusLine(t.refusal());
  EXPECT_EQ(rosterOf(*t), (std::vector<std::string>{"", "9AB", "All", "ISR", "USA", "usa", "\xC3\xA9T"}));
  // Ids are roster positions, so equal codes have equal ids.
  EXPECT_EQ(t->actors.at(t->eventTargets[0]), "USA");
  EXPECT_EQ(t->eventTargets[0], t->eventTargets[3]);
  EXPECT_EQ(t->actors.find("ISR"), 3);
  EXPECT_EQ(t->actors.find("IS"), -1);
}

TEST(EventFile, CodesKeepTheirSpellingAndValue) {
  const auto t = parseEventBytes("960101,A,B,010\n960101,A,B,10\n960101,A,B,0841]\n960101,A,B,\n", "e");
  ASSERT_TRUE(t) << statusLine(t.refusal());
  ASSERT_EQ(t->codes.size(), 4);
  EXPECT_EQ(t->codeOf(0), "010");
  EXPECT_EQ(t->codeOf(1), "10");
  EXPECT_NE(t->eventCodes[0], t->eventCodes[1]);
  EXPECT_EQ(t->codes.value(t->eventCodes[0]), 10);
  EXPECT_EQ(t->codes.value(t->eventCodes[2]), std::nullopt);
  EXPECT_EQ(t->codes.value(t->eventCodes[3]), 0);  // an empty code field is the number 0
}

TEST(EventFile, RefusalsNameFileRecordAndFault) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string line;
  };
  const std::string p = "Data Input Cancelled.  /data/ev.txt";
  const Row rows[] = {
      {"no record", "", p + " Holds No Records."},
      {"only blank lines", "\r\n  \r\n", p + " Holds No Records."},
      {"cut short", "960101,A,B,1\n960102,A,B\n", p + ", Record 2: Record Cut Short by End of File."},
      {"quote not closed", "960101,A,\"B,1\n", p + ", Record 1: Quote Not Closed."},
      {"text after quote", "960101,\"A\"x,B,1\n", p + ", Record 1: Text After Closing Quote."},
      {"no such day", "960101,A,B,1\n960431,A,B,1\n", p + ", Record 2: Date 960431 Names No Calendar Day."},
      {"short date", "50315,A,B,1\n", p + ", Record 1: Date 50315 Names No Calendar Day."},
      {"long date cut to 40 bytes", std::string(50, '9') + "x,A,B,1\n",
       p + ", Record 1: Date " + std::string(40, '9') + " Names No Calendar Day."},
      {"first fault decides", "960431,A,\"B,1\n", p + ", Record 1: Quote Not Closed."},
      // Where records and lines part, the line is named too: of the field at fault, or where
      // the record starts.
      {"a bad date after a record over two lines", "960101,A\nB,1\n960431,A,B,1\n",
       p + ", Record 2, Line 3: Date 960431 Names No Calendar Day."},
      {"cut short after a record over two lines", "960101,A\nB,1\n960102,A,B\n",
       p + ", Record 2, Line 3: Record Cut Short by End of File."},
      {"a quote not closed after a quoted line break", "960101,\"A\nA\",B,1\n960102,\"B,1\n",
       p + ", Record 2, Line 3: Quote Not Closed."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto t = parseEventBytes(r.bytes, "/data/ev.txt");
    ASSERT_FALSE(t);
    EXPECT_EQ(statusLine(t.refusal()), r.line);
  }
}

TEST(EventFile, CodersTabSeparatedOutput) {
  const std::string bytes =
      "790415\tDOC\tDOC\t999\t<verbsfile>\t\tCAMEO\n"
      "bad date\tDOC\tDOC\t\n"  // documentation lines are skipped unchecked
      "790415\tISR \t PAL\t190\t(Use force)\tmatched text \t000018 REUTERS\r\n"
      "790416\tPAL\tISR\t0872\n"
      "790417\tDOC\tISR\t010\n"  // DOC on one side only is an actor like any other
      "790417\tISR\tDOC\t020\n";
  ASSERT_EQ(detectLayout(bytes), EventLayout::kCoderTabs);
  const auto t = parseEventBytes(bytes, "coder.txt");
  ASSERT_TRUE(t) << statusLine(t.refusal());
  EXPECT_EQ(rowsOf(*t), (std::vector<Row4>{{"1979-04-15", "ISR", "PAL", "190"},
                                           {"1979-04-16", "PAL", "ISR", "0872"},
                                           {"1979-04-17", "DOC", "ISR", "010"},
                                           {"1979-04-17", "ISR", "DOC", "020"}}));

  const auto shortLine = parseEventBytes("790415\tISR\tPAL\t190\n\n790416\tPAL\n", "coder.txt");
  ASSERT_FALSE(shortLine);
  EXPECT_EQ(statusLine(shortLine.refusal()), "Data Input Cancelled.  coder.txt, Record 2: Fewer Than Four Fields.");

  const auto docOnly = parseEventBytes("790415\tDOC\tDOC\t999\tnotes\n", "coder.txt");
  ASSERT_FALSE(docOnly);
  EXPECT_EQ(statusLine(docOnly.refusal()), "Data Input Cancelled.  coder.txt Holds No Records.");

  const auto badDate = parseEventBytes("790415\tA\tB\t1\n790431\tA\tB\t1\n", "coder.txt");
  ASSERT_FALSE(badDate);
  EXPECT_EQ(statusLine(badDate.refusal()),
            "Data Input Cancelled.  coder.txt, Record 2: Date 790431 Names No Calendar Day.");
}

TEST(EventFile, LayoutIsDecidedByTheFirstSeparator) {
  EXPECT_EQ(detectLayout("960101,A\tB,C,1\n"), EventLayout::kDelimited);
  EXPECT_EQ(detectLayout("\xEF\xBB\xBF"
                         "960101\tA,B\tC\t1\n"),
            EventLayout::kCoderTabs);
  EXPECT_EQ(detectLayout("960101\n"), EventLayout::kDelimited);
}

TEST(EventFile, UnreadableFileIsRefused) {
  const auto t = loadEventFile("/nonexistent/folder/events.txt");
  ASSERT_FALSE(t);
  EXPECT_EQ(statusLine(t.refusal()),
            "Data Input Cancelled.  /nonexistent/folder/events.txt Could Not Be Read: File Does Not Exist.");
  const auto folder = loadEventFile("/tmp");
  ASSERT_FALSE(folder);
  EXPECT_EQ(statusLine(folder.refusal()), "Data Input Cancelled.  /tmp Could Not Be Read: Not a Regular File.");
}

}  // namespace
}  // namespace tallymill
