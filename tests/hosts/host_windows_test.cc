// The Windows host and the Windows build.
//
// The table of Windows codes is plain numbers and is checked on every
// system. The rest runs on whichever host the build has, with the
// directory separator of its system, so the same cases pass on Linux and,
// with backslashes and drive letters, under Windows or Wine: positioned
// reads, the read-only attribute, prefixes, listings, a full device, and
// the real bday binary on the sample host and on missing directories and
// templates. Runs of the real
// binary take the date of the run: nothing sets a Windows program's date
// from outside. Last, bdayctl's arguments in UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#undef WriteConsole

#include <thread>

#include "hosts/calls_windows.h"
#endif

#include "announcer/clock.h"
#include "announcer/step_locator.h"
#include "fileio/device_names.h"
#include "fileio/file_channels.h"
#include "hosts/error_codes_windows.h"
#include "tests/support/test_platform.h"
#include "tests/support/test_support.h"
#include "text/cp437.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;
using fileio::ChannelMode;
using fileio::FileChannels;
using fileio::OpenHow;

// What joins a directory to a name on this system.
constexpr std::string_view kSeparator = kOnWindows ? "\\" : "/";

std::string Under(std::string_view directory) {
  return std::string(directory).append(kSeparator);
}

TEST(WindowsCodes, SystemErrorsAndDeviceFailuresGiveTheirNumbers) {
  // Code, number: the system errors 0 to 18, the device failures 19 to 31
  // (19 plus the failure code), and the later codes that plainly mean one of
  // those numbers: out of memory and no system resources, sharing and lock
  // violations and the files that cannot be reached (mapped by another
  // process, deleted but open, refused by the network or a reparse point),
  // paths and names that are not there or not directories, network, device
  // and time-out failures, no medium, a corrupt file or disk, the disk-full,
  // quota and file-too-large codes, and a name the system cannot take.
  const std::map<int, int> table = {
      {0, 0},     {1, 51},    {2, 53},    {3, 76},    {4, 67},    {5, 75},    {6, 51},
      {7, 51},    {8, 7},     {9, 51},    {10, 51},   {11, 51},   {12, 51},   {13, 51},
      {14, 7},    {15, 53},   {16, 75},   {17, 74},   {18, 53},   {19, 70},   {20, 57},
      {21, 71},   {22, 51},   {23, 72},   {24, 51},   {25, 72},   {26, 72},   {27, 72},
      {28, 27},   {29, 72},   {30, 72},   {31, 57},   {32, 75},   {33, 75},   {39, 61},
      {53, 76},   {55, 57},   {59, 57},   {64, 57},   {65, 75},   {67, 76},   {112, 61},
      {121, 57},  {123, 64},  {161, 76},  {170, 57},  {206, 64},  {223, 61},  {267, 76},
      {303, 75},  {665, 61},  {1110, 71}, {1112, 71}, {1117, 57}, {1167, 57}, {1224, 75},
      {1295, 61}, {1392, 72}, {1393, 72}, {1450, 7},  {1455, 7},  {1920, 75}, {1921, 76},
  };
  for (const auto& [code, number] : table) {
    EXPECT_EQ(hosts::ErrorNumberForWindowsCode(code), number) << "code " << code;
  }
  // Every other code is some other failure: a file that exists (80), the
  // partial failures of a replace (1175 to 1177), and so on.
  for (int code = 32; code < 20000; ++code) {
    if (!table.contains(code)) {
      ASSERT_EQ(hosts::ErrorNumberForWindowsCode(code), 51) << "code " << code;
    }
  }
  EXPECT_EQ(hosts::ErrorNumberForWindowsCode(-1), 51);
}

