#include "period/period_prompt.h"

#include <string>

#include "textfile/numbers.h"

namespace tallymill {
namespace {

constexpr std::int64_t kSaturated = INT64_C(1) << 62;

}  // namespace

std::int64_t readPromptNumber(std::string_view answer) {
  std::string compact;
  compact.reserve(answer.size());
  for (char c : answer) {
    if (c != ' ' && c != '\t') compact.push_back(c);
  }
  std::size_t i = 0;
  bool negative = false;
  if (i < compact.size() && (compact[i] == '+' || compact[i] == '-')) {
    negative = compact[i] == '-';
    ++i;
  }
  std::int64_t whole = 0;
  while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') {
    const std::int64_t digit = compact[i] - '0';
    whole = whole > (kSaturated - digit) / 10 ? kSaturated : whole * 10 + digit;
    ++i;
  }
  // Round on the fraction's digits, exactly: above a half goes up, a half goes to even.
  if (i < compact.size() && compact[i] == '.') {
    ++i;
    const std::size_t fractionStart = i;
    while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') ++i;
    if (i > fractionStart) {
      const char firstDigit = compact[fractionStart];
      bool restNonZero = false;
      for (std::size_t k = fractionStart + 1; k < i; ++k) restNonZero = restNonZero || compact[k] != '0';
      const bool up = firstDigit > '5' || (firstDigit == '5' && (restNonZero || whole % 2 == 1));
      if (up && whole < kSaturated) ++whole;
    }
  }
  return negative ? -whole : whole;
}

Result<PeriodChoice> chooseCustomLength(std::string_view answer) {
  if (answer.empty()) return Refusal::noPeriodEntered();
  PeriodChoice choice;
  choice.kind = PeriodKind::kCustom;
  choice.customDays = readPromptNumber(answer);
  if (auto refused = checkCustomLength(choice.customDays)) return std::move(*refused);
  return choice;
}

namespace {
bool startsWithDigit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }
}  // namespace

Status checkRangeMinimumAnswer(std::string_view minimumAnswer) {
  if (minimumAnswer.empty()) return std::nullopt;
  if (!startsWithDigit(minimumAnswer)) return Refusal::rangeNotNumeric();
  if (readPromptNumber(minimumAnswer) < 1) {
    return Refusal::rangeMinimumBelowOneDay();
  }
  return std::nullopt;
}

Result<PeriodChoice> chooseRangeLengths(std::string_view minimumAnswer, std::string_view maximumAnswer) {
  if (minimumAnswer.empty() || maximumAnswer.empty()) {
    return Refusal::rangeEndMissing();
  }
  if (!startsWithDigit(minimumAnswer) || !startsWithDigit(maximumAnswer)) {
    return Refusal::rangeNotNumeric();
  }
  PeriodChoice choice;
  choice.kind = PeriodKind::kRange;
  choice.rangeMinDays = readPromptNumber(minimumAnswer);
  choice.rangeMaxDays = readPromptNumber(maximumAnswer);
  if (auto refused = checkRangeLengths(choice.rangeMinDays, choice.rangeMaxDays)) return std::move(*refused);
  return choice;
}

std::string daysText(std::int64_t days) { return signPaddedText(days) + " Days"; }

}  // namespace tallymill
