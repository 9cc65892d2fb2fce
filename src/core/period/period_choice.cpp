#include "period/period_choice.h"

namespace tallymill {
namespace {

//! The letters and digits of `text` in small letters; blanks, hyphens and underscores left out.
std::string foldedWord(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' || c == '-' || c == '_' || c == '\t') continue;
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace

std::optional<PeriodKind> periodKindFromWords(std::string_view text) {
  if (auto exact = periodKindFromText(text)) return exact;
  const std::string folded = foldedWord(text);
  if (folded.empty()) return std::nullopt;
  for (std::size_t i = 0; i < kPeriodTexts.size(); ++i) {
    if (foldedWord(kPeriodTexts[i]) == folded) return static_cast<PeriodKind>(i);
  }
  for (const PeriodWord& w : kPeriodWords) {
    if (foldedWord(w.word) == folded) return w.kind;
  }
  return std::nullopt;
}

std::string periodChoicesText() {
  std::string out;
  for (std::size_t i = 0; i < kPeriodTexts.size(); ++i) {
    out += i == 0 ? "\"" : ", \"";
    out += kPeriodTexts[i];
    out += '"';
  }
  out += "; or, in any letter case, ";
  for (std::size_t i = 0; i < kPeriodWords.size(); ++i) {
    if (i > 0) out += ", ";
    out += kPeriodWords[i].word;
  }
  return out;
}

Status checkCustomLength(std::int64_t days) {
  if (days < 1) return Refusal::periodBelowOneDay();
  if (days > INT32_MAX) return Refusal::periodTooLong();
  return std::nullopt;
}

Status checkRangeLengths(std::int64_t minimum, std::int64_t maximum) {
  if (minimum > maximum) return Refusal::rangeMinimumAboveMaximum();
  if (minimum > INT32_MAX || maximum > INT32_MAX) {
    return Refusal::rangeTooLarge();
  }
  if (minimum < 1) return Refusal::rangeMinimumBelowOneDay();
  return std::nullopt;
}

Status checkPeriodLengths(const PeriodChoice& choice) {
  if (choice.kind == PeriodKind::kCustom) return checkCustomLength(choice.customDays);
  if (choice.kind == PeriodKind::kRange) return checkRangeLengths(choice.rangeMinDays, choice.rangeMaxDays);
  return std::nullopt;
}

}  // namespace tallymill