TEST(WindowsDeviceNames, TheLastPartIsADeviceAsWindowsWouldOpenIt) {
  // Plain text, so the rule is checked on every system.
  const std::vector<std::pair<std::string, bool>> table = {
      {"NUL", true},
      {"nul", true},
      {"NUL.", true},
      {"NUL.WELCOME", true},
      {"nul.txt", true},
      {"NUL:", true},
      {"NUL .X", true},
      {"NUL. .", true},
      {"sub\\nul.txt", true},
      {"sub/NUL", true},
      {"C:NUL", true},
      {"C:\\BBS\\CON.X", true},
      {"CON", true},
      {"PRN.TXT", true},
      {"aux", true},
      {"COM1", true},
      {"com9.csv", true},
      {"LPT1", true},
      {"lpt5.log", true},
      {"COM\xC2\xB9", true},  // COM with a superscript 1
      {"LPT\xC2\xB3.TXT", true},
      {"NULL", false},
      {"NUL1", false},
      {"XNUL", false},
      {"COM0", false},
      {"COM10", false},
      {"COM", false},
      {"LPT", false},
      {"CONSOLE", false},
      {"WELCOME", false},
      {"NUL\\WELCOME", false},  // a directory called NUL on the way is another matter
      {"BDAY.USR", false},
      {"", false},
      {"C:", false},
      {"sub\\", false},
      {".NUL", false},
      // The device namespace, whatever the name.
      {R"(\\.\COM1)", true},
      {R"(\\.\pipe\x)", true},
      {"//./PhysicalDrive0", true},
      {R"(\\.\C:\BBS\BDAY.USR)", true},
      {R"(\\?\GLOBALROOT\Device\Serial0)", true},
      {R"(\\?\globalroot)", true},
      {R"(\\?\C:\BBS\BDAY.USR)", false},  // long-path spelling of a file
      {R"(\\?\unc\server\share\BDAY.USR)", false},
      {R"(\\server\share\BDAY.USR)", false},
      {"\\\\.", false},
      // After "\\?\" only a drive's path or a share's: not a volume, a disk
      // or a pipe.
      {R"(\\?\C:)", true},
      {R"(\\?\C:BDAY.USR)", true},
      {R"(\\?\PhysicalDrive0)", true},
      {R"(\\?\pipe\x)", true},
      {R"(\\?\Volume{0b1e4a2c-0000-0000-0000-100000000000}\BDAY.USR)", true},
      {R"(\\?\UNCX\server\share)", true},
      // The console, by the names CreateFileW gives it.
      {"CONIN$", true},
      {"conout$", true},
      {"C:\\BBS\\CONOUT$", true},
      {"CONERR$.", true},
      {"CONOUT", false},
      {"CONOUT$X", false},
      // A colon other than a drive's names a stream (NTFS): refused, even
      // where the part before it is no device.
      {"GFILES:WELCOME", true},
      {"GFILES:", true},
      {"NULL:WELCOME", true},
      {"C:\\BBS\\BDAY.USR:hidden", true},
      {"C:BDAY.USR", false},
      {"1:BDAY.USR", true},
      {R"(\\?\C:\BBS\GFILES:WELCOME)", true},
      {R"(\\server\share\BDAY.USR::$DATA)", true},
  };
  for (const auto& [name, device] : table) {
    EXPECT_EQ(fileio::IsWindowsDeviceName(name), device) << name;
  }
}

TEST(SystemHostFiles, AFileNameWindowsTakesAsTheNullDeviceIsABadName) {
  // Under Wine only the null device is tried: the others may be real.
  TempDir dir;
  const InDirectory in(dir.path());
  fs::create_directory("SUB");
  SystemHost host;
  FileChannels channels(host);
  for (const std::string& name : std::vector<std::string>{"NUL", "nul.txt", "NUL.", "NUL.WELCOME",
                                                          "Nul .x", Under("SUB") + "nul.txt"}) {
    SCOPED_TRACE(name);
    for (const ChannelMode mode :
         {ChannelMode::kOutput, ChannelMode::kInput, ChannelMode::kRandom}) {
      const int opened = channels.OpenChannel(1, name, mode, 36);
      // On Linux these are names like any other.
      if (!kOnWindows) {
        EXPECT_TRUE(opened == 0 || (mode == ChannelMode::kInput && opened == 53)) << opened;
      } else {
        EXPECT_EQ(opened, 64);
      }
      channels.CloseAll();
    }
    if (!kOnWindows) {
      std::string stored = name;  // as the file layer upper-cases it
      for (char& c : stored) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      fs::remove(stored);
    }
  }
  EXPECT_EQ(PathsUnder(dir.path()), std::set<std::string>{"SUB/"});
}

