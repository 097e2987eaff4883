// Which number a refusal of the system becomes, wherever in the file
// services it happens: every errno of the table is injected into every kind
// of system call the channels make, on real files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fileio/file_channels.h"
#include "tests/fault_host.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using bday::fileio::ChannelMode;
using bday::fileio::FileChannels;
using bday::testing::FaultHost;
using bday::testing::HostCall;
using bday::testing::ReadFile;
using bday::testing::SystemHost;
using bday::testing::TempDir;
using bday::testing::WriteFile;

struct ErrnoRow {
  int error;
  int number;
};

// ENOENT is left out: it depends on what exists, and is tested on real
// missing files below.
const std::vector<ErrnoRow>& ErrnoTable() {
  static const std::vector<ErrnoRow> table = {
      {ENOTDIR, 76},   {EACCES, 75},      {EPERM, 75},  {EISDIR, 75},       {ETXTBSY, 75},
      {EROFS, 70},     {EMFILE, 67},      {ENFILE, 67}, {ENOMEM, 7},        {EXDEV, 74},
      {ENOSPC, 61},    {EDQUOT, 61},      {EIO, 57},    {ENXIO, 57},        {ENODEV, 57},
      {ENOMEDIUM, 71}, {EMEDIUMTYPE, 72}, {EINVAL, 51}, {EBADF, 51},        {ELOOP, 51},
      {EAGAIN, 51},    {EINTR, 51},       {EFBIG, 61},  {ENAMETOOLONG, 51}, {EOVERFLOW, 51},
  };
  return table;
}

// One failure scenario: its own directory, host and channels.
struct Scenario {
  SystemHost posix;
  FaultHost host{posix};
  FileChannels channels{host};

  // Makes the `k`-th system call from now answer `error`.
  void FailNext(int k, int error) { host.FailCall(host.call_count() + k, error); }
};

struct Site {
  std::string name;
  // Runs the failing operation and returns its number.
  std::function<int(Scenario&, int error)> run;
  bool channel_closed_after;        // the failure leaves channel 1 closed
  bool skip_access_denied = false;  // the rows that give 75
  bool lists_directory = false;     // only a case-sensitive system lists
};

std::vector<Site> Sites() {
  return {
      {"open, Input",
       [](Scenario& s, int error) {
         s.FailNext(1, error);
         return s.channels.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128);
       },
       true},
      {"open, Output",
       [](Scenario& s, int error) {
         s.FailNext(1, error);
         return s.channels.OpenChannel(1, "A.TXT", ChannelMode::kOutput, 128);
       },
       true},
      {"open, Random",
       [](Scenario& s, int error) {
         s.FailNext(1, error);
         return s.channels.OpenChannel(1, "A.TXT", ChannelMode::kRandom, 36);
       },
       true},
      // Only a missing file lets Random create one; any other refusal ends
      // the open there.
      {"open, Random, missing file",
       [](Scenario& s, int error) {
         s.FailNext(1, error);
         const int number = s.channels.OpenChannel(1, "NEW.DAT", ChannelMode::kRandom, 36);
         EXPECT_FALSE(fs::exists("NEW.DAT"));
         EXPECT_EQ(s.host.CountOf(HostCall::kOpen), 1u);
         EXPECT_EQ(s.host.CountOf(HostCall::kListDirectory), 0u);
         return number;
       },
       true},
      {"length query at open",
       [](Scenario& s, int error) {
         s.FailNext(2, error);
         return s.channels.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128);
       },
       true},
      {"length query at open, Random",
       [](Scenario& s, int error) {
         s.FailNext(2, error);
         return s.channels.OpenChannel(1, "A.TXT", ChannelMode::kRandom, 36);
       },
       true},
      {"first block at open",
       [](Scenario& s, int error) {
         s.FailNext(3, error);
         return s.channels.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128);
       },
       true},
      // The exact name is missing, so the directory is listed for a stored
      // spelling. Access denied there only means the listing is unreadable,
      // which still leaves the exact name to try; that is not this table.
      {"directory listing",
       [](Scenario& s, int error) {
         s.FailNext(2, error);
         const int number = s.channels.OpenChannel(1, "lower.txt", ChannelMode::kInput, 128);
         EXPECT_EQ(s.host.calls().back().call, HostCall::kListDirectory);
         return number;
       },
       true, true, true},
      {"block refill",
       [](Scenario& s, int error) {
         EXPECT_EQ(s.channels.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128), 0);
         std::string line;
         EXPECT_EQ(s.channels.ReadLine(1, &line), 0);
         s.FailNext(1, error);
         line = "untouched";
         const int number = s.channels.ReadLine(1, &line);
         EXPECT_EQ(line, "untouched");
         return number;
       },
       false},
      {"write of the text",
       [](Scenario& s, int error) {
         EXPECT_EQ(s.channels.OpenChannel(1, "OUT.TXT", ChannelMode::kOutput, 128), 0);
         s.FailNext(1, error);
         return s.channels.WriteLine(1, "text");
       },
       false},
      {"write of the line end",
       [](Scenario& s, int error) {
         EXPECT_EQ(s.channels.OpenChannel(1, "OUT.TXT", ChannelMode::kOutput, 128), 0);
         s.FailNext(2, error);
         const int number = s.channels.WriteLine(1, "text");
         EXPECT_EQ(ReadFile("OUT.TXT"), "text");
         return number;
       },
       false},
      {"record read",
       [](Scenario& s, int error) {
         EXPECT_EQ(s.channels.OpenChannel(1, "A.TXT", ChannelMode::kRandom, 36), 0);
         s.FailNext(1, error);
         const int number = s.channels.GetRecord(1, 1);
         bool at_end = false;
         EXPECT_EQ(s.channels.AtEnd(1, &at_end), 0);
         EXPECT_TRUE(at_end) << "a failed read is not a complete one";
         return number;
       },
       false},
      {"length query",
       [](Scenario& s, int error) {
         EXPECT_EQ(s.channels.OpenChannel(1, "A.TXT", ChannelMode::kRandom, 36), 0);
         s.FailNext(1, error);
         std::uint64_t length = 12345;
         const int number = s.channels.ChannelLength(1, &length);
         return number;
       },
       false},
      // The channel is closed even when the system reports a failure.
      {"close",
       [](Scenario& s, int error) {
         EXPECT_EQ(s.channels.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128), 0);
         s.FailNext(1, error);
         return s.channels.CloseChannel(1);
       },
       true},
  };
}

