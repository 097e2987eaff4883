// What check, preview and status foretell of a night, against what the
// real bday then does on the same host, end to end: a row per kind of host
// whose prediction once differed from the run. Each row is laid, judged by
// the real bdayctl (check, preview, status), then run by the real bday; the
// row says what the run leaves and what each command must say of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

// Three templates, old screens and Ada, born on 4 July.
void LayHostHere(const fs::path& root) {
  // The user file's name is in upper case here. A row that needs another spelling renames it, and
  // a row that needs another directory layout changes bday.dat or the tree afterwards.
  HostFiles files = {{"bday.dat", ConfigText("gfiles/", "data/")},
                     {"data/BDAY.USR", UserRecord("Ada Lovelace", "07-04")}};
  // Each template holds its own name, so the bytes of a finished screen tell which template it was
  // copied from. The row with the cut prefix relies on this.
  for (const std::string variant : {"WELCOME", "WELCOMEC", "WELCOMEG"}) {
    files.emplace_back("data/" + variant + ".ORI", variant + " template\r\n");
    // The old text marks a screen no run has rebuilt: a row can read it back to show that a
    // directory was left alone.
    files.emplace_back("gfiles/" + variant, "old\r\n");
  }
  LayHost(root, files);
}

// The old file goes first because create_symlink fails on a path that exists. The target is stored
// as given, and a relative one is resolved from the link's own directory: "../nowhere/BDAY.USR" in
// data/ leads to nowhere/ under the host's root.
void LinkInstead(const fs::path& path, const fs::path& target) {
  fs::remove(path);
  fs::create_symlink(target, path);
}

// Searches both streams as one text, so a row need not say which stream carries the words. Empty
// words are found in any output, so a row that leaves them out passes this test.
bool Holds(const RunResult& run, const std::string& words) {
  return (run.standard_output + run.standard_error).find(words) != std::string::npos;
}

// Rows set these fields by name, and C++ wants designated initializers in the order of
// declaration: moving a field here breaks the rows that set it. The defaults describe a run that
// logs nothing and a preview that exits with 0.
struct Prediction {
  const char* name;
  std::function<void(const fs::path&)> lay;  // made to LayHostHere's host
  // What the real run leaves: the error log's line, where it writes one.
  std::string log = {};     // "data/BDERROR" or "BDERROR"; empty: none is written
  // Read only where log names a file; the expected line is built from it with LogLine.
  std::string logged = {};  // its number, "61"
  // What each command says before the run (words it holds; empty: not asked).
  std::string check_says = {};
  // Compared for every row, since preview is run for each one, even where preview_says is empty.
  int preview_status = 0;
  std::string preview_says = {};
  // Where this is empty the status command is not run at all, unlike check and preview.
  std::string status_says = {};
  // The whole argument list, so that a row can put an option such as --file before the command.
  std::vector<std::string> check = {"check"};
  bool unprivileged = false;
  std::uint64_t size_limit = 0;  // RLIMIT_FSIZE of every program, in bytes
  // What else the run must have left.
  std::function<void(const fs::path&)> after = [](const fs::path&) {};
};

