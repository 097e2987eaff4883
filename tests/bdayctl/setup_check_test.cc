// bdayctl check on crafted hosts, end to end: each of an operator's usual
// mistakes in the set-up gives its one line, saying how serious it is,
// which file, what happens tonight and how to fix it; a clean host gives
// one line saying so. Checking changes nothing on the host.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/tree_snapshot.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

// A SAUCE record of 128 bytes, with no comments.
std::string Sauce() {
  // These 14 bytes are padded with blanks to the fixed length of a record. Byte 104 holds the
  // record's number of comment lines; the padding would leave 20h there, which reads as 32 lines,
  // so it is set to zero. The length matters below: the setup with no 1Ah expects the finding to
  // name 128 bytes.
  std::string record = "SAUCE00Welcome";
  record.resize(128, ' ');
  record[104] = '\0';
  return record;
}

// Each expected line: its start ("error: bday.dat: ") and words it holds.
struct Line {
  // Compared with starts_with, so the severity and the file name must open the line: a "warning: "
  // where "error: " is expected fails the test.
  std::string start;
  // Each piece is looked for on its own in the whole line, so neither the order of the pieces nor
  // the text between them is checked.
  std::vector<std::string> holds;
};

struct CraftedHost {
  const char* name;
  std::function<void(const fs::path&)> change;  // made to a copy of the sample host
  std::vector<Line> lines;                      // in the order check prints them
  bool unprivileged = false;
  // 2 when bday.dat cannot be used; else, by default, 1 when a line is a
  // problem (error:), with --strict also when one is a warning, else 0.
  int status = -1;
};

// The exit status of check, with --strict or not, for findings that begin
// with these: a problem fails it, a warning only with --strict, a note never.
int StatusFor(const std::vector<Line>& lines, bool strict) {
  int status = 0;
  for (const Line& line : lines) {
    if (line.start.starts_with("error: ")) return 1;
    if (strict && line.start.starts_with("warning: ")) status = 1;
  }
  return status;
}

// check's last line when nothing it found fails it: "No problems found."
// or "No problems found (2 warnings and 1 note above).".
std::string NothingFailsLine(std::uint64_t warnings, std::uint64_t notes) {
  if (warnings + notes == 0) return "No problems found.";
  std::string others;
  if (warnings > 0) others = std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
  if (notes > 0) {
    others +=
        (others.empty() ? "" : " and ") + std::to_string(notes) + (notes == 1 ? " note" : " notes");
  }
  return "No problems found (" + others + " above).";
}

// Writes the bytes as given, line ends included, so that a row can use LF alone or leave a line
// out. Rows in which only the two prefixes matter pass the result of ConfigText instead.
void Config(const fs::path& root, std::string_view bytes) {
  WriteFile(root / "bday.dat", bytes);
}

// check --json of the same host says what the words say: the same exit
// status, the note, and each finding's members make its line.
void ExpectJsonSaysWhatTheWordsSay(const RunResult& words, const RunResult& json) {
  EXPECT_EQ(json.exit_status, words.exit_status);
  EXPECT_EQ(json.standard_error, words.standard_error);
  ASSERT_EQ(json.standard_output.find('\n'), json.standard_output.size() - 1)
      << json.standard_output;
  const nlohmann::json found = nlohmann::json::parse(json.standard_output);
  std::vector<std::string> lines;
  if (!found["checking_as"].is_null()) {
    lines.push_back(found["checking_as"]["words"].get<std::string>());
  }
  if (!found["note"].is_null()) lines.push_back("note: " + found["note"].get<std::string>());
  for (const auto& finding : found["findings"]) {
    std::string line =
        finding["severity"].get<std::string>() + ": " + finding["file"].get<std::string>();
    if (!finding["on_disk"].is_null()) {
      line += " (" + finding["on_disk"].get<std::string>() + " on disk)";
    }
    if (!finding["where"].is_null()) line += ": " + finding["where"].get<std::string>();
    line += ": " + finding["cause"].get<std::string>();
    if (!finding["fix"].is_null()) line += "; fix: " + finding["fix"].get<std::string>();
    EXPECT_FALSE(finding["problem"].get<std::string>().empty());
    lines.push_back(line);
  }
  EXPECT_EQ(found["problems"], found["findings"].size());
  std::uint64_t counted[3] = {0, 0, 0};
  for (const auto& finding : found["findings"]) {
    const std::string severity = finding["severity"].get<std::string>();
    ++counted[severity == "error" ? 0 : severity == "warning" ? 1 : 2];
  }
  EXPECT_EQ(found["errors"], counted[0]);
  EXPECT_EQ(found["warnings"], counted[1]);
  EXPECT_EQ(found["notes"], counted[2]);
  if (counted[0] == 0 && found["usable_config"] == true) {
    lines.push_back(NothingFailsLine(counted[1], counted[2]));
  }
  EXPECT_EQ(lines, Lines(words.standard_output));
  EXPECT_EQ(found["usable_config"], words.exit_status != 2);
}

