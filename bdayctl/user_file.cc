#include "bdayctl/user_file.h"

#include <cstring>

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

std::uint64_t UserHash(std::string_view record) {
  // FNV-1a over the trimmed name, a separator no name byte can stand for
  // after trimming, and the key.
  std::uint64_t hash = 0xcbf29ce484222325U;
  const auto mix = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 0x100000001b3U;
  };
  for (const char c : TrimmedName(RecordName(record))) mix(static_cast<unsigned char>(c));
  mix(0);
  for (const char c : RecordKey(record)) mix(static_cast<unsigned char>(c));
  // Spread the low bits into the high ones, which callers sort by.
  hash ^= hash >> 29U;
  hash *= 0xbf58476d1ce4e5b9U;
  hash ^= hash >> 32U;
  return hash;
}

UserFileReader::UserFileReader(fileio::Host& host, std::string path)
    : input_(host, std::move(path), /*missing_is_empty=*/true),
      buffer_((kBlockSize / kRecordLength + 1) * kRecordLength) {}

std::string_view UserFileReader::Next() {
  // The unfinished record after what was handed out moves to the front.
  if (handed_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + handed_, carried_);
    handed_ = 0;
  }
  for (;;) {
    const std::size_t got = input_.Read(buffer_.data() + carried_, buffer_.size() - carried_);
    if (got == 0) return {};
    const std::size_t filled = carried_ + got;
    const std::size_t whole = filled - filled % kRecordLength;
    carried_ = filled - whole;
    if (whole == 0) continue;
    handed_ = whole;
    records_read_ += whole / kRecordLength;
    return {buffer_.data(), whole};
  }
}

}  // namespace bday::bdayctl
