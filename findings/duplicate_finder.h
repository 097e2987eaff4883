// The records of a user file whose users share a hash, for check's
// duplicates: one pass adds every record's hash, then the groups of equal
// hashes come out with their record numbers, for the records themselves
// to be compared.
#ifndef BDAY_FINDINGS_DUPLICATE_FINDER_H_
#define BDAY_FINDINGS_DUPLICATE_FINDER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "platform/large_buffer.h"

namespace bday::findings {

// Each record goes, as it comes, into one of its buckets by the top bits of
// its hash (as many buckets as make a bucket a few thousand records, 256 at
// the fewest), as an entry of 5 bytes: the next bits of the hash up to 36
// in all (the key), and the distance from the bucket's record before,
// which is small, as a bucket's records rise. Two unique users of ten
// million share 36 bits about 700 times, each such pair costing a look at
// two records later; the entry of 8 bytes that held all of a record number
// and more of the hash cost half as much again in memory first written.
//
// The entries of a bucket are staged in a line of 128 bytes, 25 at a time,
// and each full line written out in one piece, past the cache: a store to
// one of a few thousand buckets a record would cost a TLB miss and a cache
// miss each, while the staging lines (32 KiB at a million records, 256 KiB
// at ten million) stay in the cache; lines of 64 bytes were slower.
// The lines lie in one LargeBuffer, each bucket with room for its share and
// a standard deviation more; a bucket that fills up (by chance, or when
// many records are one user) goes on in a second one, line by line.
//
// Then each bucket is looked at once with a bitmap of 17 bits of its keys,
// which the first-level cache holds; a record whose bits were seen before
// is kept with the one that had them first, and only those few are sorted.
class DuplicateFinder {
 public:
  // The hash's bits a group shares: the bucket's, then the key's.
  static constexpr unsigned kGroupBits = 36;
  // Record numbers take 27 bits.
  static constexpr std::uint64_t kMostRecords = std::uint64_t{1} << 27;

  // Room for `records` records. REQUIRES: records < kMostRecords.
  explicit DuplicateFinder(std::uint64_t records);

  // The record `number` (from 1), whose user has `hash`. REQUIRES: numbers
  // rise from one Add to the next, and stay at or under the `records` made
  // room for.
  [[gnu::always_inline]] void Add(std::uint64_t hash, std::uint64_t number) {
    const std::size_t bucket = hash >> bucket_shift_;
    const std::uint64_t key = GroupOf(hash) & key_mask_;
    const std::uint32_t state = state_[bucket];
    const std::uint64_t distance = number - (state & kRecordBits) - 1;
    if (distance >= move_) [[unlikely]] {
      AddAfterMove(bucket, key, distance, number);
      return;
    }
    char* const line = staging_ + bucket * kLine;
    std::uint32_t staged = state >> kStagedShift;
    StoreEntry(line + staged * kEntryBytes, key << distance_bits_ | distance);
    if (++staged == kLineEntries) [[unlikely]] {
      WriteOut(bucket, line);
      staged = 0;
    }
    state_[bucket] = staged << kStagedShift | static_cast<std::uint32_t>(number);
  }

  // The value of the kGroupBits of `hash`.
  [[nodiscard]] static constexpr std::uint64_t GroupOf(std::uint64_t hash) {
    return hash >> (64 - kGroupBits);
  }

  // Calls `on_group(group, records)` with each group of two or more records
  // whose hashes share kGroupBits, in the order of `group` (GroupOf their
  // hashes), `records` their numbers in order. Once the groups given hold
  // `most` records or more, the rest come with no records (and may be of a
  // group's bits that only one record has); a file of many copies of a
  // user then takes no memory for each.
  using OnGroup = std::function<void(std::uint64_t group, std::span<const std::uint32_t> records)>;
  void ForEachGroup(std::uint64_t most, const OnGroup& on_group);

 private:
  static constexpr unsigned kEntryBits = 40;
  static constexpr std::size_t kEntryBytes = 5;
  static constexpr std::size_t kLine = 128;
  static constexpr std::size_t kLineEntries = 25;
  // A bucket's state: its staged entries above the record of its last.
  static constexpr unsigned kStagedShift = 27;
  static constexpr std::uint32_t kRecordBits = (std::uint32_t{1} << kStagedShift) - 1;
  static_assert(kMostRecords - 1 <= kRecordBits);
  // The 8-byte store of the last entry of a line stays in the line.
  static_assert((kLineEntries - 1) * kEntryBytes + 8 <= kLine);

  // The entry's 5 bytes at `at`, and on little-endian systems 3 bytes more
  // that the next entry's store covers.
  static void StoreEntry(char* at, std::uint64_t entry) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at, &entry, sizeof entry);
    } else {
      for (std::size_t i = 0; i < kEntryBytes; ++i) at[i] = static_cast<char>(entry >> (8 * i));
    }
  }
  // Stages one entry the slow way.
  void Stage(std::size_t bucket, std::uint64_t entry);
  // Add of a record whose bucket went without one for move_ records or more.
  [[gnu::noinline]] void AddAfterMove(std::size_t bucket, std::uint64_t key, std::uint64_t distance,
                                      std::uint64_t number);
  void WriteOut(std::size_t bucket, const char* line);

  // Calls `on_entry(key, record)` for each record of `bucket`, in order.
  template <typename OnEntry>
  void ForEachEntry(std::size_t bucket, OnEntry&& on_entry) const;

  unsigned bucket_bits_;
  unsigned bucket_shift_;
  // An entry is a key of the group's bits below the bucket's, above the
  // distance to the bucket's record before less 1, in distance bits enough
  // for 16 times a bucket's mean distance (the number of buckets).
  unsigned distance_bits_;
  std::uint64_t key_mask_;
  // The distance of an entry that only moves the bucket's record on, by
  // its key's value times move_, for a bucket that went long without one.
  std::uint64_t move_;
  std::size_t line_room_ = 0;     // lines of a bucket in memory_
  platform::LargeBuffer memory_;  // the staging lines, then each bucket's
  char* staging_ = nullptr;
  char* lines_ = nullptr;
  platform::LargeBuffer spilled_;  // lines of full buckets, in the order written
  std::size_t spilled_lines_ = 0;
  std::vector<std::uint32_t> state_;
  std::vector<std::uint32_t> written_;              // lines each bucket wrote out
  std::vector<std::vector<std::uint32_t>> spills_;  // a full bucket's lines in spilled_
};

}  // namespace bday::findings

#endif  // BDAY_FINDINGS_DUPLICATE_FINDER_H_
