// Users found by hash: what every finder of a repeated user stands on
// (import's look-up of its rows here, add's FindUser, import's repeated
// rows in repeated_rows.h, check's duplicates in findings/).
//
// The contract: two records are one user when SameUser says so. UserHash
// gives every record of one user the same hash, so a user is looked for
// among the records of its hash only; different users may share a hash
// too, so each record found by hash is compared with SameUser before it
// counts.
#ifndef BDAY_USERFILE_USER_INDEX_H_
#define BDAY_USERFILE_USER_INDEX_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "announcer/user_record.h"
#include "text/byte_scan.h"
#include "userfile/record_scan.h"
#include "userfile/user_file.h"
#include "userfile/user_name.h"

namespace bday::userfile {

// Two records are one user when their names are one name (SameName: they
// differ at most in their blanks) and their keys are equal byte for byte.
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

// The hash of the user of `record`, which every record SameUser with it
// shares (the hash of the record with its name's NameKey for its name);
// `name_size` is the size of the record's trimmed name. REQUIRES:
// `record` is 36 bytes.
inline std::uint64_t UserHash(std::string_view record, std::size_t name_size) {
  std::uint64_t words[4];
  const char* bytes = record.data();
  if (HasLookAlikeBlanks(bytes, name_size < 31 ? name_size : 31)) [[unlikely]] {
    // The hash of the record with the name's NameKey in place of the name.
    char keyed[announcer::kRecordLength];
    std::memset(keyed, ' ', announcer::kNameWidth);
    WriteNameKey(std::string_view(bytes, name_size < 31 ? name_size : 31), keyed);
    std::memcpy(keyed + announcer::kNameWidth, bytes + announcer::kNameWidth,
                announcer::kRecordLength - announcer::kNameWidth);
    return UserHash(std::string_view(keyed, sizeof keyed),
                    text::SizeWithoutFiller(std::string_view(keyed, announcer::kNameWidth)));
  }
  if constexpr (text::byte_scan::kLittleEndian) {
    // Filler bytes are blanks or NULs, and setting their 20h bit makes them
    // all blanks.
    const std::array<std::uint64_t, 4>& filler =
        user_hash::kFiller[name_size < 31 ? name_size : 31];
    words[0] = text::byte_scan::Load(bytes) | filler[0];
    words[1] = text::byte_scan::Load(bytes + 8) | filler[1];
    words[2] = text::byte_scan::Load(bytes + 16) | filler[2];
    // The key's byte is replaced, not merged.
    words[3] = (text::byte_scan::Load(bytes + 24) & 0x00FFFFFFFFFFFFFFU) | filler[3];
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
  if constexpr (!text::byte_scan::kLittleEndian) {
    return UserHash(std::string_view(record, announcer::kRecordLength), PlainNameSize(record));
  }
  if (PlainNameHasLookAlikeBlanks(record)) [[unlikely]] {
    return UserHash(std::string_view(record, announcer::kRecordLength), PlainNameSize(record));
  }
  return user_hash::HashUserWords(
      text::byte_scan::Load(record), text::byte_scan::Load(record + 8),
      text::byte_scan::Load(record + 16),
      (text::byte_scan::Load(record + 24) & 0x00FFFFFFFFFFFFFFU) | 0x2000000000000000U,
      KeyBits(record));
}
inline std::uint64_t UserHash(std::string_view record) {
  return UserHash(record, TrimmedName(RecordName(record)).size());
}

// The users of a user file by hash, for finding the first record of a
// user: 16 bytes per record. Once the users are in, they are sorted by
// hash, with where each value of the top 16 bits starts, so that a look-up
// goes to a few neighbours instead of halving a million users twenty
// times.
class UserIndex {
 public:
  // Room for `records` users.
  explicit UserIndex(std::uint64_t records);

  // The user of `record`, record `number` (from 1) of the file.
  void Add(std::string_view record, std::uint64_t number);
  // After the last Add, before the first Find.
  void Index();

  // The first record of `reader` (the file the users were added from) that
  // is the user of `record`, or 0.
  std::uint64_t Find(std::string_view record, UserFileReader& reader);

 private:
  struct User {
    std::uint64_t hash;
    std::uint64_t record;
    bool operator<(const User& other) const {
      return hash != other.hash ? hash < other.hash : record < other.record;
    }
  };

  static constexpr unsigned kTopBits = 16;
  static constexpr std::size_t kStarts = std::size_t{1} << kTopBits;

  std::vector<User> users_;
  std::vector<std::uint64_t> starts_;  // of each value of the top bits in users_
  std::string stored_;
};

// The first record that `reader` hands out from where it stands that is
// the user of `record`, and its number; 0 when none is. One look-up takes a
// pass that compares, which on a million records takes a sixth of the time
// a UserIndex of them takes to build.
std::uint64_t FindUser(UserFileReader& reader, std::string_view record);

}  // namespace bday::userfile

#endif  // BDAY_USERFILE_USER_INDEX_H_
