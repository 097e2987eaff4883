// Opening and closing numbered channels on real files: the order of the
// open's checks, what each mode does to the file, closing, devices and the
// numbers every operation gives on a channel that is not open.
#include "fileio/file_channels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fault_host.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using bday::fileio::ChannelMode;
using bday::fileio::ChannelNumber;
using bday::fileio::Field;
using bday::fileio::FileChannels;
using bday::fileio::Handle;
using bday::testing::FaultHost;
using bday::testing::HostCall;
using bday::testing::ReadFile;
using bday::testing::SystemHost;
using bday::testing::TempDir;
using bday::testing::WriteFile;

// The names in the current directory, sorted.
std::vector<std::string> Entries(const fs::path& directory = ".") {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives its entries in no fixed order, so they are sorted before the tests
  // compare the whole list with an expected one.
  std::sort(names.begin(), names.end());
  return names;
}

// Each test runs with a fresh temporary directory as its current directory, so the plain names in
// the tests land there. The channels reach the system through host_, whose call count, call list
// and number of open handles let a test tell a refusal made in memory from one that asked the
// system.
class FileChannelsTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared: dir_ exists and previous_ holds the old
  // directory before the body moves into dir_.
  FileChannelsTest() : previous_(fs::current_path()) { fs::current_path(dir_.path()); }
  // The body runs before the members are destroyed, so the process has already left dir_ when that
  // goes.
  ~FileChannelsTest() override { fs::current_path(previous_); }

  // Whether `number` is closed: every operation but the open and the closes
  // answers 52 for it, without a system call.
  void ExpectClosed(ChannelNumber number) {
    const int before = host_.call_count();
    std::uint64_t length = 0;
    // The text is one that no file in these tests holds, so an operation that answered 52 but
    // still wrote to its result would show.
    std::string line = "untouched";
    bool at_end = false;
    EXPECT_EQ(channels_.ChannelLength(number, &length), 52);
    EXPECT_EQ(channels_.ReadLine(number, &line), 52);
    EXPECT_EQ(channels_.AtEnd(number, &at_end), 52);
    EXPECT_EQ(channels_.WriteLine(number, "x"), 52);
    EXPECT_EQ(line, "untouched");
    // One comparison covers all four calls above: a system call made by any of them raises the
    // count.
    EXPECT_EQ(host_.call_count(), before);
  }

  // The order of these members matters. host_ is built on posix_ and channels_ on host_, and
  // destruction runs the other way round, so the channels go while the host and the directory they
  // used still exist.
  TempDir dir_;
  fs::path previous_;
  SystemHost posix_;
  FaultHost host_{posix_};
  FileChannels channels_{host_};
};

// Most cases break more than one rule at once, and the number that comes back shows which check
// ran first: 64 for the name, then 5 for the record length, then 55 for a number already open.
// Channel 1 stays open in the middle of its file throughout, to show that a refusal leaves it
// alone.
TEST_F(FileChannelsTest, OpenChecksNameThenRecordLengthThenNumberBeforeTouchingTheSystem) {
  WriteFile("FIRST.TXT", "first line\r\nsecond line\r\n");
  WriteFile("OTHER.TXT", "other\r\n");
  ASSERT_EQ(channels_.OpenChannel(1, "FIRST.TXT", ChannelMode::kInput, 128), 0);
  std::string line;
  // Reading one line moves channel 1 off the start, so the read after the loop can tell a kept
  // position from a reopened file.
  ASSERT_EQ(channels_.ReadLine(1, &line), 0);

  struct Refused {
    std::string name;
    ChannelNumber number;
    std::string file;
    ChannelMode mode;
    int record_length;
    int error;
  };
  // The second case breaks all three rules, with an empty name, Random with length 0 and number 1
  // already open, and gives 64. With a real name the same call gives 5, and with the valid length
  // 36 it gives 55.
  const std::vector<Refused> cases = {
      {"empty name on an open number", 1, "", ChannelMode::kInput, 128, 64},
      {"empty name beats a bad record length", 1, "", ChannelMode::kRandom, 0, 64},
      {"empty name on a closed number", 2, "", ChannelMode::kOutput, 128, 64},
      {"record length 0 on an open number", 1, "OTHER.TXT", ChannelMode::kRandom, 0, 5},
      {"record length 32736 on an open number", 1, "OTHER.TXT", ChannelMode::kRandom, 32736, 5},
      {"record length -1 on a closed number", 3, "OTHER.TXT", ChannelMode::kRandom, -1, 5},
      {"open number, Input", 1, "OTHER.TXT", ChannelMode::kInput, 128, 55},
      {"open number, Output", 1, "OTHER.TXT", ChannelMode::kOutput, 128, 55},
      {"open number, Random", 1, "OTHER.TXT", ChannelMode::kRandom, 36, 55},
      {"open number, same file", 1, "FIRST.TXT", ChannelMode::kInput, 128, 55},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = host_.call_count();
    EXPECT_EQ(channels_.OpenChannel(c.number, c.file, c.mode, c.record_length), c.error);
    EXPECT_EQ(host_.call_count(), before) << "a refused open reached the system";
  }
  // The channel that was open goes on where it was; the others stay closed,
  // and OTHER.TXT was not cut by the refused Output open.
  ASSERT_EQ(channels_.ReadLine(1, &line), 0);
  // A channel that had been reopened or rewound by one of the refusals would give "first line"
  // here.
  EXPECT_EQ(line, "second line");
  EXPECT_EQ(ReadFile("OTHER.TXT"), "other\r\n");
  ExpectClosed(2);
  ExpectClosed(3);
}

