#include "userfile/birthday_listing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "announcer/user_record.h"
#include "platform/large_buffer.h"
#include "text/byte_scan.h"
#include "userfile/birthday.h"
#include "userfile/each_record.h"
#include "userfile/record_scan.h"

namespace bday::userfile {
namespace {

using announcer::kKeyWidth;
using announcer::kNameWidth;
using announcer::kRecordLength;

// What a pass of ListComingDays holds at most of the records and their
// numbers: 4 bytes a record of the file, at least 8 MiB and at most
// 64 MiB. An entry is about 15 bytes, so a file of up to 16 million records
// takes about four passes, and one of up to 500,000 records of short names
// one.
constexpr std::size_t kDaysPassBytes = std::size_t{8} << 20;
constexpr std::size_t kMostDaysPassBytes = std::size_t{64} << 20;
constexpr std::size_t kDaysPassBytesPerRecord = 4;

std::size_t PassBytes(std::uint64_t records) {
  constexpr std::size_t kPage = 4096;  // FirstDays's chunks
  const std::size_t bytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(records, kMostDaysPassBytes)) *
      kDaysPassBytesPerRecord;
  return std::clamp((bytes + kPage - 1) / kPage * kPage, kDaysPassBytes, kMostDaysPassBytes);
}

// A record as a pass holds it: how far its number is from that of the
// record of its day before it (from 0), in groups of 7 bits, the lowest
// first, each but the last with its high bit set; then the size of its
// trimmed name and the name. Its key is its day's. About 15 bytes for the
// 36 of a record: fewer passes over a large file.
constexpr std::size_t kLongestEntry = 10 + 1 + kNameWidth;

std::size_t NameSize(const char* record) {
  if (IsPlainName(record)) return PlainNameSize(record);
  return text::SizeWithoutFiller(std::string_view(record, kNameWidth));
}

std::size_t EntrySize(std::uint64_t distance, std::size_t name_size) {
  // A group of 7 bits for each 7 of the distance's bits, one for 0.
  const auto bits = static_cast<std::size_t>(std::bit_width(distance | 1U));
  return 1 + name_size + (bits + 6) / 7;
}

char* StoreEntry(char* at, std::uint64_t distance, const char* record, std::size_t name_size) {
  // Most distances take one or two groups: both bytes stored, without a
  // branch on which (an entry is at least two bytes; the size overwrites
  // the second when the distance takes one).
  if (distance < (std::uint64_t{1} << 14U)) {
    const bool two = distance >= 0x80;
    at[0] = static_cast<char>((distance & 0x7FU) | (two ? 0x80U : 0U));
    at[1] = static_cast<char>(distance >> 7U);
    at += two ? 2 : 1;
    *at++ = static_cast<char>(name_size);
    std::memcpy(at, record, name_size);
    return at + name_size;
  }
  while (distance >= 0x80) {
    *at++ = static_cast<char>((distance & 0x7FU) | 0x80U);
    distance >>= 7U;
  }
  *at++ = static_cast<char>(distance);
  *at++ = static_cast<char>(name_size);
  std::memcpy(at, record, name_size);
  return at + name_size;
}

// Lists the entries from `at` to `end` of the day whose key is `key`,
// `number` the number of the day's record before them; returns that of
// the last. What a listing shows of a record is its trimmed name and its
// key, so the record made again of them lists as the record does.
std::uint64_t ListEntries(const char* at, const char* end, std::string_view key, RecordLines& lines,
                          std::uint64_t number = 0) {
  char record[kRecordLength];
  std::memcpy(record + kNameWidth, key.data(), kKeyWidth);
  while (at < end) {
    std::uint64_t distance = 0;
    const auto first = static_cast<unsigned char>(at[0]);
    const auto second = static_cast<unsigned char>(at[1]);  // the size, after one group
    if (first < 0x80 || second < 0x80) {
      // One group or two, told without a branch.
      const bool two = first >= 0x80;
      distance = two ? (first & 0x7FU) | std::uint64_t{second} << 7U : first;
      at += two ? 2 : 1;
    } else {
      for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        distance |= std::uint64_t{byte & 0x7FU} << shift;
        if (byte < 0x80) break;
      }
    }
    number += distance;
    const auto name_size = static_cast<std::size_t>(static_cast<unsigned char>(*at++));
    std::memset(record, ' ', kNameWidth);
    std::memcpy(record, at, name_size);
    at += name_size;
    lines.Add(number, std::string_view(record, kRecordLength));
  }
  return number;
}

