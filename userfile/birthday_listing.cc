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

// The records a pass of ListComingDays holds at most, with their numbers:
// 8 MiB, whatever the size of the file.
constexpr std::size_t kDaysEntry = sizeof(std::uint64_t) + kRecordLength;
constexpr std::uint64_t kDaysPassRecords = (std::uint64_t{8} << 20) / kDaysEntry;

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

// A first pass over the file counts the records of each day; then each
// further pass collects the records of as many days in a row as fit
// kDaysPassRecords and lists them, and a day with more than that is listed
// as its pass meets its records.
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

  std::vector<std::uint64_t> counts(slots);
  pass(0, slots, [&counts](std::uint64_t, std::size_t s, const char*) { ++counts[s]; });
  for (std::size_t first = 0; first < slots;) {
    if (counts[first] > kDaysPassRecords) {
      pass(first, first + 1, [&lines](std::uint64_t number, std::size_t, const char* record) {
        lines.Add(number, std::string_view(record, kRecordLength));
      });
      ++first;
      continue;
    }
    std::size_t end = first;
    std::uint64_t total = 0;
    while (end < slots && total + counts[end] <= kDaysPassRecords) total += counts[end++];
    if (total > 0) {
      // Each day's entries, the record number then the record, in a stretch
      // of its own. (The file is the one open, so the pass meets what the
      // count met; a day that would have more is cut at its count.)
      fileio::LargeBuffer entries(total * kDaysEntry);
      char* const base = static_cast<char*>(entries.data());
      std::vector<std::uint64_t> start(end - first + 1);
      for (std::size_t s = first; s < end; ++s) {
        start[s - first + 1] = start[s - first] + counts[s];
      }
      std::vector<std::uint64_t> next(start.begin(), start.end() - 1);
      pass(first, end, [&](std::uint64_t number, std::size_t s, const char* record) {
        std::uint64_t& at = next[s - first];
        if (at == start[s - first + 1]) return;
        char* entry = base + at++ * kDaysEntry;
        std::memcpy(entry, &number, sizeof number);
        std::memcpy(entry + sizeof number, record, kRecordLength);
      });
      for (std::size_t s = first; s < end; ++s) {
        for (std::uint64_t i = start[s - first]; i < next[s - first]; ++i) {
          const char* entry = base + i * kDaysEntry;
          std::uint64_t number = 0;
          std::memcpy(&number, entry, sizeof number);
          lines.Add(number, std::string_view(entry + sizeof number, kRecordLength));
        }
      }
    }
    first = end;
  }
}

}  // namespace bday::bdayctl
