// BlockCacheHost must answer every positioned read as the host under it
// would: the same code, count and bytes, whether the read is inside a block,
// runs over into the next one or past the file's end, and whatever call
// below fails.
#include "hosts/block_cache_host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/mem_host.h"
#include "hosts/overlay_host.h"
#include "tests/support/fault_host.h"

namespace bday::testing {
namespace {

using fileio::Handle;
using fileio::OpenHow;
using hosts::BlockCacheHost;
using hosts::MemHost;

constexpr std::size_t kSmallBlock = 64;

struct Answer {
  int error = 0;
  std::string bytes;  // what was delivered, when error is 0
  bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  return out << "error " << answer.error << ", " << answer.bytes.size() << " bytes";
}

Answer ReadAt(fileio::Host& host, Handle handle, std::uint64_t offset, std::size_t size) {
  std::string buffer(size, '\0');
  std::size_t got = 0;
  const int error = host.ReadAt(handle, offset, buffer.data(), size, &got);
  if (error != 0) return {error, {}};
  return {0, buffer.substr(0, got)};
}

Answer ReadOn(fileio::Host& host, Handle handle, std::size_t size) {
  std::string buffer(size, '\0');
  std::size_t got = 0;
  const int error = host.Read(handle, buffer.data(), size, &got);
  if (error != 0) return {error, {}};
  return {0, buffer.substr(0, got)};
}

// Bytes that differ at every offset within a few blocks.
std::string Pattern(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

struct Read {
  std::uint64_t offset;
  std::size_t size;
};

// Every record of `size` bytes in order, then reads that cross a block's
// end, go back, start at and past the end, and are a block or more long.
std::vector<Read> Script(std::size_t length, std::size_t size) {
  std::vector<Read> reads;
  for (std::uint64_t at = 0; at < length + size; at += size) reads.push_back({at, size});
  for (const std::uint64_t at : {kSmallBlock - 1, std::uint64_t{0}, kSmallBlock * 2 - 3,
                                 std::uint64_t{length}, std::uint64_t{length} + 7}) {
    reads.push_back({at, size});
  }
  reads.push_back({1, kSmallBlock});
  reads.push_back({3, kSmallBlock * 3});
  return reads;
}

TEST(BlockCacheHost, ReadsGiveTheBytesTheHostBelowGives) {
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{1}, std::size_t{35}, std::size_t{36}, kSmallBlock - 1,
        kSmallBlock, kSmallBlock + 1, kSmallBlock * 3 + 17, std::size_t{36} * 20}) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{36}, kSmallBlock - 1}) {
      SCOPED_TRACE(std::to_string(length) + " bytes, reads of " + std::to_string(size));
      MemHost mem;
      mem.AddFile("f", Pattern(length));
      BlockCacheHost cached(mem, kSmallBlock);
      Handle direct = -1;
      Handle through = -1;
      ASSERT_EQ(mem.Open("f", OpenHow::kReadExisting, &direct), 0);
      ASSERT_EQ(cached.Open("f", OpenHow::kReadExisting, &through), 0);
      for (const Read& read : Script(length, size)) {
        SCOPED_TRACE("at " + std::to_string(read.offset) + ", " + std::to_string(read.size));
        EXPECT_EQ(ReadAt(cached, through, read.offset, read.size),
                  ReadAt(mem, direct, read.offset, read.size));
      }
      EXPECT_EQ(cached.Close(through), 0);
      EXPECT_EQ(mem.Close(direct), 0);
      EXPECT_EQ(mem.open_handles(), 0U);
    }
  }
}

