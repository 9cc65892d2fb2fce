// The prompt answers of Custom and Range: the number read is the rounded decimal the answer
// begins with, and a choice is either accepted with lengths of at least one day that fit 32
// bits, the minimum not above the maximum, or refused with one of the known lines.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "check.h"
#include "period/period_prompt.h"

namespace tallymill::fuzz {
namespace {

constexpr std::int64_t kSaturated = INT64_C(1) << 62;

// The rounded value, worked out on the decimal text itself: blanks dropped, the integer part
// summed in 128 bits, the fraction compared with one half digit by digit.
std::int64_t referenceNumber(std::string_view answer) {
  std::string s;
  for (char c : answer) {
    if (c != ' ' && c != '\t') s.push_back(c);
  }
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  __int128 whole = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    whole = whole * 10 + (s[i] - '0');
    if (whole > kSaturated) whole = kSaturated;
  }
  if (i < s.size() && s[i] == '.') {
    std::string fraction;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) fraction.push_back(s[i]);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    const bool half = fraction == "5";
    const bool aboveHalf = !fraction.empty() && (fraction[0] > '5' || (fraction[0] == '5' && fraction.size() > 1));
    if ((aboveHalf || (half && whole % 2 == 1)) && whole < kSaturated) ++whole;
  }
  const auto magnitude = static_cast<std::int64_t>(whole);
  return negative ? -magnitude : magnitude;
}

}  // namespace
}  // namespace tallymill::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallymill;
  using namespace tallymill::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  const std::string_view first = bytes.substr(0, nul);
  const std::string_view second = nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);

  const std::int64_t n = readPromptNumber(first);
  FUZZ_CHECK(n == referenceNumber(first), first);
  FUZZ_CHECK(n <= kSaturated && n >= -kSaturated, first);

  static const std::set<std::string> customLines = {"Custom Period Cancelled.  No Period Entered.",
                                                    "Custom Period Cancelled.  Period Less Than One Day.",
                                                    "Custom Period Cancelled.  Period Too Long."};
  const Result<PeriodChoice> custom = chooseCustomLength(first);
  if (custom) {
    FUZZ_CHECK(custom->customDays >= 1 && custom->customDays == n, first);
  } else {
    FUZZ_CHECK(customLines.count(statusLine(custom.refusal())) == 1, statusLine(custom.refusal()));
  }

  static const std::set<std::string> rangeLines = {
      "Range Aggregation Cancelled.  Either Minimum or Maximum Not Entered.",
      "Range Aggregation Cancelled.  Non Numeric Data Entered.",
      "Range Aggregation Cancelled.  Minimum Period Greater Than Maximum.",
      "Range Aggregation Cancelled.  Minimum Period Less Than One Day.",
      "Range Aggregation Cancelled.  Either Minimum or Maximum Too Large."};
  const Result<PeriodChoice> range = chooseRangeLengths(first, second);
  if (range) {
    FUZZ_CHECK(range->rangeMinDays >= 1 && range->rangeMinDays <= range->rangeMaxDays, first);
    FUZZ_CHECK(range->rangeMinDays == n && range->rangeMaxDays == readPromptNumber(second), second);
    FUZZ_CHECK(first[0] >= '0' && first[0] <= '9' && second[0] >= '0' && second[0] <= '9',
               "a non-digit answer accepted");
  } else {
    FUZZ_CHECK(rangeLines.count(statusLine(range.refusal())) == 1, statusLine(range.refusal()));
  }
  return 0;
}
