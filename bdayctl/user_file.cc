#include "bdayctl/user_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "bdayctl/byte_scan.h"
#include "bdayctl/user_name.h"

namespace bday::bdayctl {

using announcer::kKeyWidth;
using announcer::kNameWidth;
using announcer::kRecordLength;

std::string MakeRecord(std::string_view name, std::string_view key) {
  std::string record(name.substr(0, kNameWidth));
  record.resize(kNameWidth, ' ');
  record.append(key.substr(0, kKeyWidth));
  record.resize(kRecordLength, ' ');
  return record;
}

bool SameUser(std::string_view a, std::string_view b) {
  return RecordKey(a) == RecordKey(b) && TrimmedName(RecordName(a)) == TrimmedName(RecordName(b));
}

namespace {

// For each name size 0 to 31, blanks in the bytes of the name's four words
// that are filler, the 32nd byte (the key's first) included.
constexpr auto kFiller = [] {
  std::array<std::array<std::uint64_t, 4>, 32> filler{};
  for (std::size_t size = 0; size < 32; ++size) {
    for (std::size_t byte = size; byte < 32; ++byte) {
      filler[size][byte / 8] |= std::uint64_t{0x20} << (8 * (byte % 8));
    }
  }
  return filler;
}();

constexpr std::uint64_t Mix(std::uint64_t word, std::uint64_t factor) {
  word *= factor;
  return word ^ (word >> 32U);
}

}  // namespace

std::uint64_t UserHash(std::string_view record, std::size_t name_size) {
  // The name filled up with blanks to 32 bytes, then the key, as five words.
  // Filler bytes are blanks or NULs, and setting their 20h bit makes them
  // all blanks.
  std::array<std::uint64_t, 5> words{};
  if constexpr (byte_scan::kLittleEndian) {
    std::memcpy(words.data(), record.data(), 32);
    const std::array<std::uint64_t, 4>& filler = kFiller[std::min<std::size_t>(name_size, 31)];
    for (std::size_t i = 0; i < 4; ++i) {
      // The key's byte is replaced, not merged.
      if (i == 3) words[i] &= 0x00FFFFFFFFFFFFFFU;
      words[i] |= filler[i];
    }
    // Bytes 28-35 moved down to the key's five (one load: a copy of five
    // bytes into a word stalls the load that reads it back).
    words[4] = byte_scan::Load(record.data() + 28) >> 24U;
  } else {
    std::array<char, 32> name{};
    name.fill(' ');
    std::memcpy(name.data(), record.data(), std::min<std::size_t>(name_size, 31));
    std::memcpy(words.data(), name.data(), 32);
    std::memcpy(&words[4], record.data() + kNameWidth, kKeyWidth);
  }
  // Five independent products, so records do not wait on one another's
  // multiplications, folded and mixed once more.
  const std::uint64_t folded =
      Mix(words[0] ^ 0x243F6A8885A308D3U, 0x9E3779B97F4A7C15U) ^
      std::rotl(Mix(words[1] ^ 0x13198A2E03707344U, 0xBF58476D1CE4E5B9U), 13) ^
      std::rotl(Mix(words[2] ^ 0xA4093822299F31D0U, 0x94D049BB133111EBU), 26) ^
      std::rotl(Mix(words[3] ^ 0x082EFA98EC4E6C89U, 0xD6E8FEB86659FD93U), 39) ^
      std::rotl(Mix(words[4] ^ 0x452821E638D01377U, 0xC2B2AE3D27D4EB4FU), 52);
  return Mix(folded, 0x9E3779B97F4A7C15U);
}

UserFileReader::UserFileReader(fileio::Host& host, std::string path)
    : input_(host, std::move(path), /*missing_is_empty=*/true),
      buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

std::string_view UserFileReader::Next() {
  // The unfinished record after what was handed out moves to the front.
  if (handed_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + handed_, carried_);
    handed_ = 0;
  }
  for (;;) {
    const std::size_t got = input_.Read(buffer_.get() + carried_, kBufferSize - carried_);
    if (got == 0) return {};
    const std::size_t filled = carried_ + got;
    const std::size_t whole = filled - filled % kRecordLength;
    carried_ = filled - whole;
    if (whole == 0) continue;
    handed_ = whole;
    records_read_ += whole / kRecordLength;
    return {buffer_.get(), whole};
  }
}

bool UserFileReader::ReadRecord(std::uint64_t number, std::string* record) {
  record->resize(kRecordLength);
  std::size_t got = 0;
  const std::uint64_t offset = (number - 1) * kRecordLength;
  while (got < kRecordLength) {
    const std::size_t more = input_.ReadAt(offset + got, record->data() + got, kRecordLength - got);
    if (more == 0) return false;
    got += more;
  }
  return true;
}

}  // namespace bday::bdayctl
