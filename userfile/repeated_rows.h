// The rows of one CSV that repeat an earlier row of it (the same name on
// the same day), found in memory that does not grow with the rows: while
// the rows are read, one bit per hash marks the users seen, and only a row
// whose bit was set already is kept as a candidate; afterwards one pass
// over the records written compares the candidates with the rows before
// them.
#ifndef BDAY_USERFILE_REPEATED_ROWS_H_
#define BDAY_USERFILE_REPEATED_ROWS_H_

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "userfile/user_file.h"

namespace bday::bdayctl {

class RepeatedRows {
 public:
  RepeatedRows();

  // The next row written, its record and the line it starts on.
  void Add(std::string_view record, std::uint64_t line);

  // Whether some row may repeat another; when not, Find finds nothing.
  [[nodiscard]] bool AnyCandidate() const { return !candidates_.empty(); }

  // Calls `on_repeat` with the record and the lines of each row that
  // repeats an earlier one, and of the first of them, in the order of the
  // rows. `records` reads the file the rows were written to, whose record
  // `first` (from 1) is the first row's. Returns the number of repeats.
  std::uint64_t Find(UserFileReader& records, std::uint64_t first,
                     const std::function<void(std::string_view record, std::uint64_t line,
                                              std::uint64_t first_line)>& on_repeat);

 private:
  static constexpr unsigned kBits = 24;  // 2 MiB of marks

  [[nodiscard]] std::uint64_t LineOf(std::uint64_t row) const;

  std::vector<std::uint64_t> marks_;
  std::vector<std::uint64_t> candidates_;  // hashes of rows whose mark was set
  // Where the line of a row stops being its row number plus the last
  // offset: (row, line), for a header, empty lines and quoted line ends.
  struct LineStep {
    std::uint64_t row;
    std::uint64_t line;
  };
  std::vector<LineStep> steps_;
  std::uint64_t rows_ = 0;
};

}  // namespace bday::bdayctl

#endif  // BDAY_USERFILE_REPEATED_ROWS_H_
