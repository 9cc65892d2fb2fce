#include "textfile/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tallymill {
namespace {

TEST(Numbers, WholeNumbers) {
  struct Row {
    const char* text;
    std::optional<std::int32_t> want;
  };
  const Row rows[] = {
      {"0", 0},
      {"011", 11},
      {"+7", 7},
      {"-42", -42},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"99999999999", std::nullopt},
      {"10.0", std::nullopt},
      {"1e1", std::nullopt},
      {"0x10", std::nullopt},
      {" 7", std::nullopt},
      {"7a", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"0841]", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(parseWholeNumber(r.text), r.want) << r.text;
}

TEST(Numbers, SingleIsNearestToTheDecimalText) {
  struct Row {
    const char* text;
    DecimalParse result;
    float want;
  };
  const Row rows[] = {
      {"1.5", DecimalParse::kOk, 1.5f},
      {"-10.0", DecimalParse::kOk, -10.0f},
      {"+3", DecimalParse::kOk, 3.0f},
      {".5", DecimalParse::kOk, 0.5f},
      {"2.", DecimalParse::kOk, 2.0f},
      {"8.3", DecimalParse::kOk, 8.3f},
      {"1e3", DecimalParse::kOk, 1000.0f},
      {"1E-2", DecimalParse::kOk, 0.01f},
      // Rounded once: the double nearest this text would round to a different float.
      {"1.00000005960464477539062500000001", DecimalParse::kOk, 1.00000012f},
      {"1e-50", DecimalParse::kOk, 0.0f},
      {"1e-40", DecimalParse::kOk, 1e-40f},
      {"1e39", DecimalParse::kOutOfRange, 0},
      {"-1e400", DecimalParse::kOutOfRange, 0},
      {"inf", DecimalParse::kNotNumber, 0},
      {"nan", DecimalParse::kNotNumber, 0},
      {"0x10", DecimalParse::kNotNumber, 0},
      {"1.5a", DecimalParse::kNotNumber, 0},
      {"1e", DecimalParse::kNotNumber, 0},
      {"1..2", DecimalParse::kNotNumber, 0},
      {"-", DecimalParse::kNotNumber, 0},
      {" 1", DecimalParse::kNotNumber, 0},
  };
  for (const Row& r : rows) {
    float got = -99.0f;
    EXPECT_EQ(parseSingle(r.text, got), r.result) << r.text;
    if (r.result == DecimalParse::kOk) {
      EXPECT_EQ(got, r.want) << r.text;
    }
  }
  float negativeZero = 1.0f;
  ASSERT_EQ(parseSingle("-1e-60", negativeZero), DecimalParse::kOk);
  EXPECT_TRUE(std::signbit(negativeZero));
}

TEST(Numbers, SignPaddedAndCellTexts) {
  EXPECT_EQ(signPaddedText(7), " 7");
  EXPECT_EQ(signPaddedText(0), " 0");
  EXPECT_EQ(signPaddedText(-4), "-4");
  EXPECT_EQ(signPaddedText(INT32_MIN), "-2147483648");
  struct Row {
    float value;
    const char* want;
  };
  const Row rows[] = {{0.5f, "0.5"},       {12.0f, "12"}, {-2.5f, "-2.5"}, {12345678.0f, "1.234568e+07"},
                      {0.0001f, "0.0001"}, {0.0f, "0"},   {-1.0f, "-1"},   {1.1f, "1.1"}};
  for (const Row& r : rows) {
    std::string out;
    appendCellValue(out, r.value);
    EXPECT_EQ(out, r.want);
  }
}

// Cell values are written as printf's "%.7g" writes them, across every magnitude and sign.
TEST(Numbers, CellTextsEqualPrintfAcrossFloats) {
  std::uint32_t bits = 12345;
  for (int i = 0; i < 200000; ++i) {
    bits = bits * 1664525u + 1013904223u;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    char want[64];
    std::snprintf(want, sizeof want, "%.7g", static_cast<double>(value));
    std::string got;
    appendCellValue(got, value);
    ASSERT_EQ(got, want) << bits;
  }
}

TEST(Numbers, ExactDecimalsKeepTheTextsValue) {
  struct Row {
    const char* text;
    std::int64_t mantissa;
    std::int32_t decimals;
    bool fits;
  };
  const Row rows[] = {
      {"", 0, 0, true},
      {"0", 0, 0, true},
      {"-0.000", 0, 0, true},
      {"0e99", 0, 0, true},
      {"12", 12, 0, true},
      {"-10.0", -1, -1, true},  // trailing zeros move into the decimals
      {"1.50", 15, 1, true},
      {"+0.25", 25, 2, true},
      {"-1075.6", -10756, 1, true},
      {".5", 5, 1, true},
      {"5.", 5, 0, true},
      {"0.000000001", 1, 9, true},
      {"0.0000000001", 1, 10, true},
      {"2e3", 2, -3, true},
      {"2.5E-1", 25, 2, true},
      {"1e-45", 1, 45, true},
      {"9223372036854775807", INT64_MAX, 0, true},
      {"-9223372036854775807", -INT64_MAX, 0, true},
      {"9223372036854775808", 0, 0, false},
      {"0.12345678901234567890123", 0, 23, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const ExactDecimal got = parseExactDecimal(r.text);
    EXPECT_EQ(got.fits, r.fits);
    EXPECT_EQ(got.decimals, r.decimals);
    if (r.fits) {
      EXPECT_EQ(got.mantissa, r.mantissa);
    }
  }
}

TEST(Numbers, ExactDecimalTextIsShortestWithoutExponent) {
  struct Row {
    std::int64_t scaled;
    std::int32_t decimals;
    const char* text;
  };
  const Row rows[] = {
      {0, 0, "0"},
      {0, 9, "0"},
      {12, 0, "12"},
      {1200, 2, "12"},
      {-10756, 1, "-1075.6"},
      {25, 2, "0.25"},
      {-1, 9, "-0.000000001"},
      {1000000001, 9, "1.000000001"},
      {100000000000, 0, "100000000000"},
      {INT64_MAX, 0, "9223372036854775807"},
      {INT64_MIN, 0, "-9223372036854775808"},
      {INT64_MIN, 9, "-9223372036.854775808"},
      {INT64_MAX, 18, "9.223372036854775807"},
  };
  for (const Row& r : rows) {
    std::string out = "x";
    appendExactDecimal(out, r.scaled, r.decimals);
    EXPECT_EQ(out, std::string("x") + r.text) << r.scaled << " / 10^" << r.decimals;
  }
}

TEST(Numbers, ExactToDoubleRoundsOnce) {
  // Beside the plain quotient where both operands are exact, and against strtod where the
  // scaled value has more bits than a double holds.
  struct Row {
    std::int64_t scaled;
    std::int32_t decimals;
    const char* text;
  };
  const Row rows[] = {
      {-10756, 1, "-1075.6"},
      {1, 9, "0.000000001"},
      {9007199254740993, 0, "9007199254740993"},  // 2^53 + 1: a tie, to even
      {INT64_MAX, 9, "9223372036.854775807"},
      {-1234567890123456789, 3, "-1234567890123456.789"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(exactToDouble(r.scaled, r.decimals), std::strtod(r.text, nullptr));
  }
}

TEST(Numbers, General7IsPrintfsFormForDoubles) {
  for (const double v : {0.0, 1.0 / 3.0, -2.5, 12345678.9, 1e-5, -0.5, 4.0 / 3.0, 1e300}) {
    char want[64];
    std::snprintf(want, sizeof want, "%.7g", v);
    std::string got;
    appendGeneral7(got, v);
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace tallymill
