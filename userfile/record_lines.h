// The lines of a listing of the user file, plain or CSV: one a record, its
// number, its birthday as stored and its name, in UTF-8 (control bytes as
// the glyphs a CP437 screen draws).
//
//   plain  NUMBER, two blanks, the key as stored, two blanks, NAME, LF;
//          the numbers right-aligned to the widest of the file
//   CSV    a header "record,birthday,name", then NUMBER,KEY,NAME; CR LF
//          line ends
//   JSON   one document, {"records":[{"number":N,"birthday":KEY,"name":NAME},
//          ...]} and an LF, written a record at a time (Finish closes it)
// The names, and the keys in CSV and JSON, lose their trailing blanks and
// NULs.
#ifndef BDAY_USERFILE_RECORD_LINES_H_
#define BDAY_USERFILE_RECORD_LINES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "announcer/user_record.h"
#include "cli/json_output.h"
#include "operatorfile/block_io.h"
#include "text/counted_number.h"
#include "userfile/record_scan.h"

namespace bday::userfile {

enum class ListingForm { kPlain, kCsv, kJson };

class RecordLines {
 public:
  // Lines into `out` for a file of `records` records, which sets the width
  // of the plain numbers; the CSV header, or the start of the JSON
  // document, goes first.
  RecordLines(operatorfile::BlockOutput& out, bool csv, std::uint64_t records);
  RecordLines(operatorfile::BlockOutput& out, ListingForm form, std::uint64_t records);

  // Every record of `records` (whole records), numbered from `first` on.
  void AddAll(std::uint64_t first, std::string_view records);
  // The line of record `number`. REQUIRES: `record` is 36 bytes.
  void Add(std::uint64_t number, std::string_view record);
  // Plain lines of records of one key, written a run at a time by the
  // caller with WritePlainNamed: whether this listing takes them for
  // numbers up to `last` (it is plain, and they are at most 8 columns),
  // then the room for up to PlainNamedRun() lines and the end of those
  // written in it, and the columns of the numbers.
  static constexpr std::size_t PlainNamedRun() { return operatorfile::kBlockSize / kLongestLine; }
  [[nodiscard]] bool TakesPlainNamed(std::uint64_t last) const {
#ifdef BDAY_RECORD_SCAN_SSE2
    return text::byte_scan::kLittleEndian && !csv_ && !json_ && width_ <= 8 &&
           last < text::CountedNumber::kLimit;
#else
    static_cast<void>(last);
    return false;
#endif
  }
  char* PlainNamedRoom() {
    return out_.Room(PlainNamedRun() * kLongestLine);
  }
  void PlainNamedWrote(const char* end) {
    out_.Wrote(end);
  }
  [[nodiscard]] std::size_t width() const {
    return width_;
  }

#ifdef BDAY_RECORD_SCAN_SSE2
  // The plain line at `line` (room for kLongestLine bytes) of the record
  // whose number's text in `width` columns is `digits` (CountedNumber's
  // Text or TextOf), whose key is `key` (KeyBits of a valid birthday) and
  // whose trimmed name, `name_size` bytes of printable ASCII, is at
  // `name`, where 32 bytes are readable. Stores of fixed size, each
  // followed by what overwrites its excess: the name's lanes stored whole,
  // the line end over what follows the name. Returns its end.
  static char* WritePlainNamed(char* line, std::size_t width, std::uint64_t digits,
                               std::uint64_t key, const char* name, std::size_t name_size) {
    std::memcpy(line, &digits, 8);
    line += width;
    // "  MM-DD  ": two blanks, the key and a blank in one store of eight
    // bytes, then the other blank.
    static_assert(2 + announcer::kKeyWidth + 1 == 8);
    constexpr std::size_t kName = 2 + announcer::kKeyWidth + 2;
    const std::uint64_t spaced = 0x2020U | key << 16U | std::uint64_t{0x20} << 56U;
    std::memcpy(line, &spaced, 8);
    line[8] = ' ';
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + kName), record_scan::LoadLane(name, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + kName + record_scan::kMiddleLane),
                     record_scan::LoadLane(name, record_scan::kMiddleLane));
    line += kName + name_size;
    *line++ = '\n';
    return line;
  }
#endif

  // Ends the listing: the JSON document's close; nothing for the others.
  void Finish();

 private:
  // Number, key and name, each byte at most 3 in UTF-8.
  static constexpr std::size_t kLongestLine = 24 + 2 + 3 * announcer::kRecordLength + 2 + 1;
  // Number, key and name, each byte at most 3 in UTF-8 and a quote each
  // doubled, the fields in quotes, two commas and CR LF.
  static constexpr std::size_t kLongestCsvLine =
      24 + 1 + announcer::kKeyWidth * 3 * 2 + 2 + 1 + announcer::kNameWidth * 3 * 2 + 2 + 2;

  // Writes the plain line of a record at `at`, which has room for
  // kLongestLine bytes; returns its end.
  char* WriteLine(char* at, std::uint64_t number, std::string_view record) const;
  // The same of the CSV line, at `at` with room for kLongestCsvLine bytes.
  static char* WriteCsvLine(char* at, std::uint64_t number, std::string_view record);
  void AddJson(std::uint64_t number, std::string_view record);

#ifdef BDAY_RECORD_SCAN_SSE2
  void AddPlainRun(std::uint64_t first, std::string_view records);
  void AddCsvRun(std::uint64_t first, std::string_view records);

  std::optional<text::CountedNumber> counted_;  // the number of the last line of a run
#endif

  operatorfile::BlockOutput& out_;
  bool csv_;
  bool json_ = false;
  cli::JsonSeparator separator_;
  std::size_t width_ = 1;
  std::string line_;   // a JSON element's name
  std::string field_;  // and its key
};

}  // namespace bday::userfile

#endif  // BDAY_USERFILE_RECORD_LINES_H_