std::vector<Prediction> Predictions() {
  return {
      {.name = "a file size limit the first screen crosses",
       .lay =
           [](const fs::path& root) {
             // The template is 2000 + 2 = 2002 bytes against a limit of 1024, so copying it must
             // cross the limit. The other two templates are under 20 bytes each. The test itself
             // writes this file without the limit, which is handed only to the programs it starts.
             WriteFile(root / "data/WELCOME.ORI", std::string(2000, 'x') + "\r\n");
           },
       .log = "data/BDERROR",
       .logged = "61",
       .check_says = "\"ERROR # 61 OCCURRED ON 07-04-2024\": disk full, or the file size limit",
       .preview_status = 1,
       .preview_says = "ERROR # 61",
       .size_limit = 1024},
      {.name = "a screen that is a link to the full device",
       .lay = [](const fs::path& root) { LinkInstead(root / "gfiles/WELCOMEC", "/dev/full"); },
       .log = "data/BDERROR",
       .logged = "61",
       .check_says = "\"ERROR # 61 OCCURRED ON 07-04-2024\": disk full",
       .preview_status = 1,
       .preview_says = "ERROR # 61"},
      {.name = "a screen prefix whose cut makes the three screens one file",
       .lay =
           [](const fs::path& root) {
             // The prefix is 7 + 243 + 1 = 251 characters. With WELCOME it would be 258; cut at
             // 255 it keeps four letters of the name, WELC, and these are the same for the three
             // screens. The directory's own name, at 243, stays within the 255 bytes Linux allows.
             const std::string prefix = "gfiles/" + std::string(243, 'a') + "/";
             fs::create_directories(root / prefix);
             WriteFile(root / "bday.dat", ConfigText(prefix, "data/"));
           },
       .check_says = "the screens WELCOME, WELCOMEC and WELCOMEG are all",
       .preview_says = "are one file",
       .status_says = "WELC: the screens WELCOME, WELCOMEC and WELCOMEG are this one file",
       .after =
           [](const fs::path& root) {
             const fs::path directory = root / ("gfiles/" + std::string(243, 'a'));
             // Comparing the whole set shows that no screen was also written under its full name.
             EXPECT_EQ(PathsUnder(directory), std::set<std::string>{"WELC"});
             // The text of WELCOMEG at the very start means its copy replaced what the other
             // screens had put in the file, rather than following it.
             EXPECT_TRUE(ReadFile(directory / "WELC").starts_with("WELCOMEG template"));
           }},
      {.name = "a template that is a link to the zero device",
       .lay = [](const fs::path& root) { LinkInstead(root / "data/WELCOMEC.ORI", "/dev/zero"); },
       .check_says = "data/WELCOMEC.ORI: a character device, not a file: the system gives its "
                     "length as 0, so the run copies nothing from it",
       .preview_says = "Happy Birthday",
       .check = {"check"},
       .after =
           [](const fs::path& root) {
             // With nothing copied from the template, the screen is the greeting alone. Exact
             // equality also rules out zero bytes from the device and the old text.
             EXPECT_EQ(ReadFile(root / "gfiles/WELCOMEC"), Greeting({PaddedName("Ada Lovelace")}));
           }},
      {.name = "a template that is a link to the null device",
       .lay = [](const fs::path& root) { LinkInstead(root / "data/WELCOMEG.ORI", "/dev/null"); },
       .check_says = "the run copies nothing from it",
       .after =
           [](const fs::path& root) {
             EXPECT_EQ(ReadFile(root / "gfiles/WELCOMEG"), Greeting({PaddedName("Ada Lovelace")}));
           }},
      {.name = "bday.dat that is a link to the null device",
       .lay = [](const fs::path& root) { LinkInstead(root / "bday.dat", "/dev/null"); },
       .log = "BDERROR",
       .logged = "62",
       .check_says = "a run reads no line from it and logs error 62 in BDERROR here",
       .preview_status = 2,
       .status_says = "logs error 62"},
      {.name = "--file naming a user file that is not there",
       .lay = [](const fs::path&) {},
       .check_says = "nosuch.usr: missing: there is no file of that name to check",
       .check = {"--file", "nosuch.usr", "check"}},
      {.name = "a user file that is a link into a missing directory",
       .lay =
           [](const fs::path& root) { LinkInstead(root / "data/BDAY.USR", "../nowhere/BDAY.USR"); },
       .log = "data/BDERROR",
       .logged = "52",
       .check_says = "a symbolic link that leads nowhere (to \"../nowhere/BDAY.USR\"), into a "
                     "directory that does not exist: tonight's run cannot create it",
       .preview_status = 1,
       .preview_says = "ERROR # 52",
       .status_says = "a run cannot create it, goes on with the user file not open and fails "
                      "with error 52",
       .after = [](const fs::path& root) { EXPECT_FALSE(fs::exists(root / "nowhere")); }},
      {.name = "a user file that is a link to a file not there yet",
       .lay =
           [](const fs::path& root) {
             // The directory exists but the file does not, which is what sets this row apart from
             // the one before: here the link can be created through.
             fs::create_directory(root / "elsewhere");
             LinkInstead(root / "data/BDAY.USR", "../elsewhere/BDAY.USR");
           },
       .check_says = "tonight's run creates it empty where the link points and greets nobody",
       .status_says = "a run creates it empty where the link points",
       .after = [](const fs::path& root) { EXPECT_EQ(ReadFile(root / "elsewhere/BDAY.USR"), ""); }},
      {.name = "a data directory the run's user may search but not list",
       .lay =
           [](const fs::path& root) {
             // The run looks for BDAY.USR, and would have to list the directory to discover this
             // lower-case spelling.
             fs::rename(root / "data/BDAY.USR", root / "data/bday.usr");
             OpenToEveryone(root);
             // Write and search without read: a file can be opened or created by its exact name,
             // but the names cannot be listed. This comes after OpenToEveryone so that the
             // narrower mode is the one that stands.
             fs::permissions(root / "data", fs::perms::owner_write | fs::perms::owner_exec |
                                                fs::perms::group_write | fs::perms::group_exec |
                                                fs::perms::others_write | fs::perms::others_exec);
           },
       .check_says = "may not list \"data/\", so the run, which may not either, takes the name "
                     "as it is",
       .status_says = "this user may not list data/",
       .unprivileged = true,
       .after =
           [](const fs::path& root) {
             // Gives back the right to list, which a user without root's powers needs to remove
             // the tree.
             fs::permissions(root / "data", fs::perms::all);
             // An empty file under the upper-case name, with Ada's record still under the other,
             // shows that the run created a new file instead of finding hers.
             EXPECT_EQ(ReadFile(root / "data/BDAY.USR"), "");
             EXPECT_EQ(ReadFile(root / "data/bday.usr"), UserRecord("Ada Lovelace", "07-04"));
           }},
      {.name = "a screen directory beside another spelling of it",
       .lay = [](const fs::path& root) { fs::create_directory(root / "GFILES"); },
       .check_says = R"(leads through "GFILES/", and beside it is "gfiles/")",
       .status_says = "GFILES/ and gfiles/ differ only in case: a run takes GFILES/ and leaves "
                      "gfiles/ as it is",
       .after =
           [](const fs::path& root) {
             EXPECT_EQ(ReadFile(root / "gfiles/WELCOME"), "old\r\n");
             EXPECT_TRUE(fs::exists(root / "GFILES/WELCOME"));
           }},
  };
}

