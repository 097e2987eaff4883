#include "userfile/user_index.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "userfile/each_record.h"

namespace bday::userfile {

bool SameUser(std::string_view a, std::string_view b) {
  return RecordKey(a) == RecordKey(b) && SameName(RecordName(a), RecordName(b));
}

UserIndex::UserIndex(std::uint64_t records) {
  users_.reserve(records);
}

void UserIndex::Add(std::string_view record, std::uint64_t number) {
  users_.push_back({UserHash(record), number});
}

namespace {

constexpr unsigned kDigitBits = 8;
constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;

// Puts `users` in order of the 8 bits of their hashes below the top
// `above` bits, in place: each user is moved to the next free place of its
// digit and the one found there taken on to its own. Returns where each
// digit starts, and the end.
template <typename User>
std::array<std::size_t, kDigits + 1> SpreadByDigit(std::span<User> users, unsigned above) {
  const unsigned shift = 64 - above - kDigitBits;
  const auto digit_of = [shift](const User& user) {
    return static_cast<std::size_t>(user.hash >> shift) & (kDigits - 1);
  };
  std::array<std::size_t, kDigits + 1> starts{};
  for (const User& user : users) ++starts[digit_of(user) + 1];
  for (std::size_t d = 1; d <= kDigits; ++d) starts[d] += starts[d - 1];
  std::array<std::size_t, kDigits> next{};
  std::copy(starts.begin(), starts.end() - 1, next.begin());
  for (std::size_t d = 0; d < kDigits; ++d) {
    while (next[d] < starts[d + 1]) {
      User user = users[next[d]];
      for (std::size_t home = digit_of(user); home != d; home = digit_of(user)) {
        std::swap(user, users[next[home]++]);
      }
      users[next[d]++] = user;
    }
  }
  return starts;
}

}  // namespace

void UserIndex::Index() {
  // Two passes over the top 16 bits, the second within parts small enough
  // for the cache, then a sort of the few users of each value: a sort of
  // all of them at once takes twice as long.
  static_assert(kTopBits == 2 * kDigitBits);
  starts_.assign(kStarts + 1, users_.size());
  const std::span<User> all(users_);
  const std::array<std::size_t, kDigits + 1> parts = SpreadByDigit(all, 0);
  for (std::size_t p = 0; p < kDigits; ++p) {
    const std::span<User> part = all.subspan(parts[p], parts[p + 1] - parts[p]);
    const std::array<std::size_t, kDigits + 1> values = SpreadByDigit(part, kDigitBits);
    for (std::size_t v = 0; v < kDigits; ++v) {
      starts_[p * kDigits + v] = parts[p] + values[v];
      std::sort(part.begin() + static_cast<std::ptrdiff_t>(values[v]),
                part.begin() + static_cast<std::ptrdiff_t>(values[v + 1]));
    }
  }
}

std::uint64_t UserIndex::Find(std::string_view record, UserFileReader& reader) {
  const std::uint64_t hash = UserHash(record);
  const std::size_t top = hash >> (64 - kTopBits);
  const auto end = users_.begin() + static_cast<std::ptrdiff_t>(starts_[top + 1]);
  auto it = std::lower_bound(users_.begin() + static_cast<std::ptrdiff_t>(starts_[top]), end,
                             User{hash, 0});
  for (; it != end && it->hash == hash; ++it) {
    // The same hash is the same user but for a collision: compared.
    if (reader.ReadRecord(it->record, &stored_) && SameUser(stored_, record)) return it->record;
  }
  return 0;
}

std::uint64_t FindUser(UserFileReader& reader, std::string_view record) {
  std::uint64_t found = 0;
  ForEachRecordBlock(reader, [&](std::uint64_t first, std::string_view records) {
    ForEachRecordIn(records, first, [&](std::uint64_t number, std::string_view stored) {
      if (found == 0 && SameUser(stored, record)) found = number;
    });
    return found == 0;
  });
  return found;
}

}  // namespace bday::userfile
