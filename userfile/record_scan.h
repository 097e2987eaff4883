// Tests of a whole 36-byte record at once, for the loops that see every
// record of a large user file: whether it is printable ASCII, the size of
// its name, its key as one number. A test byte by byte costs more than
// reading the file does. With SSE2 a record is three loads of 16 bytes;
// without, the byte tests of text/byte_scan.h, eight to a word.
//
// The offsets are those of the record's layout (announcer/user_record.h):
// the static_asserts below hold the loads to it.
#ifndef BDAY_USERFILE_RECORD_SCAN_H_
#define BDAY_USERFILE_RECORD_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "announcer/user_record.h"
#include "text/byte_scan.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define BDAY_RECORD_SCAN_SSE2 1
#endif

namespace bday::userfile {

namespace record_scan {

using announcer::kKeyOffset;
using announcer::kKeyWidth;
using announcer::kNameWidth;
using announcer::kRecordLength;

// Three loads of 16 bytes: the first two are the name and the key's first
// byte, the third the last 16 bytes, the rest of the key among them.
inline constexpr std::size_t kLane = 16;
inline constexpr std::size_t kMiddleLane = kLane;
inline constexpr std::size_t kTailLane = kRecordLength - kLane;
static_assert(kNameWidth + 1 == 2 * kLane, "two lanes hold the name and one more byte");
static_assert(kTailLane > kMiddleLane && kTailLane <= 2 * kLane, "three lanes cover the record");

// In the mask of the first two lanes, bit i for byte i: the name's bits.
inline constexpr std::uint32_t kNameBits = (std::uint32_t{1} << kNameWidth) - 1;

// Words of 8 bytes: the name is those at 0, 8 and 16 and its last eight
// bytes; the record is those at 0, 8, 16 and 24 and its last eight bytes.
inline constexpr std::size_t kLastNameWord = kNameWidth - 8;
inline constexpr std::size_t kLastWord = kRecordLength - 8;
static_assert(kLastNameWord > 16 && kLastNameWord <= 24, "four words cover the name");
static_assert(kLastWord > 24 && kLastWord <= 32, "five words cover the record");

// The key is the high bytes of the record's last word.
static_assert(kKeyOffset + kKeyWidth == kRecordLength && kKeyOffset >= kLastWord);
inline constexpr unsigned kKeyShift = 8 * (kKeyOffset - kLastWord);

}  // namespace record_scan

// The five key bytes of a record as one number, equal for equal keys, so a
// key is compared in one instruction. REQUIRES: `record` points at 36
// readable bytes.
inline std::uint64_t KeyBits(const char* record) {
  if constexpr (text::byte_scan::kLittleEndian) {
    // One load of the last word: a copy of five bytes into a word would
    // stall the load that reads it back.
    return text::byte_scan::Load(record + record_scan::kLastWord) >> record_scan::kKeyShift;
  } else {
    std::uint64_t key = 0;
    std::memcpy(&key, record + record_scan::kKeyOffset, record_scan::kKeyWidth);
    return key;
  }
}

// The same number for a key by itself. REQUIRES: `key` is 5 bytes.
inline std::uint64_t KeyBitsOf(std::string_view key) {
  if constexpr (text::byte_scan::kLittleEndian) {
    // Four bytes and one, each loaded as it is: five copied into a word
    // in memory would stall the load that reads the word back.
    std::uint32_t low = 0;
    std::memcpy(&low, key.data(), 4);
    return low | std::uint64_t{static_cast<unsigned char>(key[4])} << 32U;
  } else {
    std::uint64_t bits = 0;
    std::memcpy(&bits, key.data(), record_scan::kKeyWidth);
    return bits;
  }
}

#ifdef BDAY_RECORD_SCAN_SSE2
namespace record_scan {

// The lane of `record` at `offset`.
inline __m128i LoadLane(const char* record, std::size_t offset) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + offset));
}

// The bytes of `lane` that are printable ASCII, as a mask of 16 bits.
// Printable ASCII is what one more than it leaves above 20h counted as
// signed: 7Fh and 80h-FFh come out negative, 00h-1Fh at most 20h.
inline __m128i PrintableBytes(__m128i lane) {
  return _mm_cmpgt_epi8(_mm_add_epi8(lane, _mm_set1_epi8(1)), _mm_set1_epi8(0x20));
}

}  // namespace record_scan
#endif

// Whether all 36 bytes of a record are printable ASCII (20h-7Eh), as those
// of most records are: such a record is its own UTF-8, holds no control
// byte, and its name's filler is blanks. REQUIRES: `record` points at 36
// readable bytes.
inline bool IsPlainRecord(const char* record) {
#ifdef BDAY_RECORD_SCAN_SSE2
  using record_scan::LoadLane;
  using record_scan::PrintableBytes;
  const __m128i printable =
      _mm_and_si128(_mm_and_si128(PrintableBytes(LoadLane(record, 0)),
                                  PrintableBytes(LoadLane(record, record_scan::kMiddleLane))),
                    PrintableBytes(LoadLane(record, record_scan::kTailLane)));
  return _mm_movemask_epi8(printable) == 0xFFFF;
#else
  return text::AllPrintableAscii(std::string_view(record, record_scan::kRecordLength));
#endif
}

// Whether the 31 name bytes of a record and the byte after them are all
// printable ASCII: with a valid key, the record is plain (IsPlainRecord).
inline bool IsPlainName(const char* record) {
#ifdef BDAY_RECORD_SCAN_SSE2
  using record_scan::LoadLane;
  using record_scan::PrintableBytes;
  const __m128i printable =
      _mm_and_si128(PrintableBytes(LoadLane(record, 0)),
                    PrintableBytes(LoadLane(record, record_scan::kMiddleLane)));
  return _mm_movemask_epi8(printable) == 0xFFFF;
#else
  return text::AllPrintableAscii(std::string_view(record, record_scan::kNameWidth + 1));
#endif
}

