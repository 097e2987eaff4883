// The line reader over arbitrary bytes: the input is a file, read with
// ReadLine until AtEnd and copied line by line with WriteLine.
//
// Checks: every line is at most 255 bytes and holds nothing from the first
// 1Ah on; each line is the one the reference gives, and the copy is the
// reference's normal form; the end, once reached, stays reached; reading
// costs one 128-byte read per block and never changes the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fileio/file_channels.h"
#include "fuzz/reference.h"
#include "hosts/mem_host.h"
#include "tests/support/fault_host.h"

namespace {

using bday::fileio::ChannelMode;
using bday::fileio::FileChannels;
using bday::fileio::kOk;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> expected = bday::fuzz::ReferenceLines(bytes);
  const std::size_t readable = std::min(bytes.find('\x1a'), bytes.size());

  bday::hosts::MemHost memory;
  memory.AddFile("IN.TXT", bytes);
  bday::testing::FaultHost host(memory);
  {
    FileChannels files(host);
    // Names are upper-cased before they reach the system.
    FUZZ_CHECK(files.OpenChannel(1, "in.txt", ChannelMode::kInput, 128) == kOk);
    FUZZ_CHECK(files.OpenChannel(2, "out.txt", ChannelMode::kOutput, 128) == kOk);

    std::size_t count = 0;
    std::size_t taken = 0;  // bytes returned in lines
    for (;;) {
      bool at_end = false;
      FUZZ_CHECK(files.AtEnd(1, &at_end) == kOk);
      if (at_end) break;
      std::string line;
      FUZZ_CHECK(files.ReadLine(1, &line) == kOk);
      FUZZ_CHECK(line.size() <= 255);
      FUZZ_CHECK(line.find('\x1a') == std::string::npos);
      taken += line.size();
      FUZZ_CHECK(taken <= readable);
      FUZZ_CHECK(count < expected.size());
      FUZZ_CHECK(line == expected[count]);
      ++count;
      FUZZ_CHECK(files.WriteLine(2, line) == kOk);
    }
    FUZZ_CHECK(count == expected.size());

    // The end stays reached, and a failed read stores nothing.
    std::string kept = "kept";
    FUZZ_CHECK(files.ReadLine(1, &kept) == bday::fileio::kReadPastEnd);
    FUZZ_CHECK(kept == "kept");
    bool at_end = false;
    FUZZ_CHECK(files.AtEnd(1, &at_end) == kOk && at_end);

    FUZZ_CHECK(files.CloseChannel(1) == kOk);
    FUZZ_CHECK(files.CloseChannel(2) == kOk);
  }

  FUZZ_CHECK(memory.FileBytes("OUT.TXT") == bday::fuzz::NormalForm(bytes));
  FUZZ_CHECK(memory.FileBytes("IN.TXT") == std::string(bytes));
  FUZZ_CHECK(memory.open_handles() == 0);

  // One read per 128-byte block, none past the length found at the open.
  std::size_t reads = 0;
  for (const bday::testing::CallRecord& call : host.calls()) {
    if (call.call != bday::testing::HostCall::kRead) continue;
    FUZZ_CHECK(call.size == bday::fileio::kBlockSize);
    ++reads;
  }
  FUZZ_CHECK(reads <= (size + bday::fileio::kBlockSize - 1) / bday::fileio::kBlockSize);
  return 0;
}