class ErrorNumbers : public ::testing::Test {
 protected:
  ErrorNumbers() : previous_(fs::current_path()) {}
  ~ErrorNumbers() override { fs::current_path(previous_); }

  fs::path previous_;
};

TEST_F(ErrorNumbers, EveryErrnoMapsToItsNumberWhereverItHappens) {
  const std::string content = "first line\r\n" + std::string(300, 'x') + "\r\n";
  for (const Site& site : Sites()) {
    for (const ErrnoRow& row : ErrnoTable()) {
      if (site.skip_access_denied && row.number == 75) continue;
      if (site.lists_directory && bday::testing::kOnWindows) continue;
      SCOPED_TRACE(site.name + ", " + std::strerror(row.error));
      TempDir dir;
      fs::current_path(dir.path());
      WriteFile("A.TXT", content);
      WriteFile("lower.txt", content);
      {
        Scenario s;
        EXPECT_EQ(site.run(s, row.error), row.number);
        if (site.channel_closed_after) {
          // Closed, and no handle is left behind.
          std::uint64_t length = 0;
          EXPECT_EQ(s.channels.ChannelLength(1, &length), 52);
          EXPECT_EQ(s.host.open_handles(), 0u);
          // The number may be opened again at once.
          EXPECT_EQ(s.channels.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128), 0);
        }
        s.channels.CloseAll();
        EXPECT_EQ(s.host.open_handles(), 0u);
      }
      // No refusal changed the files that were there.
      EXPECT_EQ(ReadFile("A.TXT"), content);
      EXPECT_EQ(ReadFile("lower.txt"), content);
      fs::current_path(previous_);
    }
  }
}

TEST_F(ErrorNumbers, CloseAllReportsNoCloseFailureAndClosesEverything) {
  TempDir dir;
  fs::current_path(dir.path());
  WriteFile("A.TXT", "a\r\n");
  Scenario s;
  ASSERT_EQ(s.channels.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128), 0);
  ASSERT_EQ(s.channels.OpenChannel(2, "B.TXT", ChannelMode::kOutput, 128), 0);
  ASSERT_EQ(s.channels.OpenChannel(3, "C.DAT", ChannelMode::kRandom, 36), 0);
  // The first close fails; the other two still happen.
  s.FailNext(1, EIO);
  s.channels.CloseAll();
  EXPECT_EQ(s.host.CountOf(HostCall::kClose), 3u);
  EXPECT_EQ(s.host.open_handles(), 0u);
  // Nothing of the failure is left over for a later operation.
  ASSERT_EQ(s.channels.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128), 0);
  std::string line;
  EXPECT_EQ(s.channels.ReadLine(1, &line), 0);
  EXPECT_EQ(line, "a");
}

TEST_F(ErrorNumbers, MissingNamesGive53Or76) {
  TempDir dir;
  fs::current_path(dir.path());
  fs::create_directory("DATA");
  struct Case {
    std::string name;
    ChannelMode mode;
    int number;
  };
  const std::vector<Case> cases = {
      {"MISSING.TXT", ChannelMode::kInput, 53},
      {"DATA/MISSING.TXT", ChannelMode::kInput, 53},
      {"NODIR/MISSING.TXT", ChannelMode::kInput, 76},
      {"NODIR/MISSING.TXT", ChannelMode::kOutput, 76},
      {"NODIR/MISSING.TXT", ChannelMode::kRandom, 76},
      {"DATA/NODIR/MISSING.TXT", ChannelMode::kRandom, 76},
  };
  Scenario s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.channels.OpenChannel(1, c.name, c.mode, 36), c.number);
    EXPECT_EQ(s.host.open_handles(), 0u);
  }
  EXPECT_TRUE(fs::is_empty("DATA"));
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

}  // namespace