TEST_F(FileChannelsTest, RecordLengthLimitsAndModesThatIgnoreIt) {
  WriteFile("R.DAT", std::string(40, 'r'));
  // 1 and 32735 are the ends of the accepted range for Random; the refused cases 0 and 32736 in
  // the test above lie just outside it.
  ASSERT_EQ(channels_.OpenChannel(1, "R.DAT", ChannelMode::kRandom, 1), 0);
  ASSERT_EQ(channels_.OpenChannel(2, "R.DAT", ChannelMode::kRandom, 32735), 0);
  // Input reads 128-byte blocks and Output keeps nothing, whatever is passed.
  ASSERT_EQ(channels_.OpenChannel(3, "R.DAT", ChannelMode::kInput, 0), 0);
  // In Random mode both -5 and 40000 would give error 5; here the opens succeed because only
  // Random checks the length.
  ASSERT_EQ(channels_.OpenChannel(4, "W.TXT", ChannelMode::kOutput, -5), 0);
  ASSERT_EQ(channels_.OpenChannel(5, "W2.TXT", ChannelMode::kOutput, 40000), 0);
  std::string line;
  ASSERT_EQ(channels_.ReadLine(3, &line), 0);
  // The file holds 40 bytes and no line end, so the end of the file also ends a line, and the
  // bytes before it are not lost.
  EXPECT_EQ(line, std::string(40, 'r'));
  ASSERT_EQ(channels_.WriteLine(4, "w"), 0);
  channels_.CloseAll();
  EXPECT_EQ(ReadFile("W.TXT"), "w\r\n");
}

TEST_F(FileChannelsTest, InputOnAMissingFileGives53CreatesNothingAndTheNumberStaysUsable) {
  EXPECT_EQ(channels_.OpenChannel(1, "MISSING.TXT", ChannelMode::kInput, 128), 53);
  // The second try uses the same number: had the first failure left channel 1 taken, this would
  // give 55 instead of 53.
  EXPECT_EQ(channels_.OpenChannel(1, "missing.txt", ChannelMode::kInput, 128), 53);
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(host_.open_handles(), 0U);
  ExpectClosed(1);

  WriteFile("THERE.TXT", "here\r\n");
  ASSERT_EQ(channels_.OpenChannel(1, "THERE.TXT", ChannelMode::kInput, 128), 0);
  std::string line;
  ASSERT_EQ(channels_.ReadLine(1, &line), 0);
  EXPECT_EQ(line, "here");
}

