#include "announcer/clock.h"

#include <gtest/gtest.h>

#include <climits>

namespace bday::announcer {
namespace {

TEST(DateText, MonthDayYearWithLeadingZeros) {
  struct Case {
    CalendarDate date;
    std::string text;
  };
  const Case cases[] = {
      {{2023, 12, 25}, "12-25-2023"},
      {{2024, 7, 4}, "07-04-2024"},
      {{2024, 2, 29}, "02-29-2024"},
      {{999, 1, 1}, "01-01-0999"},
      // A clock seam may hand over anything; the text is then longer, never cut.
      {{INT_MIN, INT_MIN, INT_MIN}, "-2147483648--2147483648--2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DateText(c.date), c.text);
  }
}

}  // namespace
}  // namespace bday::announcer
