#include "textfile/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tallymill {
namespace {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::int32_t> parseWholeNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

DecimalParse parseSingle(std::string_view text, float& out) {
  // Check the grammar first, so that from_chars sees only plain decimals.
  std::size_t i = 0;
  const std::size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t mantissaStart = i;
  std::size_t digits = 0;
  std::int64_t magnitude = 0;  // decimal position of the first significant digit
  bool seenSignificant = false;
  std::size_t intDigits = 0;
  while (i < n && isDigit(text[i])) {
    if (text[i] != '0') seenSignificant = true;
    if (seenSignificant) ++intDigits;
    ++digits;
    ++i;
  }
  magnitude = static_cast<std::int64_t>(intDigits);
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && isDigit(text[i])) {
      if (!seenSignificant) {
        if (text[i] != '0')
          seenSignificant = true;
        else
          --magnitude;
      }
      ++digits;
      ++i;
    }
  }
  if (digits == 0) return DecimalParse::kNotNumber;
  std::int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      expNegative = text[i] == '-';
      ++i;
    }
    if (i == n || !isDigit(text[i])) return DecimalParse::kNotNumber;
    while (i < n && isDigit(text[i])) {
      if (exponent < 100000000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (expNegative) exponent = -exponent;
  }
  if (i != n) return DecimalParse::kNotNumber;

  float value = 0;
  const char* first = text.data() + mantissaStart;
  const auto [ptr, ec] = std::from_chars(first, text.data() + n, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    if (!seenSignificant || magnitude + exponent <= 0) {
      out = negative ? -0.0f : 0.0f;  // too small: the nearest single value is zero
      return DecimalParse::kOk;
    }
    return DecimalParse::kOutOfRange;
  }
  if (ec != std::errc() || ptr != text.data() + n) return DecimalParse::kNotNumber;
  if (!std::isfinite(value)) return DecimalParse::kOutOfRange;
  out = negative ? -value : value;
  return DecimalParse::kOk;
}

std::string signPaddedText(std::int64_t n) {
  std::string out = n < 0 ? "-" : " ";
  const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  out += std::to_string(magnitude);
  return out;
}

void appendCellValue(std::string& out, float value) {
  // to_chars with a precision writes exactly what printf's "%.7g" writes, several times faster.
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::general, 7);
  out.append(buf, result.ptr);
}

}  // namespace tallymill