TEST_F(FileChannelsTest, OutputCutsTheFileAtOpenAndCloseAppendsNothing) {
  WriteFile("SCREEN", "old content that must go\r\n");
  ASSERT_EQ(channels_.OpenChannel(2, "SCREEN", ChannelMode::kOutput, 128), 0);
  // The size is checked while the channel is still open and before anything is written, which ties
  // the cut to the open and not to the first write or the close.
  EXPECT_EQ(fs::file_size("SCREEN"), 0U);
  ASSERT_EQ(channels_.CloseChannel(2), 0);
  EXPECT_EQ(fs::file_size("SCREEN"), 0U);

  // The old content is put back so that the second open has something to cut again; any of it left
  // over would follow the ten bytes written below.
  WriteFile("SCREEN", "old content that must go\r\n");
  ASSERT_EQ(channels_.OpenChannel(2, "SCREEN", ChannelMode::kOutput, 128), 0);
  ASSERT_EQ(channels_.WriteLine(2, "one line"), 0);
  ASSERT_EQ(channels_.CloseChannel(2), 0);
  EXPECT_EQ(ReadFile("SCREEN"), "one line\r\n");

  // CloseAll appends nothing either.
  ASSERT_EQ(channels_.OpenChannel(2, "SCREEN", ChannelMode::kOutput, 128), 0);
  ASSERT_EQ(channels_.WriteText(2, "no line end"), 0);
  channels_.CloseAll();
  // WriteText adds no line end, unlike WriteLine, so the file holds just the 11 bytes passed to
  // it.
  EXPECT_EQ(ReadFile("SCREEN"), "no line end");
}

TEST_F(FileChannelsTest, RandomLeavesContentAloneAndCreatesAMissingFileEmpty) {
  WriteFile("USERS.DAT", "existing bytes");
  ASSERT_EQ(channels_.OpenChannel(1, "USERS.DAT", ChannelMode::kRandom, 36), 0);
  // The starting value 99 differs from the expected 14, the size of "existing bytes", so the check
  // passes only if the call really stored a length.
  std::uint64_t length = 99;
  ASSERT_EQ(channels_.ChannelLength(1, &length), 0);
  EXPECT_EQ(length, 14U);
  ASSERT_EQ(channels_.CloseChannel(1), 0);
  EXPECT_EQ(ReadFile("USERS.DAT"), "existing bytes");

  ASSERT_EQ(channels_.OpenChannel(1, "NEW.DAT", ChannelMode::kRandom, 36), 0);
  ASSERT_EQ(channels_.ChannelLength(1, &length), 0);
  // The variable still held 14 from the first file, so 0 here is a fresh answer for the new one.
  EXPECT_EQ(length, 0U);
  ASSERT_EQ(channels_.CloseChannel(1), 0);
  ASSERT_TRUE(fs::is_regular_file("NEW.DAT"));
  EXPECT_EQ(fs::file_size("NEW.DAT"), 0U);
}

TEST_F(FileChannelsTest, ClosingWhatIsNotOpenDoesNothing) {
  // A close answers 0 on a number that is not open, where the other operations answer 52, so
  // callers may close without first asking whether the channel is open.
  EXPECT_EQ(channels_.CloseChannel(1), 0);
  channels_.CloseAll();
  WriteFile("A.TXT", "a\r\n");
  // Channel 1 is held open while 7 is closed, so that a close which picked the wrong channel would
  // be noticed.
  ASSERT_EQ(channels_.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128), 0);
  const int before = host_.call_count();
  EXPECT_EQ(channels_.CloseChannel(7), 0);
  EXPECT_EQ(host_.call_count(), before);
  // Channel 1 was not disturbed.
  std::string line;
  ASSERT_EQ(channels_.ReadLine(1, &line), 0);
  EXPECT_EQ(line, "a");
  ASSERT_EQ(channels_.CloseChannel(1), 0);
  EXPECT_EQ(channels_.CloseChannel(1), 0);
  const int after_close = host_.call_count();
  channels_.CloseAll();
  // Both the second close of channel 1 and this CloseAll find nothing to do, and a handle closed
  // twice would raise the count.
  EXPECT_EQ(host_.call_count(), after_close);
  EXPECT_EQ(host_.open_handles(), 0U);
}