// The first pass over the file: it sizes the entries of every day and
// holds those of the first days in chunks of 4 KiB, as many days as fit
// its pool; a day that does not fit gives its chunks back, and so do
// the days after it. Most windows of most files are listed in this one
// pass. Its chunks are the `pool_bytes` (a multiple of 4 KiB) at `pool`.
class FirstDays {
 public:
  FirstDays(std::size_t slots, char* pool, std::size_t pool_bytes)
      : pool_(pool), held_(slots), bytes_(slots), last_(slots), limit_(slots) {
    free_.reserve(pool_bytes / kChunk);
    for (std::size_t i = pool_bytes / kChunk; i > 0; --i) {
      free_.push_back(static_cast<std::uint32_t>(i - 1));
    }
  }

  void Take(std::uint64_t number, std::size_t slot, const char* record) {
    const std::size_t name_size = NameSize(record);
    const std::uint64_t distance = number - last_[slot];
    last_[slot] = number;
    const std::size_t size = EntrySize(distance, name_size);
    bytes_[slot] += size;
    if (slot >= limit_) return;
    Held& held = held_[slot];
    if (held.chunks.empty() || kChunk - held.ends.back() < size) {
      while (free_.empty() && limit_ > slot) {
        --limit_;
        Held& last = held_[limit_];
        free_.insert(free_.end(), last.chunks.begin(), last.chunks.end());
        last = Held{};
      }
      if (slot >= limit_) return;
      held.chunks.push_back(free_.back());
      held.ends.push_back(0);
      free_.pop_back();
    }
    StoreEntry(Chunk(held.chunks.back()) + held.ends.back(), distance, record, name_size);
    held.ends.back() += static_cast<std::uint16_t>(size);
  }

  // Lists the days held, in order, `keys` their keys; returns the first
  // day not listed.
  std::size_t List(const std::vector<std::string>& keys, RecordLines& lines) const {
    for (std::size_t slot = 0; slot < limit_; ++slot) {
      const Held& held = held_[slot];
      // An entry lies in one chunk; the numbers run on from chunk to chunk.
      std::uint64_t number = 0;
      for (std::size_t c = 0; c < held.chunks.size(); ++c) {
        const char* chunk = Chunk(held.chunks[c]);
        number = ListEntries(chunk, chunk + held.ends[c], keys[slot], lines, number);
      }
    }
    return limit_;
  }

  // The bytes of the entries of each day.
  [[nodiscard]] const std::vector<std::uint64_t>& bytes() const { return bytes_; }

 private:
  static constexpr std::size_t kChunk = 4096;
  static_assert(kChunk >= kLongestEntry && kChunk <= 0xFFFF);
  struct Held {
    std::vector<std::uint32_t> chunks;  // in the order they were filled
    std::vector<std::uint16_t> ends;    // the bytes used of each
  };

  [[nodiscard]] char* Chunk(std::uint32_t index) const {
    return pool_ + std::size_t{index} * kChunk;
  }

  char* pool_;
  std::vector<std::uint32_t> free_;
  std::vector<Held> held_;
  std::vector<std::uint64_t> bytes_;
  std::vector<std::uint64_t> last_;  // the number of each day's last record
  std::size_t limit_;                // the days from here on are sized, not held
};

}  // namespace

void ListRecords(UserFileReader& reader, RecordLines& lines, const std::optional<std::string>& key,
                 const std::string& month_prefix) {
  // Keys compared as numbers: the month's as its first three bytes.
  const bool all = !key && month_prefix.empty();
  const std::uint64_t mask =
      key ? ~std::uint64_t{0} : KeyBitsOf(std::string_view("\xFF\xFF\xFF\0\0", 5));
  const std::uint64_t wanted = all ? 0 : KeyBitsOf(key ? *key : month_prefix + "00") & mask;
  ForEachRecordBlock(reader, [&](std::uint64_t first, std::string_view records) {
    if (all) {
      lines.AddAll(first, records);
      return;
    }
    ForEachRecordIn(records, first, [&](std::uint64_t number, std::string_view record) {
      if ((KeyBits(record.data()) & mask) != wanted) return;
      if (!key && !IsBirthdayKey(RecordKey(record))) return;
      lines.Add(number, record);
    });
  });
}

