#include "userfile/repeated_rows.h"

#include <algorithm>
#include <array>
#include <bit>

#include "announcer/user_record.h"
#include "userfile/each_record.h"
#include "userfile/record_scan.h"
#include "userfile/user_index.h"

namespace bday::userfile {
namespace {

// UserHash, the short way for the plain records that most are; inline in
// the loops over every record.
[[gnu::always_inline]] inline std::uint64_t HashOf(std::string_view record) {
  return IsPlainRecord(record.data()) ? PlainUserHash(record.data()) : UserHash(record);
}

// Whether the record is plain (IsPlainRecord) with a name that is its own
// NameKey: its UserHash is then CleanHash.
[[gnu::always_inline]] inline bool IsClean(const char* record) {
  return text::byte_scan::kLittleEndian && IsPlainRecord(record) &&
         !PlainNameHasLookAlikeBlanks(record);
}

// UserHash of a clean record, with no test of its bytes: PlainUserHash's.
[[gnu::always_inline]] inline std::uint64_t CleanHash(const char* record) {
  using text::byte_scan::Load;
  return user_hash::HashUserWords(Load(record), Load(record + 8), Load(record + 16),
                                  (Load(record + 24) & 0x00FFFFFFFFFFFFFFU) | 0x2000000000000000U,
                                  KeyBits(record));
}

}  // namespace

using announcer::kRecordLength;

RepeatedRows::RepeatedRows(std::uint64_t input_bytes) {
  unsigned bits = kMostBits;
  if (input_bytes > 0) {
    bits = static_cast<unsigned>(std::bit_width(input_bytes - 1));  // the power of 2 not below
    bits = std::clamp(bits, kFewestBits, kMostBits);
  }
  marks_.assign((std::size_t{1} << bits) / 64, 0);
  word_shift_ = 64 - (bits - 6);
}

void RepeatedRows::AddRecords(std::string_view records) {
  const char* const end = records.data() + records.size();
  for (const char* record = records.data(); record < end; record += kRecordLength, ++hashed_) {
    std::uint64_t hash = 0;
    if (IsClean(record)) [[likely]] {
      hash = CleanHash(record);
    } else {
      hash = HashOf({record, kRecordLength});
      const std::uint64_t chunk = hashed_ >> kChunkShift;
      if (chunk / 64 >= unclean_.size()) unclean_.resize(chunk / 64 + 1);
      unclean_[chunk / 64] |= std::uint64_t{1} << (chunk % 64);
    }
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(&WordOf(hash));
#endif
    if (waiting_count_ == kWaiting) MarkWaiting();
    waiting_[waiting_count_++] = hash;
  }
}

void RepeatedRows::MarkWaiting() {
  for (const std::uint64_t earlier : waiting_) Mark(earlier);
  waiting_count_ = 0;
}

void RepeatedRows::Settle() {
  for (std::size_t i = 0; i < waiting_count_; ++i) Mark(waiting_[i]);
  waiting_count_ = 0;
}

std::uint64_t RepeatedRows::LineOf(std::uint64_t row) const {
  // The step wanted is the last one whose row is not above `row`. Add stores one for row 0, so
  // `step - 1` exists for any row added.
  const auto step = std::upper_bound(steps_.begin(), steps_.end(), row,
                                     [](std::uint64_t r, const LineStep& s) { return r < s.row; });
  const LineStep& at = *(step - 1);
  return at.line + (row - at.row);
}

std::uint64_t RepeatedRows::Find(
    UserFileReader& records, std::uint64_t first,
    const std::function<void(std::string_view, std::uint64_t, std::uint64_t)>& on_repeat) {
  Settle();
  if (candidates_.empty()) return 0;
  std::sort(candidates_.begin(), candidates_.end());
  candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
  // The first row of each candidate's hash, by the hash's place in the
  // candidates; a second user of one hash (a collision) in `others`.
  struct First {
    std::uint64_t row = 0;
    bool seen = false;
    std::array<char, kRecordLength> record{};
    [[nodiscard]] std::string_view bytes() const { return {record.data(), record.size()}; }
  };
  // One bit per hash, about 32 bits a candidate, before the search: most
  // records are no candidate.
  const unsigned filter_bits =
      std::clamp(static_cast<unsigned>(std::bit_width(candidates_.size() * 32)), 12U, kMostBits);
  std::vector<std::uint64_t> filter((std::size_t{1} << filter_bits) / 64);
  const unsigned filter_shift = 64 - filter_bits;
  for (const std::uint64_t hash : candidates_) {
    const std::uint64_t bit = hash >> filter_shift;
    filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  std::vector<First> firsts(candidates_.size());
  std::vector<std::pair<std::size_t, First>> others;
  std::uint64_t repeats = 0;
  ForEachRecord(records, [&](std::uint64_t number, std::string_view record) {
    if (number < first) return;
    // The rows of a chunk with no unclean record are hashed with no test.
    const std::uint64_t chunk = (number - first) >> kChunkShift;
    const bool clean = chunk / 64 >= unclean_.size() ||
                       (unclean_[chunk / 64] & std::uint64_t{1} << (chunk % 64)) == 0;
    const std::uint64_t hash = clean ? CleanHash(record.data()) : HashOf(record);
    const std::uint64_t bit = hash >> filter_shift;
    if ((filter[bit / 64] & std::uint64_t{1} << (bit % 64)) == 0) return;
    const auto place = std::lower_bound(candidates_.begin(), candidates_.end(), hash);
    if (place == candidates_.end() || *place != hash) return;
    const auto index = static_cast<std::size_t>(place - candidates_.begin());
    const std::uint64_t row = number - first;
    const First* earlier = nullptr;
    if (firsts[index].seen && SameUser(firsts[index].bytes(), record)) earlier = &firsts[index];
    for (std::size_t i = 0; earlier == nullptr && i < others.size(); ++i) {
      if (others[i].first == index && SameUser(others[i].second.bytes(), record)) {
        earlier = &others[i].second;
      }
    }
    if (earlier != nullptr) {
      ++repeats;
      on_repeat(record, LineOf(row), LineOf(earlier->row));
      return;
    }
    First user;
    user.row = row;
    user.seen = true;
    std::copy(record.begin(), record.end(), user.record.begin());
    if (!firsts[index].seen) {
      firsts[index] = user;
    } else {
      others.emplace_back(index, user);
    }
  });
  return repeats;
}

}  // namespace bday::userfile
