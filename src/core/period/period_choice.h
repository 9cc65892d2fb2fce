#pragma once
// The aggregation periods a table can be made for, by the texts the period list shows.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace tallymill {

enum class PeriodKind {
  kOneDay,
  kTwoDays,
  kOneWeek,
  kTwoWeeks,
  kOneMonth,
  kQuarterly,
  kSemiAnnually,
  kYearly,
  kCustom,
  kRange
};

//! The ten entries of the period list, in list order.
inline constexpr std::array<std::string_view, 10> kPeriodTexts = {
    "1 Day", "2 Days", "1 Week", "2 Weeks", "1 Month", "Quarterly", "Semi-annually", "Yearly", "Custom", "Range"};

//! The kind a period text names (exact, case-sensitive), or nothing.
constexpr std::optional<PeriodKind> periodKindFromText(std::string_view text) {
  for (std::size_t i = 0; i < kPeriodTexts.size(); ++i) {
    if (kPeriodTexts[i] == text) return static_cast<PeriodKind>(i);
  }
  return std::nullopt;
}

constexpr std::string_view periodText(PeriodKind kind) { return kPeriodTexts[static_cast<std::size_t>(kind)]; }

//! A period choice: the kind and, for Custom and Range, the lengths in days. The lengths are
//! held in 64 bits so that a length beyond 32 bits can be refused as such (checkPeriodLengths).
struct PeriodChoice {
  PeriodKind kind = PeriodKind::kOneDay;
  std::int64_t customDays = 0;
  std::int64_t rangeMinDays = 0;
  std::int64_t rangeMaxDays = 0;
  friend bool operator==(const PeriodChoice&, const PeriodChoice&) = default;
};

//! A Custom length in days, checked: at least 1 and within 32 bits.
Status checkCustomLength(std::int64_t days);
//! A Range's smallest and largest length, checked: minimum not above maximum, both within 32 bits,
//! minimum at least 1 (in that order of checks).
Status checkRangeLengths(std::int64_t minimum, std::int64_t maximum);
//! The length checks of the choice's kind; nothing for kinds without a length.
Status checkPeriodLengths(const PeriodChoice& choice);

}  // namespace tallymill