// What check notes of the sample host's two users born on 29 February,
// whatever else it finds, after the user file's name (which Windows spells
// its own way).
bool IsSampleLeapDayNote(const std::string& line) {
  return line.starts_with("note: ") &&
         line.ends_with(
             ": 02-29: 2 users are born on 02-29: a common year has no 29 February, so no run "
             "greets them in three years of four; fix: 'bdayctl list --date 02-29' lists them; "
             "give another birthday to greet them in a common year");
}

// The sample host's note, then the clean host's one line.
void ExpectOnlyTheSampleNote(const std::string& output) {
  const std::vector<std::string> lines = Lines(output);
  ASSERT_EQ(lines.size(), 2U) << output;
  EXPECT_TRUE(IsSampleLeapDayNote(lines[0])) << lines[0];
  EXPECT_EQ(lines[1], "No problems found (1 note above).");
}

TEST(SetupCheck, EachMistakeGivesItsOwnLineAndNothingChanges) {
  BDAY_LINUX_ONLY(
      "the date bdayctl takes as today, set by faketime, file modes and symbolic links");
  const std::vector<CraftedHost> setups = {
      {"the sample host as it is", [](const fs::path&) {}, {}},
      {"no bday.dat",
       [](const fs::path& root) { fs::remove(root / "bday.dat"); },
       {{"error: bday.dat: ", {"not found in", "logs error 52", "create bday.dat"}}},
       false,
       2},
      // mv data/welcomec.ori elsewhere: the colour screen is never rebuilt.
      {"a template moved away from its screen",
       [](const fs::path& root) {
         ASSERT_EQ(RunBday(root, {.date = "2024-07-01"}).exit_status, 0);
         fs::rename(root / "data" / "welcomec.ori", root / "welcomec.ori");
       },
       {{"warning: gfiles/WELCOMEC (gfiles/welcomec on disk): ",
         {"there without its template data/WELCOMEC.ORI: no run rebuilds it, so callers see on "
          "it for ever the greeting of 07-01, its users' birthday",
          "fix: put data/WELCOMEC.ORI back"}}}},
      {"bday.dat with LF line ends",
       [](const fs::path& root) { Config(root, "Lakeside\nsettings\ngfiles/\ndata/\n"); },
       {{"error: bday.dat: ",
         {"lines end in LF alone", "logs error 62", "save bday.dat with CR LF line ends"}}},
       false,
       2},
      {"bday.dat with three lines",
       [](const fs::path& root) { Config(root, "Lakeside\r\ngfiles/\r\ndata/\r\n"); },
       {{"error: bday.dat: ", {"line 4 is missing", "logs error 62", "four lines"}}},
       false,
       2},
      {"one LF alone shifts the lines the run takes",
       [](const fs::path& root) {
         Config(root, "Lakeside\nsettings\r\ngfiles/\r\ndata/\r\nspare\r\n");
       },
       {{"error: bday.dat: ", {"takes \"data/\" as the screen prefix", "not lines 3 and 4"}}}},
      {"prefixes without their slash",
       [](const fs::path& root) { Config(root, ConfigText("gfiles", "data")); },
       {{"error: bday.dat: ",
         {"line 4 (the data prefix) \"data\" does not end in /", "\"databday.usr\"",
          "greets nobody", "fix: end line 4 with a slash: \"data/\""}},
        {"error: bday.dat: ",
         {"line 3 (the screen prefix) \"gfiles\" does not end in /", "\"gfilesWELCOME\"",
          "callers keep seeing the old screens", "\"gfiles/\""}}}},
      {"blanks at the ends of the prefixes",
       [](const fs::path& root) { Config(root, ConfigText("gfiles/ ", " data/")); },
       {{"error: bday.dat: ", {"(the data prefix) \" data/\" has a blank at its start"}},
        {"error: bday.dat: ", {"(the screen prefix) \"gfiles/ \" has a blank at its end"}}}},
      {"prefix directories that do not exist",
       [](const fs::path& root) { Config(root, ConfigText("gfils/", "dat/")); },
       {{"error: bday.dat: ", {"\"dat/\" of line 4", "report on the console"}},
        {"error: bday.dat: ", {"\"gfils/\" of line 3", "error 76", "dat/BDERROR"}}}},
      {"device prefixes",
       [](const fs::path& root) { Config(root, ConfigText("LPT1:", "NULL:")); },
       {{"error: bday.dat: ", {"\"NULL:\" begins with the device name NULL:"}},
        {"error: bday.dat: ", {"\"LPT1:\" begins with the device name LPT1:", "to that device"}}}},
      // The run works and creates it: a warning. A missing file has no name
      // on disk; the finding gives the one the run creates.
      {"no user file",
       [](const fs::path& root) { fs::remove(root / "data" / "bday.usr"); },
       {{"warning: data/bday.usr: missing: ",
         {"tonight's run creates it as \"data/BDAY.USR\", empty, and greets nobody"}}}},
      {"no templates",
       [](const fs::path& root) {
         for (const char* name : {"welcome.ori", "welcomec.ori", "welcomeg.ori"}) {
           fs::remove(root / "data" / name);
         }
       },
       {{"error: data/WELCOME.ORI, data/WELCOMEC.ORI, data/WELCOMEG.ORI: ",
         {"none of the three templates", "rebuilds no screen"}}}},
      {"two templates whose names differ only in case",
       [](const fs::path& root) { WriteFile(root / "data" / "WELCOME.ORI", "the other\r\n"); },
       {{"warning: data/WELCOME.ORI: ",
         {"\"data/welcome.ori\"", "the run copies \"data/WELCOME.ORI\"",
          "edits to \"data/welcome.ori\" never show", "delete or rename \"data/welcome.ori\""}}}},
      {"a template with LF line ends",
       [](const fs::path& root) { WriteFile(root / "data" / "welcome.ori", "one\ntwo\n"); },
       {{"warning: data/WELCOME.ORI (data/welcome.ori on disk): ",
         {"lines end in LF alone", "lines of 255 bytes", "save it with CR LF line ends"}}}},
      {"a template line of 300 bytes",
       [](const fs::path& root) {
         WriteFile(root / "data" / "welcomec.ori", "top\r\n" + std::string(300, '=') + "\r\n");
       },
       {{"warning: data/WELCOMEC.ORI (data/welcomec.ori on disk): ",
         {"1 line is 255 bytes or longer", "line 2", "300 bytes"}}}},
      {"a UTF-8 template",
       [](const fs::path& root) {
         WriteFile(root / "data" / "welcomeg.ori", "\xe2\x95\x94\xe2\x95\x90 Caf\xc3\xa9\r\n");
       },
       {{"warning: data/WELCOMEG.ORI (data/welcomeg.ori on disk): ",
         {"is UTF-8 text", "3 characters", "CP437"}}}},
      {"a 1Ah in the middle of a template",
       [](const fs::path& root) {
         WriteFile(root / "data" / "welcome.ori", "shown\r\n\x1ahidden line\r\nand more\r\n");
       },
       {{"warning: data/WELCOME.ORI (data/welcome.ori on disk): ",
         {"a 1Ah byte on line 2 (byte 8) ends the copy", "23 bytes after it", "2 lines",
          "\"hidden line and more\""}}}},
      {"a 1Ah in the middle and a SAUCE record",
       [](const fs::path& root) {
         WriteFile(root / "data" / "welcome.ori", "shown\r\n\x1ahidden\r\n\x1a" + Sauce());
       },
       {{"warning: data/WELCOME.ORI (data/welcome.ori on disk): ",
         {"8 bytes after it and before the SAUCE record", "\"hidden\""}}}},
      {"a SAUCE record behind its 1Ah is normal",
       [](const fs::path& root) {
         WriteFile(root / "data" / "welcome.ori", "shown\r\n\x1a" + Sauce());
       },
       {}},
      {"a SAUCE record with no 1Ah before it",
       [](const fs::path& root) {
         WriteFile(root / "data" / "welcome.ori", "shown\r\n" + Sauce());
       },
       {{"warning: data/WELCOME.ORI (data/welcome.ori on disk): ",
         {"no 1Ah byte before it", "128 bytes"}}}},
      {"screens the user running check may not write",
       [](const fs::path& root) {
         for (const auto& entry : fs::recursive_directory_iterator(root)) {
           fs::permissions(entry.path(), fs::perms::all);
         }
         fs::permissions(root / "gfiles" / "welcomec", fs::perms::owner_all);
         fs::remove(root / "gfiles" / "welcomeg");
         fs::permissions(root / "gfiles",
                         fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
       },
       {{"error: gfiles/WELCOMEC (gfiles/welcomec on disk): ",
         {"may not write it", "error 75", "logs the error in data/BDERROR"}},
        {"error: gfiles/WELCOMEG: ", {"may not create it in \"gfiles/\"", "error 75"}}},
       true},
      {"an empty user file",
       [](const fs::path& root) { WriteFile(root / "data" / "bday.usr", ""); },
       {{"warning: data/bday.usr: ", {"empty: every run greets nobody, ever", "bdayctl add"}}}},
      // The run as this user fails at the read-only screen and cannot log
      // why: check says both, and where the failure then ends up.
      {"a data directory where the run cannot write its log",
       [](const fs::path& root) {
         for (const auto& entry : fs::recursive_directory_iterator(root)) {
           fs::permissions(entry.path(), fs::perms::all);
         }
         fs::permissions(root / "gfiles" / "welcomec", fs::perms::owner_all);
         fs::permissions(root / "data",
                         fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
       },
       {{"error: gfiles/WELCOMEC (gfiles/welcomec on disk): ",
         {"may not write it", "error 75", "cannot write its error log data/BDERROR either",
          "only a report on the console"}},
        {"warning: data/BDERROR: ",
         {"may not create it in \"data/\"", "error 75", "reaches only the console",
          "belongs to root:root with mode 0705", "fix: chown nobody:nogroup data/"}}},
       true},
      {"a screen linked into a missing directory",
       [](const fs::path& root) {
         fs::remove(root / "gfiles" / "welcome");
         fs::create_symlink("../nowhere/welcome", root / "gfiles" / "welcome");
       },
       {{"error: gfiles/WELCOME (gfiles/welcome on disk): ",
         {"a link to a file in a directory that does not exist", "error 52",
          "logs the error in data/BDERROR"}}}},
      {"an error log of today",
       [](const fs::path& root) {
         WriteFile(root / "data" / "BDERROR", "ERROR # 76 OCCURRED ON 07-04-2024\r\n");
       },
       {{"error: data/BDERROR: ",
         {"holds \"ERROR # 76 OCCURRED ON 07-04-2024\"", "the run of 07-04-2024 (today) failed",
          "a directory on the way does not exist (error 76)", "then delete it"}}}},
      {"an error log the run did not write, shown as a screen shows it",
       [](const fs::path& root) { WriteFile(root / "data" / "BDERROR", "caf\x82 \x1b[0m\r\n"); },
       {{"warning: data/BDERROR: ",
         {"holds \"caf\u00E9 \u2190[0m\", which is not a line the run writes", "delete it"}}}},
      {"an error log of an earlier day",
       [](const fs::path& root) {
         WriteFile(root / "data" / "BDERROR", "ERROR # 61 OCCURRED ON 12-25-2023\r\n");
       },
       {{"warning: data/BDERROR: ",
         {"the run of 12-25-2023 failed: disk full, or the file size limit reached (error 61)"}}}},
      // What check's exit status goes by: a crowded day alone fails it never,
      // a birthday that never matches always.
      {"13 users born on one day (12 more on the sample host's 03-03)",
       [](const fs::path& root) {
         std::string users = ReadFile(root / "data" / "bday.usr");
         for (int i = 1; i <= 12; ++i) users += UserRecord("Crowd " + std::to_string(i), "03-03");
         WriteFile(root / "data" / "bday.usr", users);
       },
       {{"note: data/bday.usr: 03-03: ",
         {"13 users share the birthday 03-03", "the run greets the first 11", "passes over",
          "(Crowd 11)", "(Crowd 12)"}}}},
      {"a birthday that never matches",
       [](const fs::path& root) {
         WriteFile(root / "data" / "bday.usr",
                   ReadFile(root / "data" / "bday.usr") + UserRecord("Bob", "7-4"));
       },
       {{"error: data/bday.usr: record ", {"birthday \"7-4  \" of Bob never matches"}}}},
  };
  for (const CraftedHost& setup : setups) {
    SCOPED_TRACE(setup.name);
    TempDir host;
    fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples" / "host", host.path(),
             fs::copy_options::recursive);
    setup.change(host.path());
    const TreeSnapshot before = SnapshotOf(host.path());
    ToolOptions options;
    options.date = "2024-07-04";
    options.unprivileged = setup.unprivileged;
    const RunResult result = RunBdayctl(host.path(), {"check"}, options);
    ExpectJsonSaysWhatTheWordsSay(result, RunBdayctl(host.path(), {"check", "--json"}, options));
    const RunResult strict = RunBdayctl(host.path(), {"check", "--strict"}, options);
    EXPECT_EQ(strict.exit_status, setup.status >= 0 ? setup.status : StatusFor(setup.lines, true))
        << strict.standard_output;

    EXPECT_EQ(result.standard_error, "");
    std::vector<std::string> lines = Lines(result.standard_output);
    // The sample's users born on 02-29 are noted wherever its user file
    // is read; the rows give what each mistake adds.
    std::erase_if(lines, [](const std::string& line) { return IsSampleLeapDayNote(line); });
    if (setup.lines.empty()) {
      EXPECT_EQ(result.exit_status, 0);
      ExpectOnlyTheSampleNote(result.standard_output);
    } else {
      const int status = setup.status >= 0 ? setup.status : StatusFor(setup.lines, false);
      EXPECT_EQ(result.exit_status, status) << result.standard_output;
      // The findings, then, when none fails check, the line that says so.
      if (status == 0) {
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().starts_with("No problems found (")) << lines.back();
        EXPECT_EQ(strict.standard_output.ends_with(lines.back() + "\n"), strict.exit_status == 0);
        lines.pop_back();
      }
      ASSERT_EQ(lines.size(), setup.lines.size()) << result.standard_output;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].starts_with(setup.lines[i].start)) << lines[i];
        for (const std::string& words : setup.lines[i].holds) {
          EXPECT_NE(lines[i].find(words), std::string::npos) << lines[i] << "\nlacks " << words;
        }
        EXPECT_NE(lines[i].find("; fix: "), std::string::npos) << lines[i];
      }
    }
    EXPECT_EQ(SnapshotOf(host.path()), before);
  }
}

