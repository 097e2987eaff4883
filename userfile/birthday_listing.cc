#include "userfile/birthday_listing.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "announcer/user_record.h"
#include "platform/large_buffer.h"
#include "userfile/birthday.h"
#include "userfile/each_record.h"
#include "userfile/record_scan.h"

namespace bday::bdayctl {
namespace {

using announcer::kRecordLength;

// What a pass of ListComingDays holds at most of the records and their
// numbers: 8 MiB, whatever the size of the file.
constexpr std::size_t kDaysPassBytes = std::size_t{8} << 20;

// A record as a pass holds it: its number (4 bytes, or 8 in a file of 2^32
// records or more), then its 36 bytes.
class DaysEntry {
 public:
  explicit DaysEntry(std::uint64_t records)
      : number_bytes_(records < (std::uint64_t{1} << 32) ? 4 : 8) {}

  [[nodiscard]] std::size_t size() const { return number_bytes_ + kRecordLength; }

  void Store(char* at, std::uint64_t number, const char* record) const {
    if (number_bytes_ == 4) {
      const auto narrow = static_cast<std::uint32_t>(number);
      std::memcpy(at, &narrow, sizeof narrow);
    } else {
      std::memcpy(at, &number, sizeof number);
    }
    std::memcpy(at + number_bytes_, record, kRecordLength);
  }

  void List(const char* at, RecordLines& lines) const {
    std::uint64_t number = 0;
    if (number_bytes_ == 4) {
      std::uint32_t narrow = 0;
      std::memcpy(&narrow, at, sizeof narrow);
      number = narrow;
    } else {
      std::memcpy(&number, at, sizeof number);
    }
    lines.Add(number, std::string_view(at + number_bytes_, kRecordLength));
  }

 private:
  std::size_t number_bytes_;
};

// The first pass over the file: it counts the records of every day and
// holds those of the first days in chunks of 4 KiB, as many days as fit
// kDaysPassBytes; a day that does not fit gives its chunks back, and so do
// the days after it. Most windows of most files are listed in this one
// pass.
class FirstDays {
 public:
  FirstDays(std::size_t slots, const DaysEntry& entry)
      : entry_(entry),
        per_chunk_(kChunk / entry.size()),
        pool_(kDaysPassBytes),
        held_(slots),
        counts_(slots),
        limit_(slots) {
    free_.reserve(kDaysPassBytes / kChunk);
    for (std::size_t i = kDaysPassBytes / kChunk; i > 0; --i) {
      free_.push_back(static_cast<std::uint32_t>(i - 1));
    }
  }

  void Take(std::uint64_t number, std::size_t slot, const char* record) {
    ++counts_[slot];
    if (slot >= limit_) return;
    Held& held = held_[slot];
    if (held.chunks.empty() || held.fill == per_chunk_) {
      while (free_.empty() && limit_ > slot) {
        --limit_;
        Held& last = held_[limit_];
        free_.insert(free_.end(), last.chunks.begin(), last.chunks.end());
        last = Held{};
      }
      if (slot >= limit_) return;
      held.chunks.push_back(free_.back());
      free_.pop_back();
      held.fill = 0;
    }
    entry_.Store(Chunk(held.chunks.back()) + held.fill++ * entry_.size(), number, record);
  }

  // Lists the days held, in order; returns the first day not listed.
  std::size_t List(RecordLines& lines) const {
    for (std::size_t slot = 0; slot < limit_; ++slot) {
      const Held& held = held_[slot];
      for (std::size_t c = 0; c < held.chunks.size(); ++c) {
        const std::size_t entries = c + 1 == held.chunks.size() ? held.fill : per_chunk_;
        const char* chunk = Chunk(held.chunks[c]);
        for (std::size_t i = 0; i < entries; ++i) entry_.List(chunk + i * entry_.size(), lines);
      }
    }
    return limit_;
  }

  [[nodiscard]] const std::vector<std::uint64_t>& counts() const { return counts_; }

 private:
  static constexpr std::size_t kChunk = 4096;
  struct Held {
    std::vector<std::uint32_t> chunks;  // in the order they were filled
    std::size_t fill = 0;               // entries in the last
  };

  [[nodiscard]] char* Chunk(std::uint32_t index) const {
    return static_cast<char*>(pool_.data()) + std::size_t{index} * kChunk;
  }

  const DaysEntry& entry_;
  std::size_t per_chunk_;
  fileio::LargeBuffer pool_;
  std::vector<std::uint32_t> free_;
  std::vector<Held> held_;
  std::vector<std::uint64_t> counts_;
  std::size_t limit_;  // the days from here on are counted, not held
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

// A first pass over the file counts the records of each day and lists the
// first days whose records fit kDaysPassBytes (FirstDays); then each
// further pass collects the records of as many days in a row as fit and
// lists them, and a day with more than that is listed as its pass meets
// its records.
void ListComingDays(UserFileReader& reader, RecordLines& lines, int days,
                    announcer::CalendarDate today) {
  std::array<int, kDaysOfYear> slot{};
  slot.fill(-1);
  announcer::CalendarDate date = today;
  std::size_t slots = 0;
  for (int i = 0; i < days; ++i, date = NextDay(date)) {
    int& s = slot[static_cast<std::size_t>(KeyDay(KeyOf(date)))];
    if (s < 0) s = static_cast<int>(slots++);  // a window of 366 days may meet one day twice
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

  const DaysEntry entry(reader.record_count());
  const std::uint64_t pass_records = kDaysPassBytes / entry.size();
  std::vector<std::uint64_t> counts;
  std::size_t first = 0;
  {
    FirstDays days_held(slots, entry);
    pass(0, slots, [&days_held](std::uint64_t number, std::size_t s, const char* record) {
      days_held.Take(number, s, record);
    });
    first = days_held.List(lines);
    counts = days_held.counts();
  }
  while (first < slots) {
    if (counts[first] > pass_records) {
      pass(first, first + 1, [&lines](std::uint64_t number, std::size_t, const char* record) {
        lines.Add(number, std::string_view(record, kRecordLength));
      });
      ++first;
      continue;
    }
    std::size_t end = first;
    std::uint64_t total = 0;
    while (end < slots && total + counts[end] <= pass_records) total += counts[end++];
    if (total > 0) {
      // Each day's entries, the record number then the record, in a stretch
      // of its own. (The file is the one open, so the pass meets what the
      // count met; a day that would have more is cut at its count.)
      fileio::LargeBuffer entries(total * entry.size());
      char* const base = static_cast<char*>(entries.data());
      std::vector<std::uint64_t> start(end - first + 1);
      for (std::size_t s = first; s < end; ++s) {
        start[s - first + 1] = start[s - first] + counts[s];
      }
      std::vector<std::uint64_t> next(start.begin(), start.end() - 1);
      pass(first, end, [&](std::uint64_t number, std::size_t s, const char* record) {
        std::uint64_t& at = next[s - first];
        if (at == start[s - first + 1]) return;
        entry.Store(base + at++ * entry.size(), number, record);
      });
      for (std::size_t s = first; s < end; ++s) {
        for (std::uint64_t i = start[s - first]; i < next[s - first]; ++i) {
          entry.List(base + i * entry.size(), lines);
        }
      }
    }
    first = end;
  }
}

}  // namespace bday::bdayctl
