/*
 * Finds rows of the same user in two passes without keeping every record. Add, called for each row
 * in order, marks a bit per hash and notes hashes whose bit was already set; Find then rereads the
 * file and compares only records with those hashes. This relies on equal users having equal
 * hashes.
 */
#include "bdayctl/repeated_rows.h"

#include <algorithm>
#include <unordered_map>

#include "announcer/user_record.h"

namespace bday::bdayctl {

using announcer::kRecordLength;

RepeatedRows::RepeatedRows() : marks_((std::size_t{1} << kBits) / 64) {}

void RepeatedRows::Add(std::string_view record, std::uint64_t line) {
  if (steps_.empty() || steps_.back().line + (rows_ - steps_.back().row) != line) {
    steps_.push_back({rows_, line});
  }
  ++rows_;
  const std::uint64_t hash = UserHash(record);
  const std::size_t bit = hash >> (64 - kBits);
  const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
  // A set bit may come from another user with the same top bits, so this is only a candidate.
  if ((marks_[bit / 64] & mask) != 0) {
    candidates_.push_back(hash);
  } else {
    marks_[bit / 64] |= mask;
  }
}

std::uint64_t RepeatedRows::LineOf(std::uint64_t row) const {
  const auto step = std::upper_bound(steps_.begin(), steps_.end(), row,
                                     [](std::uint64_t r, const LineStep& s) { return r < s.row; });
  // The first step starts at row 0, so for an added row there is one before the bound.
  const LineStep& at = *(step - 1);
  return at.line + (row - at.row);
}

std::uint64_t RepeatedRows::Find(
    UserFileReader& records, std::uint64_t first,
    const std::function<void(std::string_view, std::uint64_t, std::uint64_t)>& on_repeat) {
  if (candidates_.empty()) return 0;
  std::sort(candidates_.begin(), candidates_.end());
  candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
  // The first row of each different user among the candidates' hashes.
  struct Seen {
    std::uint64_t row;
    std::string record;
  };
  std::unordered_map<std::uint64_t, std::vector<Seen>> seen;
  std::uint64_t number = 0;
  std::uint64_t repeats = 0;
  for (std::string_view block = records.Next(); !block.empty(); block = records.Next()) {
    for (std::size_t at = 0; at < block.size(); at += kRecordLength) {
      // Records count from 1, rows from 0: with first = 11, record 11 is row 0.
      if (++number < first) continue;
      const std::string_view record = block.substr(at, kRecordLength);
      const std::uint64_t hash = UserHash(record);
      if (!std::binary_search(candidates_.begin(), candidates_.end(), hash)) continue;
      const std::uint64_t row = number - first;
      std::vector<Seen>& users = seen[hash];
      const auto same = std::find_if(users.begin(), users.end(),
                                     [&](const Seen& s) { return SameUser(s.record, record); });
      if (same == users.end()) {
        users.push_back({row, std::string(record)});
        continue;
      }
      ++repeats;
      // A third row is reported against the first, not the second.
      on_repeat(record, LineOf(row), LineOf(same->row));
    }
  }
  return repeats;
}

}  // namespace bday::bdayctl