// A directory prefix ends in the system's own separator: on Windows a
// backslash, with or without a drive, is as good as a slash, and only a
// prefix with none is the mistake.
TEST(SetupCheck, TakesPrefixesEndingInTheSystemsSeparator) {
  struct Prefixes {
    const char* name;
    std::function<std::string(const fs::path&)> screen;
    std::function<std::string(const fs::path&)> data;
    bool windows_only;
    int findings;
  };
  const std::vector<Prefixes> cases = {
      {"slashes", [](const fs::path&) { return "gfiles/"; },
       [](const fs::path&) { return "data/"; }, false, 0},
      {"no separator", [](const fs::path&) { return "gfiles"; },
       [](const fs::path&) { return "data"; }, false, 2},
      {"backslashes", [](const fs::path&) { return "gfiles\\"; },
       [](const fs::path&) { return "data\\"; }, true, 0},
      {"whole paths with a drive and backslashes",
       [](const fs::path& root) { return (root / "gfiles").string() + "\\"; },
       [](const fs::path& root) { return (root / "data").string() + "\\"; }, true, 0},
  };
  for (const Prefixes& prefixes : cases) {
    if (prefixes.windows_only && !kOnWindows) continue;
    SCOPED_TRACE(prefixes.name);
    TempDir host;
    fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples" / "host", host.path(),
             fs::copy_options::recursive);
    Config(host.path(), ConfigText(prefixes.screen(host.path()), prefixes.data(host.path())));
    const RunResult result = RunBdayctl(host.path(), {"check"});
    const std::vector<std::string> lines = Lines(result.standard_output);
    if (prefixes.findings == 0) {
      EXPECT_EQ(result.exit_status, 0);
      ExpectOnlyTheSampleNote(result.standard_output);
    } else {
      EXPECT_EQ(result.exit_status, 1);
      ASSERT_EQ(lines.size(), static_cast<std::size_t>(prefixes.findings));
      for (const std::string& line : lines) {
        EXPECT_NE(line.find("does not end in /"), std::string::npos) << line;
      }
    }
  }
}

