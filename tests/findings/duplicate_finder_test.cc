// The duplicate finder against a plain model: every group of records whose
// hashes share the group's bits, with its records in order, through
// collisions below those bits, full buckets, a bucket of one user's many
// copies, and buckets that go long without a record.
#include "findings/duplicate_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace bday::testing {
namespace {

using findings::DuplicateFinder;

struct Added {
  std::uint64_t hash;
  std::uint64_t record;
};

using Groups = std::vector<std::pair<std::uint64_t, std::vector<std::uint32_t>>>;

// What the finder gives for `added` (records rising), room made for
// `records`, and the model's answer.
std::pair<Groups, Groups> FoundAndExpected(std::uint64_t records, const std::vector<Added>& added,
                                           std::uint64_t most = ~std::uint64_t{0}) {
  DuplicateFinder finder(records);
  std::map<std::uint64_t, std::vector<std::uint32_t>> model;
  for (const Added& a : added) {
    finder.Add(a.hash, a.record);
    model[DuplicateFinder::GroupOf(a.hash)].push_back(static_cast<std::uint32_t>(a.record));
  }
  Groups expected;
  for (auto& [group, members] : model) {
    if (members.size() > 1) expected.emplace_back(group, members);
  }
  Groups found;
  finder.ForEachGroup(most, [&](std::uint64_t group, std::span<const std::uint32_t> members) {
    found.emplace_back(group, std::vector<std::uint32_t>(members.begin(), members.end()));
  });
  return {found, expected};
}

// A hash for a finder of 300,000 records: 256 buckets, so the top 8 bits
// are the bucket's, the next 28 the key's (the top 17 of them the map's),
// and `below` the bits no group shares.
std::uint64_t HashOf(std::uint64_t bucket, std::uint64_t key, std::uint64_t below) {
  static_assert(DuplicateFinder::kGroupBits == 36);
  return bucket << 56U | key << 28U | (below & ((std::uint64_t{1} << 28U) - 1));
}

TEST(DuplicateFinder, GivesEachGroupOfSharedBitsWithItsRecordsInOrder) {
  std::mt19937_64 random(5);
  struct Case {
    const char* name;
    std::uint64_t records;
    // The hash of record n (from 1).
    std::function<std::uint64_t(std::uint64_t)> hash;
  };
  constexpr std::uint64_t kRecords = 300000;
  const std::vector<std::uint64_t> users = [&] {
    std::vector<std::uint64_t> u(kRecords + 1);  // by record number
    for (std::uint64_t& h : u) h = random();
    return u;
  }();
  const std::vector<Case> cases = {
      // Unique users and copies of some a few or many records apart.
      {"copies", kRecords,
       [&](std::uint64_t n) {
         return users[n % 7 == 0 ? n / 7 : n % 97 == 0 ? n - 90 : n];
       }},
      // Hashes that differ only below the group's bits are one group;
      // those that share the map's bits but not the key's are none.
      {"collisions", kRecords,
       [&](std::uint64_t n) {
         if (n % 5 == 0) return HashOf(n % 1000 % 256, n % 1000 << 11U, users[n]);
         if (n % 5 == 1) return HashOf(n % 997 % 256, (n % 997 << 11U) | n % 3, 0);
         return users[n];
       }},
      // Many records in bucket 0, some of them copies: it fills up and
      // goes on in the spill.
      {"one bucket", kRecords,
       [&](std::uint64_t n) { return n % 20 == 0 ? users[n % 9000] >> 12 : users[n]; }},
      // One user's copies, more than a bucket can look at with its map.
      {"one user", kRecords, [&](std::uint64_t n) { return n % 4 == 0 ? users[n] : users[0]; }},
  };
  for (const Case& c : cases) {
    std::vector<Added> added;
    for (std::uint64_t n = 1; n <= c.records; ++n) added.push_back({c.hash(n), n});
    const auto [found, expected] = FoundAndExpected(c.records, added);
    ASSERT_FALSE(expected.empty()) << c.name;
    EXPECT_EQ(found, expected) << c.name;
  }
}

// A bucket's records are told by their distance from the one before; one
// that goes long without a record moves on in steps of its own.
TEST(DuplicateFinder, KeepsRecordNumbersAcrossLongGapsInABucket) {
  constexpr std::uint64_t kRecords = 10000000;
  const std::uint64_t user = 0x9E3779B97F4A7C15U;
  std::vector<Added> added;
  for (const std::uint64_t record :
       {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{65536}, std::uint64_t{65537},
        std::uint64_t{65537 + 65535}, std::uint64_t{65537 + 2 * 65535 + 1},
        std::uint64_t{65537 + 3 * 65535 + 1}, std::uint64_t{7000000}, kRecords - 1, kRecords}) {
    added.push_back({user, record});
  }
  const auto [found, expected] = FoundAndExpected(kRecords, added);
  ASSERT_EQ(expected.size(), 1U);
  EXPECT_EQ(found, expected);
}

// Once the groups given hold `most` records, the rest come without, each
// group still among them.
TEST(DuplicateFinder, GivesOnlyTheGroupsOnceTheyHoldMostRecords) {
  constexpr std::uint64_t kRecords = 200000;
  std::mt19937_64 random(9);
  const std::uint64_t crowd = random();
  std::vector<Added> added;
  std::vector<std::uint64_t> pairs;
  for (std::uint64_t n = 1; n <= kRecords; ++n) {
    std::uint64_t hash = random();
    if (n % 3 == 0) hash = crowd;  // a bucket of more than its map takes
    if (n % 1000 == 1) pairs.push_back(hash);
    if (n % 1000 == 2) hash = pairs.back();
    added.push_back({hash, n});
  }
  for (const std::uint64_t most : {std::uint64_t{0}, std::uint64_t{100}, kRecords / 64}) {
    const auto [found, expected] = FoundAndExpected(kRecords, added, most);
    std::uint64_t given = 0;
    bool without = false;
    std::map<std::uint64_t, bool> groups;
    for (const auto& [group, members] : found) {
      groups[group] = true;
      if (members.empty()) {
        without = true;
        continue;
      }
      EXPECT_FALSE(without) << "a group with records after one without";
      given += members.size();
    }
    EXPECT_LT(given, std::max<std::uint64_t>(most, 1));
    EXPECT_TRUE(without) << most;
    for (const auto& [group, members] : expected) EXPECT_TRUE(groups.contains(group)) << group;
  }
}

}  // namespace
}  // namespace bday::testing
