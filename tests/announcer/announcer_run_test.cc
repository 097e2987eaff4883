// The run from start to end: reading bday.dat, where its prefixes lead, and
// how a run leaves the error log, seen through the real binary on a faked
// date. Every run must exit 0 and write nothing to standard output.
#include "announcer/announcer_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "announcer/error_trap.h"
#include "announcer/step_locator.h"
#include "tests/support/fault_host.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoneGreeting =
    "Happy Birthday to the following users:\r\n\r\n"
    "None of our users have birthdays today.\r\n\r\n";

// Runs the binary and checks what every run must do, whatever happens.
RunResult RunChecked(const fs::path& dir, const RunOptions& options = {}) {
  RunResult result = RunBday(dir, options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, "");
  return result;
}

TEST(AnnouncerRun, MissingConfigLeavesOnlyTheLogFor52InTheCurrentDirectory) {
  struct Case {
    std::string date;
    std::string date_text;
  };
  for (const Case& c :
       std::vector<Case>{{"2023-12-25", "12-25-2023"}, {"2024-01-05", "01-05-2024"}}) {
    SCOPED_TRACE(c.date);
    TempDir dir;
    const RunResult result = RunChecked(dir.path(), {.date = c.date});
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(PathsUnder(dir.path()), (std::set<std::string>{"BDERROR"}));
    EXPECT_EQ(ReadFile(dir / "BDERROR"), LogLine("52", c.date_text));
  }
}

TEST(AnnouncerRun, UnreadableConfigEndsThroughTheLogInTheCurrentDirectory) {
  struct Case {
    std::string name;
    std::string config;  // empty with as_directory: bday.dat is a directory
    bool as_directory;
    std::string number;
  };
  const std::vector<Case> cases = {
      {"three lines", "free\r\nfree\r\ndata/\r\n", false, "62"},
      {"empty file", "", false, "62"},
      {"1Ah before the fourth line",
       "free\r\nfree\r\nscr/\r\n\x1a"
       "data/\r\n",
       false, "62"},
      {"1Ah inside the second line",
       "free\r\nfr\x1a"
       "ee\r\nscr/\r\ndata/\r\n",
       false, "62"},
      {"a directory", "", true, "75"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir / "data");
    if (c.as_directory) {
      fs::create_directory(dir / "bday.dat");
    } else {
      WriteFile(dir / "bday.dat", c.config);
    }
    const std::set<std::string> before = PathsUnder(dir.path());
    RunChecked(dir.path(), {.date = "2023-12-25"});
    std::set<std::string> expected = before;
    expected.insert("BDERROR");
    // No user file is created, neither under the prefix nor here.
    EXPECT_EQ(PathsUnder(dir.path()), expected);
    EXPECT_EQ(ReadFile(dir / "BDERROR"), LogLine(c.number, "12-25-2023"));
  }
}

TEST(AnnouncerRun, EmptyDataPrefixMeansTheCurrentDirectory) {
  {
    TempDir dir;
    WriteFile(dir / "bday.dat", ConfigText("", ""));
    WriteFile(dir / "WELCOME.ORI", "T\r\n");
    RunChecked(dir.path());
    // The user file is created here, the template found here, the screen
    // written here.
    EXPECT_EQ(PathsUnder(dir.path()),
              (std::set<std::string>{"bday.dat", "BDAY.USR", "WELCOME.ORI", "WELCOME"}));
    EXPECT_EQ(ReadFile(dir / "WELCOME"), "T\r\n" + std::string(kNoneGreeting));
  }
  {
    // A screen directory that does not exist: the log for 76 lands here.
    TempDir dir;
    WriteFile(dir / "bday.dat", ConfigText("nodir/", ""));
    WriteFile(dir / "WELCOME.ORI", "T\r\n");
    RunChecked(dir.path(), {.date = "2023-12-25"});
    EXPECT_EQ(ReadFile(dir / "BDERROR"), LogLine("76", "12-25-2023"));
  }
}

// A host with a screen directory and two data directories that each hold a
// template of their own, so the screen tells which prefix was used.
struct PrefixHost {
  TempDir dir;
  PrefixHost() {
    for (const char* name : {"scr", "data", "other"}) fs::create_directory(dir / name);
    WriteFile(dir / "data" / "WELCOME.ORI", "from data\r\n");
    WriteFile(dir / "other" / "WELCOME.ORI", "from other\r\n");
  }
  // Checks that the run used ScreenPrefix "scr/" and DataPrefix "data/".
  void ExpectScrAndData() const {
    EXPECT_FALSE(fs::exists(dir / "BDERROR"));
    EXPECT_FALSE(fs::exists(dir / "data" / "BDERROR"));
    EXPECT_TRUE(fs::exists(dir / "data" / "BDAY.USR"));
    EXPECT_FALSE(fs::exists(dir / "other" / "BDAY.USR"));
    ASSERT_TRUE(fs::exists(dir / "scr" / "WELCOME"));
    EXPECT_EQ(ReadFile(dir / "scr" / "WELCOME"), "from data\r\n" + std::string(kNoneGreeting));
  }
};