// The overlay above a block cache copies a read inside the block read last
// itself (CopyHeld): reads of two files in turn, the block of each taking
// the other's place, give what the host below gives, and so do reads after
// a handle closed and its number came back for another file.
TEST(BlockCacheHost, AnOverlayAboveAnswersAsTheHostBelowWithTwoFilesInTurn) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{36}, kSmallBlock - 1}) {
    SCOPED_TRACE("reads of " + std::to_string(size));
    MemHost mem;
    mem.AddFile("a", Pattern(kSmallBlock * 3 + 17));
    mem.AddFile("b", Pattern(std::size_t{36} * 20).substr(5) + "tail");
    BlockCacheHost cached(mem, kSmallBlock);
    hosts::OverlayHost overlay(cached);
    for (int round = 0; round < 2; ++round) {
      Handle a = -1;
      Handle b = -1;
      Handle direct_a = -1;
      Handle direct_b = -1;
      ASSERT_EQ(overlay.Open(round == 0 ? "a" : "b", OpenHow::kReadExisting, &a), 0);
      ASSERT_EQ(overlay.Open(round == 0 ? "b" : "a", OpenHow::kReadExisting, &b), 0);
      ASSERT_EQ(mem.Open(round == 0 ? "a" : "b", OpenHow::kReadExisting, &direct_a), 0);
      ASSERT_EQ(mem.Open(round == 0 ? "b" : "a", OpenHow::kReadExisting, &direct_b), 0);
      const std::vector<Read> reads = Script(std::size_t{36} * 20, size);
      for (std::size_t i = 0; i < reads.size(); ++i) {
        const Read& read = reads[i];
        SCOPED_TRACE("round " + std::to_string(round) + ", read " + std::to_string(i));
        EXPECT_EQ(ReadAt(overlay, a, read.offset, read.size),
                  ReadAt(mem, direct_a, read.offset, read.size));
        EXPECT_EQ(ReadAt(overlay, b, read.offset + 3, read.size),
                  ReadAt(mem, direct_b, read.offset + 3, read.size));
      }
      EXPECT_EQ(overlay.Close(a), 0);
      EXPECT_EQ(overlay.Close(b), 0);
      mem.Close(direct_a);
      mem.Close(direct_b);
    }
    EXPECT_EQ(mem.open_handles(), 0U);
  }
}

// What the overlay says it holds (held(), which the run's record reader
// copies from instead of calling ReadAt) is, after every call, what a read
// of that handle gives: the cached bytes of a file read through, never
// those of a handle since written (its file is then held in memory) or
// closed.
TEST(BlockCacheHost, WhatAnOverlayAboveHoldsIsWhatItsHandleReads) {
  const std::string a = Pattern(kSmallBlock * 3 + 17);
  const std::string b = Pattern(std::size_t{36} * 20).substr(5);
  MemHost mem;
  mem.AddFile("a", a);
  mem.AddFile("b", b);
  BlockCacheHost cached(mem, kSmallBlock);
  hosts::OverlayHost overlay(cached);
  Handle read_a = -1;
  Handle write_a = -1;
  Handle read_b = -1;
  ASSERT_EQ(overlay.Open("a", OpenHow::kReadExisting, &read_a), 0);
  ASSERT_EQ(overlay.Open("a", OpenHow::kReadWriteExisting, &write_a), 0);
  ASSERT_EQ(overlay.Open("b", OpenHow::kReadExisting, &read_b), 0);
  std::string written = a;  // what write_a reads once it wrote
  bool wrote = false;
  std::vector<Handle> closed;
  int held_seen = 0;
  const auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    const fileio::HeldBytes& held = overlay.held();
    if (held.handle == -1) return;
    ++held_seen;
    for (const Handle gone : closed) EXPECT_NE(held.handle, gone);
    ASSERT_TRUE(held.handle == read_a || held.handle == read_b ||
                (held.handle == write_a && !wrote));
    const std::string& bytes = held.handle == read_b ? b : a;
    ASSERT_LE(held.start + held.size, bytes.size());
    EXPECT_EQ(std::string(held.bytes, held.size), bytes.substr(held.start, held.size));
  };
  for (std::uint64_t at = 0; at + 36 <= a.size(); at += 36) {
    EXPECT_EQ(ReadAt(overlay, read_a, at, 36).bytes, a.substr(at, 36));
    check("record at " + std::to_string(at) + " of a");
  }
  EXPECT_EQ(ReadAt(overlay, write_a, 70, 36).bytes, a.substr(70, 36));
  check("a read of the handle that writes");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ReadOn(overlay, read_b, 24).bytes, b.substr(static_cast<std::size_t>(i) * 24, 24));
    check("a read of b at its position");
  }
  EXPECT_EQ(ReadAt(overlay, write_a, 70, 36).bytes, a.substr(70, 36));
  std::size_t put = 0;
  ASSERT_EQ(overlay.Write(write_a, "xyz", &put), 0);
  wrote = true;
  written.replace(0, 3, "xyz");
  check("the write");
  EXPECT_EQ(ReadAt(overlay, write_a, 0, 36).bytes, written.substr(0, 36));
  check("a read of what was written");
  EXPECT_EQ(ReadAt(overlay, read_a, 0, 36).bytes, a.substr(0, 36));  // opened before: as it was
  check("a read of a after the write");
  EXPECT_EQ(overlay.Close(read_a), 0);
  closed.push_back(read_a);
  check("the close");
  EXPECT_EQ(ReadAt(overlay, read_b, 40, 36).bytes, b.substr(40, 36));
  check("a read of b after the close");
  EXPECT_GE(held_seen, 10);
  overlay.Close(write_a);
  overlay.Close(read_b);
  EXPECT_EQ(mem.open_handles(), 0U);
}

