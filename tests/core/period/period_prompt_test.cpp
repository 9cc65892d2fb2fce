// The Custom and Range prompts: reading the answers and the refusals that follow.

#include "period/period_prompt.h"

#include <gtest/gtest.h>

namespace tallymill {
namespace {

TEST(PromptNumbers, ReadsAndRoundsLikeTheAnswerSays) {
  struct Row {
    const char* answer;
    std::int64_t want;
  };
  const Row rows[] = {
      {"3", 3},     {"7.5", 8},      {"2.5", 2},  {"3.5", 4}, {"2.51", 3}, {"2.49", 2},  {"-2.5", -2},
      {"-3.5", -4}, {"10 days", 10}, {"1 2", 12}, {" 4", 4},  {"1e3", 1},  {"0x10", 0},  {"abc", 0},
      {"   ", 0},   {"+6", 6},       {"- 6", -6}, {".5", 0},  {".51", 1},  {"1.2.3", 1}, {"99999999999", 99999999999},
  };
  for (const Row& r : rows) EXPECT_EQ(readPromptNumber(r.answer), r.want) << r.answer;
}

TEST(PromptNumbers, CustomLengthChoices) {
  struct Row {
    const char* answer;
    std::int32_t days;
    const char* refusal;
  };
  const Row rows[] = {
      {"3", 3, nullptr},
      {"7.5", 8, nullptr},
      {"", 0, "Custom Period Cancelled.  No Period Entered."},
      {"0", 0, "Custom Period Cancelled.  Period Less Than One Day."},
      {"0.4", 0, "Custom Period Cancelled.  Period Less Than One Day."},
      {"-4", 0, "Custom Period Cancelled.  Period Less Than One Day."},
      {"   ", 0, "Custom Period Cancelled.  Period Less Than One Day."},
      {"2147483647", 2147483647, nullptr},
      {"2147483648", 0, "Custom Period Cancelled.  Period Too Long."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer);
    const Result<PeriodChoice> c = chooseCustomLength(r.answer);
    if (r.refusal == nullptr) {
      ASSERT_TRUE(c);
      EXPECT_EQ(c->customDays, r.days);
    } else {
      ASSERT_FALSE(c);
      EXPECT_EQ(statusLine(c.refusal()), r.refusal);
    }
  }
  EXPECT_EQ(daysText(3), " 3 Days");
}

TEST(PromptNumbers, RangeLengthChoices) {
  struct Row {
    const char* min;
    const char* max;
    std::int32_t lo, hi;
    const char* refusal;
  };
  const Row rows[] = {
      {"1", "60", 1, 60, nullptr},
      {"90", "120", 90, 120, nullptr},
      {"5", "5", 5, 5, nullptr},
      {"", "60", 0, 0, "Range Aggregation Cancelled.  Either Minimum or Maximum Not Entered."},
      {"1", "", 0, 0, "Range Aggregation Cancelled.  Either Minimum or Maximum Not Entered."},
      {"-5", "60", 0, 0, "Range Aggregation Cancelled.  Non Numeric Data Entered."},
      {" 5", "60", 0, 0, "Range Aggregation Cancelled.  Non Numeric Data Entered."},
      {"30", "7", 0, 0, "Range Aggregation Cancelled.  Minimum Period Greater Than Maximum."},
      {"0", "7", 0, 0, "Range Aggregation Cancelled.  Minimum Period Less Than One Day."},
      {"1", "2147483648", 0, 0, "Range Aggregation Cancelled.  Either Minimum or Maximum Too Large."},
      {"1", "2147483647", 1, 2147483647, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.min) + " / " + r.max);
    const Result<PeriodChoice> c = chooseRangeLengths(r.min, r.max);
    if (r.refusal == nullptr) {
      ASSERT_TRUE(c);
      EXPECT_EQ(c->rangeMinDays, r.lo);
      EXPECT_EQ(c->rangeMaxDays, r.hi);
    } else {
      ASSERT_FALSE(c);
      EXPECT_EQ(statusLine(c.refusal()), r.refusal);
    }
  }
}

TEST(PromptNumbers, ARangeMinimumNoMaximumCanMakeGoodIsRefusedAlone) {
  const char* const below = "Range Aggregation Cancelled.  Minimum Period Less Than One Day.";
  const char* const notNumber = "Range Aggregation Cancelled.  Non Numeric Data Entered.";
  const std::pair<const char*, const char*> rows[] = {
      {"0", below},      {"0.4", below}, {"0.5", below},   {"-1", notNumber}, {"x", notNumber},
      {" 1", notNumber}, {"1", nullptr}, {"0.6", nullptr}, {"", nullptr},     {"2147483648", nullptr},
  };
  for (const auto& [minimum, refusal] : rows) {
    SCOPED_TRACE(minimum);
    const Status refused = checkRangeMinimumAnswer(minimum);
    ASSERT_EQ(refused.has_value(), refusal != nullptr);
    if (refused) {
      EXPECT_EQ(statusLine(*refused), refusal);
      // The same line the two answers together give with any maximum of the usual range.
      EXPECT_EQ(statusLine(chooseRangeLengths(minimum, "60").refusal()), refusal);
    }
  }
}

}  // namespace
}  // namespace tallymill