TEST(SystemHostFiles, PositionedReadsLeaveThePositionAndTheEndIsAShortRead) {
  TempDir dir;
  WriteFile(dir / "TEN.DAT", "ABCDEFGHIJ");
  SystemHost host;
  fileio::Handle handle = -1;
  ASSERT_EQ(host.Open((dir / "TEN.DAT").string(), OpenHow::kReadExisting, &handle), 0);
  char buffer[8];
  std::size_t got = 0;
  ASSERT_EQ(host.Read(handle, buffer, 3, &got), 0);
  EXPECT_EQ(std::string(buffer, got), "ABC");

  struct Case {
    std::uint64_t offset;
    std::size_t size;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {6, 2, "GH"}, {0, 4, "ABCD"}, {8, 4, "IJ"}, {10, 4, ""}, {11, 1, ""}, {1ULL << 33, 8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    got = 99;
    ASSERT_EQ(host.ReadAt(handle, c.offset, buffer, c.size, &got), 0);
    EXPECT_EQ(std::string(buffer, got), c.bytes);
  }
  // The plain reads go on where they were.
  ASSERT_EQ(host.Read(handle, buffer, 3, &got), 0);
  EXPECT_EQ(std::string(buffer, got), "DEF");
  EXPECT_EQ(host.Close(handle), 0);
}

TEST(SystemHostFiles, ReadOnlyAttributeRefusesOutputAndRandomWith75) {
  if (!kOnWindows) {
    GTEST_SKIP() << "root passes a file's mode by on Linux; the unprivileged runs cover it there";
  }
  TempDir dir;
  const InDirectory in(dir.path());
  WriteFile("LOCKED.TXT", "kept\r\n");
  fs::permissions("LOCKED.TXT",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  SystemHost host;
  FileChannels channels(host);
  EXPECT_EQ(channels.OpenChannel(1, "locked.txt", ChannelMode::kOutput, 128), 75);
  EXPECT_EQ(channels.OpenChannel(1, "locked.txt", ChannelMode::kRandom, 36), 75);
  ASSERT_EQ(channels.OpenChannel(1, "locked.txt", ChannelMode::kInput, 128), 0);
  std::string line;
  EXPECT_EQ(channels.ReadLine(1, &line), 0);
  EXPECT_EQ(line, "kept");
  channels.CloseAll();
  EXPECT_EQ(ReadFile("LOCKED.TXT"), "kept\r\n");
  fs::permissions("LOCKED.TXT", fs::perms::owner_write, fs::perm_options::add);
}

TEST(SystemHostFiles, PrefixesReachTheirDirectoriesAndMissingOnesGive76) {
  TempDir dir;
  const InDirectory in(dir.path());
  fs::create_directories(fs::path("DATA") / "SUB");
  const std::string root = dir.path().string() + std::string(kSeparator);
  struct Case {
    std::string name;
    ChannelMode mode;
    int error;
    std::string stored;  // where the line lands, '/'-separated from the scratch directory
  };
  std::vector<Case> cases = {
      {Under("data") + "out.txt", ChannelMode::kOutput, 0, "DATA/OUT.TXT"},
      {Under("DATA") + Under("sub") + "rnd.dat", ChannelMode::kRandom, 0, "DATA/SUB/RND.DAT"},
      {root + Under("DATA") + "abs.txt", ChannelMode::kOutput, 0, "DATA/ABS.TXT"},
      {Under(".") + Under("data") + "dot.txt", ChannelMode::kOutput, 0, "DATA/DOT.TXT"},
      {Under("nodir") + "x.txt", ChannelMode::kOutput, 76, ""},
      {Under("nodir") + "x.txt", ChannelMode::kRandom, 76, ""},
      {Under("nodir") + "x.txt", ChannelMode::kInput, 76, ""},
      {Under("data") + Under("nodir") + "x.txt", ChannelMode::kOutput, 76, ""},
      {Under("data") + "missing.txt", ChannelMode::kInput, 53, ""},
  };
  if (kOnWindows) {
    // A drive letter with a path from the drive's current directory, and
    // forward slashes, which Windows takes as well.
    const std::string drive = dir.path().string().substr(0, 2);  // "C:"
    cases.push_back(
        {drive + Under("DATA") + "drive.txt", ChannelMode::kOutput, 0, "DATA/DRIVE.TXT"});
    cases.push_back({"data/sub/slash.txt", ChannelMode::kOutput, 0, "DATA/SUB/SLASH.TXT"});
    cases.push_back({drive + Under("nodir") + "x.txt", ChannelMode::kOutput, 76, ""});
  }
  SystemHost host;
  FileChannels channels(host);
  const std::set<std::string> before = PathsUnder(dir.path());
  std::set<std::string> expected = before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(channels.OpenChannel(1, c.name, c.mode, 36), c.error);
    if (c.mode == ChannelMode::kOutput && c.error == 0) {
      EXPECT_EQ(channels.WriteLine(1, "landed"), 0);
    }
    EXPECT_EQ(channels.CloseChannel(1), 0);
    if (!c.stored.empty()) {
      expected.insert(c.stored);
      EXPECT_EQ(ReadFile(c.stored), c.mode == ChannelMode::kOutput ? "landed\r\n" : "");
    }
  }
  // Nothing but the named files appeared; no directory was made.
  EXPECT_EQ(PathsUnder(dir.path()), expected);
}

TEST(SystemHostFiles, AFullDeviceFailsItsWritesWith61) {
  // Linux's /dev/full. Wine shows it as Z:\dev\full, a device that the
  // Windows host refuses to open as a file, as it refuses any name that
  // ends on something other than a file on a disk.
  const std::string full = kOnWindows ? "Z:\\dev\\full" : "/dev/full";
  SystemHost host;
  FileChannels channels(host);
  if (kOnWindows) {
#ifdef _WIN32
    HANDLE probe = ::CreateFileW(L"Z:\\dev\\full", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no full device here: " << full;
    const DWORD type = ::GetFileType(probe);
    ::CloseHandle(probe);
    ASSERT_NE(type, static_cast<DWORD>(FILE_TYPE_DISK));
#endif
    for (const std::string& name : {full, std::string("Z:\\dev\\null")}) {
      for (const ChannelMode mode :
           {ChannelMode::kOutput, ChannelMode::kInput, ChannelMode::kRandom}) {
        EXPECT_EQ(channels.OpenChannel(2, name, mode, 128), 64) << name;
      }
    }
    return;
  }
  fileio::Handle probe = -1;
  if (host.Open(full, OpenHow::kReadExisting, &probe) != 0) {
    GTEST_SKIP() << "no full device here: " << full;
  }
  host.Close(probe);
  ASSERT_EQ(channels.OpenChannel(2, full, ChannelMode::kOutput, 128), 0);
  EXPECT_EQ(channels.WriteText(2, ""), 0);  // nothing to write, no call
  EXPECT_EQ(channels.WriteLine(2, "Happy Birthday to the following users:"), 61);
  EXPECT_EQ(channels.WriteLine(2, ""), 61);
  EXPECT_EQ(channels.CloseChannel(2), 0);
}

TEST(SystemHostFiles, ListingGivesTheStoredNamesAndAMissingDirectoryIsMissing) {
  TempDir dir;
  const InDirectory in(dir.path());
  fs::create_directories(fs::path("DATA") / "SUB");
  WriteFile(fs::path("DATA") / "bday.usr", "");
  WriteFile(fs::path("DATA") / "Welcome.ORI", "");
  SystemHost host;
  struct Case {
    std::string path;
    bool missing;
    std::vector<std::string> names;  // sorted
  };
  const std::vector<Case> cases = {
      {"DATA", false, {"SUB", "Welcome.ORI", "bday.usr"}},
      {Under("DATA"), false, {"SUB", "Welcome.ORI", "bday.usr"}},
      {Under("DATA") + "SUB", false, {}},
      {"NOWHERE", true, {}},
      {Under("NOWHERE") + "SUB", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> names = {"left over"};
    const int number = host.ErrorNumberFor(host.ListDirectory(c.path, &names));
    if (c.missing) {
      // 53 from an errno (ENOENT cannot tell), 76 from Windows; the file
      // layer takes either as a missing directory.
      EXPECT_TRUE(number == 53 || number == 76) << number;
      continue;
    }
    ASSERT_EQ(number, 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names);
  }
}

// bdayctl asks whether an open with write access would be allowed without
// opening anything; the answer must be the code the open itself gives.
TEST(SystemFileFacts, AWriteCheckAnswersWhatTheOpenWould) {
  struct Case {
    const char* name;
    std::string path;
    OpenHow how;
  };
  const std::vector<Case> cases = {
      {"a file", "FILE.TXT", OpenHow::kWriteTruncateExisting},
      {"a file, read and write", "FILE.TXT", OpenHow::kReadWriteExisting},
      {"a read-only file", "LOCKED.TXT", OpenHow::kWriteTruncateCreate},
      {"a read-only file, read and write", "LOCKED.TXT", OpenHow::kReadWriteCreate},
      {"a directory", "DATA", OpenHow::kWriteTruncateCreate},
      {"a missing file that is not created", "MISSING.TXT", OpenHow::kWriteTruncateExisting},
      {"a missing file that is created", Under("DATA") + "NEW.TXT", OpenHow::kWriteTruncateCreate},
      {"a missing directory on the way", Under("NOWHERE") + "NEW.TXT", OpenHow::kReadWriteCreate},
      {"a file on the way", Under("FILE.TXT") + "NEW.TXT", OpenHow::kWriteTruncateCreate},
  };
  const auto lay = [](const fs::path& root) {
    fs::create_directory(root / "DATA");
    WriteFile(root / "FILE.TXT", "bytes\r\n");
    WriteFile(root / "LOCKED.TXT", "kept\r\n");
    fs::permissions(root / "LOCKED.TXT",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  };
  SystemHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir asked;
    TempDir opened;
    lay(asked.path());
    lay(opened.path());
    const std::set<std::string> before = PathsUnder(asked.path());
    int checked = 0;
    {
      const InDirectory in(asked.path());
      checked = host.CheckWrite(c.path, c.how);
    }
    EXPECT_EQ(PathsUnder(asked.path()), before) << "the check changed the tree";
    EXPECT_EQ(ReadFile(asked / "FILE.TXT"), "bytes\r\n");
    int answered = 0;
    {
      const InDirectory in(opened.path());
      fileio::Handle handle = -1;
      answered = host.Open(c.path, c.how, &handle);
      if (answered == 0) host.Close(handle);
    }
    EXPECT_EQ(checked, answered) << host.DescribeCode(checked) << " / "
                                 << host.DescribeCode(answered);
    for (const TempDir* dir : {&asked, &opened}) {
      fs::permissions(*dir / "LOCKED.TXT", fs::perms::owner_write, fs::perm_options::add);
    }
  }
}

TEST(SystemFileFacts, LastModifiedIsInSecondsSince1970) {
  TempDir dir;
  WriteFile(dir / "NEW.TXT", "x");
  std::int64_t seconds = 0;
  SystemHost host;
  ASSERT_EQ(host.LastModified((dir / "NEW.TXT").string(), &seconds), 0);
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_LE(std::abs(seconds - now), 60) << seconds << " against " << now;
  EXPECT_NE(host.LastModified((dir / "MISSING.TXT").string(), &seconds), 0);
}

// --- The real binary, on the date of the run -------------------------------

std::string TodayKey() {
  announcer::SystemClock clock;
  return announcer::DateText(clock.Today()).substr(0, 5);
}

std::string TodayText() {
  announcer::SystemClock clock;
  return announcer::DateText(clock.Today());
}

// The greeting the sample host's users get on the day whose key is `key`.
std::string SampleGreeting(const std::string& key) {
  const std::string users = ReadFile(fs::path(BDAY_SOURCE_DIR) / "examples/host/data/bday.usr");
  std::vector<std::string> names;
  for (std::size_t at = 0; at + 36 <= users.size() && names.size() < 11; at += 36) {
    if (users.compare(at + 31, 5, key) == 0) names.push_back(users.substr(at, 31));
  }
  return Greeting(names);
}

// A copy of the sample host in `dir`, with bday.dat naming `screens` and
// `data` as its prefixes.
void SampleHost(const fs::path& dir, const std::string& screens, const std::string& data) {
  fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples/host", dir, fs::copy_options::recursive);
  WriteFile(dir / "bday.dat", ConfigText(screens, data));
}

std::map<std::string, std::string> Screens(const fs::path& directory) {
  std::map<std::string, std::string> screens;
  for (const std::string name : {"welcome", "welcomec", "welcomeg"}) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Rebuilt screens keep their stored (lower-case) names.
    screens[upper] = ReadFile(directory / name);
  }
  return screens;
}

TEST(SampleHostRun, SystemStylePrefixesGiveTheSameScreensAsTheSampleItself) {
  const std::string key = TodayKey();
  TempDir plain;
  TempDir native;
  SampleHost(plain.path(), "gfiles/", "data/");
  SampleHost(native.path(), Under("GFILES"), Under("DATA"));
  for (const fs::path& dir : {plain.path(), native.path()}) {
    const RunResult result = RunBday(dir, {.date = ""});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "");
    EXPECT_FALSE(fs::exists(dir / "data" / "BDERROR"));
  }
  if (TodayKey() != key) GTEST_SKIP() << "the day changed during the runs";

  const std::map<std::string, std::string> screens = Screens(native / "gfiles");
  EXPECT_EQ(screens, Screens(plain / "gfiles"));
  const std::string greeting = SampleGreeting(key);
  for (const auto& [name, bytes] : screens) {
    SCOPED_TRACE(name);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The templates are in the form the line rules give, so each screen is
    // its template and today's greeting.
    std::string expected = ReadFile(native / "data" / (lower + ".ori"));
    expected += greeting;
    EXPECT_EQ(bytes, expected);
  }
}

TEST(SampleHostRun, MissingDirectoriesAndTemplatesEndAsTheyShould) {
  struct Case {
    const char* name;
    std::string screen_prefix;
    std::string data_prefix;
    std::vector<std::string> removed;
    // What the run leaves: the log line's number (0: none), and which
    // screens it rebuilt.
    int logged;
    std::string fatal_report;  // on standard error
    std::vector<std::string> rebuilt;
    bool screens_on_standard_output = false;
    std::vector<std::string> emptied = {};  // cut to 0 bytes
  };
  const std::string open_log =
      std::to_string(static_cast<int>(announcer::StepLocator::kOpenErrorLog));
  const std::vector<Case> cases = {
      {"the screens' directory is missing", Under("NOWHERE"), Under("DATA"), {}, 76, "", {}},
      {"the data directory is missing",
       Under("GFILES"),
       Under("NOWHERE"),
       {},
       0,
       "\nError 76  at pgm-ctr: " + open_log + " ",
       {}},
      {"a missing template passes its screen over",
       Under("GFILES"),
       Under("DATA"),
       {"data/welcomec.ori"},
       0,
       "",
       {"welcome", "welcomeg"}},
      {"every template missing",
       Under("GFILES"),
       Under("DATA"),
       {"data/welcome.ori", "data/welcomec.ori", "data/welcomeg.ori"},
       0,
       "",
       {}},
      {"the screens go to standard output", "SCRN:", Under("DATA"), {}, 0, "", {}, true},
      // The first screen is cut once its template (NULL:WELCOME.ORI) is
      // open; reading the null device then fails, and the log goes to it.
      {"the data prefix is the null device",
       Under("GFILES"),
       "NULL:",
       {},
       0,
       "",
       {},
       false,
       {"welcome"}},
  };
  const std::string key = TodayKey();
  const std::string date = TodayText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SampleHost(dir.path(), c.screen_prefix, c.data_prefix);
    for (const std::string& name : c.removed) fs::remove(dir / name);
    const std::map<std::string, std::string> old_screens = Screens(dir / "gfiles");

    const RunResult result = RunBday(dir.path(), {.date = ""});
    if (TodayKey() != key) GTEST_SKIP() << "the day changed during the run";

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, c.fatal_report);
    const fs::path log = dir / "data" / "BDERROR";
    if (c.logged != 0) {
      EXPECT_EQ(ReadFile(log), LogLine(c.logged, date));
    } else {
      EXPECT_FALSE(fs::exists(log));
    }
    std::string expected_output;
    for (const auto& [name, bytes] : Screens(dir / "gfiles")) {
      std::string lower = name;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      const bool is_rebuilt =
          std::find(c.rebuilt.begin(), c.rebuilt.end(), lower) != c.rebuilt.end();
      const fs::path template_file = dir / "data" / (lower + ".ori");
      if (is_rebuilt || c.screens_on_standard_output) {
        const std::string rebuilt = ReadFile(template_file) + SampleGreeting(key);
        if (c.screens_on_standard_output) expected_output += rebuilt;
        if (is_rebuilt) {
          EXPECT_EQ(bytes, rebuilt) << lower;
        }
      }
      const bool is_emptied =
          std::find(c.emptied.begin(), c.emptied.end(), lower) != c.emptied.end();
      if (is_emptied) {
        EXPECT_EQ(bytes, "") << lower;
      } else if (!is_rebuilt) {
        EXPECT_EQ(bytes, old_screens.at(name)) << lower;
      }
    }
    EXPECT_EQ(result.standard_output, expected_output);
    EXPECT_FALSE(fs::exists(dir / "NOWHERE"));
  }
}

