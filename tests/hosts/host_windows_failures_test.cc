// The Windows host's failures that depend on what the system says rather
// than on the table of codes alone: a busy port or printer, one that times
// out in a write, a record another
// program has locked, a failed call that left no code.
//
// No real port is opened: the printers and ports are files of the test's
// own device directory, and what only a real port answers is injected
// through the seam of the Windows calls (calls_windows.h), as Microsoft
// documents it. Each test says which rows rest on Wine and which on the
// documentation alone.
#include <windows.h>
#undef WriteConsole  // windows.h's name for its console function

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fileio/file_channels.h"
#include "hosts/calls_windows.h"
#include "hosts/error_codes_windows.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

using fileio::ChannelMode;
using fileio::FileChannels;
using fileio::OpenHow;

// What the seam answers, by call, in turn (0 makes the call).
std::map<std::string, std::vector<int>>* answers = nullptr;

int Hook(std::string_view call) {
  auto found = answers->find(std::string(call));
  if (found == answers->end() || found->second.empty()) return 0;
  const int answer = found->second.front();
  found->second.erase(found->second.begin());
  return answer;
}

class Answering {
 public:
  explicit Answering(std::map<std::string, std::vector<int>>* given) {
    answers = given;
    hosts::SetWindowsCallHook(Hook);
  }
  ~Answering() {
    hosts::SetWindowsCallHook(nullptr);
    answers = nullptr;
  }
  Answering(const Answering&) = delete;
  Answering& operator=(const Answering&) = delete;
};

TEST(WindowsFailures, APortOrPrinterAnotherProgramHasOpenIsADeviceFailure) {
  TempDir devices;
  WriteFile(devices / "ttyS0", "");
  WriteFile(devices / "lp0", "");
  SystemHost host(devices.path().string());
  // Rests on Wine, with files standing in for the units: a unit is opened
  // for one program alone, printers as the serial ports are, so a second
  // open is refused, and the refusal is 57, not 75.
  for (const char* unit : {"COM1", "LPT1"}) {
    SCOPED_TRACE(unit);
    fileio::Handle first = -1;
    fileio::Handle second = -1;
    ASSERT_EQ(host.Open(host.DevicePath(unit), OpenHow::kReadWriteExisting, &first), 0);
    const int error = host.Open(host.DevicePath(unit), OpenHow::kReadWriteExisting, &second);
    EXPECT_EQ(host.ErrorNumberFor(error), 57) << error;
    EXPECT_EQ(host.Close(first), 0);
  }
  // The documentation alone: a real port in use answers access denied.
  std::map<std::string, std::vector<int>> busy = {
      {"CreateFileW(device)", {hosts::kWinAccessDenied}}};
  const Answering answering(&busy);
  FileChannels channels(host);
  ASSERT_EQ(channels.OpenChannel(1, "COM1:", ChannelMode::kOutput, 128), 0);
  EXPECT_EQ(channels.WriteLine(1, "x"), 57);
  channels.CloseAll();
}

TEST(WindowsFailures, AShortWriteToAPortOrPrinterIsADeviceFailure) {
  // The documentation alone: WriteFile to a port or printer whose write
  // time-out passes succeeds, reporting the bytes it took, and GetFileType
  // calls the unit FILE_TYPE_CHAR; both are injected, the units being files
  // of the test's device directory here. Wine shows the rest: the same
  // short count on a disk file stays a short count (the file layer's full
  // disk), and a full write to a unit is no failure.
  TempDir devices;
  WriteFile(devices / "lp0", "");
  WriteFile(devices / "ttyS0", "");
  SystemHost host(devices.path().string());
  const std::string line = "HAPPY BIRTHDAY\r\n";
  for (const char* unit : {"LPT1", "COM1"}) {
    SCOPED_TRACE(unit);
    fileio::Handle handle = -1;
    ASSERT_EQ(host.Open(host.DevicePath(unit), OpenHow::kReadWriteExisting, &handle), 0);
    std::size_t put = 0;
    {
      std::map<std::string, std::vector<int>> timed_out = {{"WriteFile(time-out)", {1}},
                                                           {"GetFileType", {FILE_TYPE_CHAR}}};
      const Answering answering(&timed_out);
      const int error = host.Write(handle, line, &put);
      EXPECT_EQ(host.ErrorNumberFor(error), 57) << error;
    }
    {
      std::map<std::string, std::vector<int>> whole = {{"GetFileType", {FILE_TYPE_CHAR}}};
      const Answering answering(&whole);
      ASSERT_EQ(host.Write(handle, line, &put), 0);
      EXPECT_EQ(put, line.size());
    }
    EXPECT_EQ(host.Close(handle), 0);
  }
  {
    // Through a channel, as a night's printer output goes.
    std::map<std::string, std::vector<int>> timed_out = {{"WriteFile(time-out)", {1}},
                                                         {"GetFileType", {FILE_TYPE_CHAR}}};
    const Answering answering(&timed_out);
    FileChannels channels(host);
    ASSERT_EQ(channels.OpenChannel(1, "LPT1:", ChannelMode::kOutput, 128), 0);
    EXPECT_EQ(channels.WriteLine(1, "HAPPY BIRTHDAY"), 57);
    channels.CloseAll();
  }
  // A disk file: the short count is returned as it is.
  TempDir dir;
  fileio::Handle handle = -1;
  ASSERT_EQ(host.Open((dir / "OUT.TXT").string(), OpenHow::kWriteTruncateCreate, &handle), 0);
  std::size_t put = 0;
  {
    std::map<std::string, std::vector<int>> timed_out = {{"WriteFile(time-out)", {1}}};
    const Answering answering(&timed_out);
    ASSERT_EQ(host.Write(handle, line, &put), 0);
    EXPECT_EQ(put, line.size() / 2);
  }
  EXPECT_EQ(host.Close(handle), 0);
}

