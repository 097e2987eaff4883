// Device channels against device nodes the test controls: a PosixHost whose
// device directory is a scratch directory, so LPT1: and COM2: reach a
// missing node, a node with no driver behind it, or a plain file, never a
// real port. Then whole runs whose prefixes name devices, in process on that
// host, and one on the real binary with the null device, which reaches no
// device node at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "announcer/announcer_run.h"
#include "announcer/step_locator.h"
#include "fileio/file_channels.h"
#include "hosts/host_posix.h"
#include "tests/support/fault_host.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;
using fileio::ChannelMode;
using fileio::FileChannels;
using hosts::PosixHost;

// A character major reserved for local use and never handed out by the
// kernel on its own; a node of it opens with ENXIO unless a driver took it.
constexpr unsigned kUnusedMajor = 120;

bool MajorIsRegistered(unsigned major) {
  std::ifstream devices("/proc/devices");
  std::string line;
  bool character = false;
  while (std::getline(devices, line)) {
    if (line == "Character devices:") character = true;
    if (line == "Block devices:") character = false;
    if (character && std::atoi(line.c_str()) == static_cast<int>(major)) return true;
  }
  return false;
}

// Makes a character node with no driver behind it; false when this system
// does not let the test (no CAP_MKNOD, or the major is taken).
bool MakeDeadNode(const fs::path& path) {
  if (MajorIsRegistered(kUnusedMajor)) return false;
  return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(kUnusedMajor, 0)) == 0;
}

// One device operation: what it does on an open channel, and its number.
using Operation = std::function<int(FileChannels&)>;

int WriteLineOp(FileChannels& c) {
  return c.WriteLine(1, "page");
}
int WriteTextOp(FileChannels& c) {
  return c.WriteText(1, "page");
}
int AtEndOp(FileChannels& c) {
  bool at_end = false;
  return c.AtEnd(1, &at_end);
}
int ReadLineOp(FileChannels& c) {
  std::string line = "untouched";
  const int number = c.ReadLine(1, &line);
  if (number != 0) {
    EXPECT_EQ(line, "untouched");
  }
  return number;
}

