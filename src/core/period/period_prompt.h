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

#include "common/result.h"
#include "period/period_choice.h"

namespace tallymill {

//! The rounded value of a prompt answer, in 64 bits so that a length beyond 32 bits shows as
//! such; saturates far beyond that.
std::int64_t readPromptNumber(std::string_view answer);

//! The Custom prompt's answer (empty when cancelled) as a Custom choice, or its refusal.
Result<PeriodChoice> chooseCustomLength(std::string_view answer);
//! The refusal of a first Range answer that no maximum can make good (a minimum below 1 day, or
//! not a number), before the maximum is asked; nothing for an empty (cancelled) answer or one
//! that may stand.
Status checkRangeMinimumAnswer(std::string_view minimumAnswer);
//! The two Range answers (each empty when cancelled) as a Range choice, or its refusal.
Result<PeriodChoice> chooseRangeLengths(std::string_view minimumAnswer, std::string_view maximumAnswer);

//! What a text box shows for a length: signPaddedText of it and " Days", as in " 3 Days".
std::string daysText(std::int64_t days);

}  // namespace tallymill