TEST(SetupCheck, ChecksTheHostThatDirNames) {
  TempDir host;
  TempDir elsewhere;
  fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples" / "host", host.path(),
           fs::copy_options::recursive);
  fs::remove(host / "data" / "bday.usr");
  const RunResult result = RunBdayctl(elsewhere.path(), {"check", "--dir", host.path().string()});
  // The run creates the file: a warning, which fails check only with
  // --strict.
  EXPECT_EQ(result.exit_status, 0);
  // A missing file has no name on disk: the finding gives the one the run
  // creates. Windows matches the name itself, so the name shown is the one
  // the run asks for; Linux shows the stored spelling of the directory.
  const std::string first =
      std::string("warning: data/bday.usr: missing: tonight's run creates it as ") +
      (kOnWindows ? "\"DATA/BDAY.USR\"" : "\"data/BDAY.USR\"") + ", empty, and greets nobody";
  EXPECT_TRUE(result.standard_output.starts_with(first)) << result.standard_output;
  EXPECT_TRUE(PathsUnder(elsewhere.path()).empty());
}

// NUL bytes in bday.dat (a file saved as UTF-16, say) are shown escaped by
// every command, each message whole and on one line, with what such a file
// most likely is; check tells what the run then does, and the run does it.
TEST(SetupCheck, NulBytesInBdayDatAreShownAndWhatTheRunDoesWithThemTold) {
  BDAY_LINUX_ONLY("the date of the run, set by faketime");
  const auto utf16 = [](std::string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char c : text) bytes += std::string{c, '\0'};
    return bytes;
  };
  const std::string data_prefix = R"("\0\x0A\0D\0A\0T\0A\0/\0")";
  // UTF-32, little-endian with its mark or big-endian without.
  const auto utf32 = [](std::string_view text, bool mark) {
    std::string bytes = mark ? std::string("\xFF\xFE\0\0", 4) : "";
    for (const char c : text) {
      bytes += mark ? std::string{c, '\0', '\0', '\0'} : std::string{'\0', '\0', '\0', c};
    }
    return bytes;
  };
  const std::string iconv32 =
      "save bday.dat as plain text (ASCII or CP437) with CR LF line ends, for example with "
      "iconv -f UTF-32 -t CP437";
  const struct {
    const char* name;
    std::string config;
    std::vector<std::pair<std::vector<std::string>, std::string>> says;  // a command, a line
    std::string log;  // what the run leaves in DATA/BDERROR
  } hosts[] = {
      {"saved as UTF-16",
       utf16("one\r\ntwo\r\nSCR/\r\nDATA/\r\n"),
       {{{"list"},
         "bdayctl: bday.dat: line 4 (the data prefix) " + data_prefix +
             " holds NUL bytes, which no file name can hold, so a run fails with error 51 at the "
             "user file and cannot write its error log either; bday.dat begins with FFh FEh, the "
             "byte-order mark of UTF-16: it was most likely saved as UTF-16, which puts a NUL "
             "beside every letter; save bday.dat as plain text (ASCII or CP437) with CR LF line "
             "ends, for example with iconv -f UTF-16 -t CP437"},
        {{"add", "Ada", "07-04"}, "bdayctl: bday.dat: line 4 (the data prefix) " + data_prefix},
        {{"check"}, "error: bday.dat: line 4 (the data prefix) " + data_prefix},
        {{"preview"}, R"(cannot write its error log \0\x0A\0D\0A\0T\0A\0/\0BDERROR)"},
        {{"status"}, R"(\0\x0A\0S\0C\0R\0/\0WELCOME: not there)"},
        {{"status"}, "bday.dat: line 4 (the data prefix) " + data_prefix + " holds NUL bytes"}},
       ""},
      {"saved as UTF-32 with its byte-order mark",
       utf32("one\r\ntwo\r\nSCR/\r\nDATA/\r\n", true),
       {{{"check"},
         "bday.dat begins with FFh FEh 00h 00h, the byte-order mark of UTF-32: it was most "
         "likely saved as UTF-32, which puts three NULs beside every letter; fix: " +
             iconv32},
        {{"list"}, "bdayctl: bday.dat: line 4 (the data prefix) "}},
       ""},
      {"saved as UTF-32 without one",
       utf32("one\r\ntwo\r\nSCR/\r\nDATA/\r\n", false),
       {{{"check"},
         "three NULs beside every letter: bday.dat was most likely saved as UTF-32; fix: " +
             iconv32}},
       ""},
      {"a NUL in the screen prefix",
       std::string("one\r\ntwo\r\nS\0CR/\r\nDATA/\r\n", 22),
       {{{"check"},
         R"(error: bday.dat: line 3 (the screen prefix) "S\0CR/" holds NUL bytes, which no )"
         "file name can hold, so a run fails with error 51 at the first screen whose template "
         "exists; fix: remove the NUL bytes from line 3"},
        {{"status"}, R"(S\0CR/WELCOME: not there)"},
        {{"list"}, ""}},
       "ERROR # 51 OCCURRED ON 07-04-2024\r\n"},
  };
  for (const auto& host : hosts) {
    SCOPED_TRACE(host.name);
    TempDir dir;
    fs::create_directories(dir / "DATA");
    WriteFile(dir / "DATA/WELCOME.ORI", "Welcome\r\n");
    WriteFile(dir / "bday.dat", host.config);
    for (const auto& [args, line] : host.says) {
      const RunResult result = RunBdayctl(dir.path(), args, {.date = "2024-07-04"});
      const std::string out = result.standard_output + result.standard_error;
      EXPECT_EQ(out.find('\0'), std::string::npos) << args[0];
      EXPECT_NE(out.find(line), std::string::npos) << args[0] << ": " << out;
      EXPECT_EQ(result.exit_status, args[0] == "list" && line.empty()       ? 0
                                    : args[0] == "list" || args[0] == "add" ? 2
                                                                            : 1)
          << args[0];
      // Every line is whole: none is cut short or broken by a byte of a name.
      for (const std::string& each : Lines(out)) {
        EXPECT_TRUE(each.starts_with("bdayctl: ") || each.starts_with("error: ") ||
                    each.find(": not there") != std::string::npos ||
                    each.find(": missing: a run creates it empty") != std::string::npos ||
                    each.starts_with("Today's run (07-04-2024) failed: "))
            << args[0] << ": " << each;
      }
    }
    ASSERT_EQ(RunBday(dir.path()).exit_status, 0);
    if (host.log.empty()) {
      EXPECT_FALSE(fs::exists(dir / "DATA/BDERROR"));
    } else {
      EXPECT_EQ(ReadFile(dir / "DATA/BDERROR"), host.log);
    }
  }
}

