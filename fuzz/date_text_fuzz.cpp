// The date decoder against the standard calendar: a decoded date is a real calendar day, it is
// the day the text's digits name, and writing that day out in each form decodes to it again.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "events/date_text.h"

namespace tallymill::fuzz {
namespace {

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// The day the text names by the rules of the date field, through std::chrono.
std::optional<std::int32_t> referenceSerial(std::string_view t) {
  int y = 0, m = 0, d = 0;
  if (t.size() == 8 && digits(t)) {
    y = number(t.substr(0, 4)), m = number(t.substr(4, 2)), d = number(t.substr(6, 2));
    if (y < 1000) return std::nullopt;
  } else if (t.size() == 10 && t[4] == '-' && t[7] == '-') {
    if (!digits(t.substr(0, 4)) || !digits(t.substr(5, 2)) || !digits(t.substr(8, 2))) return std::nullopt;
    y = number(t.substr(0, 4)), m = number(t.substr(5, 2)), d = number(t.substr(8, 2));
    if (y < 1000) return std::nullopt;
  } else {
    if (t.size() < 6) return std::nullopt;
    const auto yy = t.substr(0, 2), mm = t.substr(t.size() - 4, 2), dd = t.substr(t.size() - 2, 2);
    if (!digits(yy) || !digits(mm) || !digits(dd)) return std::nullopt;
    y = number(yy), m = number(mm), d = number(dd);
    y += y >= 30 ? 1900 : 2000;
  }
  using namespace std::chrono;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  const auto epoch = sys_days{year{1899} / December / 30};
  return static_cast<std::int32_t>((sys_days{ymd} - epoch).count());
}

}  // namespace
}  // namespace tallymill::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallymill;
  using namespace tallymill::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto got = decodeDateText(text);
  const auto want = referenceSerial(text);
  FUZZ_CHECK(got.has_value() == want.has_value(), text);
  if (!got) return 0;
  FUZZ_CHECK(got->serial() == *want, text);

  const CivilDate c = civilOf(*got);
  FUZZ_CHECK(isCalendarDay(c.year, c.month, c.day), text);
  FUZZ_CHECK(c.year >= 1000 && c.year <= 9999, text);
  FUZZ_CHECK(dateFromParts(c.year, c.month, c.day) == *got, text);

  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", c.year, c.month, c.day);
  FUZZ_CHECK(decodeDateText(buf) == got, buf);
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  FUZZ_CHECK(decodeDateText(buf) == got, buf);
  if (c.year >= 1930 && c.year <= 2029) {
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", c.year % 100, c.month, c.day);
    FUZZ_CHECK(decodeDateText(buf) == got, buf);
  }
  return 0;
}