TEST(WindowsFailures, ARecordLockedForAMomentIsWaitedForOnReads) {
  // The documentation alone: ReadFile fails with 33 on a region another
  // program has locked, for as long as it holds it.
  TempDir dir;
  WriteFile(dir / "BDAY.USR", "record");
  SystemHost host;
  fileio::Handle handle = -1;
  ASSERT_EQ(host.Open((dir / "BDAY.USR").string(), OpenHow::kReadExisting, &handle), 0);
  std::string bytes(16, '\0');
  std::size_t got = 0;
  {
    // Let go within the retries: the read gets the bytes, by either call.
    std::map<std::string, std::vector<int>> locked = {
        {"ReadFile",
         {hosts::kWinLockViolation, hosts::kWinLockViolation, 0, hosts::kWinLockViolation}}};
    const Answering answering(&locked);
    ASSERT_EQ(host.ReadAt(handle, 0, bytes.data(), bytes.size(), &got), 0);
    EXPECT_EQ(bytes.substr(0, got), "record");
    ASSERT_EQ(host.Read(handle, bytes.data(), bytes.size(), &got), 0);
    EXPECT_EQ(bytes.substr(0, got), "record");
  }
  {
    // Held past them: the lock violation, 75.
    std::map<std::string, std::vector<int>> locked = {
        {"ReadFile", std::vector<int>(hosts::kRetries, hosts::kWinLockViolation)}};
    const Answering answering(&locked);
    const DWORD start = ::GetTickCount();
    const int error = host.Read(handle, bytes.data(), bytes.size(), &got);
    EXPECT_EQ(host.ErrorNumberFor(error), 75) << error;
    EXPECT_GE(::GetTickCount() - start, (hosts::kRetries - 1) * hosts::kRetryPause - 50);
  }
  {
    // Any other failure is not waited for.
    std::map<std::string, std::vector<int>> failing = {
        {"ReadFile", {hosts::kWinNetNameDeleted, 0}}};
    const Answering answering(&failing);
    EXPECT_EQ(host.ErrorNumberFor(host.Read(handle, bytes.data(), bytes.size(), &got)), 57);
  }
  EXPECT_EQ(host.Close(handle), 0);
}

TEST(WindowsFailures, AFailedCallWithoutACodeIsAGeneralFailure) {
  // Wine leaves GetLastError at 0 after some failures; Windows documents a
  // code for each. Either way a failure is never success.
  EXPECT_EQ(hosts::FailureCode(0), hosts::kWinGenFailure);
  EXPECT_EQ(hosts::ErrorNumberForWindowsCode(hosts::FailureCode(0)), 57);
  EXPECT_EQ(hosts::FailureCode(hosts::kWinAccessDenied), hosts::kWinAccessDenied);
  ::SetLastError(0);
  EXPECT_EQ(hosts::LastErrorCode(), hosts::kWinGenFailure);
  ::SetLastError(ERROR_DISK_FULL);
  EXPECT_EQ(hosts::LastErrorCode(), ERROR_DISK_FULL);
}

TEST(WindowsNames, AUtf8OemCodePageDecodesNamesAs437) {
  // The documentation alone for 65001 (Wine keeps its OEM code page from
  // the locale and never gives it): bday.dat's bytes are a DOS program's,
  // never UTF-8.
  EXPECT_EQ(hosts::NameCodePage(65001), 437U);
  EXPECT_EQ(hosts::NameCodePage(437), 437U);
  EXPECT_EQ(hosts::NameCodePage(850), 850U);
  EXPECT_EQ(hosts::NameCodePage(932), 932U);
  // Rests on Wine: a single-byte OEM code page has no lead bytes.
  if (::GetOEMCP() != 437 && ::GetOEMCP() != 850) {
    GTEST_SKIP() << "the OEM code page here is " << ::GetOEMCP();
  }
  const fileio::LeadBytes lead = hosts::OemLeadBytes();
  EXPECT_EQ(std::count(lead.begin(), lead.end(), true), 0);
}

}  // namespace
}  // namespace bday::testing