// A watch on a name gets every block read through a handle of that name, in
// the order read, with the file's length; blocks of other files are not
// handed to it.
TEST(BlockCacheHost, AWatchGetsTheBlocksOfItsFileAsTheyAreRead) {
  const std::string bytes = Pattern(std::size_t{36} * 5);  // three blocks, the last short
  MemHost mem;
  mem.AddFile("f", bytes);
  mem.AddFile("g", Pattern(100));
  BlockCacheHost cached(mem, kSmallBlock);
  std::string seen;
  std::vector<std::uint64_t> starts;
  cached.Watch("f", [&](std::uint64_t length, std::uint64_t start, std::string_view block) {
    EXPECT_EQ(length, bytes.size());
    starts.push_back(start);
    seen.append(block);
  });
  Handle f = -1;
  Handle g = -1;
  ASSERT_EQ(cached.Open("f", OpenHow::kReadExisting, &f), 0);
  ASSERT_EQ(cached.Open("g", OpenHow::kReadExisting, &g), 0);
  for (std::uint64_t at = 0; at + 36 <= bytes.size(); at += 36) {
    EXPECT_EQ(ReadAt(cached, f, at, 36).bytes, bytes.substr(at, 36));
    EXPECT_EQ(ReadAt(cached, g, at % 64, 36).error, 0);
  }
  EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, kSmallBlock, kSmallBlock * 2}));
  EXPECT_EQ(seen, bytes);
  cached.Close(f);
  cached.Close(g);
}

TEST(BlockCacheHost, ADirectoryAndAWritableHandleAnswerAsBelow) {
  MemHost mem;
  mem.AddDirectory("d");
  mem.AddFile("f", Pattern(200));
  BlockCacheHost cached(mem, kSmallBlock);
  Handle dir = -1;
  ASSERT_EQ(cached.Open("d", OpenHow::kReadExisting, &dir), 0);
  EXPECT_EQ(ReadAt(cached, dir, 0, 36), (Answer{EISDIR, {}}));
  // A handle that writes reads what it wrote at once.
  Handle file = -1;
  ASSERT_EQ(cached.Open("f", OpenHow::kReadWriteExisting, &file), 0);
  EXPECT_EQ(ReadAt(cached, file, 0, 4), (Answer{0, Pattern(4)}));
  std::size_t put = 0;
  ASSERT_EQ(cached.Write(file, "abcd", &put), 0);
  EXPECT_EQ(ReadAt(cached, file, 0, 4), (Answer{0, "abcd"}));
  EXPECT_EQ(cached.Close(file), 0);
  EXPECT_EQ(cached.Close(dir), 0);
}

// Whichever call below fails, each read through the cache answers what the
// uncached read gives, except the one read whose own request (its offset and
// size, as given) reached the host below and failed there: the failure the
// run would see for that record, and no other.
TEST(BlockCacheHost, AFailureBelowSurfacesOnlyAsTheRecordsOwnRead) {
  const std::size_t length = 36 * 9 + 5;  // a short record at the end
  const std::vector<Read> script = Script(length, 36);
  MemHost mem;
  mem.AddFile("f", Pattern(length));
  std::vector<Answer> expected;
  {
    Handle handle = -1;
    ASSERT_EQ(mem.Open("f", OpenHow::kReadExisting, &handle), 0);
    for (const Read& read : script) expected.push_back(ReadAt(mem, handle, read.offset, read.size));
    mem.Close(handle);
  }
  // Every call a faultless pass makes, and one past them, fails in turn.
  int calls = 0;
  for (int n = 0; n == 0 || n <= calls + 1; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails");
    FaultHost fault(mem);
    if (n > 0) fault.FailCall(n, EIO);
    BlockCacheHost cached(fault, kSmallBlock);
    Handle handle = -1;
    const int opened = cached.Open("f", OpenHow::kReadExisting, &handle);
    if (opened != 0) {
      EXPECT_EQ(n, 1);
      EXPECT_EQ(opened, EIO);
      continue;
    }
    int failures = 0;
    for (std::size_t i = 0; i < script.size(); ++i) {
      const Read& read = script[i];
      SCOPED_TRACE("at " + std::to_string(read.offset));
      const Answer answer = ReadAt(cached, handle, read.offset, read.size);
      if (answer == expected[i]) continue;
      ++failures;
      EXPECT_EQ(answer.error, EIO);
      ASSERT_GE(fault.call_count(), n);
      const CallRecord& failed = fault.calls()[static_cast<std::size_t>(n - 1)];
      EXPECT_EQ(failed.call, HostCall::kReadAt);
      EXPECT_EQ(failed.offset, read.offset);
      EXPECT_EQ(failed.size, read.size);
    }
    EXPECT_LE(failures, n == 0 ? 0 : 1);
    cached.Close(handle);
    EXPECT_EQ(fault.open_handles(), 0U);
    if (n == 0) calls = fault.call_count();
  }
  EXPECT_GT(calls, 3);
}

