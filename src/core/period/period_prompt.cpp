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

std::optional<std::string> customLengthRefusal(std::int64_t days) {
  if (days < 1) return std::string("Custom Period Cancelled.  Period Less Than One Day.");
  if (days > INT32_MAX) return std::string("Custom Period Cancelled.  Period Too Long.");
  return std::nullopt;
}

std::optional<std::string> rangeLengthsRefusal(std::int64_t minimum, std::int64_t maximum) {
  if (minimum > maximum) return std::string("Range Aggregation Cancelled.  Minimum period greater than maximum.");
  if (minimum > INT32_MAX || maximum > INT32_MAX) {
    return std::string("Range Aggregation Cancelled.  Either Minimum or Maximum Too Large.");
  }
  if (minimum < 1) return std::string("Range Aggregation Cancelled.  Minimum period less than one day.");
  return std::nullopt;
}

LengthChoice chooseCustomLength(std::string_view answer) {
  LengthChoice choice;
  if (answer.empty()) {
    choice.refusal = "Custom Period Cancelled.  No Period Entered.";
    return choice;
  }
  const std::int64_t days = readPromptNumber(answer);
  choice.refusal = customLengthRefusal(days);
  if (!choice.refusal) choice.first = static_cast<std::int32_t>(days);
  return choice;
}

LengthChoice chooseRangeLengths(std::string_view minimumAnswer, std::string_view maximumAnswer) {
  LengthChoice choice;
  if (minimumAnswer.empty() || maximumAnswer.empty()) {
    choice.refusal = "Range Aggregation Cancelled.  Either Minimum or Maximum Not Entered.";
    return choice;
  }
  const auto startsWithDigit = [](std::string_view s) { return s[0] >= '0' && s[0] <= '9'; };
  if (!startsWithDigit(minimumAnswer) || !startsWithDigit(maximumAnswer)) {
    choice.refusal = "Range Aggregation Cancelled.  Non Numeric Data Entered.";
    return choice;
  }
  const std::int64_t minimum = readPromptNumber(minimumAnswer);
  const std::int64_t maximum = readPromptNumber(maximumAnswer);
  choice.refusal = rangeLengthsRefusal(minimum, maximum);
  if (!choice.refusal) {
    choice.first = static_cast<std::int32_t>(minimum);
    choice.second = static_cast<std::int32_t>(maximum);
  }
  return choice;
}

std::string daysText(std::int32_t days) { return signPaddedText(days) + " Days"; }

}  // namespace tallymill
