// bdayctl status end to end, as a scheduler runs it right after bday: the
// real bday writes the screens under faketime, the screens get the time of
// that night's run, and status, under faketime too, tells whether today's
// run rebuilt them with today's greeting or logged an error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

// Gives `path` the local time `year`-`month`-`day` `hour`:`minute`, as if
// the run had written it then (faketime moves the clock, not the disk's
// times).
void SetWritten(const fs::path& path, int year, int month, int day, int hour, int minute) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;
  const timespec when{std::mktime(&local), 0};
  const timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The sample host after bday's run at 00:05 on 4 July 2024.
void RunOnTheFourth(const fs::path& root) {
  fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples" / "host", root, fs::copy_options::recursive);
  ASSERT_EQ(RunBday(root, {.date = "2024-07-04"}).exit_status, 0);
  for (const char* screen : {"welcome", "welcomec", "welcomeg"}) {
    SetWritten(root / "gfiles" / screen, 2024, 7, 4, 0, 5);
  }
}

// Under faketime, stat() reports file times moved by the fake clock's
// offset; these tests give the screens their times themselves, so status
// must see them as they are. The setting reaches bdayctl with the rest of
// this process's environment.
ToolOptions On(const std::string& date, bool unprivileged = false) {
  ::setenv("NO_FAKE_STAT", "1", 1);
  ToolOptions options;
  options.date = date;
  options.unprivileged = unprivileged;
  return options;
}

struct Day {
  const char* name;
  std::function<void(const fs::path&)> lay;
  std::string date;  // when status runs
  int status;
  std::string report;
  bool unprivileged = false;
  std::string error = {};  // how standard error starts, unless -q
};

TEST(Status, TellsWhetherTodaysRunRebuiltTheScreensWithTodaysGreeting) {
  const std::string fourth =
      "gfiles/welcome: written 2024-07-04 00:05 (today), ends in today's greeting (greets 2 "
      "users)\n"
      "gfiles/welcomec: written 2024-07-04 00:05 (today), ends in today's greeting (greets 2 "
      "users)\n"
      "gfiles/welcomeg: written 2024-07-04 00:05 (today), ends in today's greeting (greets 2 "
      "users)\n";
  const std::vector<Day> days = {
      {"the morning after a good run", RunOnTheFourth, "2024-07-04", 0, fourth},
      {"a monitor that may read but not write", RunOnTheFourth, "2024-07-04", 0, fourth, true},
      {"a day when bday did not run", RunOnTheFourth, "2024-07-05", 1,
       "gfiles/welcome: written 2024-07-04 00:05, ends in a greeting that is not today's "
       "(today's greets 1 user)\n"
       "gfiles/welcomec: written 2024-07-04 00:05, ends in a greeting that is not today's "
       "(today's greets 1 user)\n"
       "gfiles/welcomeg: written 2024-07-04 00:05, ends in a greeting that is not today's "
       "(today's greets 1 user)\n"
       "No screen was rebuilt today (07-05-2024).\n"},
      {"a user added after the run",
       [](const fs::path& root) {
         RunOnTheFourth(root);
         WriteFile(root / "data" / "bday.usr",
                   ReadFile(root / "data" / "bday.usr") + UserRecord("Late Addition", "07-04"));
       },
       "2024-07-04", 1,
       "gfiles/welcome: written 2024-07-04 00:05 (today), ends in a greeting that is not "
       "today's (today's greets 3 users)\n"
       "gfiles/welcomec: written 2024-07-04 00:05 (today), ends in a greeting that is not "
       "today's (today's greets 3 users)\n"
       "gfiles/welcomeg: written 2024-07-04 00:05 (today), ends in a greeting that is not "
       "today's (today's greets 3 users)\n"
       "No screen was rebuilt today (07-04-2024).\n"},
      {
          "a run that logged an error",
          [](const fs::path& root) {
            fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples" / "host", root,
                     fs::copy_options::recursive);
            fs::remove(root / "data" / "welcome.ori");
            fs::rename(root / "gfiles" / "welcomec", root / "gfiles" / "gone");
            fs::create_directory(root / "gfiles" / "welcomec");  // in the screen's place
            ASSERT_EQ(RunBday(root, {.date = "2024-07-04"}).exit_status, 0);
          },
          "2024-07-04",
          1,
          "data/BDERROR: \"ERROR # 75 OCCURRED ON 07-04-2024\": today's run failed: access denied: "
          "a read-only file, or a directory where a file was expected (error 75)\n"
          "gfiles/welcome: written ",
      },
      {"no bday.dat",
       [](const fs::path& root) {
         ASSERT_EQ(RunBday(root, {.date = "2024-07-04"}).exit_status, 0);
       },
       "2024-07-04", 1,
       "BDERROR: \"ERROR # 52 OCCURRED ON 07-04-2024\": today's run failed: a file that should be "
       "open is not (bday.dat missing, for example) (error 52)\n",
       false, "bdayctl: bday.dat: not found in "},
      {"yesterday's log and a good run today",
       [](const fs::path& root) {
         RunOnTheFourth(root);
         WriteFile(root / "data" / "BDERROR", "ERROR # 76 OCCURRED ON 07-03-2024\r\n");
       },
       "2024-07-04", 0, fourth},
  };
  for (const Day& day : days) {
    SCOPED_TRACE(day.name);
    TempDir host;
    day.lay(host.path());
    const RunResult shown = RunBdayctl(host.path(), {"status"}, On(day.date, day.unprivileged));
    EXPECT_EQ(shown.exit_status, day.status);
    EXPECT_TRUE(shown.standard_output.starts_with(day.report)) << shown.standard_output;
    if (day.error.empty()) {
      EXPECT_EQ(shown.standard_error, "");
    } else {
      EXPECT_TRUE(shown.standard_error.starts_with(day.error)) << shown.standard_error;
      EXPECT_EQ(shown.standard_output.find("bday.dat: "), std::string::npos);
    }
    const RunResult quiet =
        RunBdayctl(host.path(), {"status", "-q"}, On(day.date, day.unprivileged));
    EXPECT_EQ(quiet.exit_status, day.status);
    EXPECT_EQ(quiet.standard_output, "");
    EXPECT_EQ(quiet.standard_error, "");
  }
}

TEST(Status, ScreensNotThereAndTemplatesMissingAreSaid) {
  TempDir host;
  RunOnTheFourth(host.path());
  fs::remove(host / "gfiles" / "welcomec");
  fs::remove(host / "data" / "welcomec.ori");
  const RunResult shown = RunBdayctl(host.path(), {"status"}, On("2024-07-04"));
  EXPECT_EQ(shown.exit_status, 0);
  EXPECT_NE(shown.standard_output.find(
                "gfiles/WELCOMEC: not there (no template data/WELCOMEC.ORI, so no run rebuilds "
                "it)\n"),
            std::string::npos)
      << shown.standard_output;
}

}  // namespace
}  // namespace bday::testing
