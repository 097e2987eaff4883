#include "userfile/record_lines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "text/byte_scan.h"
#include "text/cp437.h"
#include "text/csv.h"
#include "userfile/birthday.h"
#include "userfile/record_scan.h"
#include "userfile/user_csv.h"
#include "userfile/user_file.h"
#include "userfile/user_name.h"

namespace bday::userfile {

using announcer::kRecordLength;

#ifdef BDAY_RECORD_SCAN_SSE2
namespace {

// The line of a plain record (IsPlainRecord), as WritePlainNamed writes
// it.
char* WritePlainLine(char* line, std::uint64_t digits, std::size_t width, const char* record) {
  return RecordLines::WritePlainNamed(line, width, digits, KeyBits(record), record,
                                      PlainNameSize(record));
}

}  // namespace

#endif

RecordLines::RecordLines(operatorfile::BlockOutput& out, bool csv, std::uint64_t records)
    : out_(out), csv_(csv) {
  for (std::uint64_t n = records; n >= 10; n /= 10) ++width_;
  if (csv_) out_.Append("record,birthday,name\r\n");
}

RecordLines::RecordLines(operatorfile::BlockOutput& out, ListingForm form, std::uint64_t records)
    : RecordLines(out, form == ListingForm::kCsv, records) {
  json_ = form == ListingForm::kJson;
  if (json_) out_.Append("{\"records\":[");
}

void RecordLines::Finish() {
  if (json_) out_.Append("]}\n");
}

// One element of the array. The name and key are in UTF-8 with control
// bytes as glyphs, as in the other forms, so the text is always valid;
// field_ holds the key and line_ the name.
void RecordLines::AddJson(std::uint64_t number, std::string_view record) {
  field_.clear();
  text::AppendCp437AsUtf8(field_, TrimmedKey(RecordKey(record)), text::Controls::kAsGlyphs);
  line_.clear();
  text::AppendCp437AsUtf8(line_, TrimmedName(RecordName(record)), text::Controls::kAsGlyphs);
  const cli::Json element = {{"number", number}, {"birthday", field_}, {"name", line_}};
  out_.Append(separator_.Before());
  out_.Append(cli::JsonText(element));
}

void RecordLines::AddAll(std::uint64_t first, std::string_view records) {
  const std::uint64_t count = records.size() / kRecordLength;
#ifdef BDAY_RECORD_SCAN_SSE2
  if constexpr (text::byte_scan::kLittleEndian) {
    if (first + count < text::CountedNumber::kLimit) {
      if (csv_ && !json_) {
        AddCsvRun(first, records);
        return;
      }
      if (!json_ && width_ <= 8) {
        AddPlainRun(first, records);
        return;
      }
    }
  }
#endif
  for (std::uint64_t i = 0; i < count; ++i) {
    Add(first + i, records.substr(i * kRecordLength, kRecordLength));
  }
}

void RecordLines::Add(std::uint64_t number, std::string_view record) {
  if (json_) {
    AddJson(number, record);
    return;
  }
  if (!csv_) {
#ifdef BDAY_RECORD_SCAN_SSE2
    if constexpr (text::byte_scan::kLittleEndian) {
      if (width_ <= 8 && number < text::CountedNumber::kLimit && IsPlainRecord(record.data())) {
        out_.Wrote(WritePlainLine(out_.Room(kLongestLine),
                                  text::CountedNumber::TextOf(number, width_), width_,
                                  record.data()));
        return;
      }
    }
#endif
    out_.Wrote(WriteLine(out_.Room(kLongestLine), number, record));
    return;
  }
  out_.Wrote(WriteCsvLine(out_.Room(kLongestCsvLine), number, record));
}

char* RecordLines::WriteCsvLine(char* at, std::uint64_t number, std::string_view record) {
  if (text::byte_scan::kLittleEndian && number < text::CountedNumber::kLimit) {
    // The digits as one word, its excess overwritten by what follows.
    const text::CountedNumber counted(number);
    const std::uint64_t digits = counted.Text(counted.digits());
    std::memcpy(at, &digits, 8);
    at += counted.digits();
  } else {
    std::array<char, 24> digits{};
    const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    const auto length = static_cast<std::size_t>(end - digits.data());
    std::memcpy(at, digits.data(), length);
    at += length;
  }
  *at++ = ',';
  if (char* name = WritePlainCsvName(at + announcer::kKeyWidth + 1, record.data());
      name != nullptr) {
    // The key and the comma after it in front of the name already stored.
    const std::uint64_t key = KeyBits(record.data());
    std::memcpy(at, &key, announcer::kKeyWidth);
    at[announcer::kKeyWidth] = ',';
    *name++ = '\r';
    *name++ = '\n';
    return name;
  }
  char field[3 * announcer::kRecordLength];
  char* field_end =
      text::WriteCp437AsUtf8(field, TrimmedKey(RecordKey(record)), text::Controls::kAsGlyphs);
  at =
      text::WriteCsvField(at, std::string_view(field, static_cast<std::size_t>(field_end - field)));
  *at++ = ',';
  field_end =
      text::WriteCp437AsUtf8(field, TrimmedName(RecordName(record)), text::Controls::kAsGlyphs);
  at =
      text::WriteCsvField(at, std::string_view(field, static_cast<std::size_t>(field_end - field)));
  *at++ = '\r';
  *at++ = '\n';
  return at;
}

char* RecordLines::WriteLine(char* at, std::uint64_t number, std::string_view record) const {
  std::array<char, 24> digits{};
  const auto length = static_cast<std::size_t>(
      std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr - digits.data());
  std::memset(at, ' ', digits.size());
  at += width_ > length ? width_ - length : 0;
  std::memcpy(at, digits.data(), length);
  at += length;
  *at++ = ' ';
  *at++ = ' ';
  at = text::WriteCp437AsUtf8(at, RecordKey(record), text::Controls::kAsGlyphs);
  *at++ = ' ';
  *at++ = ' ';
  at = text::WriteCp437AsUtf8(at, TrimmedName(RecordName(record)), text::Controls::kAsGlyphs);
  *at++ = '\n';
  return at;
}

#ifdef BDAY_RECORD_SCAN_SSE2
// Records one after another, mostly printable ASCII, which is its own
// UTF-8: each such line is a few stores of fixed size, each followed by
// what overwrites its excess; the rest are written by WriteLine. The
// number and the place in the output stay in locals, which the stores of
// the lines cannot change.
void RecordLines::AddPlainRun(std::uint64_t first, std::string_view records) {
  text::CountedNumber counted(first);
  if (counted_ && counted_->number() + 1 == first) {
    counted = *counted_;
    counted.Increment();
  }
  const std::size_t width = width_;
  constexpr std::size_t kChunk = operatorfile::kBlockSize / kLongestLine * kRecordLength;
  for (std::size_t chunk = 0; chunk < records.size(); chunk += kChunk) {
    const std::size_t end = std::min(records.size(), chunk + kChunk);
    char* line = out_.Room((end - chunk) / kRecordLength * kLongestLine);
    for (std::size_t at = chunk; at < end; at += kRecordLength) {
      if (at > 0) counted.Increment();
      const char* record = records.data() + at;
      if (!IsPlainRecord(record)) {
        line = WriteLine(line, counted.number(), std::string_view(record, kRecordLength));
        continue;
      }
      line = WritePlainLine(line, counted.Text(width), width, record);
    }
    out_.Wrote(line);
  }
  counted_ = counted;
}

// The CSV lines of records one after another: the number counted in a
// register and stored as one word, then WritePlainCsvName's stores, each
// followed by what overwrites its excess.
void RecordLines::AddCsvRun(std::uint64_t first, std::string_view records) {
  text::CountedNumber counted(first);
  if (counted_ && counted_->number() + 1 == first) {
    counted = *counted_;
    counted.Increment();
  }
  constexpr std::size_t kChunk = operatorfile::kBlockSize / kLongestCsvLine * kRecordLength;
  constexpr std::size_t kName = 1 + announcer::kKeyWidth + 1;  // ",MM-DD,"
  for (std::size_t chunk = 0; chunk < records.size(); chunk += kChunk) {
    const std::size_t end = std::min(records.size(), chunk + kChunk);
    char* line = out_.Room((end - chunk) / kRecordLength * kLongestCsvLine);
    for (std::size_t at = chunk; at < end; at += kRecordLength) {
      if (at > 0) counted.Increment();
      const char* record = records.data() + at;
      const std::size_t width = counted.digits();
      char* name = WritePlainCsvName(line + width + kName, record);
      if (name == nullptr) {
        line = WriteCsvLine(line, counted.number(), std::string_view(record, kRecordLength));
        continue;
      }
      // The number's word and the key's word, each overwritten by what
      // follows it.
      const std::uint64_t number = counted.Text(width);
      std::memcpy(line, &number, 8);
      // ",MM-DD," and the name's first byte again, in one store.
      static_assert(kName == 7);
      const std::uint64_t key = std::uint64_t{','} | KeyBits(record) << 8U |
                                std::uint64_t{','} << 48U |
                                std::uint64_t{static_cast<unsigned char>(record[0])} << 56U;
      std::memcpy(line + width, &key, 8);
      // CR LF after the name, in one store of two bytes.
      const std::uint16_t line_end = '\r' | '\n' << 8U;
      std::memcpy(name, &line_end, 2);
      line = name + 2;
    }
    out_.Wrote(line);
  }
  counted_ = counted;
}
#endif

}  // namespace bday::userfile
