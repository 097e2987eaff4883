// The user file as bdayctl reads it: whole 36-byte records in file order,
// a block at a time (the layout is announcer/user_record.h), and the
// trailing piece, shorter than a record, that a run never reads.
#ifndef BDAY_USERFILE_USER_FILE_H_
#define BDAY_USERFILE_USER_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "announcer/user_record.h"
#include "fileio/host.h"
#include "operatorfile/block_io.h"
#include "userfile/record_scan.h"
#include "userfile/user_name.h"

namespace bday::userfile {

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
// The same made in *record, whose room is used again: for a record a row.
void MakeRecordIn(std::string* record, std::string_view name, std::string_view key);

class UserFileReader {
 public:
  // Opens the user file at `path`; a missing one reads as empty, a device
  // is refused. Reads go no further than its length at open. Throws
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
  // Records `first` to `first` + `count` - 1 into *records, with one
  // positioned read as a rule, leaving Next where it was; returns how many
  // whole ones the file holds.
  std::uint64_t ReadRecords(std::uint64_t first, std::uint64_t count, std::string* records);

  // Starts again from the first record of the same open file, for another
  // pass over it: Next then reads with positioned reads.
  void Rewind();

 private:
  // `path`, unless it is a device, which throws ToolError.
  static std::string RefuseDevice(fileio::Host& host, std::string path);

  // A block of whole records, and room for one carried over.
  static constexpr std::size_t kBufferSize =
      (operatorfile::kBlockSize / announcer::kRecordLength + 1) * announcer::kRecordLength;

  operatorfile::BlockInput input_;
  std::unique_ptr<char[]> buffer_;
  std::size_t carried_ = 0;  // bytes of an unfinished record at the front
  std::size_t handed_ = 0;   // bytes handed out by the last Next, at the front
  std::uint64_t records_read_ = 0;
  bool rewound_ = false;
  std::uint64_t offset_ = 0;  // of the next read, once rewound
};

}  // namespace bday::userfile

#endif  // BDAY_USERFILE_USER_FILE_H_
