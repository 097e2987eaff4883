#include "userfile/birthday_listing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "announcer/user_record.h"
#include "text/byte_scan.h"
#include "text/counted_number.h"
#include "userfile/birthday.h"
#include "userfile/each_record.h"
#include "userfile/record_scan.h"

namespace bday::userfile {
namespace {

using announcer::kKeyWidth;
using announcer::kNameWidth;
using announcer::kRecordLength;

// What a pass of ListComingDays holds at most of the records: 4 bytes a
// record of the file, at least 8 MiB and at most 64 MiB, touched only as
// far as the pass needs. Each pass reads the whole file, and memory this
// program touches for the first time costs about as much a MiB as reading
// 3 MiB of it; an entry is about 17 bytes, so a file of 10 million
// records of short names takes five passes, and one of 500,000 one.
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

// A record as a pass holds it: its number (4 bytes, little-endian), a byte
// with the size of its trimmed name (and kPlainEntry when the name is
// printable ASCII), then the name. Its key is its day's. A pass stores the
// name's two lanes whole, so each day's stretch has kEntrySlack bytes
// after it that the last entry's lanes may cover.
constexpr std::size_t kEntryHead = 5;
constexpr std::size_t kEntrySlack = 32;
constexpr unsigned char kPlainEntry = 0x80;

std::size_t OtherNameSize(const char* record) {
  return text::SizeWithoutFiller(std::string_view(record, kNameWidth));
}

char* StoreEntry(char* at, std::uint32_t number, const char* record, bool plain,
                 std::size_t name_size) {
  std::memcpy(at, &number, 4);
  at[4] = static_cast<char>(name_size | (plain ? kPlainEntry : 0U));
  std::memcpy(at + kEntryHead, record, kNameWidth + 1);  // 32 bytes, fixed
  return at + kEntryHead + name_size;
}

// Lists the records of one day whose key is `key`, from the entries at
// `at` to `end`: `next(at, &number, &name, &name_size, &plain)` reads the
// entry at `at`, whether its name is printable ASCII among it, and returns
// where the next starts. The plain lines of a run are written in place; any
// other line is the record made again of the trimmed name and the key,
// which lists as the record does. `plain_named`: whether the listing takes
// plain lines (RecordLines::TakesPlainNamed).
template <typename Next>
void ListDay(const char* at, const char* end, std::string_view key, RecordLines& lines,
             bool plain_named, Next&& next) {
  char record[kRecordLength];
  std::memcpy(record + kNameWidth, key.data(), kKeyWidth);
  std::uint64_t number = 0;
  const char* name = nullptr;
  std::size_t name_size = 0;
  const auto add = [&] {
    std::memset(record, ' ', kNameWidth);
    std::memcpy(record, name, name_size);
    lines.Add(number, std::string_view(record, kRecordLength));
  };
#ifdef BDAY_RECORD_SCAN_SSE2
  if (plain_named) {
    const std::uint64_t key_bits = KeyBitsOf(key);
    const std::size_t width = lines.width();
    while (at < end) {
      char* line = lines.PlainNamedRoom();
      for (std::size_t i = 0; i < RecordLines::PlainNamedRun() && at < end; ++i) {
        bool plain = false;
        at = next(at, &number, &name, &name_size, &plain);
        if (!plain) {
          lines.PlainNamedWrote(line);
          add();
          line = lines.PlainNamedRoom();
          continue;
        }
        line = RecordLines::WritePlainNamed(line, width, text::CountedNumber::TextOf(number, width),
                                            key_bits, name, name_size);
      }
      lines.PlainNamedWrote(line);
    }
    return;
  }
#else
  static_cast<void>(plain_named);
#endif
  while (at < end) {
    bool plain = false;
    at = next(at, &number, &name, &name_size, &plain);
    add();
  }
}

// Lists the entries from `at` to `end` of the day whose key is `key`.
void ListEntries(const char* at, const char* end, std::string_view key, RecordLines& lines,
                 bool plain_named) {
  ListDay(at, end, key, lines, plain_named,
          [](const char* entry, std::uint64_t* number, const char** name, std::size_t* name_size,
             bool* plain) {
            std::uint32_t stored = 0;
            std::memcpy(&stored, entry, 4);
            *number = stored;
            const auto size_byte = static_cast<unsigned char>(entry[4]);
            *name_size = size_byte & (kPlainEntry - 1U);
            *plain = (size_byte & kPlainEntry) != 0;
            *name = entry + kEntryHead;
            return *name + *name_size;
          });
}

// A record as a pass holds it: how far its number is from that of the
// record of its day before it (from 0), in groups of 7 bits, the lowest
// first, each but the last with its high bit set; then the size of its
// trimmed name and the name. Its key is its day's. About 15 bytes for the
// 36 of a record: fewer passes over a large file.
constexpr std::size_t kLongestEntry = 10 + 1 + kNameWidth;

std::size_t EntrySize(std::uint64_t distance, std::size_t name_size) {
  // A group of 7 bits for each 7 of the distance's bits, one for 0.
  const auto bits = static_cast<std::size_t>(std::bit_width(distance | 1U));
  return 1 + name_size + (bits + 6) / 7;
}

// Stores the entry at `at`, where kEntrySlack bytes more than it are
// free: the name's 31 bytes and one more are copied whole.
char* StoreDistanceEntry(char* at, std::uint64_t distance, const char* record,
                         std::size_t name_size, bool plain) {
  const auto size_byte = static_cast<char>(name_size | (plain ? kPlainEntry : 0U));
  // Most distances take one or two groups: both bytes stored, without a
  // branch on which (an entry is at least two bytes; the size overwrites
  // the second when the distance takes one).
  if (distance < (std::uint64_t{1} << 14U)) {
    const bool two = distance >= 0x80;
    at[0] = static_cast<char>((distance & 0x7FU) | (two ? 0x80U : 0U));
    at[1] = static_cast<char>(distance >> 7U);
    at += two ? 2 : 1;
    *at++ = size_byte;
    std::memcpy(at, record, kNameWidth + 1);  // 32 bytes, fixed
    return at + name_size;
  }
  while (distance >= 0x80) {
    *at++ = static_cast<char>((distance & 0x7FU) | 0x80U);
    distance >>= 7U;
  }
  *at++ = static_cast<char>(distance);
  *at++ = size_byte;
  std::memcpy(at, record, kNameWidth + 1);
  return at + name_size;
}

// Lists the entries from `at` to `end` of the day whose key is `key`,
// `number` the number of the day's record before them; returns that of
// the last.
std::uint64_t ListDistanceEntries(const char* at, const char* end, std::string_view key,
                                  RecordLines& lines, bool plain_named, std::uint64_t number) {
  ListDay(at, end, key, lines, plain_named,
          [&number](const char* entry, std::uint64_t* entry_number, const char** name,
                    std::size_t* name_size, bool* plain) {
            std::uint64_t distance = 0;
            const auto first = static_cast<unsigned char>(entry[0]);
            const auto second = static_cast<unsigned char>(entry[1]);  // the size, after one group
            if (first < 0x80 || second < 0x80) {
              // One group or two, told without a branch.
              const bool two = first >= 0x80;
              distance = two ? (first & 0x7FU) | std::uint64_t{second} << 7U : first;
              entry += two ? 2 : 1;
            } else {
              for (unsigned shift = 0;; shift += 7) {
                const auto byte = static_cast<unsigned char>(*entry++);
                distance |= std::uint64_t{byte & 0x7FU} << shift;
                if (byte < 0x80) break;
              }
            }
            number += distance;
            *entry_number = number;
            const auto size_byte = static_cast<unsigned char>(*entry++);
            *name_size = size_byte & (kPlainEntry - 1U);
            *plain = (size_byte & kPlainEntry) != 0;
            *name = entry;
            return entry + *name_size;
          });
  return number;
}

// The first pass over the file: it sizes every day's entries as the later
// passes store them, and holds those of the first days in chunks of 4 KiB,
// as many days as fit its pool; a day that does not fit gives its chunks
// back, and so do the days after it. Most short windows of most files are
// listed in this one pass. Its chunks are the `pool_bytes` (a multiple of
// 4 KiB) at `pool`.
class FirstDays {
 public:
  // Days from `limit` on are only sized from the start.
  FirstDays(std::size_t slots, std::size_t limit, char* pool, std::size_t pool_bytes)
      : pool_(pool), held_(slots), fixed_(slots), last_(slots), limit_(limit) {
    free_.reserve(pool_bytes / kChunk);
    for (std::size_t i = pool_bytes / kChunk; i > 0; --i) {
      free_.push_back(static_cast<std::uint32_t>(i - 1));
    }
  }

