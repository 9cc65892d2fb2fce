#include "scale/scale_file.h"

#include <gtest/gtest.h>

namespace tallymill {
namespace {

TEST(ScaleFile, ValuesByCodeWithTheLastRecordWinning) {
  const auto load = parseScaleBytes("0, 1.5\r\n3,-2.0\r\n7,1.0\r\n7,4.0\r\n", "s.txt");
  ASSERT_TRUE(load) << statusLine(load.refusal());
  const ScaleTable& t = *load;
  EXPECT_FALSE(t.matchBySpelling);
  EXPECT_EQ(t.maxCode, 7);
  EXPECT_EQ(t.valueOfCode(0), 1.5f);
  EXPECT_EQ(t.valueOfCode(3), -2.0f);
  EXPECT_EQ(t.valueOfCode(7), 4.0f);
  EXPECT_EQ(t.valueOfCode(1), std::nullopt);  // unlisted
  EXPECT_EQ(t.valueOf("07", 7), 4.0f);        // an event's 07 is code 7
  EXPECT_EQ(t.valueOf("0841]", std::nullopt), std::nullopt);
}

TEST(ScaleFile, OnlyCodeZeroAndAHugeCode) {
  const auto zero = parseScaleBytes("0,2.5\n0,3.5\n", "s.txt");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->maxCode, 0);
  EXPECT_EQ(zero->codes.size(), 1u);
  EXPECT_EQ(zero->valueOfCode(0), 3.5f);

  const auto huge = parseScaleBytes("2147483647,1.0\n", "s.txt");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->maxCode, 2147483647);
  EXPECT_EQ(huge->codes.size(), 1u);  // only listed codes are held
  EXPECT_EQ(huge->valueOfCode(2147483647), 1.0f);
}

TEST(ScaleFile, SpellingsThatShareAValueSwitchToMatchingBySpelling) {
  const auto load = parseScaleBytes("010,3.0\n10,-1.0\n0100,2.0\n", "cameo.txt");
  ASSERT_TRUE(load);
  const ScaleTable& t = *load;
  EXPECT_TRUE(t.matchBySpelling);
  ASSERT_TRUE(t.spellingNote);
  EXPECT_EQ(*t.spellingNote, "Event Codes Matched by Spelling.  cameo.txt Lists Both 010 and 10.");
  EXPECT_EQ(t.valueOf("010", 10), 3.0f);
  EXPECT_EQ(t.valueOf("10", 10), -1.0f);
  EXPECT_EQ(t.valueOf("0010", 10), std::nullopt);

  const auto text = parseScaleBytes("01,1\n14a,2\n", "s.txt");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->matchBySpelling);
  EXPECT_EQ(*text->spellingNote, "Event Codes Matched by Spelling.  s.txt Lists Code 14a, Not a Whole Number.");
  EXPECT_EQ(text->valueOf("14a", std::nullopt), 2.0f);
  EXPECT_EQ(text->valueOf("1", 1), std::nullopt);
}

TEST(ScaleFile, RefusalsNameFileRecordAndFault) {
  struct Row {
    const char* name;
    const char* bytes;
    std::string line;
    bool negative;
  };
  const std::string p = "Scale Value Input Cancelled.  s.txt";
  const Row rows[] = {
      {"empty file", "", p + " Holds No Records.", false},
      {"negative code", "1,1.0\n-3,2.0\n", p + ", Record 2: Invalid Code Value -3.", true},
      {"not a number", "1,abc\n", p + ", Record 1: Scale Value abc Not a Number.", false},
      {"trailing letters", "1,1.5x\n", p + ", Record 1: Scale Value 1.5x Not a Number.", false},
      {"infinity", "1,inf\n", p + ", Record 1: Scale Value inf Not a Number.", false},
      {"out of range", "1,1e39\n", p + ", Record 1: Scale Value 1e39 Out of Range.", false},
      {"cut short", "1,1.0\n2\n", p + ", Record 2: Record Cut Short by End of File.", false},
      {"first fault decides", "1,x\n-3,2.0\n", p + ", Record 1: Scale Value x Not a Number.", false},
      {"after a record over two lines", "1\n1.0\n2,abc\n", p + ", Record 2, Line 3: Scale Value abc Not a Number.",
       false},
      {"a negative code after it", "1\n1.0\n-3,2\n", p + ", Record 2, Line 3: Invalid Code Value -3.", true},
      {"a value on the next line", "1,1.0\n2\n1e39\n", p + ", Record 2, Line 3: Scale Value 1e39 Out of Range.", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto load = parseScaleBytes(r.bytes, "s.txt");
    ASSERT_FALSE(load);
    EXPECT_EQ(statusLine(load.refusal()), r.line);
    EXPECT_EQ((load.refusal().kind == RefusalKind::kNegativeCode), r.negative);
  }
}

TEST(ScaleFile, EmptyValueReadsAsZero) {
  const auto load = parseScaleBytes("5,\n", "s.txt");
  ASSERT_TRUE(load);
  EXPECT_EQ(load->valueOfCode(5), 0.0f);
}

TEST(ScaleFile, EachWeightIsAlsoKeptExactly) {
  // By value and by spelling, the last record winning as for the single value.
  const auto byValue = parseScaleBytes("042,3.40\n7,-1e-3\n7,-2.25\n9,\n", "s.txt");
  ASSERT_TRUE(byValue);
  EXPECT_EQ(byValue->exactValueOf("42", 42), (ExactDecimal{34, 1, true}));
  EXPECT_EQ(byValue->exactValueOf("07", 7), (ExactDecimal{-225, 2, true}));
  EXPECT_EQ(byValue->exactValueOf("9", 9), (ExactDecimal{0, 0, true}));  // an empty weight is 0
  EXPECT_EQ(byValue->exactValueOf("8", 8), std::nullopt);
  const auto bySpelling = parseScaleBytes("010,0.1\n10,2\n010,0.000000005\n", "cameo.txt");
  ASSERT_TRUE(bySpelling && bySpelling->matchBySpelling);
  EXPECT_EQ(bySpelling->exactValueOf("010", 10), (ExactDecimal{5, 9, true}));
  EXPECT_EQ(bySpelling->exactValueOf("10", 10), (ExactDecimal{2, 0, true}));
  EXPECT_EQ(bySpelling->exactValueOf("0010", 10), std::nullopt);
}

}  // namespace
}  // namespace tallymill
