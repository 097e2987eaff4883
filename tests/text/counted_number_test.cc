// CountedNumber: its text, counted up one at a time across every carry
// (9 to 10, 99 to 100, ...) and from any start, is the number's decimal
// digits right-aligned with blanks in front.
#include "text/counted_number.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace bday::text {
namespace {

std::string Expected(std::uint64_t number, std::size_t width) {
  std::string digits = std::to_string(number);
  return std::string(width > digits.size() ? width - digits.size() : 0, ' ') + digits;
}

std::string Shown(const CountedNumber& counted, std::size_t width) {
  const std::uint64_t text = counted.Text(width);
  char bytes[8];
  std::memcpy(bytes, &text, sizeof bytes);
  return {bytes, width};
}

TEST(CountedNumber, TextFollowsTheNumberAcrossEveryCarry) {
  if constexpr (!byte_scan::kLittleEndian) GTEST_SKIP() << "the text is a little-endian word";
  // Starts below each power of ten, and from 0.
  for (std::uint64_t start :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{95}, std::uint64_t{990},
        std::uint64_t{9'995}, std::uint64_t{99'990}, std::uint64_t{999'900},
        std::uint64_t{9'999'000}, std::uint64_t{99'998'000}}) {
    CountedNumber counted(start);
    for (std::uint64_t number = start; number < start + 1000 && number < CountedNumber::kLimit;
         ++number) {
      ASSERT_EQ(counted.number(), number);
      const std::size_t digits = std::to_string(number).size();
      for (std::size_t width = digits; width <= 8; ++width) {
        ASSERT_EQ(Shown(counted, width), Expected(number, width)) << number << " in " << width;
      }
      if (number + 1 < CountedNumber::kLimit) counted.Increment();
    }
  }
}

TEST(CountedNumber, AnyStartShowsAsCountingUpToItWould) {
  if constexpr (!byte_scan::kLittleEndian) GTEST_SKIP() << "the text is a little-endian word";
  for (std::uint64_t number = 0; number < CountedNumber::kLimit; number = number * 3 + 7) {
    ASSERT_EQ(Shown(CountedNumber(number), 8), Expected(number, 8)) << number;
  }
}

}  // namespace
}  // namespace bday::text
