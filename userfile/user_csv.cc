#include "userfile/user_csv.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "announcer/user_record.h"
#include "text/byte_scan.h"
#include "text/cp437.h"
#include "text/csv.h"
#include "userfile/birthday.h"
#include "userfile/each_record.h"
#include "userfile/record_scan.h"
#include "userfile/user_name.h"

namespace bday::userfile {
namespace {

using announcer::kRecordLength;

// The longest row of a record: a name of 31 bytes that are 3 each in
// UTF-8, all quotes, so each doubled, in quotes; the same of the key; a
// comma and the line end.
constexpr std::size_t kLongestRow =
    announcer::kNameWidth * 3 * 2 + 2 + 1 + announcer::kKeyWidth * 3 * 2 + 2 + 2;

// Writes the row of `record` at `out`, which has room for kLongestRow
// bytes; returns its end.
char* WriteRow(char* out, const char* record) {
  const std::string_view bytes(record, kRecordLength);
  if (char* name_end = WritePlainCsvName(out, record); name_end != nullptr) {
    // A comma, the key, CR LF: one store.
    static_assert(1 + announcer::kKeyWidth + 2 == 8);
    const std::uint64_t tail = std::uint64_t{','} | KeyBits(record) << 8U |
                               std::uint64_t{'\r'} << 48U | std::uint64_t{'\n'} << 56U;
    std::memcpy(name_end, &tail, sizeof tail);
    return name_end + sizeof tail;
  }
  char field[3 * kRecordLength];
  char* end =
      text::WriteCp437AsUtf8(field, TrimmedName(RecordName(bytes)), text::Controls::kAsGlyphs);
  out = text::WriteCsvField(out, std::string_view(field, static_cast<std::size_t>(end - field)));
  *out++ = ',';
  end = text::WriteCp437AsUtf8(field, TrimmedKey(RecordKey(bytes)), text::Controls::kAsGlyphs);
  out = text::WriteCsvField(out, std::string_view(field, static_cast<std::size_t>(end - field)));
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

}  // namespace

// A chunk of rows at a time.
void WriteUserCsv(UserFileReader& reader, operatorfile::BlockOutput& out) {
  out.Append("name,birthday\r\n");
  constexpr std::size_t kChunk = operatorfile::kBlockSize / kLongestRow * kRecordLength;
  ForEachRecordBlock(reader, [&](std::uint64_t first, std::string_view records) {
    for (std::size_t chunk = 0; chunk < records.size(); chunk += kChunk) {
      const std::string_view rows = records.substr(chunk, kChunk);
      char* at = out.Room(rows.size() / kRecordLength * kLongestRow);
      ForEachRecordIn(
          rows, first + chunk / kRecordLength,
          [&at](std::uint64_t, std::string_view record) { at = WriteRow(at, record.data()); });
      out.Wrote(at);
    }
  });
  out.Flush();
}

}  // namespace bday::userfile
