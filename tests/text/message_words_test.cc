// Joined and Trimmed, the pieces messages and CSV fields are made of: a
// list said as a sentence says it, and a field without the blanks around
// it, whatever the count of parts or blanks.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/joined.h"
#include "text/trimmed.h"

namespace bday::text {
namespace {

TEST(Joined, TheLastSeparatorGoesBeforeTheLastPartOnly) {
  const struct {
    std::vector<std::string> parts;
    std::string sentence;  // with ", " and " and "
    std::string plain;     // with "; " alone
  } cases[] = {
      {{}, "", ""},
      {{"a"}, "a", "a"},
      {{"a", "b"}, "a and b", "a; b"},
      {{"a", "b", "c"}, "a, b and c", "a; b; c"},
      {{"", "b", ""}, ", b and ", "; b; "},  // empty parts keep their place
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Joined(c.parts, ", ", " and "), c.sentence);
    EXPECT_EQ(Joined(c.parts, "; "), c.plain);
  }
}

TEST(Trimmed, TakesOnlyTheGivenBlanksOffOnlyTheEnds) {
  constexpr std::string_view kWithNul(" \t\0", 3);
  const struct {
    std::string_view text;
    std::string_view blanks;
    std::string_view trimmed;
  } cases[] = {
      {"", kSpaceAndTab, ""},
      {" \t \t", kSpaceAndTab, ""},
      {"name", kSpaceAndTab, "name"},
      {" \tname \t", kSpaceAndTab, "name"},
      {" a b ", kSpaceAndTab, "a b"},  // blanks inside stay
      {std::string_view("\0name\0", 6), kSpaceAndTab, std::string_view("\0name\0", 6)},
      {std::string_view("\0 07-04\t\0", 9), kWithNul, "07-04"},
      {"\n07-04\n", kWithNul, "\n07-04\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trimmed(c.text, c.blanks), c.trimmed) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace bday::text