TEST(Devices, AUnitWithNoNodeIsAHardwareFailureNeverAMissingFile) {
  struct Case {
    std::string name;
    std::string device;
    ChannelMode mode;
    Operation operation;
    // Lays the device directory; false when the system cannot make it.
    std::function<bool(const fs::path&)> lay = [](const fs::path&) { return true; };
    std::string directory = "dev";  // under the scratch directory
  };
  const std::vector<Case> cases = {
      {"printer, no node", "LPT1:", ChannelMode::kOutput, WriteLineOp},
      {"printer 3, no node, a piece", "lpt3:", ChannelMode::kOutput, WriteTextOp},
      {"serial port, no node, end test", "COM2:", ChannelMode::kInput, AtEndOp},
      {"serial port with settings, no node, a read", "COM1:9600,N,8,1", ChannelMode::kInput,
       ReadLineOp},
      {"serial port, no node, a write", "COM2:", ChannelMode::kOutput, WriteLineOp},
      {"no device directory at all", "LPT2:", ChannelMode::kOutput, WriteLineOp,
       [](const fs::path&) { return true; }, "missing"},
      {"the device directory is a file", "COM1:", ChannelMode::kInput, AtEndOp,
       [](const fs::path& scratch) {
         WriteFile(scratch / "plain", "not a directory");
         return true;
       },
       "plain"},
      {"a printer node with no driver (ENXIO)", "LPT1:", ChannelMode::kOutput, WriteLineOp,
       [](const fs::path& scratch) { return MakeDeadNode(scratch / "dev" / "lp0"); }},
      {"a serial node with no driver (ENXIO)", "COM2:", ChannelMode::kInput, ReadLineOp,
       [](const fs::path& scratch) { return MakeDeadNode(scratch / "dev" / "ttyS1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir scratch;
    fs::create_directory(scratch / "dev");
    if (!c.lay(scratch.path())) {
      std::cout << "skipped, no node without a driver can be made here: " << c.name << "\n";
      continue;
    }
    const auto before = PathsUnder(scratch.path());
    PosixHost posix((scratch / c.directory).string());
    FaultHost host(posix);
    FileChannels channels(host);
    // The channel opens at once, without asking the system anything.
    ASSERT_EQ(channels.OpenChannel(1, c.device, c.mode, 128), 0);
    EXPECT_EQ(host.call_count(), 0);
    EXPECT_EQ(c.operation(channels), 57);
    // Each use asks again, and gets the same answer.
    EXPECT_EQ(c.operation(channels), 57);
    channels.CloseAll();
    EXPECT_EQ(host.open_handles(), 0U);
    EXPECT_EQ(PathsUnder(scratch.path()), before) << "a device node was created";
  }
}

TEST(Devices, TheUnitsOpenAnswersThroughTheTablesAndAMissingNodeIs57) {
  struct Case {
    int error;  // what the open of the node answers
    int number;
  };
  const std::vector<Case> cases = {
      {ENOENT, 57}, {ENOTDIR, 57}, {ENXIO, 57}, {ENODEV, 57},
      {EIO, 57},    {EACCES, 75},  {EROFS, 70}, {ENOMEM, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strerrorname_np(c.error));
    const TempDir dev;
    WriteFile(dev / "lp1", "");
    PosixHost posix(dev.path().string());
    FaultHost host(posix);
    FileChannels channels(host);
    ASSERT_EQ(channels.OpenChannel(1, "LPT2:", ChannelMode::kOutput, 128), 0);
    host.FailCall(1, c.error);
    EXPECT_EQ(channels.WriteLine(1, "page"), c.number);
    ASSERT_EQ(host.calls().at(0).call, HostCall::kOpen);
    EXPECT_EQ(host.calls().at(0).path, (dev / "lp1").string());
    // The next write opens the node and reaches it.
    EXPECT_EQ(channels.WriteLine(1, "page"), 0);
    channels.CloseAll();
    EXPECT_EQ(ReadFile(dev / "lp1"), "page\r\n");
  }
}

TEST(Devices, NodesThatAreThereAreWrittenAndRead) {
  const TempDir dev;
  WriteFile(dev / "lp2", "");
  WriteFile(dev / "ttyS1", "ATZ\r\nOK\r\n");
  PosixHost host(dev.path().string());
  FileChannels channels(host);
  ASSERT_EQ(channels.OpenChannel(1, "LPT3:", ChannelMode::kOutput, 128), 0);
  ASSERT_EQ(channels.WriteText(1, "Happy "), 0);
  ASSERT_EQ(channels.WriteLine(1, "Birthday"), 0);
  ASSERT_EQ(channels.OpenChannel(2, "com2:2400,N,8,1", ChannelMode::kInput, 128), 0);
  std::vector<std::string> lines;
  bool at_end = false;
  for (;;) {
    ASSERT_EQ(channels.AtEnd(2, &at_end), 0);
    if (at_end) break;
    std::string line;
    ASSERT_EQ(channels.ReadLine(2, &line), 0);
    lines.push_back(line);
  }
  channels.CloseAll();
  EXPECT_EQ(ReadFile(dev / "lp2"), "Happy Birthday\r\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"ATZ", "OK"}));
}

// --- Whole runs whose prefixes name devices -------------------------------

constexpr announcer::CalendarDate kJuly4{2024, 7, 4};

std::string FatalReport(int number, announcer::StepLocator where) {
  return "\nError " + std::to_string(number) +
         "  at pgm-ctr: " + std::to_string(static_cast<int>(where)) + " ";
}

// Templates and old screens in the current directory, a user file in data/.
void LayDeviceHost(const fs::path& dir, const std::string& screen_prefix,
                   const std::string& data_prefix) {
  HostFiles files = {{"dev/", ""},
                     {"bday.dat", ConfigText(screen_prefix, data_prefix)},
                     {"data/BDAY.USR", UserRecord("Ada Lovelace", "07-04")}};
  for (const std::string variant : {"WELCOME", "WELCOMEC", "WELCOMEG"}) {
    files.emplace_back("data/" + variant + ".ORI", variant + "\r\n");
    files.emplace_back(variant, "old " + variant + "\r\n");
  }
  LayHost(dir, files);
}

TEST(Devices, RunsWhosePrefixesNameDevicesEndThroughTheirFailure) {
  struct Case {
    std::string name;
    std::string screen_prefix;
    std::string data_prefix;
    // What the run changes: path -> bytes after it ("" for a file cut).
    std::map<std::string, std::string> changed;
    std::string console;
  };
  const std::vector<Case> cases = {
      // The user file and the templates are the null device: the scan finds
      // a length of 0, the first screen is cut, and its first end test is a
      // read of NULL: (54). The log goes to NULL:BDERROR, which swallows it.
      {"DataPrefix null:", "", "null:", {{"WELCOME", ""}}, ""},
      // The same for a serial port that is not there, except that the end
      // test meets the missing unit (57), and so does the log's first write.
      {"DataPrefix COM2:, no port",
       "",
       "COM2:",
       {{"WELCOME", ""}},
       FatalReport(57, announcer::StepLocator::kWriteLogHead)},
      // Screens to a printer that is not there: the first line's write is a
      // device failure, logged under DataPrefix; nothing is printed anywhere.
      {"ScreenPrefix LPT1:, no printer", "LPT1:", "data/", {{"data/BDERROR", LogLine(57)}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    LayDeviceHost(dir.path(), c.screen_prefix, c.data_prefix);
    std::map<std::string, std::string> expected;
    for (const std::string& path : PathsUnder(dir.path())) {
      if (path.back() != '/') expected[path] = ReadFile(dir / path);
    }
    for (const auto& [path, bytes] : c.changed) expected[path] = bytes;

    PosixHost posix((dir / "dev").string());
    FaultHost host(posix);
    FixedClock clock(kJuly4);
    {
      const InDirectory in(dir.path());
      announcer::AnnouncerRun(host, clock);
    }
    EXPECT_EQ(host.console(), c.console);
    EXPECT_EQ(host.open_handles(), 0U);
    std::map<std::string, std::string> after;
    for (const std::string& path : PathsUnder(dir.path())) {
      if (path.back() != '/') after[path] = ReadFile(dir / path);
    }
    EXPECT_EQ(after, expected);
  }
}

TEST(Devices, TheRealBinaryWithNullAsDataPrefixCutsOneScreenAndLogsNothing) {
  const TempDir dir;
  LayDeviceHost(dir.path(), "", "null:");
  const RunResult result = RunBday(dir.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(ReadFile(dir / "WELCOME"), "");
  EXPECT_EQ(ReadFile(dir / "WELCOMEC"), "old WELCOMEC\r\n");
  EXPECT_EQ(ReadFile(dir / "WELCOMEG"), "old WELCOMEG\r\n");
  EXPECT_EQ(PathsUnder(dir.path()),
            (std::set<std::string>{"bday.dat", "data/", "data/BDAY.USR", "data/WELCOME.ORI",
                                   "data/WELCOMEC.ORI", "data/WELCOMEG.ORI", "dev/", "WELCOME",
                                   "WELCOMEC", "WELCOMEG"}));
}

}  // namespace
}  // namespace bday::testing
