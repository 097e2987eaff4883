// The rows of one CSV that repeat an earlier row of it (the same name on
// the same day), found in memory sized from the CSV: while the rows are
// read, a filter of marks (three bits of one word per user's hash) holds
// the users seen, and only a row whose marks were all set already is kept
// as a candidate; afterwards one pass over the records written compares
// the candidates with the rows before them. With about 13 bits of marks a
// row or more, fewer than 1 in 100 unique rows is a candidate.
#ifndef BDAY_USERFILE_REPEATED_ROWS_H_
#define BDAY_USERFILE_REPEATED_ROWS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "userfile/user_file.h"

namespace bday::userfile {

class RepeatedRows {
 public:
  // For a CSV of `input_bytes` bytes: the marks take about a bit per byte
  // (every row that may be written takes at least 8), from 128 KiB to 16
  // MiB; 0 (standard input, whose size is not known) takes the most.
  explicit RepeatedRows(std::uint64_t input_bytes);

  // The line the next row written starts on.
  [[gnu::always_inline]] void AddLine(std::uint64_t line) {
    if (line != next_line_) steps_.push_back({rows_, line});
    next_line_ = line + 1;
    ++rows_;
  }
  // The records of the rows, whole ones in the order of the rows, as they
  // are written: hashed a block at a time, long after they were made, so
  // that no read of a record waits for the stores that made it.
  void AddRecords(std::string_view records);

  // Whether some row may repeat another; when not, Find finds nothing.
  [[nodiscard]] bool AnyCandidate() {
    Settle();
    return !candidates_.empty();
  }

  // Calls `on_repeat` with the record and the lines of each row that
  // repeats an earlier one, and of the first of them, in the order of the
  // rows. `records` reads the file the rows were written to, whose record
  // `first` (from 1) is the first row's. Returns the number of repeats.
  std::uint64_t Find(UserFileReader& records, std::uint64_t first,
                     const std::function<void(std::string_view record, std::uint64_t line,
                                              std::uint64_t first_line)>& on_repeat);

 private:
  static constexpr unsigned kFewestBits = 20;
  static constexpr unsigned kMostBits = 27;

  // The word of the marks of `hash` and the marks in it.
  [[nodiscard]] std::uint64_t& WordOf(std::uint64_t hash) { return marks_[hash >> word_shift_]; }
  static std::uint64_t MarksOf(std::uint64_t hash) {
    return std::uint64_t{1} << (hash & 63U) | std::uint64_t{1} << ((hash >> 6U) & 63U) |
           std::uint64_t{1} << ((hash >> 12U) & 63U);
  }
  [[nodiscard]] std::uint64_t LineOf(std::uint64_t row) const;
  // Marks the kWaiting hashes waiting, in the order of the rows, so that a
  // row sees the marks of every row before it.
  void MarkWaiting();
  // Marks the hash, or takes it as a candidate.
  [[gnu::always_inline]] void Mark(std::uint64_t hash) {
    std::uint64_t& word = WordOf(hash);
    const std::uint64_t marks = MarksOf(hash);
    if ((word & marks) == marks) {
      candidates_.push_back(hash);
    } else {
      word |= marks;
    }
  }
  // Marks the hashes still waiting.
  void Settle();

  // The hashes of the last rows, whose words are on their way into the
  // cache: a word of marks is a miss in memory, and a row waits for it
  // while the next ones are read.
  static constexpr std::size_t kWaiting = 64;
  std::array<std::uint64_t, kWaiting> waiting_{};
  std::size_t waiting_count_ = 0;

  std::vector<std::uint64_t> marks_;
  unsigned word_shift_ = 0;                // of a hash, to the index of its word
  std::vector<std::uint64_t> candidates_;  // hashes of rows whose mark was set
  // One bit a chunk of 4096 rows: set when a record of the chunk is not
  // clean (not plain, or its name not its own NameKey), so that its hash
  // needs the long way; Find hashes the records of the other chunks with no
  // test.
  static constexpr unsigned kChunkShift = 12;
  std::vector<std::uint64_t> unclean_;
  std::uint64_t hashed_ = 0;  // rows whose records were hashed
  // Where the line of a row stops being its row number plus the last
  // offset: (row, line), for a header, empty lines and quoted line ends.
  struct LineStep {
    std::uint64_t row;
    std::uint64_t line;
  };
  std::vector<LineStep> steps_;
  std::uint64_t next_line_ = 0;  // the line of the next row when no step comes before it
  std::uint64_t rows_ = 0;
};

}  // namespace bday::userfile

#endif  // BDAY_USERFILE_REPEATED_ROWS_H_