// Names from bday.dat may hold any byte: --json gives a document that a
// JSON reader takes all the same, a NUL escaped and a byte that is not
// UTF-8 (a CP437 letter) as U+FFFD, with the exit status of the words.
TEST(SetupCheck, JsonIsValidWhateverBytesTheNamesHold) {
  BDAY_LINUX_ONLY("file names that are not UTF-8, and the date, set by faketime");
  const struct {
    const char* name;
    std::string config;
    std::string screen;  // the WELCOME screen as status --json names it
    std::string cause;   // in the words of check's first finding
  } hosts[] = {
      {"a CP437 letter in the screen prefix", ConfigText("scr\x82/", "data/"),
       "scr\xEF\xBF\xBD/WELCOME", "the directory \"scr\u00E9/\" of line 3"},
      {"a NUL in the screen prefix", std::string("one\r\ntwo\r\nS\0CR/\r\ndata/\r\n", 22),
       std::string("S\0CR/WELCOME", 12), R"(line 3 (the screen prefix) "S\0CR/" holds NUL)"},
  };
  for (const auto& host : hosts) {
    SCOPED_TRACE(host.name);
    TempDir dir;
    fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples" / "host", dir.path(),
             fs::copy_options::recursive);
    WriteFile(dir / "bday.dat", host.config);
    for (const char* command : {"check", "status"}) {
      const RunResult words = RunBdayctl(dir.path(), {command}, {.date = "2024-07-04"});
      const RunResult json = RunBdayctl(dir.path(), {command, "--json"}, {.date = "2024-07-04"});
      EXPECT_EQ(json.exit_status, words.exit_status) << command;
      EXPECT_EQ(json.exit_status, 1) << command;
      ASSERT_TRUE(nlohmann::json::accept(json.standard_output)) << json.standard_output;
      const nlohmann::json document = nlohmann::json::parse(json.standard_output);
      if (std::string(command) == "status") {
        EXPECT_EQ(document["screens"][0]["screen"], host.screen);
        EXPECT_EQ(document["succeeded"], false);
      } else {
        ASSERT_FALSE(document["findings"].empty());
        EXPECT_EQ(document["findings"][0]["file"], "bday.dat");
        EXPECT_NE(document["findings"][0]["cause"].get<std::string>().find(host.cause),
                  std::string::npos)
            << document["findings"][0]["cause"];
      }
    }
  }
}

}  // namespace