// The order is followed by handle, since the host records handles and not channel numbers. Opening
// 3, 1, 2 and then closing 1 leaves 3, 2; opening 1 again puts it at the end, so the closes must
// come as 3, 2, 1.
TEST_F(FileChannelsTest, CloseAllClosesInOpenOrder) {
  // Each file open is an Open followed by its length query, which names the
  // handle the open gave.
  auto open = [&](ChannelNumber number, const std::string& name) {
    // The host's list of calls keeps growing, so the search starts at its present end; otherwise
    // it would find the length query of an earlier open.
    const std::size_t first = host_.calls().size();
    EXPECT_EQ(channels_.OpenChannel(number, name, ChannelMode::kOutput, 128), 0);
    for (std::size_t i = first; i < host_.calls().size(); ++i) {
      if (host_.calls()[i].call == HostCall::kLength) return host_.calls()[i].handle;
    }
    ADD_FAILURE() << "no length query for " << name;
    // The failure is already recorded at this point; -1 only gives the lambda a value to return so
    // that the test can go on.
    return Handle{-1};
  };
  const Handle three = open(3, "C.TXT");
  const Handle one = open(1, "A.TXT");
  const Handle two = open(2, "B.TXT");
  ASSERT_EQ(channels_.CloseChannel(1), 0);
  // Reopened last, channel 1 now closes last, whatever its number.
  const Handle one_again = open(1, "D.TXT");
  EXPECT_NE(one, Handle{-1});

  const std::size_t first = host_.calls().size();
  channels_.CloseAll();
  std::vector<Handle> closed;
  for (std::size_t i = first; i < host_.calls().size(); ++i) {
    // This also rules out other work in CloseAll: nothing was written, so any call but a close
    // fails the test.
    EXPECT_EQ(host_.calls()[i].call, HostCall::kClose);
    closed.push_back(host_.calls()[i].handle);
  }
  EXPECT_EQ(closed, (std::vector<Handle>{three, two, one_again}));
  EXPECT_EQ(host_.open_handles(), 0U);
  ExpectClosed(1);
  ExpectClosed(2);
  ExpectClosed(3);
}