TEST(BdayctlRun, ArgumentsReachTheToolAndComeBackAsUtf8) {
  // The wide command line on Windows, the bytes as they are on Linux: an
  // argument the tool refuses comes back in its message unchanged.
  TempDir dir;
  const std::string odd = "--frobnicate=Zo\xc3\xab \xe2\x98\xba \xd0\x96";  // Zoë ☺ Ж
  const RunResult result = RunBdayctl(dir.path(), {"list", odd});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_NE(result.standard_error.find(odd), std::string::npos) << result.standard_error;
}

TEST(Cp437OnWindows, TheBuiltInTableIsTheSystemsCodePage437) {
#ifdef _WIN32
  // bdayctl converts with its own table, the same on every system; on
  // Windows it must agree with the system's code page 437 for 80h-FFh (the
  // system maps the control bytes below 20h to controls, not pictures).
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const char narrow = static_cast<char>(byte);
    wchar_t wide = 0;
    ASSERT_EQ(::MultiByteToWideChar(437, MB_ERR_INVALID_CHARS, &narrow, 1, &wide, 1), 1);
    EXPECT_EQ(static_cast<char32_t>(wide), text::Cp437Character(static_cast<unsigned char>(byte)))
        << "byte " << byte;
  }
#else
  GTEST_SKIP() << "the system's code page 437 is a Windows one";
