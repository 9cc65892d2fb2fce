#include "period/period_choice.h"

namespace tallymill {

Status checkCustomLength(std::int64_t days) {
  if (days < 1) return Refusal::choice("Custom Period Cancelled.  Period Less Than One Day.");
  if (days > INT32_MAX) return Refusal::choice("Custom Period Cancelled.  Period Too Long.");
  return std::nullopt;
}

Status checkRangeLengths(std::int64_t minimum, std::int64_t maximum) {
  if (minimum > maximum) return Refusal::choice("Range Aggregation Cancelled.  Minimum Period Greater Than Maximum.");
  if (minimum > INT32_MAX || maximum > INT32_MAX) {
    return Refusal::choice("Range Aggregation Cancelled.  Either Minimum or Maximum Too Large.");
  }
  if (minimum < 1) return Refusal::choice("Range Aggregation Cancelled.  Minimum Period Less Than One Day.");
  return std::nullopt;
}

Status checkPeriodLengths(const PeriodChoice& choice) {
  if (choice.kind == PeriodKind::kCustom) return checkCustomLength(choice.customDays);
  if (choice.kind == PeriodKind::kRange) return checkRangeLengths(choice.rangeMinDays, choice.rangeMaxDays);
  return std::nullopt;
}

}  // namespace tallymill