// Reads of a handle's position, as the run reads a template 128 bytes at a
// time, read what the host below reads, to the end and past it.
TEST(BlockCacheHost, ReadsAtThePositionGiveTheBytesTheHostBelowGives) {
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{5}, kSmallBlock, kSmallBlock * 3 + 17, std::size_t{1000}}) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{7}, kSmallBlock, std::size_t{128}}) {
      SCOPED_TRACE(std::to_string(length) + " bytes, reads of " + std::to_string(size));
      MemHost mem;
      mem.AddFile("f", Pattern(length));
      BlockCacheHost cached(mem, kSmallBlock);
      Handle direct = -1;
      Handle through = -1;
      ASSERT_EQ(mem.Open("f", OpenHow::kReadExisting, &direct), 0);
      ASSERT_EQ(cached.Open("f", OpenHow::kReadExisting, &through), 0);
      // A positioned read between them moves nothing.
      EXPECT_EQ(ReadAt(cached, through, 3, 4), ReadAt(mem, direct, 3, 4));
      for (std::size_t read = 0; read <= length / size + 2; ++read) {
        SCOPED_TRACE(read);
        ASSERT_EQ(ReadOn(cached, through, size), ReadOn(mem, direct, size));
      }
      cached.Close(through);
      mem.Close(direct);
    }
  }
}

// Whichever call below fails, a read at the position gives the bytes there,
// or the failure of its own request reaching the host below; a failed read
// leaves the position where it was, as the system's does.
TEST(BlockCacheHost, AFailureBelowSurfacesOnlyAsTheReadsOwnRequest) {
  const std::string bytes = Pattern(kSmallBlock * 2 + 40);
  MemHost mem;
  mem.AddFile("f", bytes);
  constexpr std::size_t kSize = 24;
  int calls = 0;
  for (int n = 0; n == 0 || n <= calls + 1; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails");
    FaultHost fault(mem);
    if (n > 0) fault.FailCall(n, EIO);
    BlockCacheHost cached(fault, kSmallBlock);
    Handle handle = -1;
    if (cached.Open("f", OpenHow::kReadExisting, &handle) != 0) {
      EXPECT_EQ(n, 1);
      continue;
    }
    std::size_t position = 0;
    int failures = 0;
    for (int read = 0; read < 20; ++read) {
      const Answer answer = ReadOn(cached, handle, kSize);
      if (answer.error != 0) {
        ++failures;
        EXPECT_EQ(answer.error, EIO);
        const CallRecord& failed = fault.calls()[static_cast<std::size_t>(n - 1)];
        EXPECT_TRUE(failed.call == HostCall::kRead ||
                    (failed.call == HostCall::kReadAt && failed.offset == position))
            << "read " << read;
        EXPECT_EQ(failed.size, kSize);
        continue;
      }
      ASSERT_EQ(answer.bytes, bytes.substr(std::min(position, bytes.size()), kSize))
          << "read " << read;
      position += answer.bytes.size();
    }
    EXPECT_LE(failures, n == 0 ? 0 : 1);
    cached.Close(handle);
    if (n == 0) calls = fault.call_count();
  }
  EXPECT_GT(calls, 3);
}

// The point of it: the records of a file cost a few block reads below.
TEST(BlockCacheHost, ReadingEveryRecordTakesABlockReadPerBlock) {
  constexpr std::size_t kRecords = 100000;  // 3.6 MB: four blocks
  MemHost mem;
  mem.AddFile("f", Pattern(kRecords * 36));
  FaultHost fault(mem);
  BlockCacheHost cached(fault);
  Handle handle = -1;
  ASSERT_EQ(cached.Open("f", OpenHow::kReadExisting, &handle), 0);
  const std::string all = Pattern(kRecords * 36);
  for (std::size_t i = 0; i < kRecords; ++i) {
    const Answer answer = ReadAt(cached, handle, i * 36, 36);
    ASSERT_EQ(answer, (Answer{0, all.substr(i * 36, 36)})) << i;
  }
  EXPECT_EQ(ReadAt(cached, handle, kRecords * 36, 36), (Answer{0, ""}));
  EXPECT_EQ(cached.Close(handle), 0);
  EXPECT_EQ(fault.CountOf(HostCall::kReadAt), 4U + 1U);  // the blocks, then the end
  EXPECT_EQ(fault.CountOf(HostCall::kLength), 1U);
}

}  // namespace
}  // namespace bday::testing
