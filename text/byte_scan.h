// Tests of many bytes at once, eight to a 64-bit word, for the loops that
// see every record of a large user file (userfile/record_scan.h tests whole
// records with them) and for texts of any size. A test byte by byte costs
// more than reading the file does.
#ifndef BDAY_TEXT_BYTE_SCAN_H_
#define BDAY_TEXT_BYTE_SCAN_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace bday::text {

namespace byte_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101U;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080U;

inline constexpr std::uint64_t kBlanks = 0x2020202020202020U;
inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline std::uint64_t Load(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, 8);
  return word;
}

// The high bit of each byte of `word` that is below 20h or is 7Fh, and
// maybe of bytes above such a one; 0 exactly when there is none. A byte
// below 20h borrows in the subtraction and has its high bit clear; a 7Fh
// becomes 0.
constexpr std::uint64_t ControlBits(std::uint64_t word) {
  const std::uint64_t below = (word - kOnes * 0x20) & ~word;
  const std::uint64_t del = word ^ (kOnes * 0x7F);
  const std::uint64_t zero = (del - kOnes) & ~del;
  return (below | zero) & kHighBits;
}

// As ControlBits, for bytes that are not printable ASCII (20h to 7Eh).
constexpr std::uint64_t NotPlainBits(std::uint64_t word) {
  return (word & kHighBits) | ControlBits(word);
}

// The OR of `bits` of each eight bytes of `bytes`: the last eight overlap
// the ones before when the size is not a multiple of 8; a text shorter
// than 8 is filled up with 'A'.
template <typename Bits>
std::uint64_t OrOfWords(std::string_view bytes, Bits bits) {
  const std::size_t size = bytes.size();
  if (size < 8) {
    char short_text[8] = {'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'};
    for (std::size_t i = 0; i < size; ++i) short_text[i] = bytes[i];
    return bits(Load(short_text));
  }
  std::uint64_t found = bits(Load(bytes.data() + size - 8));
  for (std::size_t at = 0; at + 8 <= size; at += 8) found |= bits(Load(bytes.data() + at));
  return found;
}

}  // namespace byte_scan

// The size of `bytes` without its trailing blanks and NULs.
inline std::size_t SizeWithoutFiller(std::string_view bytes) {
  std::size_t end = bytes.size();
  if constexpr (byte_scan::kLittleEndian) {
    using byte_scan::kBlanks;
    using byte_scan::kHighBits;
    while (end >= 8) {
      // A byte is filler when setting its 20h bit gives a blank: those
      // bytes become 0, and the highest byte that does not is the last kept.
      const std::uint64_t kept = (byte_scan::Load(bytes.data() + end - 8) | kBlanks) ^ kBlanks;
      if (kept != 0) {
        constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FU;
        const std::uint64_t marks = (((kept & kLow7) + kLow7) | kept) & kHighBits;
        return end - 8 + static_cast<std::size_t>(63 - std::countl_zero(marks)) / 8 + 1;
      }
      end -= 8;
    }
  }
  while (end > 0 && (bytes[end - 1] == ' ' || bytes[end - 1] == '\0')) --end;
  return end;
}

// Whether a byte of `bytes` is a control byte: below 20h, or 7Fh.
inline bool AnyControl(std::string_view bytes) {
  return byte_scan::OrOfWords(bytes, byte_scan::ControlBits) != 0;
}

// Whether every byte of `bytes` is printable ASCII, 20h to 7Eh.
inline bool AllPrintableAscii(std::string_view bytes) {
  // A lambda, not the function itself, so that the test is made inline.
  return byte_scan::OrOfWords(
             bytes, [](std::uint64_t word) { return byte_scan::NotPlainBits(word); }) == 0;
}

}  // namespace bday::text

#endif  // BDAY_TEXT_BYTE_SCAN_H_