TEST(AnnouncerRun, ConfigLinesAreTakenByTheLineRules) {
  struct Case {
    std::string name;
    std::string config;
  };
  const std::string long_line(300, 'x');
  const std::vector<Case> cases = {
      {"plain four lines", "free\r\nfree\r\nscr/\r\ndata/\r\n"},
      {"fourth line without a line end", "free\r\nfree\r\nscr/\r\ndata/"},
      {"lines after the fourth", "free\r\nfree\r\nscr/\r\ndata/\r\nother/\r\nother/\r\n"},
      {"a long line and junk after the fourth", "free\r\nfree\r\nscr/\r\ndata/\r\n" + long_line +
                                                    "\r\n\x1a"
                                                    "other/"},
      {"empty free lines", "\r\n\r\nscr/\r\ndata/\r\n"},
      // 255 + 45 bytes: the first line counts as two, so the file's second
      // and third lines become the prefixes and its fourth is never read.
      {"a first line of 300 bytes", long_line + "\r\nscr/\r\ndata/\r\nother/\r\n"},
      // 255 bytes and CR LF: the line end comes after a full line, so an
      // empty line follows.
      {"a first line of 255 bytes", std::string(255, 'y') + "\r\nscr/\r\ndata/\r\nother/\r\n"},
      {"bare CRs end lines", "free\rfree\rscr/\rdata/\r"},
      {"a bare LF stays inside a line", "fr\nee\r\nfree\r\nscr/\r\ndata/\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrefixHost host;
    WriteFile(host.dir / "bday.dat", c.config);
    RunChecked(host.dir.path());
    host.ExpectScrAndData();
  }
}

TEST(AnnouncerRun, FourthLineWithoutLineEndIsTakenWhole) {
  TempDir dir;
  fs::create_directories(dir / "data" / "sub");
  WriteFile(dir / "bday.dat", "free\r\nfree\r\n\r\ndata/sub/");
  RunChecked(dir.path());
  EXPECT_EQ(PathsUnder(dir.path()),
            (std::set<std::string>{"bday.dat", "data/", "data/sub/", "data/sub/BDAY.USR"}));
}

TEST(AnnouncerRun, TrailingBlanksOfThePrefixesArePartOfTheNames) {
  {
    TempDir dir;
    fs::create_directory(dir / "data");
    fs::create_directory(dir / "scr");
    WriteFile(dir / "bday.dat", ConfigText("scr/ ", "data/ "));
    WriteFile(dir / "data" / " WELCOME.ORI", "with blank\r\n");
    WriteFile(dir / "data" / "WELCOME.ORI", "without blank\r\n");
    RunChecked(dir.path());
    EXPECT_EQ(PathsUnder(dir.path()),
              (std::set<std::string>{"bday.dat", "data/", "data/ WELCOME.ORI", "data/WELCOME.ORI",
                                     "data/ BDAY.USR", "scr/", "scr/ WELCOME"}));
    EXPECT_EQ(ReadFile(dir / "scr" / " WELCOME"), "with blank\r\n" + std::string(kNoneGreeting));
  }
  {
    // The log goes to the blank-prefixed name as well: here the user file
    // " BDAY.USR" is a directory, so the scan fails with 75.
    TempDir dir;
    fs::create_directories(dir / "data" / " BDAY.USR");
    WriteFile(dir / "bday.dat", ConfigText("scr/", "data/ "));
    RunChecked(dir.path(), {.date = "2023-12-25"});
    EXPECT_EQ(ReadFile(dir / "data" / " BDERROR"), LogLine("75", "12-25-2023"));
    EXPECT_FALSE(fs::exists(dir / "data" / "BDERROR"));
    EXPECT_FALSE(fs::exists(dir / "BDERROR"));
  }
}

TEST(AnnouncerRun, ConfigIsFoundWhateverTheCaseOfItsStoredName) {
  for (const char* stored : {"BDAY.DAT", "Bday.Dat", "bDaY.dAt"}) {
    SCOPED_TRACE(stored);
    PrefixHost host;
    WriteFile(host.dir / stored, ConfigText("scr/", "data/"));
    RunChecked(host.dir.path());
    host.ExpectScrAndData();
  }
}

TEST(AnnouncerRun, NormalRunLeavesAnExistingLogUntouched) {
  PrefixHost host;
  const std::string old_log = LogLine("62", "01-01-2020") + "and an old tail";
  WriteFile(host.dir / "bday.dat", ConfigText("scr/", "data/"));
  WriteFile(host.dir / "data" / "BDERROR", old_log);
  WriteFile(host.dir / "BDERROR", old_log);
  RunChecked(host.dir.path());
  EXPECT_EQ(ReadFile(host.dir / "data" / "BDERROR"), old_log);
  EXPECT_EQ(ReadFile(host.dir / "BDERROR"), old_log);
  EXPECT_TRUE(fs::exists(host.dir / "scr" / "WELCOME"));
}

TEST(AnnouncerRun, FailingRunCutsTheOldLogAndWritesItsOneLine) {
  TempDir dir;
  WriteFile(dir / "bday.dat", "free\r\nfree\r\nscr/\r\n");
  WriteFile(dir / "BDERROR", std::string(200, 'o') + "\r\n" + LogLine("53", "01-01-2020"));
  RunChecked(dir.path(), {.date = "2023-12-25"});
  EXPECT_EQ(ReadFile(dir / "BDERROR"), LogLine("62", "12-25-2023"));
}

TEST(AnnouncerRun, LogLineIsTwoBytesLongerPerDigitOfTheNumber) {
  // A run can only raise numbers of one or two digits: 7 when the system has
  // no memory for the config's open, 52 when bday.dat is missing.
  struct Case {
    std::string name;
    bool config;
    int fail_call;  // the host call to fail with ENOMEM, 0 for none
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"7, one digit", true, 1, "ERROR # 7 OCCURRED ON 07-04-2024\r\n"},
      {"52, two digits", false, 0, "ERROR # 52 OCCURRED ON 07-04-2024\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.config) WriteFile(dir / "bday.dat", ConfigText("", ""));
    SystemHost posix;
    FaultHost host(posix);
    if (c.fail_call > 0) host.FailCall(c.fail_call, ENOMEM);
    FixedClock clock({2024, 7, 4});
    {
      InDirectory in(dir.path());
      announcer::AnnouncerRun(host, clock);
    }
    EXPECT_EQ(host.console(), "");
    EXPECT_EQ(host.open_handles(), 0U);
    EXPECT_EQ(ReadFile(dir / "BDERROR"), c.expected);
  }
  EXPECT_EQ(LogLine("7", "07-04-2024").size(), 34U);
  EXPECT_EQ(LogLine("52", "07-04-2024").size(), 35U);
  // No failure of a run has three digits; the piece that would make the
  // line 36 bytes long is checked on its own.
  EXPECT_EQ(announcer::NumberText(123), " 123 ");
}

TEST(AnnouncerRun, MissingDataDirectoryGivesTheFatalReportAndNoFile) {
  TempDir dir;
  fs::create_directory(dir / "scr");
  WriteFile(dir / "bday.dat", ConfigText("scr/", "missing/"));
  WriteFile(dir / "WELCOME.ORI", "T\r\n");
  const std::set<std::string> before = PathsUnder(dir.path());
  const RunResult result = RunChecked(dir.path());
  // The user file's open fails with 76, then the log's open under the same
  // prefix fails with 76 too, which the trap cannot log.
  const std::string expected =
      std::string("\n") + "Error" + " 76 " + " at pgm-ctr:" +
      announcer::NumberText(static_cast<int>(announcer::StepLocator::kOpenErrorLog));
  EXPECT_EQ(expected, "\nError 76  at pgm-ctr: 50 ");
  EXPECT_EQ(result.standard_error, expected);
  EXPECT_EQ(PathsUnder(dir.path()), before);
}

TEST(AnnouncerRun, ReadOnlyLogGivesTheFatalReportAndStaysAsItWas) {
  TempDir dir;
  fs::create_directory(dir / "data");
  fs::create_directory(dir / "scr");
  fs::permissions(dir / "data", fs::perms::all);
  fs::permissions(dir / "scr", fs::perms::all);
  WriteFile(dir / "bday.dat", ConfigText("scr/", "data/"));
  WriteFile(dir / "data" / "WELCOME.ORI", "T\r\n");
  WriteFile(dir / "scr" / "WELCOME", "old screen\r\n");
  const std::string user_file = UserRecord("Somebody", "07-04");
  WriteFile(dir / "data" / "BDAY.USR", user_file);
  const std::string old_log = LogLine("61", "01-01-2020");
  WriteFile(dir / "data" / "BDERROR", old_log);
  for (const char* name : {"BDAY.USR", "BDERROR"})
    fs::permissions(dir / "data" / name, fs::perms(0444));

  // The read-only user file refuses Random (75); so does the log's open.
  const RunResult result = RunChecked(dir.path(), {.unprivileged = true});
  EXPECT_EQ(result.standard_error, "\nError 75  at pgm-ctr: 50 ");
  EXPECT_EQ(ReadFile(dir / "data" / "BDERROR"), old_log);
  EXPECT_EQ(ReadFile(dir / "data" / "BDAY.USR"), user_file);
  EXPECT_EQ(ReadFile(dir / "scr" / "WELCOME"), "old screen\r\n");
  EXPECT_EQ(PathsUnder(dir.path()),
            (std::set<std::string>{"bday.dat", "data/", "data/WELCOME.ORI", "data/BDAY.USR",
                                   "data/BDERROR", "scr/", "scr/WELCOME"}));
}

}  // namespace
}  // namespace bday::testing