  void Take(std::uint64_t number, std::size_t slot, const char* record) {
    const bool plain = IsPlainName(record);
    const std::size_t name_size = plain ? PlainNameSize(record) : OtherNameSize(record);
    fixed_[slot] += kEntryHead + name_size;
    // A day not held is listed by the later passes, which number their
    // entries anew.
    if (slot >= limit_) return;
    const std::uint64_t distance = number - last_[slot];
    last_[slot] = number;
    const std::size_t size = EntrySize(distance, name_size);
    Held& held = held_[slot];
    // Room for the entry and the excess of the name's fixed copy.
    if (held.chunks.empty() || kChunk - kEntrySlack - held.ends.back() < size) {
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
    StoreDistanceEntry(Chunk(held.chunks.back()) + held.ends.back(), distance, record, name_size,
                       plain);
    held.ends.back() += static_cast<std::uint16_t>(size);
  }

  // Lists the days held, in order, `keys` their keys; returns the first
  // day not listed.
  std::size_t List(const std::vector<std::string>& keys, RecordLines& lines,
                   bool plain_named) const {
    for (std::size_t slot = 0; slot < limit_; ++slot) {
      const Held& held = held_[slot];
      // An entry lies in one chunk; the numbers run on from chunk to chunk.
      std::uint64_t number = 0;
      for (std::size_t c = 0; c < held.chunks.size(); ++c) {
        const char* chunk = Chunk(held.chunks[c]);
        number = ListDistanceEntries(chunk, chunk + held.ends[c], keys[slot], lines, plain_named,
                                     number);
      }
    }
    return limit_;
  }

  // The bytes of each day's entries as the later passes store them.
  [[nodiscard]] const std::vector<std::uint64_t>& fixed() const { return fixed_; }

 private:
  static constexpr std::size_t kChunk = 4096;
  static_assert(kChunk >= kLongestEntry + kEntrySlack && kChunk <= 0xFFFF);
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
  std::vector<std::uint64_t> fixed_;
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

// A first pass counts the bytes of each day's entries; then each further
// pass stores the entries of as many days in a row as fit, each straight
// at its place in its day's stretch, and lists them. A day with more than
// fit is listed as its own pass meets its records.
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

  // One buffer for every pass, touched only as far as a pass needs: the
  // first pass's chunks, then the later passes' stretches. Fresh pages of
  // the system cost about as much a MiB as reading 3 MiB of the file.
  const std::size_t most = PassBytes(reader.record_count());
  const bool plain_named = lines.TakesPlainNamed(reader.record_count());
  // The first pass holds the days that records spread evenly over the
  // year, in entries of kGuessedEntry bytes, would fill its pool with;
  // should they fill it sooner, it gives days back to the later passes.
  constexpr std::uint64_t kGuessedEntry = 20;
  const std::uint64_t day_bytes = reader.record_count() / kDaysOfYear * kGuessedEntry + 1;
  const auto held_days = static_cast<std::size_t>(std::min<std::uint64_t>(slots, most / day_bytes));
  // The slack after the last stretch covers the lanes a listing loads.
  const auto buffer = std::make_unique_for_overwrite<char[]>(most + kEntrySlack);
  char* const base = buffer.get();
  std::size_t first = 0;
  std::vector<std::uint64_t> bytes;  // of each slot's entries in a later pass
  {
    FirstDays days_held(slots, held_days, base, most);
    pass(0, slots, [&days_held](std::uint64_t number, std::size_t s, const char* record) {
      days_held.Take(number, s, record);
    });
    first = days_held.List(keys, lines, plain_named);
    bytes = days_held.fixed();
  }
  // Numbers of 4 bytes: in a file of more records, each day is listed as
  // its pass meets its records.
  const bool entries = reader.record_count() <= 0xFFFFFFFFU;
  std::uint64_t total = 0;
  for (std::size_t s = first; s < slots; ++s) total += bytes[s] + kEntrySlack;
  const auto pass_bytes = static_cast<std::size_t>(std::min<std::uint64_t>(total, most));

  while (first < slots) {
    if (!entries || bytes[first] + kEntrySlack > pass_bytes) {
      pass(first, first + 1, [&lines](std::uint64_t number, std::size_t, const char* record) {
        lines.Add(number, std::string_view(record, kRecordLength));
      });
      ++first;
      continue;
    }
    std::size_t end = first;
    std::uint64_t used = 0;
    bool any = false;
    while (end < slots && used + bytes[end] + kEntrySlack <= pass_bytes) {
      any = any || bytes[end] > 0;
      used += bytes[end++] + kEntrySlack;
    }
    if (!any) {  // days without a record
      first = end;
      continue;
    }
    // Each day's entries in a stretch of its own. (The file is the one
    // open, so the pass meets what the first one met; a day that would
    // have more is cut where its stretch ends.)
    std::vector<char*> next(end - first);
    std::vector<char*> limit(end - first);
    char* at = base;
    for (std::size_t s = first; s < end; ++s) {
      next[s - first] = at;
      at += bytes[s];
      limit[s - first] = at;
      at += kEntrySlack;
    }
    pass(first, end, [&](std::uint64_t number, std::size_t s, const char* record) {
      char*& into = next[s - first];
      const bool plain = IsPlainName(record);
      const std::size_t name_size = plain ? PlainNameSize(record) : OtherNameSize(record);
      if (limit[s - first] - into < static_cast<std::ptrdiff_t>(kEntryHead + name_size)) {
        into = limit[s - first];  // cut: nothing more of this day
        return;
      }
      into = StoreEntry(into, static_cast<std::uint32_t>(number), record, plain, name_size);
    });
    at = base;
    for (std::size_t s = first; s < end; ++s) {
      ListEntries(at, next[s - first], keys[s], lines, plain_named);
      at += bytes[s] + kEntrySlack;
    }
    first = end;
  }
}

}  // namespace bday::userfile
