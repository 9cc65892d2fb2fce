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

}  // namespace
}  // namespace tallymill
