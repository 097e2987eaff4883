// The birthday scan: which records of the user file match today, seen in the
// greeting of a rebuilt screen (real binary, faked date), and how the scan
// reaches the file (in process, through a recording host).
#include "announcer/birthday_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "announcer/error_trap.h"
#include "announcer/run_context.h"
#include "fileio/file_channels.h"
#include "tests/support/fault_host.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

RunResult RunChecked(const fs::path& dir, const RunOptions& options) {
  RunResult result = RunBday(dir, options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, "");
  return result;
}

// A host whose one template is "T\r\n", so its screen is "T\r\n" and the
// greeting.
struct ScanHost {
  TempDir dir;
  ScanHost() {
    fs::create_directory(dir / "data");
    fs::create_directory(dir / "scr");
    WriteFile(dir / "bday.dat", ConfigText("scr/", "data/"));
    WriteFile(dir / "data" / "WELCOME.ORI", "T\r\n");
  }
  [[nodiscard]] fs::path UserFile() const { return dir / "data" / "bday.usr"; }
};

// Today's key on the faked date is 07-04 unless a case says otherwise.
struct ScanCase {
  std::string name;
  std::string users;  // the user file's bytes
  std::vector<std::string> greeted;
  std::string date = "2024-07-04";
};

void ExpectGreeting(const ScanCase& c) {
  SCOPED_TRACE(c.name + " on " + c.date);
  ScanHost host;
  WriteFile(host.UserFile(), c.users);
  const RunResult result = RunChecked(host.dir.path(), {.date = c.date});
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(ReadFile(host.dir / "scr" / "WELCOME"), "T\r\n" + Greeting(c.greeted));
  EXPECT_FALSE(fs::exists(host.dir / "data" / "BDERROR"));
  EXPECT_EQ(ReadFile(host.UserFile()), c.users) << "the scan never writes the user file";
}

TEST(BirthdayScan, OnlyCompleteRecordsAreRead) {
  const std::string ann = UserRecord("Ann", "07-04");
  // A trailing piece of 35 bytes whose last five bytes read 07-04: it
  // would match if it were read as the last 36 bytes of the file.
  const std::string tail = PaddedName("Tail").substr(0, 30) + "07-04";
  const std::vector<ScanCase> cases = {
      {"0 bytes", "", {}},
      {"35 bytes", ann.substr(0, 35), {}},
      {"36 bytes", ann, {PaddedName("Ann")}},
      {"71 bytes", ann + tail, {PaddedName("Ann")}},
      {"71 bytes, the first record not matching", UserRecord("Ann", "01-01") + tail, {}},
      {"72 bytes", ann + UserRecord("Bob", "07-04"), {PaddedName("Ann"), PaddedName("Bob")}},
  };
  for (const ScanCase& c : cases) ExpectGreeting(c);
}

TEST(BirthdayScan, KeyMatchesOnlyTheSameMonthAndDayWrittenMmDd) {
  const std::string users = UserRecord("Ann", "07-04") + UserRecord("Leap", "02-29") +
                            UserRecord("Feb28", "02-28") + UserRecord("Mar01", "03-01");
  const std::vector<ScanCase> cases = {
      {"any year", users, {PaddedName("Ann")}, "1999-07-04"},
      {"any year", users, {PaddedName("Ann")}, "2030-07-04"},
      {"the next day", users, {}, "2024-07-05"},
      {"month and day swapped", users, {}, "2024-04-07"},
      {"leap day", users, {PaddedName("Leap")}, "2024-02-29"},
      {"no stand-in for 02-29 in a common year", users, {PaddedName("Mar01")}, "2023-03-01"},
      {"no stand-in for 02-29 in a common year", users, {PaddedName("Feb28")}, "2023-02-28"},
      {"the day before a leap day", users, {PaddedName("Feb28")}, "2024-02-28"},
  };
  for (const ScanCase& c : cases) ExpectGreeting(c);

  // Keys written any other way never match, nor does the date in the name.
  std::string near_misses;
  for (const char* key : {"7-4  ", "07/04", "07-4 ", "7-04 ", " 07-0", "07.04", "0704 ", "07-04"}) {
    near_misses += std::string_view(key) == "07-04" ? UserRecord("Real", key)
                                                    : UserRecord(std::string("Key ") + key, key);
  }
  // The key shifted by one byte into the name, or out of the record.
  near_misses += PaddedName("Shifted").substr(0, 30) + "07-04 ";
  near_misses += PaddedName("In name 07-04") + "01-01";
  ExpectGreeting({"near misses", near_misses, {PaddedName("Real")}});
}

