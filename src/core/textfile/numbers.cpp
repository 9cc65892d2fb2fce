/*
 * Turns decimal text into numbers and numbers into text. A decimal can be read two ways:
 * parseSingle checks the spelling and gives a float, while parseExactDecimal takes it apart into a
 * whole mantissa and a count of decimals. In that exact form a value is the mantissa divided by
 * ten to the power of decimals, which appendExactDecimal prints in full and exactToDouble rounds
 * once. The functions share no state, and those that append leave what the string already holds.
 */
#include "textfile/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tallymill {
namespace {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Only digits may follow the optional sign, so a blank, a point or a lone sign gives nothing.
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
    // 2147483648 passes here because it is the magnitude of INT32_MIN; the range test below
    // refuses it without a minus. Stopping at once also keeps `value` from overflowing, however
    // many digits follow.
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
  // The value lies below ten to this power: 123.4 gives 3, 0.5 gives 0 and 0.005 gives -2, one
  // less for each zero between the point and the first significant digit.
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
  // Digits on either side of the point are enough, so "5." and ".5" pass and "." does not.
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
      // Further digits are still consumed but no longer added, so a very long exponent cannot
      // overflow.
      if (exponent < 100000000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (expNegative) exponent = -exponent;
  }
  if (i != n) return DecimalParse::kNotNumber;

  float value = 0;
  // from_chars takes no plus sign, so it starts after the sign, which is put back at the end.
  const char* first = text.data() + mantissaStart;
  const auto [ptr, ec] = std::from_chars(first, text.data() + n, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports too large and too small alike, so the decimal position tells them apart:
    // 1e-60 gives 1 - 60 = -59 and becomes zero, 1e60 gives 61 and is refused.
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
  // Negating as unsigned is defined even for INT64_MIN, whose magnitude no int64 holds.
  const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  out += std::to_string(magnitude);
  return out;
}

// Checks no grammar, so the text must already be a plain decimal. "1.50e1" gives digits 150 with 2
// - 1 = 1 decimal, then 15 with 0 once the trailing zero is dropped. "1200" ends as 12 with -2
// decimals.
ExactDecimal parseExactDecimal(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The significant digits (from the first that is not 0) and how many digits follow the point.
  std::string significant;
  std::int64_t fractionDigits = 0;
  bool afterPoint = false;
  for (; i < n && (isDigit(text[i]) || text[i] == '.'); ++i) {
    if (text[i] == '.') {
      afterPoint = true;
      continue;
    }
    if (afterPoint) ++fractionDigits;
    // Leading zeros are dropped only after being counted as decimals, so 0.05 keeps the digit 5
    // with two decimals.
    if (significant.empty() && text[i] == '0') continue;
    significant.push_back(text[i]);
  }
  std::int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
    for (; i < n && isDigit(text[i]); ++i) {
      if (exponent < 100000000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (expNegative) exponent = -exponent;
  }
  ExactDecimal out;
  if (significant.empty()) return out;  // zero, whatever its sign and exponent
  std::int64_t decimals = fractionDigits - exponent;
  // Ends before the string is empty, since its first digit is never 0.
  while (significant.back() == '0') {
    significant.pop_back();
    --decimals;
  }
  out.decimals = static_cast<std::int32_t>(std::clamp<std::int64_t>(decimals, INT32_MIN / 2, INT32_MAX / 2));
  std::uint64_t magnitude = 0;
  for (const char c : significant) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the product cannot wrap. When it fails, `decimals` is already
    // set but the mantissa is not.
    if (magnitude > (static_cast<std::uint64_t>(INT64_MAX) - digit) / 10) {
      out.fits = false;
      return out;
    }
    magnitude = magnitude * 10 + digit;
  }
  const auto value = static_cast<std::int64_t>(magnitude);
  out.mantissa = negative ? -value : value;
  return out;
}

namespace {

constexpr std::uint64_t kPowersOfTen[19] = {1ULL,
                                            10ULL,
                                            100ULL,
                                            1000ULL,
                                            10000ULL,
                                            100000ULL,
                                            1000000ULL,
                                            10000000ULL,
                                            100000000ULL,
                                            1000000000ULL,
                                            10000000000ULL,
                                            100000000000ULL,
                                            1000000000000ULL,
                                            10000000000000ULL,
                                            100000000000000ULL,
                                            1000000000000000ULL,
                                            10000000000000000ULL,
                                            100000000000000000ULL,
                                            1000000000000000000ULL};

}  // namespace

// `decimals` must not be negative, as it becomes an unsigned count. 1250 with 3 decimals prints as
// 1.25, and -5 with 2 prints as -0.05.
void appendExactDecimal(std::string& out, std::int64_t scaled, std::int32_t decimals) {
  const bool negative = scaled < 0;
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  if (magnitude == 0) {
    out.push_back('0');
    return;
  }
  auto places = static_cast<std::size_t>(decimals);
  while (places > 0 && magnitude % 10 == 0) {  // no trailing zeros after the point
    magnitude /= 10;
    --places;
  }
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  const auto count = static_cast<std::size_t>(end - digits);
  if (negative) out.push_back('-');
  // No digit is left for the whole part, so zeros fill the gap after the point.
  if (count <= places) {
    out.append("0.");
    out.append(places - count, '0');
    out.append(digits, count);
  } else {
    out.append(digits, count - places);
    if (places > 0) {
      out.push_back('.');
      out.append(digits + (count - places), places);
    }
  }
}

// `decimals` must be 0 to 18, the range of the power table.
double exactToDouble(std::int64_t scaled, std::int32_t decimals) {
  const std::uint64_t magnitude =
      scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  if (magnitude <= (std::uint64_t{1} << 53)) {
    // Both operands are exact doubles, so the one division rounds once.
    return static_cast<double>(scaled) / static_cast<double>(kPowersOfTen[decimals]);
  }
  // Beyond 2^53 the conversion to double could itself round and the division round again, so the
  // exact text is parsed instead.
  std::string text;
  appendExactDecimal(text, scaled, decimals);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Seven significant digits, with an exponent when the number needs more places: 12345678 gives
// 1.234568e+07.
void appendGeneral7(std::string& out, double value) {
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 7);
  out.append(buf, result.ptr);
}

void appendCellValue(std::string& out, float value) {
  // to_chars with a precision writes exactly what printf's "%.7g" writes, several times faster.
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::general, 7);
  out.append(buf, result.ptr);
}

}  // namespace tallymill