TEST(Prediction, CheckPreviewAndStatusForetellWhatTheRunDoes) {
  BDAY_LINUX_ONLY("devices, setpriv and a file size limit");
  for (const Prediction& row : Predictions()) {
    SCOPED_TRACE(row.name);
    const TempDir dir;
    LayHostHere(dir.path());
    row.lay(dir.path());
    // The commands and the run below must get the same date, user and size limit; a new condition
    // has to be added in both places, or the prediction is made for another night.
    const ToolOptions tool{
        .date = "2024-07-04", .unprivileged = row.unprivileged, .file_size_limit = row.size_limit};

    const RunResult check = RunBdayctl(dir.path(), row.check, tool);
    EXPECT_TRUE(Holds(check, row.check_says)) << check.standard_output << check.standard_error;
    // Each row is a host with something to report, so a clean verdict is wrong even when the
    // expected words are there too.
    EXPECT_FALSE(Holds(check, "No problems found.")) << check.standard_output;
    const RunResult preview = RunBdayctl(dir.path(), {"preview"}, tool);
    EXPECT_EQ(preview.exit_status, row.preview_status) << preview;
    EXPECT_TRUE(Holds(preview, row.preview_says)) << preview.standard_output << preview;
    if (!row.status_says.empty()) {
      const RunResult status = RunBdayctl(dir.path(), {"status"}, tool);
      EXPECT_TRUE(Holds(status, row.status_says)) << status.standard_output << status;
    }

    // The run comes after the three commands because it changes the host they are to judge: it
    // rebuilds screens and may create a user file or a log.
    const RunResult run = RunBday(dir.path(), {.date = "2024-07-04",
                                               .unprivileged = row.unprivileged,
                                               .file_size_limit = row.size_limit});
    // bday exits with 0 even on the nights it logs an error, so the failure shows in the log file
    // and not in the status.
    EXPECT_EQ(run.exit_status, 0) << run;
    EXPECT_EQ(run.standard_error, "");
    // Both places are looked at for every row: a log expected in data/ must not also appear in the
    // root, and an empty log field means neither file may exist.
    for (const char* log : {"BDERROR", "data/BDERROR"}) {
      if (row.log == log) {
        EXPECT_EQ(ReadFile(dir.path() / log), LogLine(row.logged)) << log;
      } else {
        EXPECT_FALSE(fs::exists(dir.path() / log)) << log;
      }
    }
    row.after(dir.path());
  }
}