TEST(BirthdayScan, NamesAreKeptWholeAndInFileOrder) {
  std::string raw("Eve\0\0 \xe9\x1b[1m", 11);
  raw.resize(24, '\0');
  raw.resize(31, ' ');  // zero bytes, then trailing blanks
  const std::string zeros(31, '\0');
  const std::vector<ScanCase> cases = {
      {"duplicates",
       UserRecord("Bob", "07-04") + UserRecord("Zed", "01-01") + UserRecord("Amy", "07-04") +
           UserRecord("Bob", "07-04"),
       {PaddedName("Bob"), PaddedName("Amy"), PaddedName("Bob")}},
      {"zero bytes and trailing blanks",
       raw + "07-04" + zeros + "07-04" + UserRecord("Al", "07-04"),
       {raw, zeros, PaddedName("Al")}},
  };
  for (const ScanCase& c : cases) ExpectGreeting(c);
}

TEST(BirthdayScan, GreetingHoldsAtMostElevenNames) {
  // Matching users among others, in file order.
  const auto users = [](int matches) {
    std::string bytes;
    for (int i = 1; i <= matches; ++i) {
      bytes += UserRecord("Other " + std::to_string(i), "12-31");
      bytes += UserRecord("User " + std::to_string(i), "07-04");
    }
    return bytes;
  };
  const auto first = [](int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back(PaddedName("User " + std::to_string(i)));
    return names;
  };
  // The twelfth match and later ones are passed over; the run ends
  // normally (no log) and greets the first eleven.
  const std::vector<ScanCase> cases = {
      {"11 matches", users(11), first(11)},
      {"12 matches", users(12), first(11)},
      {"20 matches", users(20), first(11)},
  };
  for (const ScanCase& c : cases) ExpectGreeting(c);
}

TEST(BirthdayScan, MissingUserFileIsCreatedEmptyUnderItsUpperCasedName) {
  ScanHost host;
  RunChecked(host.dir.path(), {});
  EXPECT_EQ(PathsUnder(host.dir / "data"), (std::set<std::string>{"BDAY.USR", "WELCOME.ORI"}));
  EXPECT_EQ(ReadFile(host.dir / "data" / "BDAY.USR"), "");
  EXPECT_EQ(ReadFile(host.dir / "scr" / "WELCOME"), "T\r\n" + Greeting({}));

  // A stored name in another case is the user file: nothing is created.
  ScanHost stored;
  WriteFile(stored.dir / "data" / "Bday.Usr", UserRecord("Ann", "07-04"));
  RunChecked(stored.dir.path(), {});
  EXPECT_EQ(PathsUnder(stored.dir / "data"), (std::set<std::string>{"Bday.Usr", "WELCOME.ORI"}));
  EXPECT_EQ(ReadFile(stored.dir / "scr" / "WELCOME"), "T\r\n" + Greeting({PaddedName("Ann")}));
}

TEST(BirthdayScan, ReadOnlyUserFileEndsTheRunBeforeAnyScreen) {
  ScanHost host;
  for (const char* name : {"data", "scr"}) fs::permissions(host.dir / name, fs::perms::all);
  WriteFile(host.dir / "data" / "WELCOMEG.ORI", "G\r\n");
  WriteFile(host.dir / "scr" / "WELCOME", "old screen\r\n");
  const std::string users = UserRecord("Ann", "07-04");
  WriteFile(host.UserFile(), users);
  fs::permissions(host.UserFile(), fs::perms(0444));

  // Random asks for read and write: 75 for the unprivileged user.
  const RunResult result = RunChecked(host.dir.path(), {.unprivileged = true});
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(ReadFile(host.dir / "data" / "BDERROR"), "ERROR # 75 OCCURRED ON 07-04-2024\r\n");
  EXPECT_EQ(ReadFile(host.dir / "scr" / "WELCOME"), "old screen\r\n");
  EXPECT_EQ(PathsUnder(host.dir / "scr"), (std::set<std::string>{"WELCOME"}));
  EXPECT_EQ(ReadFile(host.UserFile()), users);
}

