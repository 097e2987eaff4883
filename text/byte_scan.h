// Tests of many bytes at once, eight to a 64-bit word, for the loops that
// see every record of a large user file. A test byte by byte costs more
// than reading the file does.
#ifndef BDAY_TEXT_BYTE_SCAN_H_
#define BDAY_TEXT_BYTE_SCAN_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define BDAY_BYTE_SCAN_SSE2 1
#endif

namespace bday::bdayctl {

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
  return byte_scan::OrOfWords(bytes, byte_scan::NotPlainBits) == 0;
}

// The five key bytes of a record (bytes 31-35) as one number, equal for
// equal keys, so a key is compared in one instruction. REQUIRES: `record`
// points at 36 readable bytes.
inline std::uint64_t KeyBits(const char* record) {
  if constexpr (byte_scan::kLittleEndian) {
    // One load of bytes 28-35: a copy of five bytes into a word would stall
    // the load that reads it back.
    return byte_scan::Load(record + 28) >> 24U;
  } else {
    std::uint64_t key = 0;
    std::memcpy(&key, record + 31, 5);
    return key;
  }
}

// The same number for a key by itself. REQUIRES: `key` is 5 bytes.
inline std::uint64_t KeyBitsOf(std::string_view key) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, key.data(), 5);
  return bits;
}

// Whether all 36 bytes of a record are printable ASCII (20h-7Eh), as those
// of most records are: such a record is its own UTF-8, holds no control
// byte, and its name's filler is blanks. REQUIRES: `record` points at 36
// readable bytes.
inline bool IsPlainRecord(const char* record) {
#ifdef BDAY_BYTE_SCAN_SSE2
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record));
  const __m128i middle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 16));
  const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 20));
  // Printable ASCII is what one more than it leaves above 20h counted as
  // signed: 7Fh and 80h-FFh come out negative, 00h-1Fh at most 20h.
  const __m128i one = _mm_set1_epi8(1);
  const __m128i below = _mm_set1_epi8(0x20);
  const __m128i printable =
      _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi8(_mm_add_epi8(head, one), below),
                                  _mm_cmpgt_epi8(_mm_add_epi8(middle, one), below)),
                    _mm_cmpgt_epi8(_mm_add_epi8(tail, one), below));
  return _mm_movemask_epi8(printable) == 0xFFFF;
#else
  return AllPrintableAscii(std::string_view(record, 36));
#endif
}

// Whether the 31 name bytes of a record and the byte after them are all
// printable ASCII: with a valid key, the record is plain (IsPlainRecord).
inline bool IsPlainName(const char* record) {
#ifdef BDAY_BYTE_SCAN_SSE2
  const __m128i one = _mm_set1_epi8(1);
  const __m128i below = _mm_set1_epi8(0x20);
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record));
  const __m128i middle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 16));
  const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(_mm_add_epi8(head, one), below),
                                          _mm_cmpgt_epi8(_mm_add_epi8(middle, one), below));
  return _mm_movemask_epi8(printable) == 0xFFFF;
#else
  return AllPrintableAscii(std::string_view(record, 32));
#endif
}

// Whether the 31 name bytes of a plain record (IsPlainRecord) are all
// blanks, its name empty.
inline bool HasBlankName(const char* record) {
  using byte_scan::kBlanks;
  using byte_scan::Load;
  return Load(record) == kBlanks && Load(record + 8) == kBlanks && Load(record + 16) == kBlanks &&
         Load(record + 23) == kBlanks;
}

// For a plain record (IsPlainRecord), the size of its name without the
// trailing blanks.
inline std::size_t PlainNameSize(const char* record) {
#ifdef BDAY_BYTE_SCAN_SSE2
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record));
  const __m128i middle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 16));
  // Bit 31 is the key's.
  const auto blanks = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(head, blank))) |
                      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(middle, blank)))
                          << 16U;
  return static_cast<std::size_t>(std::bit_width(~blanks & 0x7FFFFFFFU));
#else
  return SizeWithoutFiller(std::string_view(record, 31));
#endif
}

// Whether all 36 bytes of a record are zero, as a crash or a bad copy
// leaves them. REQUIRES: `record` points at 36 readable bytes.
inline bool IsZeroRecord(const char* record) {
  using byte_scan::Load;
  return (Load(record) | Load(record + 8) | Load(record + 16) | Load(record + 24) |
          Load(record + 28)) == 0;
}

// What the loops over every record of a large file need to know of one
// record: 31 name bytes, then 5 key bytes.
struct RecordBytes {
  std::uint32_t name_size;  // without trailing blanks and NULs
  bool plain;               // every byte is printable ASCII
  bool control;             // some byte is a control byte
};

// REQUIRES: `record` points at 36 readable bytes.
inline RecordBytes ScanRecord(const char* record) {
#ifdef BDAY_BYTE_SCAN_SSE2
  // Bytes 0-15, 16-31 and 20-35, sixteen bytes to an instruction.
  const __m128i parts[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(record)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 16)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 20))};
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  int control = 0;
  int plain = 0xFFFF;
  for (const __m128i& part : parts) {
    const __m128i is_del = _mm_cmpeq_epi8(part, del);
    // Unsigned "at most 1Fh", and signed "above 1Fh" (80h-FFh are negative).
    control |=
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(part, below), part), is_del));
    plain &= _mm_movemask_epi8(_mm_andnot_si128(is_del, _mm_cmpgt_epi8(part, below)));
  }
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i nul = _mm_setzero_si128();
  const auto filler = [&](const __m128i& part) {
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(part, blank), _mm_cmpeq_epi8(part, nul))));
  };
  // Bit i set for name byte i that is not filler; byte 31 is the key's.
  const std::uint32_t kept = ~(filler(parts[0]) | filler(parts[1]) << 16U) & 0x7FFFFFFFU;
  return {kept == 0 ? 0U : 32U - static_cast<std::uint32_t>(std::countl_zero(kept)),
          plain == 0xFFFF, control != 0};
#else
  const std::string_view bytes(record, 36);
  return {static_cast<std::uint32_t>(SizeWithoutFiller(bytes.substr(0, 31))),
          AllPrintableAscii(bytes), AnyControl(bytes)};
#endif
}

}  // namespace bday::bdayctl

#endif  // BDAY_TEXT_BYTE_SCAN_H_
