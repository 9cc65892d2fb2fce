#pragma once
// Scale values: one single-precision weight per event code.
//
// A scale value file holds records of two fields, the event code and its weight:
// "042,3.4". Normally codes are whole numbers and an event's code is looked up by its value, so
// the event codes 011 and 11 are one code. When the file spells two codes of equal value
// differently (CAMEO's 010 and 10 are different codes) or lists a code that is not a whole
// number, codes are matched by their exact spelling instead.
//
// Each weight is also kept exactly, as the decimal its text writes, for exact sums.
//
// Where the file lists a code more than once, its last record counts. The table holds only the
// codes listed, so a file that lists code 2,147,483,647 costs no more than one that lists 1.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textfile/numbers.h"

namespace tallymill {

struct ScaleTable {
  //! True when codes are matched by spelling rather than by whole-number value.
  bool matchBySpelling = false;
  //! The largest whole-number code listed, or 0 if none exceeds 0.
  std::int32_t maxCode = 0;
  //! Listed codes ascending by value, with their weights (by-value matching).
  std::vector<std::int32_t> codes;
  std::vector<float> values;
  std::vector<ExactDecimal> exactValues;  //!< each weight as its text writes it, beside `values`
  //! Listed spellings ascending by byte value, with their weights (by-spelling matching).
  std::vector<std::string> spellings;
  std::vector<float> spellingValues;
  std::vector<ExactDecimal> spellingExactValues;
  //! The status-log line that says codes are matched by spelling, and why.
  std::optional<std::string> spellingNote;

  //! The weight listed for a whole-number code, if any (by-value matching).
  std::optional<float> valueOfCode(std::int32_t code) const noexcept;
  //! The weight listed for an exact spelling, if any (by-spelling matching).
  std::optional<float> valueOfSpelling(std::string_view spelling) const noexcept;
  //! The weight of an event code: by spelling or by its whole-number value, as the table
  //! matches. Nothing when the code has no listed value.
  std::optional<float> valueOf(std::string_view spelling, std::optional<std::int32_t> wholeValue) const noexcept;
  //! The exact weight of an event code, looked up as valueOf looks up its value.
  std::optional<ExactDecimal> exactValueOf(std::string_view spelling,
                                           std::optional<std::int32_t> wholeValue) const noexcept;

 private:
  //! The entry of an event code in `codes` or `spellings`, as the table matches.
  std::optional<std::size_t> entryOf(std::string_view spelling, std::optional<std::int32_t> wholeValue) const noexcept;
};

}  // namespace tallymill