// With another spelling of the data directory, the commands that work on
// the user file say which one they use: the one a run uses.
TEST(Prediction, TheEditsSayWhichSpellingTheyUse) {
  BDAY_LINUX_ONLY("a file system that tells case apart");
  const TempDir dir;
  LayHostHere(dir.path());
  fs::create_directory(dir.path() / "DATA");
  const std::string says =
      "bdayctl: using DATA/BDAY.USR (not there yet), the user file a run uses: DATA/ and data/ "
      "differ only in case: a run takes DATA/ and leaves data/ as it is\n";
  // The first list spells out its type so that the loop can deduce one for the other braces. These
  // commands come before add, which creates the file and so ends the "not there yet" wording.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, {"export"}, {"remove", "Ada Lovelace"}}) {
    SCOPED_TRACE(args.front());
    const RunResult run = RunBdayctl(dir.path(), args);
    EXPECT_TRUE(run.standard_error.starts_with(says)) << run;
  }
  const RunResult add = RunBdayctl(dir.path(), {"add", "Bob", "01-02"});
  EXPECT_EQ(add.exit_status, 0) << add;
  EXPECT_TRUE(add.standard_error.starts_with(says)) << add;
  // Bob stands alone: add started a new file in DATA/ and carried nothing over from data/.
  EXPECT_EQ(ReadFile(dir.path() / "DATA/BDAY.USR"), UserRecord("Bob", "01-02"));
  // Ada is still here although remove was given her name above, since that command worked on DATA/
  // too.
  EXPECT_EQ(ReadFile(dir.path() / "data/BDAY.USR"), UserRecord("Ada Lovelace", "07-04"));
  // Once the file is there, the words say so too; with no other spelling,
  // nothing is said.
  WriteFile(dir.path() / "ROWS", "Cy,03-04\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, {"import", "ROWS"}}) {
    SCOPED_TRACE(args.front());
    const RunResult run = RunBdayctl(dir.path(), args);
    // The comma right after the file name makes this fail if "(not there yet)" is still said.
    EXPECT_TRUE(run.standard_error.starts_with("bdayctl: using DATA/BDAY.USR, the user file"))
        << run;
  }
  EXPECT_EQ(ReadFile(dir.path() / "DATA/BDAY.USR"),
            UserRecord("Bob", "01-02") + UserRecord("Cy", "03-04"));
  // With DATA/ gone, data/ is the one spelling left, and list must then leave standard error
  // empty.
  fs::remove_all(dir.path() / "DATA");
  const RunResult plain = RunBdayctl(dir.path(), {"list"});
  EXPECT_EQ(plain.standard_error, "") << plain;
}

}  // namespace
}  // namespace bday::testing
