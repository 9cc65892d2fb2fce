#include "events/date_text.h"

#include <gtest/gtest.h>

namespace tallymill {
namespace {

TEST(DateText, DecodesTheFormsAndRefusesNonDays) {
  struct Row {
    const char* text;
    const char* want;
  };  // want is ISO, or "" for no day
  const Row rows[] = {
      {"960315", "1996-03-15"},
      {"000101", "2000-01-01"},
      {"291231", "2029-12-31"},
      {"300101", "1930-01-01"},
      {"991231", "1999-12-31"},
      {"19960315", "1996-03-15"},
      {"20291231", "2029-12-31"},
      {"1996-03-15", "1996-03-15"},
      {"2000-02-29", "2000-02-29"},
      {"96x0315", "1996-03-15"},  // other longer texts: first two and last four characters
      {"96--0315", "1996-03-15"},
      {"60315", ""},  // shorter than six characters
      {"0315", ""},
      {"", ""},
      {"960431", ""},  // 31 April
      {"000229", "2000-02-29"},
      {"19000229", ""},  // 1900 is no leap year
      {"20000229", "2000-02-29"},
      {"961315", ""},
      {"960300", ""},
      {"9a0315", ""},
      {" 960315", ""},  // a quoted date keeps its blank
      {"1996-3-15", ""},
      {"09990101", ""},  // years before 1000
  };
  for (const Row& r : rows) {
    const auto day = decodeDateText(r.text);
    if (*r.want == '\0') {
      EXPECT_FALSE(day.has_value()) << r.text;
    } else {
      ASSERT_TRUE(day.has_value()) << r.text;
      EXPECT_EQ(isoDateText(*day), r.want) << r.text;
    }
  }
}

}  // namespace
}  // namespace tallymill
