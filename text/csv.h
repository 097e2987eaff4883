// CSV as RFC 4180 has it, read a block at a time: fields separated by
// commas (or the separator given: a semicolon, a tab), rows ended by CR LF, LF or a CR alone; a
// field in double quotes may hold commas, line ends and quotes (doubled). A UTF-8 byte-order mark
// at the very start is skipped, and empty lines are no rows.
//
// A row that breaks the rules (a quote inside an unquoted field, text after
// a closing quote, a quote never closed) is handed on with the reason, so
// that every bad row can be reported and the reading goes on. So is a row
// longer than kMaxRowBytes, of which nothing beyond that is kept: a line of
// gigabytes costs no more memory than a short one. A table of many columns
// (an address book) may be given a larger limit, kMaxWideRowBytes.
#ifndef BDAY_TEXT_CSV_H_
#define BDAY_TEXT_CSV_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bday::text {

// The longest row read, line ends in quoted fields included: many times
// what a name of 31 characters and a birthday take in UTF-8, with quotes,
// blanks and combining marks.
inline constexpr std::size_t kMaxRowBytes = 1024;
// The longest row of a table whose other columns are passed over.
inline constexpr std::size_t kMaxWideRowBytes = 65536;

// A row as the reader hands it out: its fields are views of the input fed
// or of the reader's own copy, valid until the next call of the reader.
struct CsvRow {
  std::uint64_t line = 0;                    // the line the row starts on, from 1
  std::span<const std::string_view> fields;  // at least one, unless the row is malformed
  std::string_view error;                    // why the row is malformed; empty when it is not
};

class CsvReader {
 public:
  // Fields separated by `separator`, rows of at most `max_row_bytes`.
  explicit CsvReader(char separator = ',', std::size_t max_row_bytes = kMaxRowBytes);
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // Takes the next bytes of the input, which stay as they are until Next
  // has given the rows they complete.
  void Feed(std::string_view bytes);
  // Ends the input: the last row, when it has no line end, and a quote
  // still open come from the Next after it.
  void Finish();
  // The next row the bytes fed complete, in order, or null when they
  // complete no more: valid, with its fields, until the next call.
  const CsvRow* Next();

 private:
  enum class State { kFieldStart, kUnquoted, kQuoted, kQuoteInQuoted, kBadRow };

  // The row at at_ when it holds no quote and its line end is in the
  // input: made in one look, its fields views of the input. Null, and
  // nothing taken, otherwise.
  const CsvRow* WholeRow();
  // Takes one byte; true when it completed a row.
  bool Take(char c);
  void Begin();
  void EndField();
  void EndRow();
  // EndRow after its last field: the row is made from the bytes kept.
  void FinishRow();
  void Bad(const char* reason);
  void CountLine(char c);
  void Keep(char c) {
    if (!overlong_) text_.push_back(c);
  }

  std::size_t max_row_bytes_;
  // The input not yet read.
  const char* at_ = nullptr;
  const char* end_ = nullptr;
  // The bytes that end a run in an unquoted field among the 64 from
  // stops_base_ (fewer at the end of the input), one bit a byte.
  const char* stops_base_ = nullptr;
  std::uint64_t stops_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t row_line_ = 0;   // the line the row read byte by byte starts on
  std::size_t bom_matched_ = 0;  // bytes of a leading byte-order mark seen
  std::uint64_t row_bytes_ = 0;  // of the row after its first, line ends included
  // The row handed out, and room for its fields (as many as the widest
  // row so far had).
  std::vector<std::string_view> fields_;
  // The row read byte by byte: where each of its fields ends in its bytes
  // kept so far.
  std::vector<std::size_t> field_ends_;
  std::string text_;
  std::string error_;
  CsvRow row_;
  State state_ = State::kFieldStart;
  char separator_;
  bool finishing_ = false;    // Finish was called and its rows are not yet given
  bool row_started_ = false;  // a byte of this row has been seen
  bool after_cr_ = false;     // the last byte was a CR that ended a line
  bool at_start_ = true;
  bool overlong_ = false;  // the row is longer than max_row_bytes_
  // The bytes that end a run of kept bytes in an unquoted field.
  std::array<bool, 256> unquoted_stops_{};
};

// Appends `field` to `out` as one CSV field, in quotes when it holds a
// comma, a quote, a CR or an LF, starts or ends with a blank, or starts
// with the bytes of a byte-order mark.
void AppendCsvField(std::string& out, std::string_view field);

// AppendCsvField written at `out`, which has room for 2 * field.size() + 2
// bytes; returns the end.
char* WriteCsvField(char* out, std::string_view field);

}  // namespace bday::text

#endif  // BDAY_TEXT_CSV_H_
