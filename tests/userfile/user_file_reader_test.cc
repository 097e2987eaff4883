// Reading the user file through the file seam: whole records in file order
// and the trailing piece whatever sizes the reads deliver, a block of
// records per system call rather than one per record, check's two passes
// at most, and a failing read reported in the system's words.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "cli/tool_error.h"
#include "findings/user_file_findings.h"
#include "hosts/forwarding_host.h"
#include "hosts/mem_host.h"
#include "hosts/system_host.h"
#include "tests/support/fault_host.h"
#include "tests/support/test_support.h"
#include "userfile/user_file.h"

namespace bday::testing {
namespace {

using findings::Finding;
using setup::HostFile;
using userfile::UserFileReader;

// Passes every call on, but delivers at most `limit` bytes per read, as a
// pipe or a network file system may.
class ShortReads final : public hosts::ForwardingHost {
 public:
  ShortReads(fileio::Host& base, std::size_t limit) : ForwardingHost(base), limit_(limit) {}
  int Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) override {
    return base().Read(handle, buffer, std::min(size, limit_), got);
  }
  int ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
             std::size_t* got) override {
    return base().ReadAt(handle, offset, buffer, std::min(size, limit_), got);
  }

 private:
  std::size_t limit_;
};

std::string Records(int n) {
  std::string users;
  for (int i = 0; i < n; ++i) users += UserRecord("User " + std::to_string(i), "03-04");
  return users;
}

TEST(UserFileReader, WholeRecordsAndThePieceWhateverTheReadsDeliver) {
  const std::string records = Records(1000);
  for (const std::string& piece : {std::string(), std::string("0123456789abcdefg")}) {
    MemHost memory;
    memory.AddFile("DATA/BDAY.USR", records + piece);
    for (const std::size_t limit : {1UL, 7UL, 35UL, 36UL, 37UL, 1000UL, 1UL << 20U}) {
      ShortReads host(memory, limit);
      UserFileReader reader(host, "DATA/BDAY.USR");
      std::string got;
      for (std::string_view run = reader.Next(); !run.empty(); run = reader.Next()) {
        ASSERT_EQ(run.size() % 36, 0U) << limit;
        got += run;
      }
      EXPECT_EQ(got, records) << limit;
      EXPECT_EQ(reader.trailing_piece(), piece) << limit;
      EXPECT_EQ(reader.records_read(), 1000U);
      EXPECT_EQ(reader.record_count(), 1000U);
      std::string record;
      ASSERT_TRUE(reader.ReadRecord(1000, &record));
      EXPECT_EQ(record, records.substr(std::size_t{999} * 36));
      EXPECT_FALSE(reader.ReadRecord(1001, &record));
    }
  }
  // A missing file reads as empty.
  MemHost memory;
  UserFileReader reader(memory, "DATA/BDAY.USR");
  EXPECT_FALSE(reader.exists());
  EXPECT_TRUE(reader.Next().empty());
}

TEST(UserFileReader, ReadsNoFurtherThanTheLengthAtOpen) {
  // What is added while a command reads is not read, nor is a file read
  // for ever whose reads never end.
  const TempDir dir;
  WriteFile(dir / "BDAY.USR", Records(3));
  const auto host = hosts::MakeSystemHost();
  UserFileReader reader(*host, (dir / "BDAY.USR").string());
  {
    std::ofstream grows(dir / "BDAY.USR", std::ios::binary | std::ios::app);
    grows << Records(2);
  }
  std::string seen;
  for (std::string_view block; !(block = reader.Next()).empty();) seen += block;
  EXPECT_EQ(seen, Records(3));
  std::string records;
  EXPECT_EQ(reader.ReadRecords(3, 3, &records), 1U);
  EXPECT_EQ(reader.ReadRecords(4, 1, &records), 0U);
}

TEST(UserFileReader, ABlockOfRecordsPerSystemCall) {
  MemHost memory;
  memory.AddFile("DATA/BDAY.USR", Records(100000));
  FaultHost host(memory);
  {
    UserFileReader reader(host, "DATA/BDAY.USR");
    while (!reader.Next().empty()) {
    }
  }
  // 3.6 MB in blocks of 256 KiB: 14 reads, the last for what is left; the
  // length at open says where the end is, so no read looks for it.
  EXPECT_EQ(host.CountOf(HostCall::kRead), 14U);
  std::size_t asked = 0;
  std::size_t reads = 0;
  for (const CallRecord& call : host.calls()) {
    if (call.call == HostCall::kRead) {
      if (++reads < 14) {
        EXPECT_GE(call.size, std::size_t{1} << 18);
      }
      asked += call.size;
    }
  }
  EXPECT_EQ(asked, 100000U * 36U);

  // check reads the file once, then a record at a time only for the few
  // that share a hash with another: here the one duplicate and its first.
  memory.AddFile("DATA/BDAY.USR", Records(100000) + UserRecord("User 7", "03-04"));
  FaultHost checked(memory);
  std::vector<Finding> findings;
  findings::AddUserFileFindings(checked, HostFile{"DATA/bday.usr", "DATA/BDAY.USR", true},
                                [&](const Finding& f) { findings.push_back(f); });
  EXPECT_EQ(checked.CountOf(HostCall::kRead), 14U);
  EXPECT_EQ(checked.CountOf(HostCall::kReadAt), 2U);
  ASSERT_EQ(findings.size(), 2U);  // the crowded day, and the duplicate
  EXPECT_EQ(findings[1].where, "record 100001");
  EXPECT_NE(findings[1].what.find("the same name and birthday as record 8 (User 7"),
            std::string::npos)
      << findings[1].what;
}

TEST(UserFileReader, AFailingReadInTheSystemsWords) {
  MemHost memory;
  memory.AddFile("DATA/BDAY.USR", Records(20000));
  for (int fail = 1; fail <= 5; ++fail) {
    FaultHost host(memory);
    // Call 1 opens, 2 measures the length; then the reads.
    host.FailCall(fail, fail == 1 ? EACCES : EIO);
    try {
      findings::AddUserFileFindings(host, HostFile{"DATA/bday.usr", "DATA/BDAY.USR", true},
                                    [](const Finding&) {});
      ADD_FAILURE() << "call " << fail << " failed, and nothing said so";
    } catch (const cli::ToolError& error) {
      EXPECT_EQ(std::string(error.what()), fail == 1 ? "DATA/BDAY.USR: Permission denied"
                                                     : "DATA/BDAY.USR: Input/output error")
          << fail;
      EXPECT_EQ(error.status(), cli::kExitFailed);
    }
    EXPECT_EQ(host.open_handles(), 0U) << fail;
  }
}

}  // namespace
}  // namespace bday::testing
