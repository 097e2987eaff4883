// How a CSV of users from elsewhere is laid out, told from its first row:
// the separator (a comma, a semicolon or a tab: the one under which the
// first row is a header, else under which it is a name and a date, else
// that splits it most), and which columns hold the name and the birthday.
//
// A first row whose fields name a name column (name, handle, alias, user,
// and their words in German, French, Spanish, Dutch, Italian and
// Portuguese) and a birthday column (birthday, birthdate, dob, date of
// birth, ...) is a header, case, blanks and punctuation aside; the first
// column of each kind is taken. --name-column and --birthday-column name a
// column by its header or its number from 1. Without either, a file of two
// columns is name,birthday, as export writes it.
#ifndef BDAY_USERFILE_CSV_LAYOUT_H_
#define BDAY_USERFILE_CSV_LAYOUT_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/csv.h"

namespace bday::userfile {

// What the operator said.
struct CsvLayoutOptions {
  char separator = 0;           // 0: found from the first row
  std::string name_column;      // a header or a number from 1; empty: not given
  std::string birthday_column;  // likewise
};

struct CsvLayout {
  char separator = ',';
  bool header = false;  // the first row names the columns and holds no user
  // Columns chosen by a header or an option: a row may have more fields
  // than these, which are passed over, and a row of empty fields (an empty
  // line of a spreadsheet) is no user.
  bool chosen = false;
  std::size_t name = 0;  // from 0
  std::size_t birthday = 1;
  std::size_t max_row_bytes = text::kMaxRowBytes;
};

// The layout of the CSV that starts with `head`, its first bytes as UTF-8
// (a byte-order mark passed over). Throws cli::ToolError about `source`
// for a column an option names that the header does not have, or a header
// that names one of the two columns and not the other.
CsvLayout ChooseCsvLayout(std::string_view head, const CsvLayoutOptions& options,
                          const std::string& source);

// Whether `text` is a column number from 1 (*number set from 0), or
// nothing the option takes (0, a number that is no column) when false and
// all digits; a header's name otherwise.
bool IsColumnNumber(std::string_view text, std::size_t* number);

// Whether a header field names the name or the birthday column.
bool IsNameHeader(std::string_view field);
bool IsBirthdayHeader(std::string_view field);

// "a semicolon", "a tab", "a comma".
std::string SeparatorWords(char separator);
// The option's value for it: ",", ";", "tab".
std::string SeparatorOption(char separator);

// For a row of `fields` when the separator is `separator`: the separator
// the row seems to use instead (the one of , ; and tab it holds most), or
// 0.
char SeparatorSeemingUsed(std::span<const std::string_view> fields, char separator);

}  // namespace bday::userfile

#endif  // BDAY_USERFILE_CSV_LAYOUT_H_