TEST(BirthdayScan, MissingDataDirectoryGivesTheFatalReportFor76) {
  TempDir dir;
  fs::create_directory(dir / "data");
  fs::create_directory(dir / "scr");
  // The parent exists, the directory named last does not.
  WriteFile(dir / "bday.dat", ConfigText("scr/", "data/missing/"));
  WriteFile(dir / "data" / "WELCOME.ORI", "T\r\n");
  const std::set<std::string> before = PathsUnder(dir.path());
  const RunResult result = RunChecked(dir.path(), {});
  EXPECT_EQ(result.standard_error, "\nError 76  at pgm-ctr: 50 ");
  EXPECT_EQ(PathsUnder(dir.path()), before);
}

// Runs the scan alone on "DATA/BDAY.USR" under `dir`, as the run would
// after reading DataPrefix "data/".
announcer::RunState ScanIn(const fs::path& dir, FaultHost& host) {
  FixedClock clock({2024, 7, 4});
  fileio::FileChannels files(host);
  announcer::RunState state;
  state.config.data_prefix = "data/";
  announcer::ErrorTrap trap(files, host, clock, state);
  announcer::RunContext run{files, trap, clock, state};
  InDirectory in(dir);
  announcer::BirthdayScan(run);
  EXPECT_EQ(host.open_handles(), 0U) << "the scan leaves no channel open";
  return state;
}

TEST(BirthdayScan, OnePositionedReadPerRecordAndOneCount) {
  struct Case {
    std::size_t records;
    std::size_t trailing;  // bytes after the last whole record
  };
  for (const Case& c : std::vector<Case>{{0, 0}, {0, 35}, {1, 35}, {5, 20}, {12, 0}}) {
    SCOPED_TRACE(std::to_string(c.records) + " records and " + std::to_string(c.trailing) +
                 " bytes");
    TempDir dir;
    // Stored in upper case, so the first open finds it by its exact name.
    fs::create_directory(dir / "DATA");
    std::string users;
    for (std::size_t i = 0; i < c.records; ++i) {
      users += UserRecord("User " + std::to_string(i + 1), "07-04");
    }
    users += std::string(c.trailing, 'x');
    WriteFile(dir / "DATA" / "BDAY.USR", users);

    SystemHost posix;
    FaultHost host(posix);
    const announcer::RunState state = ScanIn(dir.path(), host);

    // Every call on the user file's handle, from its open to its close: the
    // open's own length query, the one that gives the record count, one
    // 36-byte read per record at its offset, the close.
    const std::vector<CallRecord>& calls = host.calls();
    ASSERT_FALSE(calls.empty());
    ASSERT_EQ(calls.front().call, HostCall::kOpen);
    ASSERT_EQ(calls.front().error, 0);
    ASSERT_GE(calls.size(), 2U);
    const fileio::Handle handle = calls[1].handle;
    std::vector<std::string> seen;
    std::vector<std::string> expected = {"length", "length"};
    for (const CallRecord& call : calls) {
      if (call.call == HostCall::kOpen || call.handle != handle) continue;
      switch (call.call) {
        case HostCall::kLength:
          seen.emplace_back("length");
          break;
        case HostCall::kReadAt:
          seen.push_back("read " + std::to_string(call.size) + " at " +
                         std::to_string(call.offset));
          break;
        case HostCall::kClose:
          seen.emplace_back("close");
          break;
        default:
          seen.emplace_back("other");
      }
    }
    for (std::size_t i = 0; i < c.records; ++i) {
      expected.push_back("read 36 at " + std::to_string(i * 36));
    }
    expected.emplace_back("close");
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(host.CountOf(HostCall::kReadAt), c.records);
    EXPECT_EQ(host.CountOf(HostCall::kRead), 0U);
    EXPECT_EQ(host.CountOf(HostCall::kWrite), 0U);

    // The first eleven matches are kept, and no more are counted.
    const std::size_t kept = std::min<std::size_t>(c.records, 11);
    EXPECT_EQ(state.birthday_count, kept);
    for (std::size_t i = 0; i < kept; ++i) {
      EXPECT_EQ(state.birthday_names[i], PaddedName("User " + std::to_string(i + 1)));
    }
    EXPECT_EQ(state.today_key, "07-04");
  }
}

}  // namespace
}  // namespace bday::testing
