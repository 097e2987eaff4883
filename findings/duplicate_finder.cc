#include "findings/duplicate_finder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define BDAY_DUPLICATE_FINDER_SSE2 1
#endif

namespace bday::findings {
namespace {

constexpr unsigned kFewestBucketBits = 8;
// A bucket's share is from half this to this: at most 1 in 16 of the bits
// of the map that ForEachGroup looks at it with. (Fewer, larger buckets
// were slower at 10 million records, more were no faster.)
constexpr std::uint64_t kBucketShare = 8192;
constexpr unsigned kMapBits = 17;
// Of a bucket too large for that map, looked at for its keys alone.
constexpr unsigned kFineBits = 21;

// The 5 bytes of an entry at `at`, the rest of the 8-byte load dropped.
std::uint64_t LoadEntry(const char* at) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, at, sizeof word);
  } else {
    for (int i = 4; i >= 0; --i) word = word << 8U | static_cast<unsigned char>(at[i]);
  }
  return word & 0xFFFFFFFFFFU;
}

}  // namespace

DuplicateFinder::DuplicateFinder(std::uint64_t records)
    : bucket_bits_(std::max(kFewestBucketBits,
                            static_cast<unsigned>(std::bit_width(records / kBucketShare)))),
      bucket_shift_(64 - bucket_bits_),
      distance_bits_(bucket_bits_ + 4),
      key_mask_((std::uint64_t{1} << (kEntryBits - distance_bits_)) - 1),
      move_((std::uint64_t{1} << distance_bits_) - 1),
      state_(std::size_t{1} << bucket_bits_),
      written_(std::size_t{1} << bucket_bits_),
      spills_(std::size_t{1} << bucket_bits_) {
  // The key has the rest of the group's bits, and room for a map's.
  static_assert(kEntryBits - 4 == kGroupBits);
  static_assert(kGroupBits - std::bit_width((kMostRecords - 1) / kBucketShare) >= kFineBits);
  const std::size_t buckets = state_.size();
  const std::size_t share = records >> bucket_bits_;
  const std::size_t room =
      share + static_cast<std::size_t>(std::sqrt(static_cast<double>(share))) + 16;
  line_room_ = room / kLineEntries + 1;
  memory_ = platform::LargeBuffer(buckets * kLine + buckets * line_room_ * kLine);
  staging_ = static_cast<char*>(memory_.data());
  lines_ = staging_ + buckets * kLine;
  // Were every record to spill, with a move before each: a reservation,
  // of which only what is written is ever given memory.
  spilled_ = platform::LargeBuffer((2 * records / kLineEntries + buckets) * kLine);
  spilled_lines_ = 0;
}

void DuplicateFinder::Stage(std::size_t bucket, std::uint64_t entry) {
  char* const line = staging_ + bucket * kLine;
  std::uint32_t staged = state_[bucket] >> kStagedShift;
  StoreEntry(line + staged * kEntryBytes, entry);
  if (++staged == kLineEntries) {
    WriteOut(bucket, line);
    staged = 0;
  }
  state_[bucket] = staged << kStagedShift | (state_[bucket] & kRecordBits);
}

void DuplicateFinder::AddAfterMove(std::size_t bucket, std::uint64_t key, std::uint64_t distance,
                                   std::uint64_t number) {
  const std::uint64_t moves = distance / move_;
  Stage(bucket, moves << distance_bits_ | move_);
  Stage(bucket, key << distance_bits_ | (distance - moves * move_));
  state_[bucket] = (state_[bucket] & ~kRecordBits) | static_cast<std::uint32_t>(number);
}

void DuplicateFinder::WriteOut(std::size_t bucket, const char* line) {
  std::uint32_t& written = written_[bucket];
  char* to = nullptr;
  if (written < line_room_) {
    to = lines_ + (bucket * line_room_ + written) * kLine;
  } else {
    spills_[bucket].push_back(static_cast<std::uint32_t>(spilled_lines_));
    to = static_cast<char*>(spilled_.data()) + spilled_lines_ * kLine;
    ++spilled_lines_;
  }
  ++written;
#ifdef BDAY_DUPLICATE_FINDER_SSE2
  // Past the cache: a line of memory not written before would otherwise
  // be read in first, and the lines are read again only at the end.
  for (std::size_t at = 0; at < kLine; at += 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + at),
                     _mm_load_si128(reinterpret_cast<const __m128i*>(line + at)));
  }
#else
  std::memcpy(to, line, kLine);
#endif
}

template <typename OnEntry>
void DuplicateFinder::ForEachEntry(std::size_t bucket, OnEntry&& on_entry) const {
  std::uint64_t record = 0;
  // In registers: `on_entry` stores through pointers that could otherwise
  // be taken to change them.
  const std::uint64_t move = move_;
  const unsigned distance_bits = distance_bits_;
  const auto decode = [&](const char* line, std::size_t entries) {
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint64_t entry = LoadEntry(line + i * kEntryBytes);
      const std::uint64_t distance = entry & move;
      if (distance == move) [[unlikely]] {
        record += (entry >> distance_bits) * move;
        continue;
      }
      record += distance + 1;
      on_entry(entry >> distance_bits, record);
    }
  };
  const std::size_t held = std::min<std::size_t>(written_[bucket], line_room_);
  for (std::size_t line = 0; line < held; ++line) {
    decode(lines_ + (bucket * line_room_ + line) * kLine, kLineEntries);
  }
  for (const std::uint32_t line : spills_[bucket]) {
    decode(static_cast<const char*>(spilled_.data()) + line * kLine, kLineEntries);
  }
  decode(staging_ + bucket * kLine, state_[bucket] >> kStagedShift);
}