#endif
}

TEST(SampleHostRun, AScreenPrefixThatMakesTheNullDeviceLogs64) {
  if (!kOnWindows) GTEST_SKIP() << "NUL.WELCOME is an ordinary name on Linux";
  TempDir dir;
  SampleHost(dir.path(), "NUL.", Under("DATA"));
  const RunResult result = RunBday(dir.path(), {.date = ""});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(ReadFile(dir / "data" / "BDERROR"), LogLine(64, TodayText()));
}

#ifdef _WIN32
// A file another process holds, with no sharing at all, until let go.
class Hold {
 public:
  explicit Hold(const fs::path& path)
      : handle_(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Hold() { LetGo(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  [[nodiscard]] bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void LetGo() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

TEST(SystemHostFiles, AFileHeldForAMomentIsWaitedForAboutASecond) {
  TempDir dir;
  WriteFile(dir / "HELD.TXT", "held\r\n");
  SystemHost host;
  const std::string path = (dir / "HELD.TXT").string();
  fileio::Handle handle = -1;
  {
    // Held all along: the sharing violation, after about a second.
    Hold hold(dir / "HELD.TXT");
    ASSERT_TRUE(hold.held());
    const DWORD start = ::GetTickCount();
    const int error = host.Open(path, OpenHow::kReadExisting, &handle);
    const DWORD waited = ::GetTickCount() - start;
    EXPECT_EQ(host.ErrorNumberFor(error), 75) << error;
    EXPECT_GE(waited, 800U);
    EXPECT_LE(waited, 5000U);
  }
  {
    // Let go after a moment: the open succeeds.
    Hold hold(dir / "HELD.TXT");
    std::thread later([&hold] {
      ::Sleep(300);
      hold.LetGo();
    });
    EXPECT_EQ(host.Open(path, OpenHow::kReadWriteExisting, &handle), 0);
    later.join();
    EXPECT_EQ(host.Close(handle), 0);
  }
}

TEST(SystemHostDevices, PrintersAndPortsAreFilesOfTheTestsOwnDeviceDirectory) {
  TempDir devices;
  WriteFile(devices / "ttyS0", "from the port\r\n");
  WriteFile(devices / "lp0", "");
  WriteFile(devices / "lp2", "old");
  SystemHost host(devices.path().string());
  FileChannels channels(host);
  ASSERT_EQ(channels.OpenChannel(1, "LPT1:", ChannelMode::kOutput, 128), 0);
  EXPECT_EQ(channels.WriteLine(1, "to the printer"), 0);
  ASSERT_EQ(channels.OpenChannel(2, "COM1:", ChannelMode::kInput, 128), 0);
  std::string line;
  EXPECT_EQ(channels.ReadLine(2, &line), 0);
  EXPECT_EQ(line, "from the port");
  ASSERT_EQ(channels.OpenChannel(3, "LPT3:", ChannelMode::kOutput, 128), 0);
  EXPECT_EQ(channels.WriteLine(3, "new"), 0);
  // A unit with no file is not there.
  ASSERT_EQ(channels.OpenChannel(4, "LPT2:", ChannelMode::kOutput, 128), 0);
  EXPECT_EQ(channels.WriteLine(4, "lost"), 57);
  channels.CloseAll();
  EXPECT_EQ(ReadFile(devices / "lp0"), "to the printer\r\n");
  EXPECT_EQ(ReadFile(devices / "lp2"), "new\r\n");  // cut first, as a file is
  EXPECT_FALSE(fs::exists(devices / "lp1"));

  // The tests' host without a device directory reaches no unit at all.
  SystemHost nowhere;
  FileChannels none(nowhere);
  for (const std::string unit : {"LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:"}) {
    ASSERT_EQ(none.OpenChannel(1, unit, ChannelMode::kOutput, 128), 0);
    EXPECT_EQ(none.WriteLine(1, "x"), 57) << unit;
    none.CloseAll();
  }
}

// A directory name and a user file name with letters beyond ASCII.
const std::u8string kGardens = u8"G\u00e4rten";  // Gärten
const std::u8string kMuller = u8"M\u00fcller";   // Müller

TEST(SystemHostNames, BdayDatNamesAreOemAndTypedNamesUtf8) {
  if (::GetOEMCP() != 437) GTEST_SKIP() << "the OEM code page here is " << ::GetOEMCP();
  TempDir dir;
  const fs::path gardens = dir.path() / kGardens;
  fs::create_directory(gardens);
  fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples/host/data", gardens, fs::copy_options::recursive);
  // ä is 84h in code page 437; the run upper-cases a-z only, and Windows
  // matches the rest ignoring case itself.
  WriteFile(dir / "bday.dat", ConfigText("G\x84rten\\", "G\x84rten\\"));
  const RunResult run = RunBday(dir.path(), {.date = ""});
  EXPECT_EQ(run.standard_error, "");
  EXPECT_FALSE(fs::exists(gardens / "BDERROR"));
  EXPECT_TRUE(fs::exists(gardens / "WELCOME"));
  EXPECT_TRUE(fs::exists(gardens / "WELCOMEG"));

  // bdayctl finds the same user file, and takes typed names as typed.
  const std::string gardens_utf8(kGardens.begin(), kGardens.end());
  const std::string muller_utf8(kMuller.begin(), kMuller.end());
  RunResult listed = RunBdayctl(dir.path(), {"list"});
  EXPECT_EQ(listed.exit_status, 0) << listed.standard_error;
  RunResult added = RunBdayctl(dir.path(), {"--file", muller_utf8 + ".usr", "add", "Ada", "07-04"});
  EXPECT_EQ(added.exit_status, 0) << added.standard_error;
  EXPECT_EQ(ReadFile(dir.path() / (kMuller + u8".usr")), UserRecord("Ada", "07-04"));
  WriteFile(dir.path() / (kMuller + u8".csv"), "Bob,01-02\n");
  RunResult imported =
      RunBdayctl(dir.path(), {"--file", muller_utf8 + ".usr", "import", muller_utf8 + ".csv"});
  EXPECT_EQ(imported.exit_status, 0) << imported.standard_error;
  EXPECT_EQ(ReadFile(dir.path() / (kMuller + u8".usr")),
            UserRecord("Ada", "07-04") + UserRecord("Bob", "01-02"));
  WriteFile(gardens / "bday.dat", ConfigText("", ""));
  RunResult elsewhere = RunBdayctl(dir.path(), {"--dir", gardens_utf8, "list"});
  EXPECT_EQ(elsewhere.exit_status, 0) << elsewhere.standard_error;
  EXPECT_EQ(elsewhere.standard_output, listed.standard_output);
  const std::set<std::string> made = PathsUnder(dir.path());
  for (const std::string& path : made) {
    // No name made of the bytes of another code page.
    EXPECT_EQ(path.find("\xE2\x94"), std::string::npos) << path;  // box drawing
  }
}

TEST(BdayctlRun, NamesWindowsTakesAsTheNullDeviceAreRefused) {
  // Made absolute, "NUL.USR" is \\.\NUL: a file name still, and refused.
  // (Under Wine only the null device is tried: the others may be real.)
  TempDir dir;
  WriteFile(dir / "users.csv", "Ada,07-04\n");
  const std::vector<std::vector<std::string>> commands = {
      {"--file", "NUL.usr", "list"},
      {"--file", "nul", "add", "Ada", "07-04"},
      {"--file", "users.usr", "import", "nul.csv"},
      {"--file", "users.usr", "import", "NUL"},
      {"--file", "users.usr", "export", "Nul.csv"},
  };
  WriteFile(dir / "users.usr", UserRecord("Bob", "01-02"));
  const std::set<std::string> before = PathsUnder(dir.path());
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[1] + " " + args[2] + " " + args.back());
    const RunResult result = RunBdayctl(dir.path(), args);
    EXPECT_NE(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_NE(result.standard_error.find("bdayctl: "), std::string::npos);
  }
  EXPECT_EQ(PathsUnder(dir.path()), before);
  EXPECT_EQ(ReadFile(dir / "users.usr"), UserRecord("Bob", "01-02"));

  SystemHost host;
  fileio::Handle handle = -1;
  EXPECT_EQ(host.ErrorNumberFor(host.Open("\\\\.\\NUL", OpenHow::kWriteTruncateExisting, &handle)),
            64);
}

TEST(BdayctlRun, StreamsRawDevicesAndTheConsoleAreRefusedAsBadNames) {
  // The names are refused before any call reaches the system, so no row
  // rests on what Wine would make of them: the rule alone (a colon other
  // than a drive's is an NTFS stream, "\\?\" without a drive or a share a
  // volume, a disk or a pipe, CONOUT$ the console).
  TempDir dir;
  WriteFile(dir / "users.usr", UserRecord("Bob", "01-02"));
  const std::vector<std::vector<std::string>> commands = {
      {"--file", "users.usr:hidden", "add", "Ada", "07-04"},
      {"--file", "GFILES:BDAY.USR", "list"},
      {"--file", R"(\\?\PhysicalDrive0)", "list"},
      {"--file", R"(\\?\C:)", "list"},
      {"--file", "CONOUT$", "list"},
      {"--file", "conin$", "add", "Ada", "07-04"},
      {"--file", "users.usr", "export", "users.csv:x"},
  };
  const std::set<std::string> before = PathsUnder(dir.path());
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[1] + " " + args[2] + " " + args.back());
    const RunResult result = RunBdayctl(dir.path(), args);
    EXPECT_NE(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_NE(result.standard_error.find("bdayctl: "), std::string::npos);
  }
  EXPECT_EQ(PathsUnder(dir.path()), before);
  EXPECT_EQ(ReadFile(dir / "users.usr"), UserRecord("Bob", "01-02"));

  // The run's screen prefix "GFILES:" would write WELCOME as a stream of
  // the directory GFILES and count the night good: it logs 64.
  TempDir host_dir;
  SampleHost(host_dir.path(), "GFILES:", Under("DATA"));
  const RunResult run = RunBday(host_dir.path(), {.date = ""});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(ReadFile(host_dir / "data" / "BDERROR"),
            "ERROR # 64 OCCURRED ON " + TodayText() + "\r\n");
}

TEST(WindowsPrograms, EachSaysItTakesLongPathsAndAsksForNoElevation) {
  for (const char* program : {BDAY_BINARY, BDAYCTL_BINARY}) {
    SCOPED_TRACE(program);
    const fs::path path = program;
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
    const std::string manifest(bytes, ::SizeofResource(module, found));
    EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos);
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    ::FreeLibrary(module);
  }
}

TEST(BdayctlRun, AUserFileDeeperThanMaxPathIsEditedAndListed) {
  TempDir dir;
  fs::path deep = dir.path();
  while (deep.native().size() < 300) deep /= std::string(40, 'd');
  fs::create_directories(deep);
  const std::string file = (deep / "bday.usr").string();
  ASSERT_GT(file.size(), static_cast<std::size_t>(MAX_PATH));
  const RunResult added = RunBdayctl(dir.path(), {"--file", file, "add", "Ada", "07-04"});
  EXPECT_EQ(added.exit_status, 0) << added.standard_error;
  const RunResult listed = RunBdayctl(dir.path(), {"--file", file, "list"});
  EXPECT_EQ(listed.exit_status, 0) << listed.standard_error;
  EXPECT_NE(listed.standard_output.find("Ada"), std::string::npos) << listed.standard_output;
  EXPECT_EQ(ReadFile(deep / "bday.usr"), UserRecord("Ada", "07-04"));
}

TEST(SampleHostRun, WithAHiddenConsoleTheLastResortReportGoesToRedirectedStandardError) {
  // As Task Scheduler runs it: a console nobody sees, standard error on a
  // file. The report must reach the file.
  TempDir dir;
  SampleHost(dir.path(), Under("GFILES"), Under("NOWHERE"));
  ProgramRun run;
  run.binary = BDAY_BINARY;
  run.hidden_console = true;
  const RunResult result = RunProgram(dir.path(), run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, "");
  const std::string open_log =
      std::to_string(static_cast<int>(announcer::StepLocator::kOpenErrorLog));
  EXPECT_EQ(result.standard_error, "\nError 76  at pgm-ctr: " + open_log + " ");
}

TEST(BdayctlRun, TheConsoleGetsItsCodePagesBack) {
  // bdayctl shows UTF-8 on the console it shares with whatever started it,
  // and gives that console its own code pages back at the end.
  if (::GetConsoleOutputCP() == 0 && !::AllocConsole()) {
    GTEST_SKIP() << "no console to share here (Wine without a display makes none)";
  }
  const UINT output = ::GetConsoleOutputCP();
  const UINT input = ::GetConsoleCP();
  ASSERT_TRUE(::SetConsoleOutputCP(850));
  ASSERT_TRUE(::SetConsoleCP(850));
  if (::GetConsoleOutputCP() != 850) GTEST_SKIP() << "this console keeps no code page";
  // And its output mode: a preview turns on the escape sequences' colours
  // for itself alone.
  HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  const bool has_mode = console != INVALID_HANDLE_VALUE && ::GetConsoleMode(console, &mode);
  if (has_mode) {
    ::SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING));
    ::GetConsoleMode(console, &mode);
  }
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, std::vector<std::string>{"list"}}) {
    ProgramRun run;
    run.binary = BDAYCTL_BINARY;
    run.args = args;
    run.shared_console = true;
    RunProgram(dir.path(), run);
    EXPECT_EQ(::GetConsoleOutputCP(), 850U) << args.front();
    EXPECT_EQ(::GetConsoleCP(), 850U) << args.front();
    DWORD after = 0;
    if (has_mode && ::GetConsoleMode(console, &after)) {
      EXPECT_EQ(after, mode) << args.front();
    }
  }
  if (console != INVALID_HANDLE_VALUE) ::CloseHandle(console);
  ::SetConsoleOutputCP(output);
  ::SetConsoleCP(input);
}

TEST(WindowsCodeWords, TheSystemsWordsAreUtf8WithoutTheFullStop) {
  for (const int code : {2, 5, 32, 112}) {
    const std::string words = hosts::WindowsCodeWords(code);
    EXPECT_FALSE(words.empty());
    EXPECT_NE(words.back(), '.');
    EXPECT_NE(words.back(), '\n');
    std::wstring wide;
    EXPECT_TRUE(hosts::WideName(words, &wide)) << words;
  }
}
#endif

}  // namespace
}  // namespace bday::testing