// A first pass over the file sizes the entries of each day and lists the
// first days whose entries fit PassBytes (FirstDays); then each
// further pass collects the entries of as many days in a row as fit and
// lists them, and a day with more than that is listed as its pass meets
// its records.
void ListComingDays(UserFileReader& reader, RecordLines& lines, int days,
                    announcer::CalendarDate today) {
  std::array<int, kDaysOfYear> slot{};
  slot.fill(-1);
  announcer::CalendarDate date = today;
  std::size_t slots = 0;
  std::vector<std::string> keys;  // of each slot
  for (int i = 0; i < days; ++i, date = NextDay(date)) {
    const std::string key = KeyOf(date);
    int& s = slot[static_cast<std::size_t>(KeyDay(key))];
    if (s < 0) {
      s = static_cast<int>(slots++);  // a window of 366 days may meet one day twice
      keys.push_back(key);
    }
  }
  const auto slot_of = [&slot](const char* record) {
    const int day = RecordDay(record);
    return day < 0 ? -1 : slot[static_cast<std::size_t>(day)];
  };
  // Calls `take` with the number and the bytes of each record whose day is
  // a slot from `first` to before `end`, in file order.
  const auto pass = [&](std::size_t first, std::size_t end, auto&& take) {
    ForEachRecord(reader, [&](std::uint64_t number, std::string_view record) {
      const int s = slot_of(record.data());
      if (s >= static_cast<int>(first) && s < static_cast<int>(end)) {
        take(number, static_cast<std::size_t>(s), record.data());
      }
    });
    reader.Rewind();
  };

  const std::size_t pass_bytes = PassBytes(reader.record_count());
  // One buffer for every pass: pages the system has just cleared for it
  // cost about as much as the reading.
  platform::LargeBuffer entries(pass_bytes);
  char* const base = static_cast<char*>(entries.data());
  std::size_t first = 0;
  std::vector<std::uint64_t> bytes;
  {
    FirstDays days_held(slots, base, pass_bytes);
    pass(0, slots, [&days_held](std::uint64_t number, std::size_t s, const char* record) {
      days_held.Take(number, s, record);
    });
    first = days_held.List(keys, lines);
    bytes = days_held.bytes();
  }
  while (first < slots) {
    if (bytes[first] > pass_bytes) {
      pass(first, first + 1, [&lines](std::uint64_t number, std::size_t, const char* record) {
        lines.Add(number, std::string_view(record, kRecordLength));
      });
      ++first;
      continue;
    }
    std::size_t end = first;
    std::uint64_t total = 0;
    while (end < slots && total + bytes[end] <= pass_bytes) total += bytes[end++];
    if (total > 0) {
      // Each day's entries in a stretch of its own. (The file is the one
      // open, so the pass meets what the first one met; a day that would
      // have more is cut where its stretch ends.)
      std::vector<std::uint64_t> start(end - first + 1);
      for (std::size_t s = first; s < end; ++s) {
        start[s - first + 1] = start[s - first] + bytes[s];
      }
      std::vector<std::uint64_t> next(start.begin(), start.end() - 1);
      std::vector<std::uint64_t> last(end - first);
      pass(first, end, [&](std::uint64_t number, std::size_t s, const char* record) {
        const std::size_t i = s - first;
        const std::size_t name_size = NameSize(record);
        const std::uint64_t distance = number - last[i];
        const std::size_t size = EntrySize(distance, name_size);
        if (size > start[i + 1] - next[i]) {
          next[i] = start[i + 1] + 1;  // cut: nothing more of this day
          return;
        }
        last[i] = number;
        StoreEntry(base + next[i], distance, record, name_size);
        next[i] += size;
      });
      for (std::size_t s = first; s < end; ++s) {
        const std::size_t i = s - first;
        ListEntries(base + start[i], base + std::min(next[i], start[i + 1]), keys[s], lines);
      }
    }
    first = end;
  }
}

}  // namespace bday::userfile
