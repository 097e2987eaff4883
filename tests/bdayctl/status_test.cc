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
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

// Gives `path` the local time `year`-`month`-`day` `hour`:`minute`, as if
// the run had written it then (faketime moves the clock, not the disk's
// times).
void SetWritten(const fs::path& path, int year, int month, int day, int hour, int minute) {
  // Years count from 1900 and months from 0 in tm, so 4 July 2024 is stored as 124, 6 and 4. The
  // ASSERT at the end leaves this function alone: a caller carries on after a failure, though the
  // test is marked as failed.
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  // Lets mktime find out whether summer time applies on that date. With 0 the time could be an
  // hour off in July, and the hours expected from status would not match.
  local.tm_isdst = -1;
  const timespec when{std::mktime(&local), 0};
  // The first entry is the time of last access, the second that of last change; both get the same
  // value.
  const timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Copying gives the user file the real time of the test, long after the screens' times in 2024. It
// would look changed since the run, so it is put at noon on the day before.
void CopySample(const fs::path& root) {
  fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples" / "host", root, fs::copy_options::recursive);
  SetWritten(root / "data" / "bday.usr", 2024, 7, 3, 12, 0);
}

// Has to be called after whatever writes the screens, as writing sets the real time again. The
// three files must exist, or SetWritten fails.
void SetScreensWritten(const fs::path& root, int hour, int minute) {
  for (const char* screen : {"welcome", "welcomec", "welcomeg"}) {
    SetWritten(root / "gfiles" / screen, 2024, 7, 4, hour, minute);
  }
}

// The sample host after bday's run at 00:05 on 4 July 2024.
void RunOnTheFourth(const fs::path& root) {
  // The order matters: the sample has to be there for the run, and the run writes the screens, so
  // their times come last. Tests that change the host afterwards must set the times of the files
  // they touch themselves.
  CopySample(root);
  ASSERT_EQ(RunBday(root, {.date = "2024-07-04"}).exit_status, 0);
  SetScreensWritten(root, 0, 5);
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

// Opens everything under `root` to the unprivileged user.
void OpenToAll(const fs::path& root) {
  // The iterator yields what lies below the root but not the root itself, which the unprivileged
  // user has to get through first.
  fs::permissions(root, fs::perms::all);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    fs::permissions(entry.path(), fs::perms::all);
  }
}

// A row of the table below. Unlike a check of the set-up alone, a row usually runs bday itself
// while laying out the host, so the greeting judged is one the program wrote.
struct Day {
  const char* name;
  // Gets an empty directory and builds the host in it: files first, then the run, then the times.
  std::function<void(const fs::path&)> lay;
  std::string date;  // when status runs
  int status;
  // The number of lines must match exactly, but each entry need be only a beginning.
  // "gfiles/welcomec: " therefore asks just that the screen has its line in that place.
  std::vector<std::string> lines;  // each line's start, in order; the last is the verdict
  bool unprivileged = false;
  // When empty, nothing at all may be printed on standard error.
  std::string error = {};  // the start of standard error
};

// Matched as the start of a line, yet the full stop makes it strict: the verdict that goes on with
// "; the error log of an earlier run" does not match it.
const std::string kGood =
    "Today's run (07-04-2024) succeeded: every screen that has a template was rebuilt.";

// Builds the lines for the times that RunOnTheFourth sets. For "greets 2 users" each ends in
// "today's greeting (greets 2 users)".
std::vector<std::string> Rebuilt(const std::string& greets) {
  std::vector<std::string> lines;
  for (const char* screen : {"welcome", "welcomec", "welcomeg"}) {
    lines.push_back(std::string("gfiles/") + screen +
                    ": written 2024-07-04 00:05 (today), ends in today's greeting (" + greets +
                    ")");
  }
  return lines;
}

// What a full disk leaves of the screen at `path`: its greeting ends after
// the first name's line (the head, a blank line, then 33 bytes a name).
void CutAfterAName(const fs::path& path) {
  const std::string head = "Happy Birthday to the following users:\r\n\r\n";
  const std::string bytes = ReadFile(path);
  WriteFile(path, bytes.substr(0, bytes.rfind(head) + head.size() + 33));
}

// Eleven more users born on 4 July, after the sample's 370 records (two of
// them born that day): records 371 to 381.
std::string ElevenMoreOnTheFourth() {
  std::string users;
  for (int i = 1; i <= 11; ++i) users += UserRecord("User " + std::to_string(i), "07-04");
  return users;
}

// The list is taken by value, so the caller's is left as it is and the verdict is added to the
// copy.
std::vector<std::string> With(std::vector<std::string> lines, const std::string& last) {
  lines.push_back(last);
  return lines;
}

// status --json of the same host says what the words say: the same exit
// status and standard error, each line's words beside its facts in the
// order the lines come, and facts that agree with one another.
void ExpectJsonSaysWhatTheWordsSay(const RunResult& words, const RunResult& json) {
  EXPECT_EQ(json.exit_status, words.exit_status);
  EXPECT_EQ(json.standard_error, words.standard_error);
  ASSERT_TRUE(json.standard_output.ends_with("}\n")) << json.standard_output;
  ASSERT_EQ(json.standard_output.find('\n'), json.standard_output.size() - 1);
  const nlohmann::json night = nlohmann::json::parse(json.standard_output);
  EXPECT_EQ(night["succeeded"], words.exit_status == 0);
  std::vector<std::string> lines;
  for (const auto& spelling : night["other_spellings"]) lines.push_back(spelling["words"]);
  if (!night["user_file"]["words"].is_null()) lines.push_back(night["user_file"]["words"]);
  if (!night["passed_over"]["words"].is_null()) lines.push_back(night["passed_over"]["words"]);
  if (!night["log"].is_null()) lines.push_back(night["log"]["words"]);
  if (!night["cause"].is_null()) lines.push_back(night["cause"]["words"]);
  for (const auto& screen : night["screens"]) lines.push_back(screen["words"]);
  for (const auto& screen : night["screens"]) {
    if (!screen["stale"].is_null()) lines.push_back(screen["stale"]);
  }
  if (night["config"]["problem"].is_null()) {
    lines.push_back(night["verdict"]);
  } else {
    EXPECT_EQ(words.standard_error,
              "bdayctl: " + night["config"]["problem"].get<std::string>() + "\n");
    EXPECT_EQ(night["failures"][0]["kind"], "config-unusable");
  }
  EXPECT_EQ(lines, Lines(words.standard_output));
  // The verdict's words are its failures' words, in order.
  std::string failed;
  for (const auto& failure : night["failures"]) {
    failed += (failed.empty() ? "" : "; ") + failure["words"].get<std::string>();
  }
  if (!night["failures"].empty() && night["config"]["problem"].is_null()) {
    EXPECT_NE(night["verdict"].get<std::string>().find("failed: " + failed + "."),
              std::string::npos)
        << night["verdict"];
  }
  // A screen with a template is judged; those not rebuilt are the missed.
  std::size_t judged = 0;
  std::vector<std::string> missed;
  for (const auto& screen : night["screens"]) {
    if (!screen["has_template"]) continue;
    ++judged;
    if (!screen["rebuilt"] && screen["state"] != "cut-or-added")
      missed.push_back(screen["file"].is_null() ? screen["screen"] : screen["file"]);
    if (screen["state"] == "todays-greeting") {
      EXPECT_EQ(screen["greeted"], night["greeted_today"]);
      const std::size_t users = screen["greeted"].size();
      EXPECT_NE(screen["words"].get<std::string>().find(
                    users == 0   ? std::string("greets nobody")
                    : users == 1 ? std::string("greets 1 user")
                                 : "greets " + std::to_string(users) + " users"),
                std::string::npos);
    }
    for (const auto& added : screen["added"]) {
      EXPECT_NE(screen["words"].get<std::string>().find(added.get<std::string>()),
                std::string::npos);
    }
  }
  EXPECT_EQ(night["judged"], judged);
  if (night["device_screens"] == false) {
    EXPECT_EQ(night["missed"], missed);
  }
  if (!night["log"].is_null()) {
    const std::string said = night["log"]["words"];
    EXPECT_NE(said.find("\"" + night["log"]["line"].get<std::string>() + "\""), std::string::npos);
    EXPECT_NE(said.find(night["log"]["meaning"].get<std::string>() + " (error " +
                        std::to_string(night["log"]["error"].get<int>()) + ")"),
              std::string::npos)
        << said;
  }
}

TEST(Status, EachScreenWithATemplateIsJudgedAndTheLastLineGivesTheVerdict) {
  // Lines too long for one literal are joined from two; none lacks a comma.
  // NOLINTBEGIN(bugprone-suspicious-missing-comma)
  const std::vector<Day> days = {
      {"the morning after a good run", RunOnTheFourth, "2024-07-04", 0,
       With(Rebuilt("greets 2 users"), kGood)},
      {"a monitor that may read but not write", RunOnTheFourth, "2024-07-04", 0,
       With(Rebuilt("greets 2 users"), kGood), true},
      // mkdir GFILES after a good run: the next run writes there, but
      // today's rebuilt the screens in gfiles/, and the night was good.
      {"a second spelling of the screen directory made after the run",
       [](const fs::path& root) {
         RunOnTheFourth(root);
         fs::create_directory(root / "GFILES");
       },
       "2024-07-04", 0,
       [] {
         std::vector<std::string> lines = {
             "GFILES/ and gfiles/ differ only in case: a run takes GFILES/ and leaves gfiles/"};
         for (const std::string& line : Rebuilt("greets 2 users")) lines.push_back(line);
         lines.push_back(kGood);
         return lines;
       }()},
      {"a day when bday did not run",
       RunOnTheFourth,
       "2024-07-05",
       1,
       {"gfiles/welcome: written 2024-07-04 00:05, ends in a greeting that is not today's "
        "(today's greets 1 user)",
        "gfiles/welcomec: written 2024-07-04 00:05, ends in a greeting",
        "gfiles/welcomeg: written 2024-07-04 00:05, ends in a greeting",
        "Today's run (07-05-2024) failed: no screen was rebuilt today."}},
      // The run greeted the file as it read it; the user came later.
      {"a user added after the run",
       [](const fs::path& root) {
         RunOnTheFourth(root);
         WriteFile(root / "data" / "bday.usr",
                   ReadFile(root / "data" / "bday.usr") + UserRecord("Late Addition", "07-04"));
         SetWritten(root / "data" / "bday.usr", 2024, 7, 4, 9, 30);
       },
       "2024-07-04",
       0,
       {"gfiles/welcome: written 2024-07-04 00:05 (today), ends in the greeting of the user file "
        "as the run read it (greets 2 users); the user file changed after it (added since: Late "
        "Addition: today's screens do not greet them; the next scheduled run is tomorrow's, for "
        "tomorrow's date, and a run today would), and a run today greets 3 users",
        "gfiles/welcomec: written 2024-07-04 00:05 (today), ends in the greeting of the user",
        "gfiles/welcomeg: written 2024-07-04 00:05 (today), ends in the greeting of the user",
        kGood}},
      // A full disk cut the last screen after one name; at 09:00 the
      // operator added someone born on another day. The screens of one run
      // hold one greeting, so the cut is told, and nobody is new today.
      {"a screen cut short after a name, then an unrelated user added",
       [](const fs::path& root) {
         RunOnTheFourth(root);
         CutAfterAName(root / "gfiles" / "welcomeg");
         SetWritten(root / "gfiles" / "welcomeg", 2024, 7, 4, 0, 5);
         WriteFile(root / "data" / "bday.usr",
                   ReadFile(root / "data" / "bday.usr") + UserRecord("Unrelated", "01-01"));
         SetWritten(root / "data" / "bday.usr", 2024, 7, 4, 9, 0);
       },
       "2024-07-04",
       1,
       {Rebuilt("greets 2 users")[0], Rebuilt("greets 2 users")[1],
        "gfiles/welcomeg: written 2024-07-04 00:05 (today), ends in a greeting cut short after 1 "
        "name of the run's 2, as a full disk stops the run",
        "Today's run (07-04-2024) failed: 1 of 3 screens were not rebuilt (gfiles/welcomeg)."}},
      // The same with welcomeg the only screen: nothing of its run shows
      // whether it was cut or the second user of the day came later.
      {"the only screen cut short after a name, then an unrelated user added",
       [](const fs::path& root) {
         CopySample(root);
         for (const char* screen : {"welcome", "welcomec"}) {
           fs::remove(root / "gfiles" / screen);
           fs::remove(root / "data" / (std::string(screen) + ".ori"));
         }
         ASSERT_EQ(RunBday(root, {.date = "2024-07-04"}).exit_status, 0);
         CutAfterAName(root / "gfiles" / "welcomeg");
         SetWritten(root / "gfiles" / "welcomeg", 2024, 7, 4, 0, 5);
         WriteFile(root / "data" / "bday.usr",
                   ReadFile(root / "data" / "bday.usr") + UserRecord("Unrelated", "01-01"));
         SetWritten(root / "data" / "bday.usr", 2024, 7, 4, 9, 0);
       },
       "2024-07-04",
       1,
       {"gfiles/WELCOME: not there", "gfiles/WELCOMEC: not there",
        "gfiles/welcomeg: written 2024-07-04 00:05 (today), ends in a greeting of the first 1 of "
        "today's users (greets 1 user; a run today greets 2 users); the user file changed after "
        "it, so status cannot tell whether ",
        "Today's run (07-04-2024) may have failed: status cannot tell whether gfiles/welcomeg "
        "holds the whole greeting the run wrote."}},
      // The run writes the screen into the device and succeeds.
      {"a screen that is a link to /dev/null",
       [](const fs::path& root) {
         CopySample(root);
         fs::remove(root / "gfiles" / "welcomeg");
         fs::create_symlink("/dev/null", root / "gfiles" / "welcomeg");
         ASSERT_EQ(RunBday(root, {.date = "2024-07-04"}).exit_status, 0);
         for (const char* screen : {"welcome", "welcomec"}) {  // never the device's times
           SetWritten(root / "gfiles" / screen, 2024, 7, 4, 0, 5);
         }
       },
       "2024-07-04",
       0,
       {Rebuilt("greets 2 users")[0], Rebuilt("greets 2 users")[1],
        "gfiles/welcomeg: a character device, or a link to one: the run writes the screen into "
        "it as into a file, so its output goes to that device",
        kGood}},
      // mv data/welcomec.ori elsewhere: the colour screen stays as it was.
      {"a template moved away",
       [](const fs::path& root) {
         CopySample(root);
         ASSERT_EQ(RunBday(root, {.date = "2024-07-01"}).exit_status, 0);
         fs::rename(root / "data" / "welcomec.ori", root / "welcomec.ori");
         ASSERT_EQ(RunBday(root, {.date = "2024-07-04"}).exit_status, 0);
         SetScreensWritten(root, 0, 5);
         SetWritten(root / "gfiles" / "welcomec", 2024, 7, 1, 0, 5);
       },
       "2024-07-04",
       0,
       {Rebuilt("greets 2 users")[0],
        "gfiles/welcomec: written 2024-07-01 00:05, ends in a greeting that is not today's "
        "(today's greets 2 users) (no template data/WELCOMEC.ORI, so no run rebuilds it)",
        Rebuilt("greets 2 users")[2],
        "warning: gfiles/welcomec: there without its template data/WELCOMEC.ORI: no run rebuilds "
        "it, so callers see on it for ever the greeting of ",
        kGood}},
      {"thirteen users born today",
       [](const fs::path& root) {
         CopySample(root);
         WriteFile(root / "data" / "bday.usr",
                   ReadFile(root / "data" / "bday.usr") + ElevenMoreOnTheFourth());
         SetWritten(root / "data" / "bday.usr", 2024, 7, 3, 12, 0);
         ASSERT_EQ(RunBday(root, {.date = "2024-07-04"}).exit_status, 0);
         SetScreensWritten(root, 0, 5);
       },
       "2024-07-04", 0,
       With({"data/bday.usr: 13 users share the birthday 07-04, and the greeting has room for 11: "
             "the run greets the first 11 in file order, so the file's order decides, and passes "
             "over record 380 (User 10), record 381 (User 11)",
             Rebuilt("greets 11 users")[0], Rebuilt("greets 11 users")[1],
             Rebuilt("greets 11 users")[2]},
            kGood)},
      // The same greeting with the user file untouched since: not this run's.
      {"a screen ending in another greeting, the user file unchanged",
       [](const fs::path& root) {
         RunOnTheFourth(root);
         WriteFile(root / "data" / "bday.usr",
                   ReadFile(root / "data" / "bday.usr") + UserRecord("Late Addition", "07-04"));
         SetWritten(root / "data" / "bday.usr", 2024, 7, 3, 9, 30);
       },
       "2024-07-04",
       1,
       {"gfiles/welcome: written 2024-07-04 00:05 (today), ends in a greeting that is not "
        "today's (today's greets 3 users)",
        "gfiles/welcomec: ", "gfiles/welcomeg: ",
        "Today's run (07-04-2024) failed: no screen was rebuilt today."}},
      {"a run that logged an error",
       [](const fs::path& root) {
         CopySample(root);
         fs::remove(root / "data" / "welcome.ori");
         fs::rename(root / "gfiles" / "welcomec", root / "gfiles" / "gone");
         fs::create_directory(root / "gfiles" / "welcomec");  // in the screen's place
         ASSERT_EQ(RunBday(root, {.date = "2024-07-04"}).exit_status, 0);
       },
       "2024-07-04",
       1,
       {"data/BDERROR: \"ERROR # 75 OCCURRED ON 07-04-2024\": today's run failed: access denied: "
        "a read-only file, or a directory where a file was expected (error 75)",
        "Done again now as root, the run fails with error 75 at gfiles/welcomec, which it "
        "writes afresh: it is a directory, not a file; fix: move it out of the way (mv "
        "gfiles/welcomec gfiles/welcomec.old)",
        "gfiles/welcome: written ", "gfiles/welcomec: written ", "gfiles/welcomeg: written ",
        "warning: gfiles/welcome: there without its template data/WELCOME.ORI: no run "
        "rebuilds it, so callers see on it for ever the greeting of ",
        "Today's run (07-04-2024) failed: no screen was rebuilt today; it logged error 75: "
        "access denied"}},
      // The disk has room; the device answers every write as a full disk.
      {"a run that logged 61 at a screen that is a link to the full device",
       [](const fs::path& root) {
         CopySample(root);
         fs::remove(root / "gfiles" / "welcomec");
         fs::create_symlink("/dev/full", root / "gfiles" / "welcomec");
         ASSERT_EQ(RunBday(root, {.date = "2024-07-04"}).exit_status, 0);
       },
       "2024-07-04",
       1,
       {"data/BDERROR: \"ERROR # 61 OCCURRED ON 07-04-2024\": today's run failed: disk full",
        "Done again now as root, the run fails with error 61 at gfiles/welcomec, which it "
        "writes: it is a link to the device /dev/full, which answers the write as a full disk "
        "does; fix: rm gfiles/welcomec, so that the run writes a file there.",
        "gfiles/welcome: written ", "gfiles/welcomec: a character device",
        "gfiles/welcomeg: written ", "Today's run (07-04-2024) failed: "}},
      // WELCOME rebuilt, WELCOMEC read-only, and the log cannot be written:
      // all that is left of the failure is the console report.
      {"a read-only screen and an unwritable data directory",
       [](const fs::path& root) {
         CopySample(root);
         OpenToAll(root);
         fs::permissions(root / "gfiles" / "welcomec",
                         fs::perms::owner_read | fs::perms::others_read);
         fs::permissions(root / "data",
                         fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
         const RunResult run = RunBday(root, {.date = "2024-07-04", .unprivileged = true});
         ASSERT_NE(run.standard_error.find("Error 75"), std::string::npos);
         SetWritten(root / "gfiles" / "welcome", 2024, 7, 4, 0, 5);
       },
       "2024-07-04",
       1,
       {"gfiles/welcome: written 2024-07-04 00:05 (today), ends in today's greeting",
        "gfiles/welcomec: written ", "gfiles/welcomeg: written ",
        "Today's run (07-04-2024) failed: 2 of 3 screens were not rebuilt (gfiles/welcomec, "
        "gfiles/welcomeg)."}},
      // A failure put right and the run done again: the log is the first run's.
      {"a failure fixed and run again the same day",
       [](const fs::path& root) {
         CopySample(root);
         fs::permissions(root / "gfiles" / "welcomec", fs::perms::owner_read);
         ASSERT_EQ(RunBday(root, {.date = "2024-07-04"}).exit_status, 0);
         ASSERT_TRUE(fs::exists(root / "data" / "BDERROR"));
         SetWritten(root / "data" / "BDERROR", 2024, 7, 4, 0, 5);
         fs::permissions(root / "gfiles" / "welcomec", fs::perms::owner_all);
         ASSERT_EQ(RunBday(root, {.date = "2024-07-04"}).exit_status, 0);
         SetScreensWritten(root, 8, 15);
       },
       "2024-07-04",
       0,
       {"data/BDERROR: \"ERROR # 75 OCCURRED ON 07-04-2024\": an earlier run today (00:05) "
        "failed: access denied: a read-only file, or a directory where a file was expected (error "
        "75); the run at 08:15 rebuilt every screen after it, so that failure is over and the log "
        "can be deleted",
        "gfiles/welcome: written 2024-07-04 08:15 (today), ends in today's greeting",
        "gfiles/welcomec: ", "gfiles/welcomeg: ",
        "Today's run (07-04-2024) succeeded: every screen that has a template was rebuilt; the "
        "error log of an earlier run can be deleted."}},
      {"an empty user file",
       [](const fs::path& root) {
         CopySample(root);
         WriteFile(root / "data" / "bday.usr", "");
         ASSERT_EQ(RunBday(root, {.date = "2024-07-04"}).exit_status, 0);
         SetScreensWritten(root, 0, 5);
         SetWritten(root / "data" / "bday.usr", 2024, 7, 3, 0, 0);
       },
       "2024-07-04",
       0,
       {"data/bday.usr: empty: every run greets nobody, ever",
        "gfiles/welcome: written 2024-07-04 00:05 (today), ends in today's greeting (greets "
        "nobody)",
        "gfiles/welcomec: ", "gfiles/welcomeg: ", kGood}},
      {"a missing user file",
       [](const fs::path& root) {
         RunOnTheFourth(root);
         fs::remove(root / "data" / "bday.usr");
         for (const char* screen : {"welcome.ori", "welcomec.ori", "welcomeg.ori"}) {
           fs::remove(root / "data" / screen);
         }
       },
       "2024-07-04",
       1,
       {"data/BDAY.USR: missing: a run creates it empty and greets nobody, ever",
        "gfiles/welcome: written 2024-07-04 00:05 (today), ends in a greeting that is not "
        "today's (today's greets nobody) (no template data/WELCOME.ORI, so no run "
        "rebuilds it)",
        "gfiles/welcomec: ", "gfiles/welcomeg: ",
        "Today's run (07-04-2024) failed: no screen has a template, so no run rebuilds any."}},
      // Today's two users taken out after the run: nobody is left to greet.
      {"today's users removed after the run",
       [](const fs::path& root) {
         RunOnTheFourth(root);
         WriteFile(root / "data" / "bday.usr", UserRecord("Unrelated", "01-01"));
         SetWritten(root / "data" / "bday.usr", 2024, 7, 4, 9, 30);
       },
       "2024-07-04",
       0,
       {"gfiles/welcome: written 2024-07-04 00:05 (today), ends in the greeting of the user file "
        "as the run read it (greets 2 users); the user file changed after it, and a run today "
        "greets nobody",
        "gfiles/welcomec: ", "gfiles/welcomeg: ", kGood}},
      {"no bday.dat",
       [](const fs::path& root) {
         ASSERT_EQ(RunBday(root, {.date = "2024-07-04"}).exit_status, 0);
       },
       "2024-07-04",
       1,
       {"BDERROR: \"ERROR # 52 OCCURRED ON 07-04-2024\": today's run failed: a file that should "
        "be open is not (bday.dat missing, for example) (error 52)",
        "Done again now as root, the run fails with error 52 at bday.dat, which it reads first: "
        "there is none in the directory the run starts in; fix: bdayctl init makes one"},
       false,
       "bdayctl: bday.dat: not found in "},
      {"yesterday's log and a good run today",
       [](const fs::path& root) {
         RunOnTheFourth(root);
         WriteFile(root / "data" / "BDERROR", "ERROR # 76 OCCURRED ON 07-03-2024\r\n");
       },
       "2024-07-04", 0, With(Rebuilt("greets 2 users"), kGood)},
  };
  // NOLINTEND(bugprone-suspicious-missing-comma)
  for (const Day& day : days) {
    SCOPED_TRACE(day.name);
    TempDir host;
    day.lay(host.path());
    const RunResult shown = RunBdayctl(host.path(), {"status"}, On(day.date, day.unprivileged));
    EXPECT_EQ(shown.exit_status, day.status);
    const std::vector<std::string> lines = Lines(shown.standard_output);
    ASSERT_EQ(lines.size(), day.lines.size()) << shown.standard_output;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with(day.lines[i])) << lines[i] << "\nwanted " << day.lines[i];
    }
    EXPECT_TRUE(shown.standard_error.starts_with(day.error)) << shown.standard_error;
    if (day.error.empty()) {
      EXPECT_EQ(shown.standard_error, "");
    }
    const RunResult quiet =
        RunBdayctl(host.path(), {"status", "-q"}, On(day.date, day.unprivileged));
    EXPECT_EQ(quiet.exit_status, day.status);
    EXPECT_EQ(quiet.standard_output, "");
    EXPECT_EQ(quiet.standard_error, shown.standard_error);
    ExpectJsonSaysWhatTheWordsSay(
        shown, RunBdayctl(host.path(), {"status", "--json"}, On(day.date, day.unprivileged)));
  }
}

