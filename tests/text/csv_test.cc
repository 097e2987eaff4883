// The CSV reader: RFC 4180 rows, the line each starts on, the reason of a
// malformed one; the same rows whatever the blocks the input comes in; and
// fields written by AppendCsvField read back as they were.
#include "text/csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace bday::text {
namespace {

struct Row {
  std::uint64_t line;
  std::vector<std::string> fields;
  std::string error = {};  // a part of the reason; empty for a good row
};

// A row as read, copied before the next.
struct ReadRow {
  std::uint64_t line;
  std::vector<std::string> fields;
  std::string error;
};

ReadRow Copied(const CsvRow& row) {
  return {row.line, {row.fields.begin(), row.fields.end()}, std::string(row.error)};
}

// Each block is read from a copy of its own, gone before the next one is
// fed: a row must not keep a view of a block before its last.
std::vector<ReadRow> ReadAll(std::string_view input, std::size_t block, char separator = ',',
                             std::size_t max_row_bytes = kMaxRowBytes) {
  CsvReader reader(separator, max_row_bytes);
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

void ExpectRows(const std::string& input, const std::vector<Row>& expected) {
  // Whole, a byte at a time, and in blocks of a few sizes.
  for (const std::size_t block :
       {input.size() + 1, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
    const std::vector<ReadRow> rows = ReadAll(input, block);
    ASSERT_EQ(rows.size(), expected.size()) << input << " in blocks of " << block;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(input + " in blocks of " + std::to_string(block) + ", row " + std::to_string(i));
      EXPECT_EQ(rows[i].line, expected[i].line);
      if (expected[i].error.empty()) {
        EXPECT_EQ(rows[i].error, "");
        EXPECT_EQ(rows[i].fields, expected[i].fields);
      } else {
        EXPECT_NE(rows[i].error.find(expected[i].error), std::string::npos)
            << expected[i].error << " in: " << rows[i].error;
      }
    }
  }
}

TEST(CsvReader, Rows) {
  const struct {
    std::string input;
    std::vector<Row> rows;
  } cases[] = {
      {"", {}},
      {"\r\n\n\r\n", {}},  // empty lines are no rows
      {"a,b\r\nc,d\r\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
      {"a,b\nc,d", {{1, {"a", "b"}}, {2, {"c", "d"}}}},    // LF, no last line end
      {"a,b\rc,d\r", {{1, {"a", "b"}}, {2, {"c", "d"}}}},  // a CR alone
      {"a,b\r\n\r\n\nc,d\n", {{1, {"a", "b"}}, {4, {"c", "d"}}}},
      {"\xEF\xBB\xBFname,birthday\r\n", {{1, {"name", "birthday"}}}},
      {"\xEF\xBB"
       "x,y\n",
       {{1, {"\xEF\xBBx", "y"}}}},  // no mark after all
      {"\xEF\xBB", {{1, {"\xEF\xBB"}}}},
      {"x\xEF\xBB\xBF,y\n", {{1, {"x\xEF\xBB\xBF", "y"}}}},  // only at the start
      {"\"Lovelace, Ada\",07-04\n", {{1, {"Lovelace, Ada", "07-04"}}}},
      {"\"Ada \"\"the\"\" L\",07-04\n", {{1, {"Ada \"the\" L", "07-04"}}}},
      {"\"two\r\nlines\",x\r\nnext,y\r\n", {{1, {"two\r\nlines", "x"}}, {3, {"next", "y"}}}},
      {"\"\",\"\"\n", {{1, {"", ""}}}},
      {"a,\n,b\n,\n", {{1, {"a", ""}}, {2, {"", "b"}}, {3, {"", ""}}}},
      {"one\n", {{1, {"one"}}}},
      {"a,b,c\n", {{1, {"a", "b", "c"}}}},
      {" a , b \n", {{1, {" a ", " b "}}}},  // blanks belong to the field
      {"Ada \"x\",07-04\nBob,01-02\n", {{1, {}, "a quote inside a field"}, {2, {"Bob", "01-02"}}}},
      {"\"Ada\"x,07-04\nBob,01-02\n",
       {{1, {}, "text after the closing quote"}, {2, {"Bob", "01-02"}}}},
      {"Bob,01-02\n\"Ada,07-04\nCat,03-03\n", {{1, {"Bob", "01-02"}}, {2, {}, "never closed"}}},
  };
  for (const auto& c : cases) ExpectRows(c.input, c.rows);
  // A NUL is a byte like any other.
  ExpectRows(std::string("a\0b,c\n", 6), {{1, {std::string("a\0b", 3), "c"}}});
}

// A row longer than any user is refused with its size, line ends in
// quotes counted, and nothing of it is kept; the rows after it are read
// on their own lines.
TEST(CsvReader, ARowLongerThanAnyUserIsRefusedAndNotKept) {
  const std::string most(kMaxRowBytes - 6, 'a');  // with ",07-04": kMaxRowBytes
  const struct {
    std::string input;
    std::vector<Row> rows;
  } cases[] = {
      {most + ",07-04\nb,1\n", {{1, {most, "07-04"}}, {2, {"b", "1"}}}},
      {most + ",07-04", {{1, {most, "07-04"}}}},
      {most + ",07-045\r\nb,1\n",
       {{1, {}, "the row is 1025 bytes long, more than the 1024"}, {2, {"b", "1"}}}},
      {most + ",07-045", {{1, {}, "the row is 1025 bytes long"}}},
      {"\"" + most + "\r\nxyz\",1\nb,1\n", {{1, {}, "is 1027 bytes"}, {3, {"b", "1"}}}},
      {std::string(5000, ',') + "\nb,1\n", {{1, {}, "is 5000 bytes"}, {2, {"b", "1"}}}},
      {"a\"" + most + most + "\nb,1\n", {{1, {}, "is 2038 bytes"}, {2, {"b", "1"}}}},
  };
  for (const auto& c : cases) ExpectRows(c.input, c.rows);
  // A line of 16 MiB, no memory kept for it.
  CsvReader reader;
  const std::string block(1 << 16, 'x');
  for (int i = 0; i < 256; ++i) {
    reader.Feed(block);
    EXPECT_EQ(reader.Next(), nullptr);
  }
  reader.Feed(",07-04\n");
  const CsvRow* row = reader.Next();
  ASSERT_NE(row, nullptr);
  EXPECT_NE(row->error.find("is 16777222 bytes long"), std::string::npos) << row->error;
  EXPECT_TRUE(row->fields.empty());
  EXPECT_EQ(reader.Next(), nullptr);
}

// A semicolon or a tab separates as a comma does, in the one-look path of a
// whole row and byte by byte alike; a comma is then text. A reader given a
// larger limit keeps a row that long.
TEST(CsvReader, SemicolonsAndTabsSeparateAsCommasDo) {
  const std::vector<std::string> inputs = {"a,b\r\nc,d\r\n", "\"x\"\"y\",\"p\nq\"\n,\n",
                                           "a,b\"c\nd,e", "\"open,f\n", "1,2,3,4\r"};
  for (const char separator : {';', '\t'}) {
    for (const std::string& input : inputs) {
      std::string separated = input;
      std::replace(separated.begin(), separated.end(), ',', separator);
      for (const std::size_t block : {input.size() + 1, std::size_t{1}, std::size_t{3}}) {
        const std::vector<ReadRow> want = ReadAll(input, input.size() + 1);
        const std::vector<ReadRow> got = ReadAll(separated, block, separator);
        ASSERT_EQ(got.size(), want.size()) << separated;
        for (std::size_t i = 0; i < got.size(); ++i) {
          EXPECT_EQ(got[i].line, want[i].line) << separated;
          EXPECT_EQ(got[i].fields, want[i].fields) << separated;
          EXPECT_EQ(got[i].error, want[i].error) << separated;
        }
      }
    }
  }
  const std::vector<ReadRow> commas = ReadAll("Lovelace, Ada;07-04\n", 64, ';');
  ASSERT_EQ(commas.size(), 1U);
  EXPECT_EQ(commas[0].fields, (std::vector<std::string>{"Lovelace, Ada", "07-04"}));

  const std::string wide = std::string(5000, 'x') + ";07-04\n";
  for (const std::size_t block : {wide.size(), std::size_t{100}}) {
    EXPECT_NE(ReadAll(wide, block, ';')[0].error, "");
    const std::vector<ReadRow> kept = ReadAll(wide, block, ';', kMaxWideRowBytes);
    EXPECT_EQ(kept[0].error, "");
    EXPECT_EQ(kept[0].fields, (std::vector<std::string>{std::string(5000, 'x'), "07-04"}));
  }
}

TEST(CsvReader, FieldsWrittenAreReadBack) {
  std::mt19937 random(4180);
  const std::string alphabet = "ab ,\"\r\n\xC3\xA9";
  for (int n = 0; n < 2000; ++n) {
    std::vector<std::string> fields(1 + random() % 3);
    for (std::string& field : fields) {
      const std::size_t size = random() % 6;
      for (std::size_t i = 0; i < size; ++i) field.push_back(alphabet[random() % alphabet.size()]);
    }
    // One empty field alone is an empty line, which is no row.
    if (fields.size() == 1 && fields[0].empty()) continue;
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line.push_back(',');
      AppendCsvField(line, fields[i]);
    }
    const std::vector<ReadRow> rows = ReadAll(line + "\r\n", 5);
    ASSERT_EQ(rows.size(), 1U) << line;
    EXPECT_EQ(rows[0].error, "") << line;
    EXPECT_EQ(rows[0].fields, fields) << line;
  }
}

// A long input of rows of every kind (plain ones, quotes, line ends in
// quotes, bad rows, rows longer than the stops' window of 64 bytes and
// than the limit) reads the same in blocks of any size as it does a byte
// at a time, also when every block comes in one buffer written over, as
// the import's reading gives them: rows cut in one look at their
// separators, and rows cut at a block's edge, are the rows of the byte by
// byte reading.
TEST(CsvReader, RowsInBlocksOfAnySizeAreTheRowsReadByteByByte) {
  std::mt19937 random(64);
  const std::vector<std::string> pieces = {"User 0000001,01-02\r\n",
                                           "a,b\n",
                                           "\"q \"\"x\"\", y\",03-04\r\n",
                                           "\"two\r\nlines\",05-06\n",
                                           "\r\n",
                                           "\n",
                                           "b\"ad,07-08\n",
                                           "\"x\"y,1\r",
                                           ",,\n",
                                           "one\r",
                                           std::string(70, 'w') + ",09-10\r\n",
                                           std::string(1100, 'l') + ",11-12\n",
                                           std::string(63, 'e') + "\n",
                                           "\xEF\xBB\xBF,x\n"};
  std::string input = "\xEF\xBB\xBFname,birthday\r\n";
  while (input.size() < 40000) input += pieces[random() % pieces.size()];
  input += "last,row";
  const std::vector<ReadRow> want = ReadAll(input, 1);
  ASSERT_GT(want.size(), 300U);
  for (const std::size_t block : {std::size_t{7}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                  std::size_t{200}, std::size_t{4096}, input.size()}) {
    for (const bool one_buffer : {false, true}) {
      std::vector<ReadRow> got;
      if (one_buffer) {
        CsvReader reader;
        std::string buffer;
        for (std::size_t at = 0; at < input.size(); at += block) {
          buffer.assign(input, at, block);
          reader.Feed(buffer);
          while (const CsvRow* row = reader.Next()) got.push_back(Copied(*row));
        }
        reader.Finish();
        while (const CsvRow* row = reader.Next()) got.push_back(Copied(*row));
      } else {
        got = ReadAll(input, block);
      }
      ASSERT_EQ(got.size(), want.size()) << "blocks of " << block;
      for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("blocks of " + std::to_string(block) + ", row " + std::to_string(i));
        EXPECT_EQ(got[i].line, want[i].line);
        EXPECT_EQ(got[i].fields, want[i].fields);
        EXPECT_EQ(got[i].error, want[i].error);
      }
    }
  }
}

TEST(CsvField, QuotedOnlyWhenItMustBe) {
  const struct {
    std::string field;
    std::string written;
  } cases[] = {
      {"Ada Lovelace", "Ada Lovelace"},
      {"Lovelace, Ada", "\"Lovelace, Ada\""},
      {R"(say "hi")", R"("say ""hi""")"},
      {" Ada", "\" Ada\""},
      {"Ada ", "\"Ada \""},
      {"", ""},
      {"Zoë", "Zoë"},
      {"a\nb", "\"a\nb\""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendCsvField(out, c.field);
    EXPECT_EQ(out, c.written);
  }
}

}  // namespace
}  // namespace bday::text
