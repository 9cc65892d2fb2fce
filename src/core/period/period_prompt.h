#pragma once
// Reading the lengths typed into the Custom and Range prompts, and the refusals that follow.
//
// An answer's value is the decimal number it begins with: blanks are ignored everywhere, also
// between digits; an optional sign, digits and at most one period make the number, and reading
// stops at the first other character ("1e3" is 1, "10 days" is 10, "1 2" is 12). An answer that
// does not begin with a number reads as 0. The value is rounded to the nearest whole number,
// halves to the even neighbour (2.5 gives 2, 3.5 gives 4).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallymill {

//! The rounded value of a prompt answer, in 64 bits so that a length beyond 32 bits shows as
//! such; saturates far beyond that.
std::int64_t readPromptNumber(std::string_view answer);

//! A Custom or Range choice: the lengths when accepted, otherwise the refusal line.
struct LengthChoice {
  std::int32_t first = 0;   //!< customDays, or rangeMinDays
  std::int32_t second = 0;  //!< rangeMaxDays (Range only)
  std::optional<std::string> refusal;
  explicit operator bool() const noexcept { return !refusal.has_value(); }
};

//! The Custom prompt's answer (empty when cancelled) as a period length.
LengthChoice chooseCustomLength(std::string_view answer);
//! The two Range answers (each empty when cancelled) as the smallest and largest length.
LengthChoice chooseRangeLengths(std::string_view minimumAnswer, std::string_view maximumAnswer);

//! The checks of a Custom length given as a whole number (the command line's --days).
std::optional<std::string> customLengthRefusal(std::int64_t days);
//! The checks of Range lengths given as whole numbers (the command line's --min and --max).
std::optional<std::string> rangeLengthsRefusal(std::int64_t minimum, std::int64_t maximum);

//! What a text box shows for a length: signPaddedText of it and " Days", as in " 3 Days".
std::string daysText(std::int32_t days);

}  // namespace tallymill
