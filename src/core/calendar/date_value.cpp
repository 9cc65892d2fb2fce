#include "calendar/date_value.h"

#include <charconv>

namespace tallymill {
namespace {

void appendNumber(std::string& out, std::int32_t n, int minDigits) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;
  for (auto digits = static_cast<int>(end - buf); digits < minDigits; ++digits) out.push_back('0');
  out.append(buf, end);
}

}  // namespace

void appendShortDate(std::string& out, DateValue a) {
  const CivilDate c = civilOf(a);
  appendNumber(out, c.month, 1);
  out.push_back('/');
  appendNumber(out, c.day, 1);
  out.push_back('/');
  appendNumber(out, c.year, 4);
}

std::string shortDateText(DateValue a) {
  std::string out;
  appendShortDate(out, a);
  return out;
}

std::string isoDateText(DateValue a) {
  const CivilDate c = civilOf(a);
  std::string out;
  appendNumber(out, c.year, 4);
  out.push_back('-');
  appendNumber(out, c.month, 2);
  out.push_back('-');
  appendNumber(out, c.day, 2);
  return out;
}

}  // namespace tallymill