// A screen that ends in anything but the whole greeting the run writes, byte
// for byte, was not rebuilt by it.
TEST(Status, AScreenEndingInABrokenGreetingIsNotTakenForRebuilt) {
  const std::string head = "Happy Birthday to the following users:\r\n\r\n";
  // The complete greeting for a day without birthdays: it ends in a blank line, and the case below
  // that cuts 2 bytes removes exactly that.
  const std::string none = head + "None of our users have birthdays today.\r\n\r\n";
  const struct {
    const char* name;
    // Gets the bytes of a screen that bday really wrote, greeting 2 users, and returns what is to
    // stand in its place.
    std::function<std::string(const std::string&)> end;  // the screen's new bytes
    const char* said;
  } cases[] = {
      {"the last line end cut off",
       [](const std::string& screen) { return screen.substr(0, screen.size() - 2); },
       "ends in a greeting cut short"},
      {"a name's line ended by LF LF",
       [](const std::string& screen) {
         // The last name's line takes 33 bytes with its CR LF, so the 2 bytes before it are the
         // line end of the first name. They become LF LF and the length stays the same, so a
         // comparison of lengths would not notice.
         return screen.substr(0, screen.size() - 35) + "\n\n" + screen.substr(screen.size() - 33);
       },
       "ends in a greeting cut short"},
      {"the head and the blank line alone",
       [head](const std::string& screen) {
         // Searches from the end, so that the greeting's own head is found even if the same words
         // stood earlier in the screen. The names after it are cut away.
         return screen.substr(0, screen.rfind(head) + head.size());
       },
       "ends in a greeting cut short"},
      {"nobody greeted, the last blank line missing",
       [head, none](const std::string& screen) {
         // Replaces the greeting of the 2 users by the one for nobody, less its last 2 bytes.
         return screen.substr(0, screen.rfind(head)) + none.substr(0, none.size() - 2);
       },
       "ends in a greeting cut short"},
      // More than the greeting has places: more than status reads of the end.
      {"twelve names",
       [](const std::string& screen) {
         std::string more = screen;
         // The screen already holds 2 names, and numbers 3 to 12 add 10 more. Each line is well
         // formed; it is their number that rules the greeting out.
         for (int i = 3; i <= 12; ++i) more += PaddedName("User " + std::to_string(i)) + "\r\n";
         return more;
       },
       "does not end in a greeting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir host;
    RunOnTheFourth(host.path());
    const fs::path screen = host / "gfiles" / "welcome";
    WriteFile(screen, c.end(ReadFile(screen)));
    // Rewriting the screen gave it the real time. Set back to 00:05 it counts as written today, so
    // that its ending alone decides.
    SetScreensWritten(host.path(), 0, 5);
    const RunResult shown = RunBdayctl(host.path(), {"status"}, On("2024-07-04"));
    // One bad screen is enough for a failure, though welcomec and welcomeg still end in the right
    // greeting.
    EXPECT_EQ(shown.exit_status, 1);
    const std::vector<std::string> lines = Lines(shown.standard_output);
    ASSERT_FALSE(lines.empty());
    // The whole line is compared, not just its start, so nothing may follow the reason.
    EXPECT_EQ(lines[0], std::string("gfiles/welcome: written 2024-07-04 00:05 (today), ") + c.said)
        << shown.standard_output;
  }
}

TEST(Status, ScreensNotThereAndTemplatesMissingAreSaid) {
  TempDir host;
  RunOnTheFourth(host.path());
  fs::remove(host / "gfiles" / "welcomec");
  // With its template gone as well, the missing screen is not one the run should have rebuilt, so
  // the verdict stays good and the status 0.
  fs::remove(host / "data" / "welcomec.ori");
  const RunResult shown = RunBdayctl(host.path(), {"status"}, On("2024-07-04"));
  EXPECT_EQ(shown.exit_status, 0);
  // There is no file to take a spelling from, so the name appears in capitals, as the run asks for
  // it. The line end in the text makes sure that nothing follows the remark.
  EXPECT_NE(shown.standard_output.find(
                "gfiles/WELCOMEC: not there (no template data/WELCOMEC.ORI, so no run rebuilds "
                "it)\n"),
            std::string::npos)
      << shown.standard_output;
}

}  // namespace
}  // namespace bday::testing