// Prefixes as the README gives them for each system: on Windows a
// backslash or a drive ends a directory's name as a slash does. Nothing is
// said of them, and the findings after them still come (a read-only screen).
TEST(SetupCheck, PrefixesAreJudgedByTheSystemsOwnSeparators) {
  const std::string separator = kOnWindows ? "\\" : "/";
  TempDir host;
  fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples" / "host", host.path(),
           fs::copy_options::recursive);
  const std::vector<std::pair<std::string, std::string>> prefixes = {
      {"gfiles" + separator, "data" + separator},
      {(host / "gfiles").string() + separator, (host / "data").string() + separator},
  };
  fs::permissions(host / "gfiles" / "welcomec",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const auto& [screens, data] : prefixes) {
    SCOPED_TRACE(screens);
    WriteFile(host / "bday.dat", ConfigText(screens, data));
    const RunResult result = RunBdayctl(host.path(), {"check"});
    EXPECT_EQ(result.exit_status, 1);
    const std::vector<std::string> lines = Lines(result.standard_output);
    ASSERT_EQ(lines.size(), 2U) << result.standard_output;
    EXPECT_TRUE(lines[0].starts_with("error: " + screens + "WELCOMEC")) << lines[0];
    EXPECT_TRUE(IsSampleLeapDayNote(lines[1])) << lines[1];
    EXPECT_NE(lines[0].find("error 75"), std::string::npos) << lines[0];
  }
}