// Whether the 31 name bytes of a plain record (IsPlainRecord) are all
// blanks, its name empty.
inline bool HasBlankName(const char* record) {
  using text::byte_scan::kBlanks;
  using text::byte_scan::Load;
  return Load(record) == kBlanks && Load(record + 8) == kBlanks && Load(record + 16) == kBlanks &&
         Load(record + record_scan::kLastNameWord) == kBlanks;
}

// For a plain record (IsPlainRecord), the size of its name without the
// trailing blanks.
inline std::size_t PlainNameSize(const char* record) {
#ifdef BDAY_RECORD_SCAN_SSE2
  using record_scan::LoadLane;
  const __m128i blank = _mm_set1_epi8(' ');
  const auto blanks =
      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(LoadLane(record, 0), blank))) |
      static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(LoadLane(record, record_scan::kMiddleLane), blank)))
          << record_scan::kLane;
  return static_cast<std::size_t>(std::bit_width(~blanks & record_scan::kNameBits));
#else
  return text::SizeWithoutFiller(std::string_view(record, record_scan::kNameWidth));
#endif
}

// Whether the first `name_size` bytes of a record's name (its trimmed
// name) are other than their NameKey (userfile/user_name.h): they begin
// with a blank, hold two blanks in a row, or a no-break space (FFh) or a
// NUL. Few names do. REQUIRES: `record` points at 36 readable bytes,
// name_size <= 31.
inline bool HasLookAlikeBlanks(const char* record, std::size_t name_size) {
  if (name_size == 0) return false;
#ifdef BDAY_RECORD_SCAN_SSE2
  using record_scan::LoadLane;
  const auto mask_of = [&](char c) {
    const __m128i byte = _mm_set1_epi8(c);
    return static_cast<std::uint32_t>(
               _mm_movemask_epi8(_mm_cmpeq_epi8(LoadLane(record, 0), byte))) |
           static_cast<std::uint32_t>(
               _mm_movemask_epi8(_mm_cmpeq_epi8(LoadLane(record, record_scan::kMiddleLane), byte)))
               << record_scan::kLane;
  };
  const std::uint32_t within = (std::uint32_t{1} << name_size) - 1;
  const std::uint32_t blanks = mask_of(' ');
  const std::uint32_t others = mask_of('\xFF') | mask_of('\0');
  return ((blanks & 1U) | (blanks & (blanks >> 1U) & within) | (others & within)) != 0;
#else
  for (std::size_t i = 0; i < name_size; ++i) {
    const char c = record[i];
    if (c == '\xFF' || c == '\0' || (c == ' ' && (i == 0 || record[i - 1] == ' '))) return true;
  }
  return false;
#endif
}

// HasLookAlikeBlanks of a plain record (IsPlainRecord), its name's size
// found on the way: a plain name holds no FFh or NUL, so its blanks tell.
inline bool PlainNameHasLookAlikeBlanks(const char* record) {
#ifdef BDAY_RECORD_SCAN_SSE2
  using record_scan::LoadLane;
  const __m128i blank = _mm_set1_epi8(' ');
  const std::uint32_t blanks =
      (static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(LoadLane(record, 0), blank))) |
       static_cast<std::uint32_t>(
           _mm_movemask_epi8(_mm_cmpeq_epi8(LoadLane(record, record_scan::kMiddleLane), blank)))
           << record_scan::kLane) &
      record_scan::kNameBits;
  // The bits of the name up to its last byte that is not a blank.
  const std::uint32_t within = (std::uint32_t{1} << static_cast<unsigned>(
                                    std::bit_width(~blanks & record_scan::kNameBits))) -
                               1;
  return ((blanks & 1U) | (blanks & (blanks >> 1U) & within)) != 0;
#else
  return HasLookAlikeBlanks(record, PlainNameSize(record));
#endif
}

// Whether all 36 bytes of a record are zero, as a crash or a bad copy
// leaves them. REQUIRES: `record` points at 36 readable bytes.
inline bool IsZeroRecord(const char* record) {
  using text::byte_scan::Load;
  return (Load(record) | Load(record + 8) | Load(record + 16) | Load(record + 24) |
          Load(record + record_scan::kLastWord)) == 0;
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
#ifdef BDAY_RECORD_SCAN_SSE2
  using record_scan::LoadLane;
  const __m128i parts[3] = {LoadLane(record, 0), LoadLane(record, record_scan::kMiddleLane),
                            LoadLane(record, record_scan::kTailLane)};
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
  // Bit i set for name byte i that is not filler; the bit after them is the
  // key's.
  const std::uint32_t kept =
      ~(filler(parts[0]) | filler(parts[1]) << record_scan::kLane) & record_scan::kNameBits;
  return {kept == 0 ? 0U : 32U - static_cast<std::uint32_t>(std::countl_zero(kept)),
          plain == 0xFFFF, control != 0};
#else
  const std::string_view bytes(record, record_scan::kRecordLength);
  return {
      static_cast<std::uint32_t>(text::SizeWithoutFiller(bytes.substr(0, record_scan::kNameWidth))),
      text::AllPrintableAscii(bytes), text::AnyControl(bytes)};
#endif
}

}  // namespace bday::userfile

#endif  // BDAY_USERFILE_RECORD_SCAN_H_
