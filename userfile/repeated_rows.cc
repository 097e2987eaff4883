/*
 * Finds rows that give a user already given further up, in two phases. Add runs once per written
 * row, in order, and keeps a mark, sometimes a hash, and at times a step in the line numbering.
 * Find rereads the records and compares the users themselves, so a mere clash of hashes is not
 * reported. Its row numbers come from record numbers, so they match Add's only if every row
 * written went through Add.
 */
#include "userfile/repeated_rows.h"

#include <algorithm>
#include <array>

#include "announcer/user_record.h"
#include "userfile/each_record.h"
#include "userfile/user_index.h"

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
  if ((marks_[bit / 64] & mask) != 0) {
    candidates_.push_back(hash);
  } else {
    marks_[bit / 64] |= mask;
  }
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
  std::vector<First> firsts(candidates_.size());
  std::vector<std::pair<std::size_t, First>> others;
  std::uint64_t repeats = 0;
  ForEachRecord(records, [&](std::uint64_t number, std::string_view record) {
    if (number < first) return;
    const std::uint64_t hash = UserHash(record);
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
    // A repeat is not stored, so a third copy is reported against the first row, not the second.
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

}  // namespace bday::bdayctl