// check --user takes on another user where the system lets a process do
// so; on Windows the help leaves it out, and given anyway it says why not.
TEST(SetupCheck, TheHelpOffersUserWhereAProcessCanBecomeAnother) {
  TempDir host;
  fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples" / "host", host.path(),
           fs::copy_options::recursive);
  const RunResult help = RunBdayctl(host.path(), {"check", "--help"});
  EXPECT_EQ(help.exit_status, 0);
  // What a monitor goes by is said beside the options.
  EXPECT_NE(help.standard_output.find("Exit status: 0 when no finding is a problem (error:), 1 "
                                      "when one is, or with --strict\nwhen one is a warning"),
            std::string::npos)
      << help.standard_output;
  // One blank line above it, with --user shown or left out.
  EXPECT_NE(help.standard_output.find("document\n\nExit status:"), std::string::npos)
      << help.standard_output;
  const RunResult as_bbs = RunBdayctl(host.path(), {"check", "--user", "BBS"});
  EXPECT_EQ(as_bbs.exit_status, 2);
#ifdef _WIN32
  EXPECT_EQ(help.standard_output.find("--user"), std::string::npos) << help.standard_output;
  EXPECT_NE(help.standard_output.find("Usage: bdayctl check [--strict] [--json]\n"),
            std::string::npos)
      << help.standard_output;
  EXPECT_NE(as_bbs.standard_error.find("--user BBS: not on Windows; run check as that user"),
            std::string::npos)
      << as_bbs.standard_error;
#else
  EXPECT_NE(help.standard_output.find("Usage: bdayctl check [--user NAME] [--strict] [--json]\n"),
            std::string::npos)
      << help.standard_output;
  EXPECT_NE(help.standard_output.find("  --user NAME "), std::string::npos) << help.standard_output;
  EXPECT_NE(as_bbs.standard_error.find("--user BBS: no such user"), std::string::npos)
      << as_bbs.standard_error;
#endif
}

