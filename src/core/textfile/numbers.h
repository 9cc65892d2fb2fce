#pragma once
// Numbers in fields and in the texts the system writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallymill {

//! A whole number: an optional + or - and decimal digits that fit a signed 32-bit integer, and
//! nothing else ("10.0", "1e1", "0x10" and " 7" are not whole numbers).
std::optional<std::int32_t> parseWholeNumber(std::string_view text);

//! The whole-number value of a code field: an empty field is the number 0, as empty numeric
//! fields are; otherwise parseWholeNumber.
inline std::optional<std::int32_t> codeFieldValue(std::string_view code) {
  return code.empty() ? std::optional<std::int32_t>(0) : parseWholeNumber(code);
}

enum class DecimalParse { kOk, kNotNumber, kOutOfRange };

//! Reads a decimal number (an optional sign, digits with at most one period, an optional
//! exponent; the whole text) as the single-precision value nearest it, rounded once. A value too
//! small for single precision becomes the nearest single value; one too large is out of range.
//! "inf", "nan" and hexadecimal forms are not numbers.
DecimalParse parseSingle(std::string_view text, float& out);

//! A decimal number held exactly: mantissa * 10^-decimals, with the mantissa's trailing zeros
//! moved into `decimals` (so "1.50" is 15 and 1, "2e3" is 2 and -3, "-0.0" is 0 and 0).
struct ExactDecimal {
  std::int64_t mantissa = 0;
  std::int32_t decimals = 0;
  bool fits = true;  //!< false when the significant digits do not fit a signed 64-bit mantissa
  friend bool operator==(const ExactDecimal&, const ExactDecimal&) = default;
};

//! The exact value of a text that parseSingle reads as a number (an optional sign, digits with at
//! most one period, an optional exponent); an empty text is 0.
ExactDecimal parseExactDecimal(std::string_view text);

//! A scaled integer value / 10^decimals (decimals 0 to 18) as its shortest decimal text: no
//! exponent, no trailing zeros after the point, "-" for negatives, "0" for zero (-10756 with one
//! decimal gives -1075.6, 1200 with two gives 12).
void appendExactDecimal(std::string& out, std::int64_t scaled, std::int32_t decimals);

//! The double nearest scaled / 10^decimals (decimals 0 to 18), rounded once.
double exactToDouble(std::int64_t scaled, std::int32_t decimals);

//! A double as C's "%.7g" writes it.
void appendGeneral7(std::string& out, double value);

//! The digits of n without leading zeros, after a blank when n is zero or positive and after a
//! minus sign when it is negative: 7 gives " 7", -4 gives "-4".
std::string signPaddedText(std::int64_t n);

//! A cell value as C's "%.7g" writes it: 0.5, 12, -2.5, 1.234568e+07, 0.0001.
void appendCellValue(std::string& out, float value);

}  // namespace tallymill
