#pragma once
// The aggregation periods a table can be made for, by the texts the period list shows.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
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

//! The words a period may also be typed as (case, blanks, hyphens and underscores aside), each
//! beside the kind it names: "week", "2weeks", "half-year", ...
struct PeriodWord {
  std::string_view word;
  PeriodKind kind;
};
inline constexpr std::array<PeriodWord, 17> kPeriodWords = {{
    {"day", PeriodKind::kOneDay},
    {"1day", PeriodKind::kOneDay},
    {"daily", PeriodKind::kOneDay},
    {"2days", PeriodKind::kTwoDays},
    {"week", PeriodKind::kOneWeek},
    {"1week", PeriodKind::kOneWeek},
    {"weekly", PeriodKind::kOneWeek},
    {"2weeks", PeriodKind::kTwoWeeks},
    {"month", PeriodKind::kOneMonth},
    {"1month", PeriodKind::kOneMonth},
    {"monthly", PeriodKind::kOneMonth},
    {"quarter", PeriodKind::kQuarterly},
    {"half-year", PeriodKind::kSemiAnnually},
    {"semiannual", PeriodKind::kSemiAnnually},
    {"year", PeriodKind::kYearly},
    {"1year", PeriodKind::kYearly},
    {"annual", PeriodKind::kYearly},
}};

//! The kind a period is typed as: a period text or one of kPeriodWords, in any letter case and
//! with blanks, hyphens and underscores left out ("1 week", "Monthly", "half_year", "QUARTERLY").
std::optional<PeriodKind> periodKindFromWords(std::string_view text);
//! Every text a period may be typed as, for a message: the period texts in quotes, then the words.
std::string periodChoicesText();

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
