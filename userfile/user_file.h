// The user file as bdayctl reads it: whole 36-byte records in file order,
// a block at a time (the layout is announcer/user_record.h), and the
// trailing piece, shorter than a record, that a run never reads.
#ifndef BDAY_USERFILE_USER_FILE_H_
#define BDAY_USERFILE_USER_FILE_H_

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "announcer/user_record.h"
#include "fileio/host.h"
#include "text/byte_scan.h"
#include "userfile/block_io.h"
#include "userfile/record_scan.h"
#include "userfile/user_name.h"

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

namespace user_hash {

// For each name size 0 to 31, blanks in the bytes of the name's four words
// that are filler, the 32nd byte (the key's first) included.
inline constexpr auto kFiller = [] {
  std::array<std::array<std::uint64_t, 4>, 32> filler{};
  for (std::size_t size = 0; size < 32; ++size) {
    for (std::size_t byte = size; byte < 32; ++byte) {
      filler[size][byte / 8] |= std::uint64_t{0x20} << (8 * (byte % 8));
    }
  }
  return filler;
}();

// GCC's and Clang's 128-bit numbers, which x86-64 multiplies into in one
// instruction.
__extension__ using Product = unsigned __int128;

// The high and low halves of the 128-bit product of `a` and `b`, folded.
inline std::uint64_t MultiplyFold(std::uint64_t a, std::uint64_t b) {
  const Product product = static_cast<Product>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64U);
}

// The hash of a user as five words: the name filled up with blanks to 32
// bytes (so the key's first byte is a blank), then the key's five bytes.
// Three multiplications, two of them independent.
inline std::uint64_t HashUserWords(std::uint64_t w0, std::uint64_t w1, std::uint64_t w2,
                                   std::uint64_t w3, std::uint64_t key) {
  const std::uint64_t a = MultiplyFold(w0 ^ 0x243F6A8885A308D3U, w1 ^ 0x13198A2E03707344U);
  const std::uint64_t b = MultiplyFold(w2 ^ 0xA4093822299F31D0U, w3 ^ 0x082EFA98EC4E6C89U);
  return MultiplyFold(a ^ key ^ 0x452821E638D01377U, b ^ 0xBE5466CF34E90C6CU);
}

}  // namespace user_hash

// A hash that equal users share; `name_size` is the size of the record's
// trimmed name. REQUIRES: `record` is 36 bytes.
inline std::uint64_t UserHash(std::string_view record, std::size_t name_size) {
  std::uint64_t words[4];
  const char* bytes = record.data();
  if constexpr (byte_scan::kLittleEndian) {
    // Filler bytes are blanks or NULs, and setting their 20h bit makes them
    // all blanks.
    const std::array<std::uint64_t, 4>& filler =
        user_hash::kFiller[name_size < 31 ? name_size : 31];
    words[0] = byte_scan::Load(bytes) | filler[0];
    words[1] = byte_scan::Load(bytes + 8) | filler[1];
    words[2] = byte_scan::Load(bytes + 16) | filler[2];
    // The key's byte is replaced, not merged.
    words[3] = (byte_scan::Load(bytes + 24) & 0x00FFFFFFFFFFFFFFU) | filler[3];
  } else {
    char name[32];
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, bytes, name_size < 31 ? name_size : 31);
    std::memcpy(words, name, 32);
  }
  return user_hash::HashUserWords(words[0], words[1], words[2], words[3], KeyBits(bytes));
}

// UserHash of a plain record (IsPlainRecord), whose filler is blanks
// already: the loop over every record of a large file hashes most records
// this way.
inline std::uint64_t PlainUserHash(const char* record) {
  if constexpr (!byte_scan::kLittleEndian) {
    return UserHash(std::string_view(record, announcer::kRecordLength), PlainNameSize(record));
  }
  return user_hash::HashUserWords(
      byte_scan::Load(record), byte_scan::Load(record + 8), byte_scan::Load(record + 16),
      (byte_scan::Load(record + 24) & 0x00FFFFFFFFFFFFFFU) | 0x2000000000000000U, KeyBits(record));
}
inline std::uint64_t UserHash(std::string_view record) {
  return UserHash(record, TrimmedName(RecordName(record)).size());
}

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
  static std::string RefuseDevice(std::string path);

  // A block of whole records, and room for one carried over.
  static constexpr std::size_t kBufferSize =
      (kBlockSize / announcer::kRecordLength + 1) * announcer::kRecordLength;

  BlockInput input_;
  std::unique_ptr<char[]> buffer_;
  std::size_t carried_ = 0;  // bytes of an unfinished record at the front
  std::size_t handed_ = 0;   // bytes handed out by the last Next, at the front
  std::uint64_t records_read_ = 0;
  bool rewound_ = false;
  std::uint64_t offset_ = 0;  // of the next read, once rewound
};

}  // namespace bday::bdayctl

#endif  // BDAY_USERFILE_USER_FILE_H_
