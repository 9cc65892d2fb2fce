#pragma once
// The aggregation periods a table can be made for, by the texts the period list shows.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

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

//! A completed period choice: the kind and, for Custom and Range, the lengths in days.
struct PeriodChoice {
  PeriodKind kind = PeriodKind::kOneDay;
  std::int32_t customDays = 0;
  std::int32_t rangeMinDays = 0;
  std::int32_t rangeMaxDays = 0;
};

}  // namespace tallymill