#ifndef _WIN32
// Access judged for the user the run is for: root passes what that user
// may not, so check --user takes on the user and its groups; root without
// it says whom the files belong to.
TEST(SetupCheck, AccessIsJudgedForTheUserTheRunIsFor) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to check as another user";
  TempDir host;
  fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples" / "host", host.path(),
           fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator(host.path())) {
    fs::permissions(entry.path(), fs::perms::owner_all | fs::perms::group_all |
                                      fs::perms::others_read | fs::perms::others_exec);
  }
  fs::permissions(host.path(), fs::perms::all);
  // The user nobody is in the group nogroup (65534): WELCOMEC is that
  // group's to write, WELCOMEG root's alone.
  ASSERT_EQ(::chown((host / "gfiles" / "welcomec").c_str(), 0, 65534), 0);
  ASSERT_EQ(::chown((host / "data" / "bday.usr").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown((host / "data").c_str(), 65534, 65534), 0);
  const TreeSnapshot before = SnapshotOf(host.path());

  const RunResult as_root = RunBdayctl(host.path(), {"check"});
  EXPECT_EQ(as_root.exit_status, 0) << as_root.standard_output;
  ExpectOnlyTheSampleNote(as_root.standard_output);

  const RunResult as_nobody = RunBdayctl(host.path(), {"check", "--user", "nobody"});
  ExpectJsonSaysWhatTheWordsSay(as_nobody,
                                RunBdayctl(host.path(), {"check", "--user", "nobody", "--json"}));
  EXPECT_EQ(as_nobody.exit_status, 1);
  EXPECT_EQ(as_nobody.standard_error, "");
  const std::vector<std::string> lines = Lines(as_nobody.standard_output);
  ASSERT_EQ(lines.size(), 3U) << as_nobody.standard_output;
  EXPECT_TRUE(IsSampleLeapDayNote(lines[2])) << lines[2];
  EXPECT_TRUE(
      lines[0].starts_with("error: gfiles/WELCOME (gfiles/welcome on disk): nobody may not "
                           "write it"))
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with("error: gfiles/WELCOMEG (gfiles/welcomeg on disk): "))
      << lines[1];

  // The host's bday.dat belongs to nobody: root checks as nobody, says so,
  // and finds what --user nobody finds; --user root asks for root.
  ASSERT_EQ(::chown((host / "bday.dat").c_str(), 65534, 65534), 0);
  const RunResult assumed = RunBdayctl(host.path(), {"check"});
  EXPECT_EQ(assumed.exit_status, 1);
  EXPECT_EQ(assumed.standard_output,
            "Checking as nobody, the owner of bday.dat; --user root checks as root.\n" +
                as_nobody.standard_output);
  ExpectJsonSaysWhatTheWordsSay(assumed, RunBdayctl(host.path(), {"check", "--json"}));
  const RunResult as_asked = RunBdayctl(host.path(), {"check", "--user", "root"});
  EXPECT_EQ(as_asked.exit_status, 0);
  ExpectOnlyTheSampleNote(as_asked.standard_output);

  // No such user, and a user who may not become another: usage errors.
  const RunResult unknown = RunBdayctl(host.path(), {"check", "--user", "no-such-user-here"});
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_NE(unknown.standard_error.find("no such user"), std::string::npos);
  ToolOptions unprivileged;
  unprivileged.unprivileged = true;
  const RunResult refused = RunBdayctl(host.path(), {"check", "--user", "root"}, unprivileged);
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_NE(refused.standard_error.find("only root may check as another user"), std::string::npos)
      << refused.standard_error;
  // The way out names root once: "run check as root", not "as root, or as root".
  EXPECT_NE(refused.standard_error.find("; run check as root\n"), std::string::npos)
      << refused.standard_error;

  // An owner with no name is taken on by its number, and --user takes it:
  // user 4242 (group 4242) may write none of the screens.
  ASSERT_EQ(::chown((host / "bday.dat").c_str(), 4242, 4242), 0);
  const RunResult nameless = RunBdayctl(host.path(), {"check"});
  EXPECT_TRUE(nameless.standard_output.starts_with("Checking as 4242, the owner of bday.dat;"))
      << nameless;
  EXPECT_NE(nameless.standard_output.find("4242 may not write it"), std::string::npos);
  for (const std::string id : {"4242", "999"}) {
    SCOPED_TRACE("--user " + id);
    const RunResult as_id = RunBdayctl(host.path(), {"check", "--user", id});
    EXPECT_EQ(as_id.exit_status, 1) << as_id;
    EXPECT_EQ(as_id.standard_error, "");
    EXPECT_NE(as_id.standard_output.find(id + " may not write it"), std::string::npos) << as_id;
  }
  ASSERT_EQ(::chown((host / "bday.dat").c_str(), 0, 0), 0);
  EXPECT_EQ(SnapshotOf(host.path()).size(), before.size());
}
#endif

}  // namespace bday::testing
