// The user file as bdayctl reads it: whole 36-byte records in file order,
// a block at a time (the layout is announcer/user_record.h), and the
// trailing piece, shorter than a record, that a run never reads.
#ifndef BDAY_BDAYCTL_USER_FILE_H_
#define BDAY_BDAYCTL_USER_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "announcer/user_record.h"
#include "bdayctl/block_io.h"
#include "bdayctl/user_name.h"
#include "fileio/host.h"

namespace bday::bdayctl {

inline std::string_view RecordName(std::string_view record) {
  return record.substr(0, announcer::kNameWidth);
}
inline std::string_view RecordKey(std::string_view record) {
  return record.substr(announcer::kNameWidth, announcer::kKeyWidth);
}

// A stored key without trailing blanks and NULs, for CSV.
inline std::string_view TrimmedKey(std::string_view key) {
  while (!key.empty() && (key.back() == ' ' || key.back() == '\0')) key.remove_suffix(1);
  return key;
}

// The record for `name` (CP437, at most 31 bytes) and `key` (5 bytes): the
// name filled up with blanks.
std::string MakeRecord(std::string_view name, std::string_view key);

// Two records are the same user when their trimmed names and their keys are
// equal byte for byte.
bool SameUser(std::string_view a, std::string_view b);
// A hash that equal users share; `name_size` is the size of the record's
// trimmed name, when the caller has it.
std::uint64_t UserHash(std::string_view record, std::size_t name_size);
inline std::uint64_t UserHash(std::string_view record) {
  return UserHash(record, TrimmedName(RecordName(record)).size());
}

class UserFileReader {
 public:
  // Opens the user file at `path`; a missing one reads as empty. Throws
  // ToolError.
  UserFileReader(fileio::Host& host, std::string path);

  [[nodiscard]] bool exists() const { return input_.exists(); }
  // The length when opened, and the records that make it up.
  [[nodiscard]] std::uint64_t length() const { return input_.length(); }
  [[nodiscard]] std::uint64_t record_count() const {
    return input_.length() / announcer::kRecordLength;
  }

  // The next complete records, a whole number of them, in file order;
  // empty at the end.
  std::string_view Next();
  // Records handed out by Next so far.
  [[nodiscard]] std::uint64_t records_read() const { return records_read_; }
  // Once Next has returned empty: the bytes after the last whole record.
  [[nodiscard]] std::string_view trailing_piece() const { return {buffer_.get(), carried_}; }

  // Record `number` (from 1) by itself, with one positioned read, leaving
  // Next where it was; false when the file is shorter.
  bool ReadRecord(std::uint64_t number, std::string* record);

 private:
  // A block of whole records, and room for one carried over.
  static constexpr std::size_t kBufferSize =
      (kBlockSize / announcer::kRecordLength + 1) * announcer::kRecordLength;

  BlockInput input_;
  std::unique_ptr<char[]> buffer_;
  std::size_t carried_ = 0;  // bytes of an unfinished record at the front
  std::size_t handed_ = 0;   // bytes handed out by the last Next, at the front
  std::uint64_t records_read_ = 0;
};

}  // namespace bday::bdayctl

#endif  // BDAY_BDAYCTL_USER_FILE_H_
