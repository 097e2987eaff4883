// The CSV reader over arbitrary bytes, fed in blocks of a size the input
// chooses (its first byte), checked against a reference written apart from
// text/csv.cc, byte for byte over the whole input at once. The second
// byte may stretch one byte of the input into a run of up to 10,200, so
// that rows come far longer than any the reader keeps.
//
// Checks: the rows, their fields, their lines and which of them are bad
// are the reference's, whatever the blocks; rows start on increasing
// lines; no field of a row is longer than a row may be; and the fields of
// every good row, written again with AppendCsvField, read back as the same
// row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/reference.h"
#include "text/csv.h"

namespace {

using bday::text::CsvReader;
using bday::text::CsvRow;

struct Row {
  std::uint64_t line = 0;
  std::vector<std::string> fields;
  bool bad = false;
};

// RFC 4180 as the reader takes it: a leading byte-order mark skipped; CR
// LF, LF or CR ends a row; empty lines are no rows; a quoted field holds
// anything, "" for a quote; a quote elsewhere in a field, or text after a
// closing quote, makes the row bad up to its line end; so does a quote
// never closed, up to the end; and so does a row of more than kMaxRowBytes
// bytes from its first to its line end.
std::vector<Row> ReferenceRows(std::string_view in) {
  if (in.starts_with("\xEF\xBB\xBF")) in.remove_prefix(3);
  std::vector<Row> rows;
  std::size_t at = 0;
  std::uint64_t line = 1;
  const auto line_end = [&](std::size_t i) { return in[i] == '\r' || in[i] == '\n'; };
  // Moves past the line end at `at`, counting it once.
  const auto skip_line_end = [&] {
    if (in[at] == '\r' && at + 1 < in.size() && in[at + 1] == '\n') ++at;
    ++at;
    ++line;
  };
  while (at < in.size()) {
    if (line_end(at)) {
      skip_line_end();
      continue;
    }
    Row row;
    row.line = line;
    const std::size_t start = at;
    for (;;) {
      std::string field;
      bool ended = false;  // the row ends after this field
      if (at < in.size() && in[at] == '"') {
        ++at;
        for (;;) {
          if (at == in.size()) {
            row.bad = true;
            break;
          }
          if (in[at] == '"') {
            if (at + 1 < in.size() && in[at + 1] == '"') {
              field.push_back('"');
              at += 2;
              continue;
            }
            ++at;
            break;
          }
          if (in[at] == '\r' && at + 1 < in.size() && in[at + 1] == '\n') {
            field += "\r\n";
            at += 2;
            ++line;
            continue;
          }
          if (line_end(at)) ++line;
          field.push_back(in[at++]);
        }
        if (!row.bad && at < in.size() && in[at] != ',' && !line_end(at)) row.bad = true;
      } else {
        while (at < in.size() && in[at] != ',' && !line_end(at)) {
          if (in[at] == '"') row.bad = true;
          field.push_back(in[at++]);
        }
      }
      if (row.bad) {
        while (at < in.size() && !line_end(at)) ++at;
        ended = true;
      } else {
        row.fields.push_back(field);
        if (at < in.size() && in[at] == ',') {
          ++at;
          continue;
        }
        ended = true;
      }
      if (ended) break;
    }
    if (at - start > bday::text::kMaxRowBytes) row.bad = true;
    if (at < in.size()) skip_line_end();
    if (row.bad) row.fields.clear();
    rows.push_back(row);
  }
  return rows;
}

// A row as read, copied before the next.
struct ReadRow {
  std::uint64_t line;
  std::vector<std::string> fields;
  std::string error;
};

ReadRow Copied(const CsvRow& row) {
  return {row.line, {row.fields.begin(), row.fields.end()}, std::string(row.error)};
}

// Each block from a copy of its own, gone before the next is fed.
std::vector<ReadRow> Read(std::string_view input, std::size_t block) {
  CsvReader reader;
  std::vector<ReadRow> rows;
  for (std::size_t at = 0; at < input.size(); at += block) {
    const std::string piece(input.substr(at, block));
    reader.Feed(piece);
    while (const CsvRow* row = reader.Next()) rows.push_back(Copied(*row));
  }
  reader.Finish();
  while (const CsvRow* row = reader.Next()) rows.push_back(Copied(*row));
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t block = 1 + data[0] % 64;
  std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (data[1] != 0 && !input.empty()) {
    const std::size_t at = data[1] % input.size();
    input.insert(at, std::size_t{data[1]} * 40, input[at]);
  }

  const std::vector<Row> expected = ReferenceRows(input);
  const std::vector<ReadRow> rows = Read(input, block);
  FUZZ_CHECK(rows.size() == expected.size());
  std::uint64_t last_line = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    FUZZ_CHECK(rows[i].line == expected[i].line);
    FUZZ_CHECK(rows[i].line > last_line);
    last_line = rows[i].line;
    FUZZ_CHECK(rows[i].error.empty() == !expected[i].bad);
    for (const std::string& field : rows[i].fields) {
      FUZZ_CHECK(field.size() <= bday::text::kMaxRowBytes);
    }
    if (expected[i].bad) continue;
    FUZZ_CHECK(rows[i].fields == expected[i].fields);

    // Written again, read back.
    if (rows[i].fields.size() == 1 && rows[i].fields[0].empty()) continue;  // an empty line
    std::string again;
    for (std::size_t f = 0; f < rows[i].fields.size(); ++f) {
      if (f > 0) again.push_back(',');
      bday::text::AppendCsvField(again, rows[i].fields[f]);
    }
    if (again.size() > bday::text::kMaxRowBytes) continue;  // quotes made it too long
    again += "\r\n";
    const std::vector<ReadRow> back = Read(again, block);
    FUZZ_CHECK(back.size() == 1 && back[0].error.empty() && back[0].fields == rows[i].fields);
  }
  return 0;
}
