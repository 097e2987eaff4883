// The user file as CSV in UTF-8, the format import reads: a header line
// name,birthday, then one row per whole record in file order, CR LF line
// ends. Names lose their trailing blanks and NULs, and so do keys; control
// bytes show as the glyphs a CP437 screen draws.
#ifndef BDAY_USERFILE_USER_CSV_H_
#define BDAY_USERFILE_USER_CSV_H_

#include <cstdint>

#include "operatorfile/block_io.h"
#include "userfile/birthday.h"
#include "userfile/record_scan.h"
#include "userfile/user_file.h"

namespace bday::userfile {

// The CSV of most records, with no conversion and no test per byte: a
// plain record (IsPlainRecord) with no comma or quote in it whose name does
// not start with a blank and whose key neither starts nor ends with one is
// its own UTF-8, and its name and key need no quotes. For such a record, stores its
// name at `out` (32 bytes are written; the field is the name without its
// trailing blanks) and returns the field's end; for any other, returns
// nullptr and writes nothing, and the row takes the general path. Export
// and list --csv share it, so their rows of one record cannot differ.
inline char* WritePlainCsvName(char* out, const char* record) {
#ifdef BDAY_RECORD_SCAN_SSE2
  if constexpr (text::byte_scan::kLittleEndian) {
    if (!IsPlainRecord(record) || record[0] == ' ') return nullptr;
    const std::uint64_t key = KeyBits(record);
    if ((key & 0xFFU) == ' ' || (key >> 32U) == ' ') return nullptr;
    const std::size_t name_size = PlainNameSize(record);
    const __m128i head = record_scan::LoadLane(record, 0);
    const __m128i middle = record_scan::LoadLane(record, record_scan::kMiddleLane);
    const __m128i tail = record_scan::LoadLane(record, record_scan::kTailLane);
    // A comma or a quote anywhere in the record: the filler is blanks, so
    // it is in the name or the key.
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    const auto special = [&](__m128i lane) {
      return _mm_or_si128(_mm_cmpeq_epi8(lane, comma), _mm_cmpeq_epi8(lane, quote));
    };
    if (_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(special(head), special(middle)), special(tail))) != 0) {
      return nullptr;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + record_scan::kMiddleLane), middle);
    return out + name_size;
  }
#endif
  static_cast<void>(out);
  static_cast<void>(record);
  return nullptr;
}

// Writes the CSV of every record `reader` has left into `out`, and flushes it.
void WriteUserCsv(UserFileReader& reader, operatorfile::BlockOutput& out);

}  // namespace bday::userfile

#endif  // BDAY_USERFILE_USER_CSV_H_