void DuplicateFinder::ForEachGroup(std::uint64_t most, const OnGroup& on_group) {
  constexpr std::size_t kBits = std::size_t{1} << kMapBits;
  const unsigned key_bits = kGroupBits - bucket_bits_;
  const unsigned map_shift = key_bits - kMapBits;
  std::vector<std::uint64_t> seen(kBits / 64);
  // Where in the bucket each bit was first seen; read only where it was.
  std::vector<std::uint16_t> first(kBits);
  std::vector<std::uint64_t> entries;  // the bucket's: key << 32 | record
  std::vector<std::uint64_t> twice;    // those whose map bit another has too
  std::vector<std::uint32_t> records;
  std::uint64_t given = 0;
  bool keys_only = false;
#ifdef BDAY_DUPLICATE_FINDER_SSE2
  _mm_sfence();  // the lines written past the cache, before they are read
#endif
  for (std::size_t bucket = 0; bucket < state_.size(); ++bucket) {
    const std::uint64_t group_of_bucket = static_cast<std::uint64_t>(bucket) << key_bits;
    // Entries, moves among them.
    const std::size_t count =
        std::size_t{written_[bucket]} * kLineEntries + (state_[bucket] >> kStagedShift);
    twice.clear();
    if (count <= std::numeric_limits<std::uint16_t>::max()) {
      // Written through pointers, with room for all: the loop sees every
      // record of the file.
      if (entries.size() < count) entries.resize(count);
      if (twice.capacity() < 2 * count) twice.reserve(2 * count);
      twice.resize(2 * count);
      std::uint64_t* const held = entries.data();
      std::uint64_t* const pairs = twice.data();
      std::uint64_t* const map = seen.data();
      std::uint16_t* const firsts = first.data();
      std::size_t kept = 0;
      std::size_t paired = 0;
      ForEachEntry(bucket, [&](std::uint64_t key, std::uint64_t record) {
        const std::uint64_t value = key << 32U | record;
        const std::size_t bit = key >> map_shift;
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        if ((map[bit / 64] & mask) != 0) [[unlikely]] {
          pairs[paired++] = held[firsts[bit]];
          pairs[paired++] = value;
        } else {
          map[bit / 64] |= mask;
          firsts[bit] = static_cast<std::uint16_t>(kept);
        }
        held[kept++] = value;
      });
      twice.resize(paired);
      // Cleared where this bucket set it: fewer words than the map has.
      for (std::size_t i = 0; i < kept; ++i) map[(held[i] >> (32U + map_shift)) / 64] = 0;
    } else if (!keys_only && given + count < most) {
      // Only when many records are one user: all of them are looked at.
      ForEachEntry(bucket, [&](std::uint64_t key, std::uint64_t record) {
        twice.push_back(key << 32U | record);
      });
    } else {
      // As many again: the keys a record has after another with its bits
      // of a finer map (or of a key met just before), and no records, so
      // that a million copies of a user take no memory for each.
      keys_only = true;
      std::vector<std::uint64_t> fine(std::size_t{1} << (kFineBits - 6));
      std::array<std::uint32_t, 4096> met{};  // key + 1 by its low bits
      std::vector<std::uint32_t> keys;
      ForEachEntry(bucket, [&](std::uint64_t key, std::uint64_t) {
        const std::size_t bit = key >> (key_bits - kFineBits);
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        if ((fine[bit / 64] & mask) == 0) {
          fine[bit / 64] |= mask;
          return;
        }
        std::uint32_t& slot = met[key % met.size()];
        if (slot == key + 1) return;
        slot = static_cast<std::uint32_t>(key + 1);
        keys.push_back(static_cast<std::uint32_t>(key));
      });
      std::sort(keys.begin(), keys.end());
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
      for (const std::uint32_t key : keys) on_group(group_of_bucket | key, {});
      continue;
    }
    // Equal keys lie together, in record order.
    std::sort(twice.begin(), twice.end());
    twice.erase(std::unique(twice.begin(), twice.end()), twice.end());
    for (std::size_t i = 0; i < twice.size();) {
      std::size_t same = i + 1;
      while (same < twice.size() && twice[same] >> 32U == twice[i] >> 32U) ++same;
      if (same - i > 1) {
        const std::uint64_t group = group_of_bucket | twice[i] >> 32U;
        if (!keys_only && given + (same - i) >= most) keys_only = true;
        if (keys_only) {
          on_group(group, {});
        } else {
          records.clear();
          for (std::size_t k = i; k < same; ++k) {
            records.push_back(static_cast<std::uint32_t>(twice[k]));
          }
          given += records.size();
          on_group(group, records);
        }
      }
      i = same;
    }
  }
}

}  // namespace bday::findings