TEST_F(FileChannelsTest, DirectoriesAndMissingDirectories) {
  fs::create_directory("SUBDIR");
  struct Case {
    std::string name;
    std::string file;
    ChannelMode mode;
    int error;
  };
  // The two errors part a name that exists but is a directory, 75, from a path whose directory is
  // missing, 76. The last case has an existing first part and a missing second one, and still
  // gives 76.
  const std::vector<Case> cases = {
      {"directory, Input", "SUBDIR", ChannelMode::kInput, 75},
      {"directory, Output", "SUBDIR", ChannelMode::kOutput, 75},
      {"directory, Random", "SUBDIR", ChannelMode::kRandom, 75},
      {"missing directory, Input", "NODIR/FILE.TXT", ChannelMode::kInput, 76},
      {"missing directory, Output", "NODIR/FILE.TXT", ChannelMode::kOutput, 76},
      {"missing directory, Random", "NODIR/FILE.TXT", ChannelMode::kRandom, 76},
      {"missing directory deeper, Random", "SUBDIR/NODIR/FILE.TXT", ChannelMode::kRandom, 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share number 1, so a refused open that left it taken would make the next case give
    // 55. The length 36 is valid, which keeps error 5 out of the Random cases.
    EXPECT_EQ(channels_.OpenChannel(1, c.file, c.mode, 36), c.error);
    EXPECT_EQ(host_.open_handles(), 0U);
    ExpectClosed(1);
    // Output and Random create missing files, so this checks that a failed open made neither the
    // file nor the directory on its way.
    EXPECT_EQ(Entries(), std::vector<std::string>{"SUBDIR"});
    EXPECT_TRUE(Entries("SUBDIR").empty());
  }
}

TEST_F(FileChannelsTest, ALongNameIsCutTo255Bytes) {
  std::string name;
  // The letters repeat every 26 places, so a cut at the wrong place changes the name: the 255th
  // byte is 'u', as 254 % 26 is 20, and the 256th would be 'v'.
  for (int i = 0; i < 300; ++i) name.push_back(static_cast<char>('a' + i % 26));
  std::string cut = name.substr(0, 255);
  // Plain arithmetic is enough to change the case because the name holds only the letters a to z.
  for (char& c : cut) c = static_cast<char>(c - 'a' + 'A');

  ASSERT_EQ(channels_.OpenChannel(2, name, ChannelMode::kOutput, 128), 0);
  ASSERT_EQ(channels_.WriteLine(2, "long"), 0);
  ASSERT_EQ(channels_.CloseChannel(2), 0);
  std::size_t opens = 0;
  for (const auto& call : host_.calls()) {
    if (call.call != HostCall::kOpen) continue;
    ++opens;
    EXPECT_EQ(call.path, cut);
  }
  // The loop above passes when it meets no open at all, so at least one is required here.
  EXPECT_GE(opens, 1U);
  EXPECT_EQ(Entries(), std::vector<std::string>{cut});
  EXPECT_EQ(ReadFile(cut), "long\r\n");

  // Whatever follows the 255th byte plays no part: a different tail reaches
  // the same file.
  std::string other_tail = name.substr(0, 255) + "zzzzzzzz";
  ASSERT_EQ(channels_.OpenChannel(1, other_tail, ChannelMode::kInput, 128), 0);
  std::string line;
  ASSERT_EQ(channels_.ReadLine(1, &line), 0);
  EXPECT_EQ(line, "long");
}

TEST_F(FileChannelsTest, NullDeviceSwallowsWritesRefusesReadsAndTouchesNoFile) {
  // The device is known by the prefix "NULL:" in any case, and what follows it is ignored, even a
  // drive and a path.
  for (const std::string name : {"NULL:", "null:x", "Null:C:\\WHATEVER.TXT"}) {
    SCOPED_TRACE(name);
    const int before = host_.call_count();
    ASSERT_EQ(channels_.OpenChannel(2, name, ChannelMode::kOutput, 128), 0);
    ASSERT_EQ(channels_.WriteText(2, "swallowed "), 0);
    ASSERT_EQ(channels_.WriteLine(2, "and gone"), 0);
    ASSERT_EQ(channels_.CloseChannel(2), 0);

    // The null device can only be written: it is no empty file to read, in
    // lines or in records, but it has a length of 0.
    ASSERT_EQ(channels_.OpenChannel(1, name, ChannelMode::kInput, 128), 0);
    bool at_end = false;
    std::string line = "untouched";
    EXPECT_EQ(channels_.AtEnd(1, &at_end), 54);
    EXPECT_EQ(channels_.ReadLine(1, &line), 54);
    EXPECT_EQ(line, "untouched");
    ASSERT_EQ(channels_.CloseChannel(1), 0);
    ASSERT_EQ(channels_.OpenChannel(1, name, ChannelMode::kRandom, 36), 0);
    Field field;
    // The layout fills the whole record of 36 bytes and is accepted, although the device has no
    // records; 54 comes only from GetRecord and AtEnd below.
    ASSERT_EQ(channels_.FieldLayout(1, {{36, &field}}), 0);
    std::uint64_t length = 77;
    EXPECT_EQ(channels_.ChannelLength(1, &length), 0);
    EXPECT_EQ(length, 0U);
    EXPECT_EQ(channels_.GetRecord(1, 1), 54);
    EXPECT_EQ(channels_.AtEnd(1, &at_end), 54);
    ASSERT_EQ(channels_.CloseChannel(1), 0);

    EXPECT_EQ(host_.call_count(), before) << "the null device reached the system";
    EXPECT_TRUE(Entries().empty());
  }
}

TEST_F(FileChannelsTest, NamesThatOnlyLookLikeDevicesAreFiles) {
  // Each name misses the prefix "NULL:" in its own way: another ending, no colon, a letter short,
  // or a leading blank, which is not trimmed.
  for (const std::string name : {"NULL.TXT", "null", "NUL:", " NULL:", "NULL"}) {
    SCOPED_TRACE(name);
    // Windows itself keeps NUL: for its null device, and takes any other
    // colon but a drive's for a stream: both are bad names there.
    if (bday::testing::kOnWindows && name.find(':') != std::string::npos) {
      EXPECT_EQ(channels_.OpenChannel(2, name, ChannelMode::kOutput, 128), 64);
      continue;
    }
    ASSERT_EQ(channels_.OpenChannel(2, name, ChannelMode::kOutput, 128), 0);
    ASSERT_EQ(channels_.WriteLine(2, "kept"), 0);
    ASSERT_EQ(channels_.CloseChannel(2), 0);
    std::string stored = name;
    // A created file gets the upper-cased name, so "null" is stored as NULL. The later "NULL"
    // opens that same file, and the cut at the open is why it still holds a single line. The cast
    // keeps a negative char away from toupper, which does not allow one.
    for (char& c : stored) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(ReadFile(stored), "kept\r\n");
  }
}

TEST_F(FileChannelsTest, DevicesUsedAgainstTheirDirectionGive54WithoutOpeningThem) {
  struct Case {
    std::string name;
    ChannelMode mode;
    std::function<int(FileChannels&)> operation;
  };
  // The lambdas below hold references to these two variables, so they are declared before the
  // cases and outlive them.
  std::string line = "untouched";
  bool at_end = false;
  const std::vector<Case> cases = {
      {"KYBD:", ChannelMode::kOutput, [](FileChannels& c) { return c.WriteLine(1, "x"); }},
      {"KYBD:", ChannelMode::kOutput, [](FileChannels& c) { return c.WriteText(1, "x"); }},
      {"SCRN:", ChannelMode::kInput, [&](FileChannels& c) { return c.ReadLine(1, &line); }},
      {"SCRN:", ChannelMode::kInput, [&](FileChannels& c) { return c.AtEnd(1, &at_end); }},
      {"LPT1:", ChannelMode::kInput, [&](FileChannels& c) { return c.ReadLine(1, &line); }},
      {"lpt3:", ChannelMode::kInput, [&](FileChannels& c) { return c.ReadLine(1, &line); }},
      {"NULL:", ChannelMode::kInput, [](FileChannels& c) { return c.WriteLine(1, "x"); }},
      {"NULL:", ChannelMode::kInput, [&](FileChannels& c) { return c.ReadLine(1, &line); }},
      {"NULL:", ChannelMode::kInput, [&](FileChannels& c) { return c.AtEnd(1, &at_end); }},
      {"NULL:", ChannelMode::kOutput, [&](FileChannels& c) { return c.ReadLine(1, &line); }},
      // No device has records.
      {"NULL:", ChannelMode::kRandom, [](FileChannels& c) { return c.GetRecord(1, 1); }},
      {"LPT2:", ChannelMode::kRandom, [](FileChannels& c) { return c.GetRecord(1, 1); }},
      {"COM1:", ChannelMode::kRandom, [&](FileChannels& c) { return c.AtEnd(1, &at_end); }},
      {"KYBD:", ChannelMode::kRandom, [&](FileChannels& c) { return c.AtEnd(1, &at_end); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = host_.call_count();
    // The open gives 0 for every pairing of device and mode in the table; the wrong direction
    // shows only when the operation runs.
    ASSERT_EQ(channels_.OpenChannel(1, c.name, c.mode, 128), 0);
    EXPECT_EQ(c.operation(channels_), 54);
    EXPECT_EQ(line, "untouched");
    ASSERT_EQ(channels_.CloseChannel(1), 0);
    // The count spans the open, the refused operation and the close, so a device is not opened at
    // any of these steps.
    EXPECT_EQ(host_.call_count(), before) << "the device was opened";
  }
}

TEST_F(FileChannelsTest, FilesUsedAgainstTheirModeGive54) {
  WriteFile("IN.TXT", "in\r\n");
  ASSERT_EQ(channels_.OpenChannel(1, "IN.TXT", ChannelMode::kInput, 128), 0);
  ASSERT_EQ(channels_.OpenChannel(2, "OUT.TXT", ChannelMode::kOutput, 128), 0);
  std::string line = "untouched";
  bool at_end = false;
  // 54 means that the channel is open but in the wrong mode, as against 52 for a number that is
  // not open.
  EXPECT_EQ(channels_.WriteLine(1, "x"), 54);
  EXPECT_EQ(channels_.WriteText(1, "x"), 54);
  EXPECT_EQ(channels_.ReadLine(2, &line), 54);
  EXPECT_EQ(channels_.AtEnd(2, &at_end), 54);
  EXPECT_EQ(line, "untouched");
  // Neither channel was harmed by the refusals.
  ASSERT_EQ(channels_.ReadLine(1, &line), 0);
  EXPECT_EQ(line, "in");
  ASSERT_EQ(channels_.WriteLine(2, "out"), 0);
  channels_.CloseAll();
  EXPECT_EQ(ReadFile("IN.TXT"), "in\r\n");
  EXPECT_EQ(ReadFile("OUT.TXT"), "out\r\n");
}

TEST_F(FileChannelsTest, EveryOperationOnAClosedNumberGives52) {
  WriteFile("A.TXT", "a\r\n");
  // Channel 1 is opened and closed first so that the cases cover a number with a past as well as
  // one that was not used.
  ASSERT_EQ(channels_.OpenChannel(1, "A.TXT", ChannelMode::kRandom, 36), 0);
  ASSERT_EQ(channels_.CloseChannel(1), 0);
  // Channel 2 stays open on the same file, so an operation that fell through to some open channel
  // would succeed, or move its position, and be caught.
  ASSERT_EQ(channels_.OpenChannel(2, "A.TXT", ChannelMode::kInput, 128), 0);

  Field field;
  std::string line = "untouched";
  bool at_end = false;
  std::uint64_t length = 77;
  struct Case {
    std::string name;
    std::function<int(ChannelNumber)> operation;
  };
  const std::vector<Case> cases = {
      {"ReadLine", [&](ChannelNumber n) { return channels_.ReadLine(n, &line); }},
      {"AtEnd", [&](ChannelNumber n) { return channels_.AtEnd(n, &at_end); }},
      {"WriteLine", [&](ChannelNumber n) { return channels_.WriteLine(n, "x"); }},
      {"WriteText", [&](ChannelNumber n) { return channels_.WriteText(n, "x"); }},
      {"FieldLayout",
       [&](ChannelNumber n) {
         // The layout is valid in itself, so 52 can only come from the number; the check after the
         // loops shows that the field was left empty.
         return channels_.FieldLayout(n, {{4, &field}});
       }},
      {"GetRecord", [&](ChannelNumber n) { return channels_.GetRecord(n, 1); }},
      {"ChannelLength", [&](ChannelNumber n) { return channels_.ChannelLength(n, &length); }},
  };
  // 1 was open and is closed again, 3 was never open, -1 and 32767 are
  // numbers like any other.
  for (const ChannelNumber number :
       {ChannelNumber{1}, ChannelNumber{3}, ChannelNumber{-1}, ChannelNumber{32767}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " on " + std::to_string(number));
      const int before = host_.call_count();
      EXPECT_EQ(c.operation(number), 52);
      EXPECT_EQ(host_.call_count(), before);
    }
  }
  EXPECT_EQ(line, "untouched");
  EXPECT_EQ(length, 77U);
  EXPECT_TRUE(field.Value().empty());
  // Channel 2 still reads from its start.
  ASSERT_EQ(channels_.ReadLine(2, &line), 0);
  EXPECT_EQ(line, "a");
}

TEST_F(FileChannelsTest, AnyNumberMayBeOpenedAndOneFileUnderTwoNumbers) {
  WriteFile("SHARED.TXT", "shared\r\n");
  // All four channels are opened before any is read. 0 and the negative number are accepted like
  // the rest, and -32768 and 32767 are the ends of the signed 16-bit range.
  for (const ChannelNumber number :
       {ChannelNumber{0}, ChannelNumber{-32768}, ChannelNumber{255}, ChannelNumber{32767}}) {
    ASSERT_EQ(channels_.OpenChannel(number, "SHARED.TXT", ChannelMode::kInput, 128), 0) << number;
  }
  for (const ChannelNumber number :
       {ChannelNumber{0}, ChannelNumber{-32768}, ChannelNumber{255}, ChannelNumber{32767}}) {
    std::string line;
    ASSERT_EQ(channels_.ReadLine(number, &line), 0) << number;
    // Each channel keeps its own place in the file: with a shared one, the first read would use up
    // the only line and the next three would find the end.
    EXPECT_EQ(line, "shared");
  }
  channels_.CloseAll();
  EXPECT_EQ(host_.open_handles(), 0U);
}

}  // namespace
