// Whom a run passes over, found in the blocks its replay reads
// (PassedOverFinder), must be what PassedOverOn finds reading the file
// itself: records that run over a block's edge, a trailing piece, more than
// the named few. Where the replay did not read the whole file once, in
// order (a read fails, the file ends early, a block is read again), the
// finder has no answer and PassedOverOn reads the file.
#include "tonight/passed_over.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "hosts/block_cache_host.h"
#include "hosts/forwarding_host.h"
#include "hosts/mem_host.h"
#include "tests/support/test_support.h"
#include "tonight/tonight.h"

namespace bday::testing {
namespace {

using announcer::CalendarDate;
using hosts::MemHost;

constexpr CalendarDate kFourth{2024, 7, 4};
constexpr std::size_t kRecord = 36;
constexpr std::size_t kBlock = hosts::BlockCacheHost::kBlockSize;
// The record that starts 4 bytes before the first block's end.
constexpr std::size_t kAcrossTheEdge = kBlock / kRecord + 1;

// The named users, as record numbers and names, to compare.
std::vector<std::pair<std::uint64_t, std::string>> Named(const tonight::PassedOver& passed) {
  std::vector<std::pair<std::uint64_t, std::string>> named;
  for (const tonight::PassedOverUser& user : passed.named)
    named.emplace_back(user.record, user.name);
  return named;
}

// `records` records, those numbered in `today` born on 07-04, then `tail`.
std::string Users(std::size_t records, const std::vector<std::size_t>& today,
                  const std::string& tail = "") {
  std::string bytes;
  bytes.reserve(records * kRecord + tail.size());
  std::size_t next = 0;
  for (std::size_t n = 1; n <= records; ++n) {
    const bool born = next < today.size() && today[next] == n;
    if (born) ++next;
    bytes += UserRecord("User " + std::to_string(n), born ? "07-04" : "12-25");
  }
  return bytes + tail;
}

std::vector<std::size_t> Range(std::size_t first, std::size_t count) {
  std::vector<std::size_t> numbers;
  for (std::size_t n = first; n < first + count; ++n) numbers.push_back(n);
  return numbers;
}

struct Found {
  std::optional<std::size_t> greeted;
  bool from_blocks = false;
  tonight::PassedOver passed;
};

// The run's scan through a block cache over `host`, as status does it.
Found Replay(fileio::Host& host) {
  const announcer::HostConfig config;
  tonight::PassedOverFinder finder(kFourth);
  std::string why;
  const auto greeted = tonight::GreetedOn(host, config, kFourth, &why, &finder);
  Found found;
  if (greeted) found.greeted = greeted->size();
  found.from_blocks = finder.Found("07-04", "bday.usr") != nullptr;
  found.passed =
      tonight::PassedOverOn(host, config, kFourth, greeted ? greeted->size() : 0, &finder);
  return found;
}

TEST(PassedOverFinder, TheReplaysBlocksGiveWhatReadingTheFileGives) {
  struct Case {
    const char* what;
    std::string users;
  };
  std::vector<std::size_t> edge = Range(1, 11);
  for (const std::size_t n : {kAcrossTheEdge - 1, kAcrossTheEdge, kAcrossTheEdge + 1}) {
    edge.push_back(n);
  }
  std::vector<std::size_t> many = Range(1, 11);
  for (std::size_t n = 100; n < kAcrossTheEdge * 2; n += 997) many.push_back(n);
  const std::vector<Case> cases = {
      {"a file within one block", Users(40, Range(5, 14))},
      {"a record across the block's edge passed over", Users(kAcrossTheEdge + 3, edge)},
      {"a trailing piece after it", Users(kAcrossTheEdge + 3, edge, "07-04")},
      {"more passed over than are named, over three blocks", Users(kAcrossTheEdge * 2 + 5, many)},
      {"a piece at a block's end, records to the edge", Users(kBlock / kRecord, edge, "0123")},
      {"a full greeting and none passed over", Users(kAcrossTheEdge + 3, Range(1, 11))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemHost host;
    host.AddFile("bday.dat", ConfigText("", ""));
    host.AddFile("bday.usr", c.users);
    const Found found = Replay(host);
    ASSERT_EQ(found.greeted, 11U);
    EXPECT_TRUE(found.from_blocks);
    const tonight::PassedOver read =
        tonight::PassedOverOn(host, announcer::HostConfig{}, kFourth, 11);
    EXPECT_EQ(found.passed.count, read.count);
    EXPECT_EQ(Named(found.passed), Named(read));
  }
  // The edge case, checked by itself once.
  MemHost host;
  host.AddFile("bday.usr", Users(kAcrossTheEdge + 3, edge));
  const tonight::PassedOver read =
      tonight::PassedOverOn(host, announcer::HostConfig{}, kFourth, 11);
  EXPECT_EQ(read.count, 3U);
  ASSERT_EQ(read.named.size(), 3U);
  EXPECT_EQ(read.named[1].record, kAcrossTheEdge);
  EXPECT_EQ(read.named[1].name, PaddedName("User " + std::to_string(kAcrossTheEdge)));
}

// The user file as read when it was cut to `ends_at` bytes after its
// length was taken, or, with `error`, when every read that reaches past
// `ends_at` fails.
class CutWhileRead final : public hosts::ForwardingHost {
 public:
  CutWhileRead(fileio::Host& base, std::uint64_t ends_at, int error = 0)
      : ForwardingHost(base), ends_(ends_at), error_(error) {}
  int ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
             std::size_t* got) override {
    if (error_ != 0 && offset + size > ends_) return error_;
    if (offset >= ends_) {
      *got = 0;
      return 0;
    }
    const int error = base().ReadAt(handle, offset, buffer, size, got);
    if (error == 0 && offset + *got > ends_) *got = static_cast<std::size_t>(ends_ - offset);
    return error;
  }

 private:
  std::uint64_t ends_;
  int error_;
};

// A replay that did not read the whole file has no answer of its own: reads
// failing from the second block on end the scan; a file cut while read
// leaves the blocks short of its length; neither is taken for the file.
TEST(PassedOverFinder, AReplayThatDidNotReadTheWholeFileIsNotTakenForIt) {
  const std::string users = Users(kAcrossTheEdge * 2, Range(1, 40));
  MemHost mem;
  mem.AddFile("bday.dat", ConfigText("", ""));
  mem.AddFile("bday.usr", users);
  {
    SCOPED_TRACE("reads in the second block fail");
    CutWhileRead failing(mem, kBlock, EIO);
    const Found found = Replay(failing);
    EXPECT_FALSE(found.greeted);
    EXPECT_FALSE(found.from_blocks);
  }
  {
    SCOPED_TRACE("the file is cut while read");
    CutWhileRead cut(mem, kBlock + 100);
    const Found found = Replay(cut);
    EXPECT_FALSE(found.from_blocks);
    const tonight::PassedOver read =
        tonight::PassedOverOn(cut, announcer::HostConfig{}, kFourth, 11);
    EXPECT_EQ(found.passed.count, read.count);
    EXPECT_EQ(Named(found.passed), Named(read));
  }
}

// Blocks out of order, read twice, of another length or another file, and a
// question for another day or file: no answer.
TEST(PassedOverFinder, BlocksNotOfOneWholePassGiveNoAnswer) {
  const std::string bytes = Users(30, Range(1, 20));
  const auto feed = [&](tonight::PassedOverFinder& finder,
                        const std::vector<std::pair<std::uint64_t, std::uint64_t>>& blocks,
                        std::uint64_t length = 0, const std::string& name = "u") {
    for (const auto& [start, size] : blocks) {
      finder.Take(name, length == 0 ? bytes.size() : length, start,
                  std::string_view(bytes).substr(start, size));
    }
  };
  {
    tonight::PassedOverFinder finder(kFourth);
    feed(finder, {{0, 500}, {500, bytes.size() - 500}});
    const tonight::PassedOver* found = finder.Found("07-04", "u");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->count, 9U);
    EXPECT_EQ(finder.Found("07-05", "u"), nullptr);
    EXPECT_EQ(finder.Found("07-04", "v"), nullptr);
  }
  const std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> broken = {
      {{0, 500}},                                       // short of the end
      {{0, 500}, {0, 500}, {500, bytes.size() - 500}},  // a block again
      {{500, bytes.size() - 500}, {0, 500}},            // out of order
      {{0, 500}, {501, bytes.size() - 501}},            // a byte missing
  };
  for (std::size_t i = 0; i < broken.size(); ++i) {
    SCOPED_TRACE(i);
    tonight::PassedOverFinder finder(kFourth);
    feed(finder, broken[i]);
    EXPECT_EQ(finder.Found("07-04", "u"), nullptr);
  }
  tonight::PassedOverFinder other_length(kFourth);
  feed(other_length, {{0, 500}}, 0);
  feed(other_length, {{500, bytes.size() - 500}}, bytes.size() + 1);
  EXPECT_EQ(other_length.Found("07-04", "u"), nullptr);
  tonight::PassedOverFinder other_file(kFourth);
  feed(other_file, {{0, 500}});
  feed(other_file, {{500, bytes.size() - 500}}, 0, "w");
  EXPECT_EQ(other_file.Found("07-04", "u"), nullptr);
}

}  // namespace
}  // namespace bday::testing
