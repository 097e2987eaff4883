// A number as the text of a column, counted up one at a time in a
// register: for the record numbers of a listing, which run 1, 2, 3, ...
#ifndef BDAY_TEXT_COUNTED_NUMBER_H_
#define BDAY_TEXT_COUNTED_NUMBER_H_

#include <bit>
#include <cstddef>
#include <cstdint>

#include "text/byte_scan.h"

namespace bday::text {

// The digits' values, last digit in the lowest byte, zero above the
// number's own digits. A copy of the text made byte by byte in memory costs
// a store per digit, and a wide load of those stores waits for them to
// land. Up to 8 digits.
class CountedNumber {
 public:
  static constexpr std::uint64_t kLimit = 100'000'000;

  // REQUIRES: number < kLimit.
  explicit CountedNumber(std::uint64_t number) : number_(number), digits_(DigitsOf(number)) {
    // The digits' count from the highest byte that is not 0, at least one.
    digit_count_ = digits_ == 0 ? 1U : (static_cast<unsigned>(std::bit_width(digits_)) + 7U) / 8U;
    text_ = byte_scan::kBlanks | kDigitBits[digit_count_];
    for (unsigned i = 0; i < digit_count_; ++i) next_power_ *= 10;
  }

  // What Text(width) gives for `number` (< kLimit), without the state
  // for counting on.
  static std::uint64_t TextOf(std::uint64_t number, std::size_t width) {
    const std::uint64_t digits = DigitsOf(number);
    const unsigned count =
        digits == 0 ? 1U : (static_cast<unsigned>(std::bit_width(digits)) + 7U) / 8U;
    return __builtin_bswap64(digits | byte_scan::kBlanks | kDigitBits[count]) >> (64 - 8 * width);
  }

  [[nodiscard]] std::uint64_t number() const { return number_; }
  // How many digits number() has.
  [[nodiscard]] std::size_t digits() const { return digit_count_; }

  // REQUIRES: number() + 1 < kLimit.
  void Increment() {
    // Nine times in ten the last digit is below 9: one add, and no chain of
    // the carry's steps from one number to the next.
    if ((digits_ & 0xFFU) != 9) {
      ++digits_;
      ++number_;
      return;
    }
    // Adding F6h to each byte makes a 9 FFh, so the carry of the 1 runs
    // through the nines; those come out as 00h, the others lose the F6h
    // again. Bytes above the number's digits are 0 and stay 0 unless the
    // carry reaches them.
    const std::uint64_t sum = digits_ + 0xF6F6F6F6F6F6F6F7U;
    const std::uint64_t high = sum & byte_scan::kHighBits;
    const std::uint64_t kept = (high << 1U) - (high >> 7U);
    digits_ = (sum & kept) - (0xF6F6F6F6F6F6F6F6U & kept);
    if (++number_ == next_power_) {
      text_ |= std::uint64_t{0x10} << (8 * digit_count_);
      ++digit_count_;
      next_power_ *= 10;
    }
  }

  // The text right-aligned in `width` columns (at least the number's
  // digits, at most 8), in the low `width` bytes of a little-endian word.
  [[nodiscard]] std::uint64_t Text(std::size_t width) const {
    return __builtin_bswap64(digits_ | text_) >> (64 - 8 * width);
  }

 private:
  // The eight digits of `number` (< kLimit), the last in the lowest byte,
  // worked out in the lanes of one word: its two halves of four digits,
  // each half's two pairs, each pair's two digits. A quotient of a lane is
  // a multiply and a shift, exact for the lane's range.
  static std::uint64_t DigitsOf(std::uint64_t number) {
    const std::uint64_t halves = (number % 10000) | (number / 10000) << 32U;
    const std::uint64_t hundreds = ((halves * 5243) >> 19U) & 0x0000007F0000007FU;
    const std::uint64_t pairs = (halves - hundreds * 100) | hundreds << 16U;
    const std::uint64_t tens = ((pairs * 103) >> 10U) & 0x000F000F000F000FU;
    return (pairs - tens * 10) | tens << 8U;
  }

  // 10h in the low `count` bytes, for each count of digits.
  static constexpr std::uint64_t kDigitBits[9] = {0,
                                                  0x10,
                                                  0x1010,
                                                  0x101010,
                                                  0x10101010,
                                                  0x1010101010,
                                                  0x101010101010,
                                                  0x10101010101010,
                                                  0x1010101010101010};

  std::uint64_t number_;
  std::uint64_t digits_;
  std::uint64_t text_ = 0;  // blanks, with 10h more in the bytes of digits (30h)
  unsigned digit_count_ = 0;
  std::uint64_t next_power_ = 1;
};

}  // namespace bday::text

#endif  // BDAY_TEXT_COUNTED_NUMBER_H_
