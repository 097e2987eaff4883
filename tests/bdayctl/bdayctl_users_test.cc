// The real bdayctl on real hosts in temporary directories: which user file
// it works on, and list, add, remove, import, export and check, byte for
// byte, with their refusals. A failed command prints nothing on standard
// output and leaves the user file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/syscall_trace.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

// A host: bday.dat naming SCR/ and DATA/, and DATA/BDAY.USR holding `users`
// unless that is the one word "missing".
void LayUsers(const fs::path& dir, std::string_view users = "") {
  // The user file is the one piece that varies: SCR/, DATA/ and a four-line bday.dat are laid for
  // each host, so a command needs no --dir or --file when it is started in dir.
  HostFiles files = {{"SCR/", ""}, {"DATA/", ""}, {"bday.dat", ConfigText("SCR/", "DATA/")}};
  // An empty string and "missing" are different hosts: the default lays a user file of 0 bytes,
  // while "missing" lays no file, so a test can see whether a command creates one.
  if (users != "missing") files.emplace_back("DATA/BDAY.USR", users);
  LayHost(dir, files);
}

// Reads under the spelling the tests lay, DATA/BDAY.USR. An edit that wrote a second file under
// another spelling would leave these bytes unchanged and fail the comparison.
std::string Users(const fs::path& dir) {
  return ReadFile(dir / "DATA/BDAY.USR");
}

// dir is the directory bdayctl is started in, not an argument to it. Relative paths in args and in
// --dir count from there, which is why some tests start it outside the host.
RunResult Ctl(const fs::path& dir, const std::vector<std::string>& args,
              const ToolOptions& options = {}) {
  return RunBdayctl(dir, args, options);
}

// Everything in the directory, so a failed command can be shown to have
// changed nothing and left no new file behind.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  // The walk goes down into subdirectories, so a stray file in DATA/ or SCR/ shows up as well as
  // one beside bday.dat.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // The edit lock is no part of the host's data. Without this skip, a refused edit that leaves
    // its lock behind would look like a change.
    if (IsEditLock(entry.path())) continue;
    // Keys are relative to dir and values are whole contents, so two snapshots are equal just when
    // names and bytes agree. Whatever is not a regular file gets a fixed word in place of
    // contents, which still makes a directory that appears or vanishes a difference.
    files[fs::relative(entry.path(), dir).string()] =
        entry.is_regular_file() ? ReadFile(entry.path()) : "(directory)";
  }
  return files;
}

struct Refusal {
  std::vector<std::string> args;
  // In these tests 2 stands for a command line or a bday.dat that cannot be used, and 1 for a
  // well-formed command that failed on the files or on what they hold. For example, adding "7/4"
  // exits 2, and adding a user already there exits 1.
  int status;
  std::vector<std::string> says;  // parts of standard error
};

// Each refused command exits with its status, says why on standard error
// after "bdayctl: ", prints nothing on standard output and changes nothing.
void ExpectRefusals(const fs::path& dir, const std::vector<Refusal>& refusals,
                    const ToolOptions& options = {}) {
  for (const Refusal& r : refusals) {
    // Taken anew for each refusal, so a command that does change something fails on its own and
    // does not make the ones after it fail too.
    const auto before = Snapshot(dir);
    const RunResult result = Ctl(dir, r.args, options);
    std::string command;
    for (const std::string& arg : r.args) command += arg + " ";
    // These are EXPECTs, not ASSERTs, so one wrong refusal does not hide the rest of the list. The
    // joined command in the message tells which entry it was.
    EXPECT_EQ(result.exit_status, r.status) << command << result.standard_error;
    EXPECT_EQ(result.standard_output, "") << command;
    // rfind with position 0 can match only at the very start, so this tests a prefix and not just
    // that the word occurs somewhere.
    EXPECT_EQ(result.standard_error.rfind("bdayctl: ", 0), 0U) << command << result.standard_error;
    // Each part is looked for from the start of the text, so their order in a Refusal is not
    // checked. Tests that care about order search with a moving position instead.
    for (const std::string& part : r.says) {
      EXPECT_NE(result.standard_error.find(part), std::string::npos)
          << command << "\n  wanted: " << part << "\n  got: " << result.standard_error;
    }
    EXPECT_EQ(Snapshot(dir), before) << command;
  }
}

// Works through the ways bday.dat can be short. A line ends at CR, and LF alone ends nothing, so
// the messages count CRs and tell how many LFs sit inside the unfinished line.
TEST(WhichFile, BdayDatAsARunReadsIt) {
  TempDir dir;
  ExpectRefusals(dir.path(), {{{"list"}, 2, {"bday.dat: not found in ", "--dir DIR"}},
                              {{"add", "Ada", "07-04"}, 2, {"bday.dat: not found"}}});
  WriteFile(dir / "bday.dat", "one\r\ntwo\r\nSCR/\r\n");
  ExpectRefusals(dir.path(), {{{"list"},
                               2,
                               {"bday.dat: line 4 is missing: the file has 3 lines "
                                "ended by CR and a run needs four"}}});
  WriteFile(dir / "bday.dat", "one\ntwo\nSCR/\nDATA/\n");
  ExpectRefusals(dir.path(), {{{"list"},
                               2,
                               {"line 2 is missing: the file has no line ended by CR, and line 1 "
                                "runs to the end of the file with no CR (4 LFs inside line 1",
                                "an LF alone does not end"}}});
  // Two lines end in CR LF, the third in LF: counted and said exactly.
  WriteFile(dir / "bday.dat", "a\r\nb\r\nc\nd\n");
  ExpectRefusals(dir.path(), {{{"list"},
                               2,
                               {"line 4 is missing: the file has 2 lines ended by CR, and line 3 "
                                "runs to the end of the file with no CR (2 LFs inside line 3"}}});
  // With no LF in the file either, the message goes straight on to what a run needs, without the
  // remark about LFs that the two cases before it get.
  WriteFile(dir / "bday.dat", "abc");
  ExpectRefusals(dir.path(), {{{"list"},
                               2,
                               {"line 2 is missing: the file has no line ended by CR, and line 1 "
                                "runs to the end of the file with no CR; a run needs four"}}});
  // Here bday.dat is complete and the directory it names is what is missing. That is a failure on
  // the files, so the status changes from 2 to 1 and the message begins with the path of the user
  // file.
  WriteFile(dir / "bday.dat", ConfigText("SCR/", "NOWHERE/"));
  ExpectRefusals(dir.path(), {{{"add", "Ada", "07-04"}, 1, {"NOWHERE/bday.usr: "}}});
}

// Follows one host through several starting directories. Later steps build on earlier ones: Bob,
// added first, is in the later listing and in the export.
TEST(WhichFile, TheUserFileARunUsesAnyDirectoryOrFileNamed) {
  TempDir dir;
  // The data directory and the user file are stored in lower case: found
  // as a run finds them, and edited in place.
  fs::create_directories(dir / "host/data");
  // Three spellings meet here: the config says Data/, the directory is data, and the file is
  // bday.usr. An exact match of names would find none of them on a file system that tells case
  // apart.
  WriteFile(dir / "host/bday.dat", ConfigText("", "Data/"));
  WriteFile(dir / "host/data/bday.usr", UserRecord("Ada", "07-04"));
  fs::create_directories(dir / "elsewhere");
  // Started in a sibling directory that has no bday.dat, so the command can succeed only if --dir
  // is taken relative to that directory.
  RunResult result = Ctl(dir / "elsewhere", {"--dir", "../host", "add", "Bob", "01-02"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, "record 2: 01-02  Bob\n");
  EXPECT_EQ(ReadFile(dir / "host/data/bday.usr"),
            UserRecord("Ada", "07-04") + UserRecord("Bob", "01-02"));
  // On a file system that tells case apart the stored spelling stays; on
  // Windows the name is the same whatever its case.
  if (!kOnWindows) {
    // The set is compared whole: a second directory Data/ or a file BDAY.USR created beside the
    // stored ones would be an extra entry and fail.
    EXPECT_EQ(PathsUnder(dir / "host"),
              (std::set<std::string>{"bday.dat", "data/", "data/bday.usr"}));
  }
  // From within, and after the command too.
  result = Ctl(dir / "host", {"list", "--dir", "."});
  EXPECT_EQ(result.standard_output, "1  07-04  Ada\n2  01-02  Bob\n");

  // --file needs no bday.dat, and is taken from where bdayctl was started.
  WriteFile(dir / "elsewhere/mine.usr", UserRecord("Cat", "03-03"));
  // Both options are given and they disagree. Only Cat is listed, so --file decides and the host's
  // Ada and Bob are not read.
  result = Ctl(dir / "elsewhere", {"--file", "mine.usr", "--dir", "../host", "list"});
  EXPECT_EQ(result.standard_output, "1  03-03  Cat\n");

  // So are the CSV files of import and export, whichever side of the
  // command --dir stands: never the host directory's files of those names.
  WriteFile(dir / "elsewhere/more.csv", "name,birthday\r\nDan,04-04\r\n");
  // more.csv lies only in elsewhere/, so an import that looked for it in the host directory would
  // fail for want of the file.
  result = Ctl(dir / "elsewhere", {"--dir", "../host", "import", "more.csv"});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  result = Ctl(dir / "elsewhere", {"export", "out.csv", "--dir", "../host"});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(ReadFile(dir / "elsewhere/out.csv"),
            "name,birthday\r\nAda,07-04\r\nBob,01-02\r\nDan,04-04\r\n");
  // The export was started in elsewhere/ with --dir behind the command. The file must be there and
  // must not have gone to the directory --dir names.
  EXPECT_FALSE(fs::exists(dir / "host/out.csv"));

  // A user file that is missing lists as empty and is created by an edit,
  // under the name a run creates.
  TempDir fresh;
  LayUsers(fresh.path(), "missing");
  result = Ctl(fresh.path(), {"list"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, "");
  // Exporting no records still gives the header line, so the output stays a CSV with its columns
  // named.
  EXPECT_EQ(Ctl(fresh.path(), {"export"}).standard_output, "name,birthday\r\n");
  // Checked between the reading commands and the add: list and export must not create the file
  // they found missing.
  EXPECT_FALSE(fs::exists(fresh / "DATA/BDAY.USR"));
  ASSERT_EQ(Ctl(fresh.path(), {"add", "Ada", "07-04"}).exit_status, 0);
  EXPECT_EQ(Users(fresh.path()), UserRecord("Ada", "07-04"));
}

// Each case breaks the way to a user file that does hold a record, then runs reading and editing
// commands alike. Answering with an empty list would hide Ada, and an edit that took the file for
// missing could start a new one.
TEST(WhichFile, AUserFileThatCannotBeReachedIsSaidAndNeverListedAsEmpty) {
  BDAY_LINUX_ONLY("symbolic links, file modes and unprivileged users");
  const struct {
    std::string name;
    // Changes a host that is already laid and readable. It runs last in the setup, so whatever it
    // removes or locks stays that way for the commands.
    std::function<void(const fs::path&)> lay;
    // Needed for the cases about modes: root passes over the permission bits, so such a refusal
    // shows up only for an ordinary user.
    bool unprivileged;
    bool with_file;  // --file names DATA/BDAY.USR, absolute
    std::string says;
  } cases[] = {
      {"a link that leads nowhere",
       [](const fs::path& d) {
         // LayUsers has already put a regular file here, and create_symlink fails on a name that
         // is taken, so the file goes first.
         fs::remove(d / "DATA/BDAY.USR");
         fs::create_symlink("nowhere", d / "DATA/BDAY.USR");
       },
       false, false, "DATA/BDAY.USR: a symbolic link that leads nowhere (to nowhere)"},
      {"--file, a link that leads nowhere",
       [](const fs::path& d) {
         fs::remove(d / "DATA/BDAY.USR");
         fs::create_symlink("nowhere", d / "DATA/BDAY.USR");
       },
       false, true, "DATA/BDAY.USR: a symbolic link that leads nowhere (to nowhere)"},
      {"--file in a missing directory", [](const fs::path& d) { fs::remove_all(d / "DATA"); },
       false, true, "DATA/BDAY.USR: the directory "},
      {"a file where the data directory belongs",
       [](const fs::path& d) {
         fs::remove_all(d / "DATA");
         WriteFile(d / "DATA", "a file");
       },
       false, false,
       "DATA/bday.usr: DATA is not a directory (the data prefix is line 4 of bday.dat)"},
      {"--file, a file where its directory belongs",
       [](const fs::path& d) {
         fs::remove_all(d / "DATA");
         WriteFile(d / "DATA", "a file");
       },
       false, true, "DATA is not a directory"},
      {"a directory the user may search but not list",
       [](const fs::path& d) {
         // The stored name is put in the other case, so finding it takes a look through the names
         // in the directory. Under the spelling BDAY.USR it could also be reached by trying the
         // name directly.
         fs::rename(d / "DATA/BDAY.USR", d / "DATA/bday.usr");
         // 0711 leaves others the right to pass through DATA but not to read its list of names,
         // which is just the right the renamed file calls for.
         fs::permissions(d / "DATA", fs::perms(0711));
       },
       true, false, "DATA/: the user running bdayctl may not list this directory"},
      {"a directory the user may not search",
       [](const fs::path& d) { fs::permissions(d / "DATA", fs::perms(0700)); }, true, false,
       "DATA/BDAY.USR: the directory DATA/ may not be searched (Permission denied)"},
      {"--file in a directory the user may not search",
       [](const fs::path& d) { fs::permissions(d / "DATA", fs::perms(0700)); }, true, true,
       "DATA/ may not be searched (Permission denied)"},
  };
  // Each of these would succeed on the host before it is broken: Bob is new, Ada exists, and
  // import gets a good row on standard input. A refusal can therefore come only from what the case
  // did.
  const std::vector<std::vector<std::string>> commands = {
      {"list"}, {"export"}, {"add", "Bob", "01-02"}, {"remove", "Ada"}, {"import", "-"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    LayUsers(dir.path(), UserRecord("Ada", "07-04"));
    // Opens the host to the unprivileged user first, so that the one obstacle left is the one the
    // case lays. It must come before c.lay, or it would undo the modes set there.
    fs::permissions(dir / "DATA", fs::perms::all);
    fs::permissions(dir / "DATA/BDAY.USR", fs::perms(0666));
    fs::permissions(dir / "bday.dat", fs::perms(0666));
    c.lay(dir.path());
    // Taken by value because --file is inserted into it below. With a reference the shared list
    // would collect one more --file for each case.
    for (std::vector<std::string> args : commands) {
      if (c.with_file) {
        // The path is absolute and different on each run, while c.says begins at DATA/. That works
        // because ExpectRefusals looks for the words anywhere in the message.
        args.insert(args.begin(), {"--file", (dir / "DATA/BDAY.USR").string()});
      }
      const ToolOptions options = {.unprivileged = c.unprivileged, .standard_input = "Bob,01-02\n"};
      ExpectRefusals(dir.path(), {{args, 1, {c.says}}}, options);
    }
  }
  // check names the file that stands where a directory belongs.
  TempDir dir;
  LayUsers(dir.path(), "missing");
  fs::remove_all(dir / "DATA");
  WriteFile(dir / "DATA", "a file");
  // check reports the same obstacle as a finding on standard output, not as a refusal on standard
  // error, so it cannot go through ExpectRefusals.
  const RunResult checked = Ctl(dir.path(), {"check"});
  EXPECT_EQ(checked.exit_status, 1);
  EXPECT_NE(checked.standard_output.find("leads through DATA, which is a file, not a directory"),
            std::string::npos)
      << checked.standard_output;
  // The usual advice for a missing directory would not help here: a file already has that name.
  EXPECT_EQ(checked.standard_output.find("create the directory"), std::string::npos);
}

// Starts with no user file, so the first add also creates it and the record numbers count from 1.
TEST(Add, StoresTheNameInCp437AndWhatARunGreets) {
  TempDir dir;
  LayUsers(dir.path(), "missing");
  // The rows cover a plain name, letters that take two bytes in UTF-8 but one in CP437, a name
  // that fills the field's 31 bytes, and --duplicate on either side of the arguments.
  const std::vector<std::vector<std::string>> adds = {
      {"add", "Ada Lovelace", "07-04"},
      {"add", "Zoë Müller", "2000-02-29"},
      {"add", std::string(31, 'x'), "12-31"},
      {"add", "Ada Lovelace", "07-04", "--duplicate"},
      {"add", "--duplicate", "Ada Lovelace", "07-04"},
  };
  for (const auto& args : adds) {
    const RunResult result = Ctl(dir.path(), args);
    // Stops at the first failure, since the bytes compared below need each of the adds to have
    // gone through.
    ASSERT_EQ(result.exit_status, 0) << args[1] << ": " << result.standard_error;
  }
  // The year is dropped: 2000-02-29 is stored as 02-29. The letters ë and ü become the single
  // bytes 89h and 81h.
  EXPECT_EQ(Users(dir.path()),
            UserRecord("Ada Lovelace", "07-04") + UserRecord("Zo\x89 M\x81ller", "02-29") +
                UserRecord(std::string(31, 'x'), "12-31") + UserRecord("Ada Lovelace", "07-04") +
                UserRecord("Ada Lovelace", "07-04"));
  // Listing turns the bytes back into UTF-8, so the name reads as it was typed although the file
  // holds CP437.
  EXPECT_EQ(Ctl(dir.path(), {"list", "--date", "02-29"}).standard_output, "2  02-29  Zoë Müller\n");

  // The run greets what was added, all 31 bytes of each name.
  WriteFile(dir / "DATA/WELCOME.ORI", "Welcome\r\n");
  // A real run on 29 February 2024 must match the key stored from 2000-02-29. This ties what add
  // writes to what the greeting program reads, not just to the bytes this test expects.
  ASSERT_EQ(RunBday(dir.path(), {.date = "2024-02-29"}).exit_status, 0);
  EXPECT_EQ(ReadFile(dir / "SCR/WELCOME"),
            "Welcome\r\n" + Greeting({PaddedName("Zo\x89 M\x81ller")}));
}

TEST(Add, RefusesWhatARunCouldNotGreetOrWouldShowBadly) {
  TempDir dir;
  LayUsers(dir.path(), UserRecord("Ada", "07-04"));
  // Faults in the arguments themselves exit 2, and only the clash with a record already stored
  // exits 1. "Ada" with blanks behind it clashes too, because blanks do not make another name.
  ExpectRefusals(
      dir.path(),
      {
          {{"add", "Bob", "7/4"}, 2, {"\"7/4\" is not MM-DD: write it as 07-04 for 4 July"}},
          {{"add", "Bob", "07/04"}, 2, {"or 04-07 for 7 April"}},
          {{"add", "Bob", "7-4"}, 2, {"write it as 07-04"}},
          {{"add", "Bob", "02-30"}, 2, {"there is no 02-30"}},
          {{"add", "Bob", "13-01"}, 2, {"there is no month 13", "01-13"}},
          {{"add", "Bob", "2023-02-29"}, 2, {"2023 is not a leap year"}},
          {{"add", "Euro €", "01-01"}, 2, {"€ (U+20AC) has no CP437 form"}},
          {{"add", "Eve\x1b[2J", "01-01"}, 2, {"control character U+001B"}},
          {{"add", "", "01-01"}, 2, {"NAME: an empty value is not allowed"}},
          {{"add", "   ", "01-01"}, 2, {"is blank"}},
          {{"add", std::string(32, 'y'), "01-01"}, 2, {"32 bytes in CP437, 1 more than the 31"}},
          {{"add", "Ada", "07-04"},
           1,
           {"DATA/BDAY.USR: Ada, 07-04 is already there as record 1", "--duplicate"}},
          {{"add", "Ada   ", "07-04"}, 1, {"already there"}},
          {{"add", "Bob"}, 2, {"BIRTHDAY is required"}},
          {{"add", "--bogus", "Bob", "01-01"}, 2, {"--bogus"}},
      });
  // A file ending in a piece shorter than a record takes no record behind it.
  WriteFile(dir / "DATA/BDAY.USR", UserRecord("Ada", "07-04") + "Bob 01-02\r\n");
  ExpectRefusals(dir.path(),
                 {{{"add", "Cat", "03-03"}, 1, {"ends in a piece of 11 bytes", "out of step"}}});
}

// Names typed decomposed are stored composed; one CP437 cannot hold is
// refused with its nearest spelling, which --nearest stores and says so;
// a name of no-break spaces is blank to add, import, check and remove.
TEST(Add, ComposesNamesAndStoresTheNearestSpellingOnlyWhenAsked) {
  TempDir dir;
  LayUsers(dir.path(), "missing");
  // The import has a good first row and a blank second one. The row number in the message is that
  // of the bad row, and the good row is not stored either.
  ExpectRefusals(
      dir.path(),
      {{{"add", "\u00C1ngel \u00D8rsted", "07-04"},
        2,
        {"the name \"\u00C1ngel \u00D8rsted\": \u00C1 (U+00C1) and \u00D8 (U+00D8) have no "
         "CP437 form; the "
         "nearest spelling CP437 holds is \"Angel Orsted\" (--nearest stores it)"}},
       {{"add", "\u00A0\u00A0", "07-04"}, 2, {"is blank"}},
       {{"import", "-"}, 1, {"standard input:2: the name \"\u00A0\" is blank"}}},
      {.standard_input = "Ada,01-01\n\u00A0,07-04\n"});
  // Typed as e followed by a combining diaeresis, which becomes the one letter ë. CP437 has that
  // letter, so no --nearest is needed and nothing is said of a respelling.
  RunResult result = Ctl(dir.path(), {"add", "Zoe\u0308", "07-04"});
  EXPECT_EQ(result.standard_output, "record 1: 07-04  Zo\u00EB\n") << result.standard_error;
  // The curly apostrophe becomes the plain one. The reply shows both spellings, so the operator
  // sees that the stored name is not the typed one.
  result = Ctl(dir.path(), {"add", "--nearest", "O\u2019Brien", "07-04"});
  EXPECT_EQ(result.standard_output,
            "record 2: 07-04  O'Brien (typed \"O\u2019Brien\", which CP437 cannot hold)\n")
      << result.standard_error;
  // Row 2 is only composed to é, which CP437 holds, so it gets no line in the report. In row 3
  // even the composed letter is not in CP437, so the accent is lost and the row is named. Two
  // records were there, and three more make 5.
  result = Ctl(dir.path(), {"import", "--nearest", "-"},
               {.standard_input = "\u0141ukasz,01-01\nRene\u0301,02-02\nK\u0301ara,03-03\n"});
  EXPECT_EQ(result.standard_output,
            "standard input:1: \"\u0141ukasz\" is stored as \"Lukasz\"\n"
            "standard input:3: \"K\u0301ara\" is stored as \"Kara\"\n"
            "imported 3 users into DATA/BDAY.USR, which now holds 5 records\n")
      << result.standard_error;
  EXPECT_EQ(Users(dir.path()), UserRecord("Zo\x89", "07-04") + UserRecord("O'Brien", "07-04") +
                                   UserRecord("Lukasz", "01-01") + UserRecord("Ren\x82", "02-02") +
                                   UserRecord("Kara", "03-03"));

  // A blank name stored by other means: found, and removed as blank.
  WriteFile(dir / "DATA/BDAY.USR",
            UserRecord("\xFF\xFF", "01-01") + UserRecord("Ada", "01-02") + UserRecord("", "01-03"));
  // FFh is the no-break space of CP437. A name made of such bytes and one of plain blanks are both
  // findings, but in different words.
  result = Ctl(dir.path(), {"check"});
  EXPECT_NE(result.standard_output.find(
                "record 1: the name is only blanks and no-break spaces, so the greeting shows an "
                "empty line"),
            std::string::npos)
      << result.standard_output;
  EXPECT_NE(result.standard_output.find("record 3: the name is blank"), std::string::npos);
  // An empty NAME is allowed for remove, though add refuses it. It matches records 1 and 3 alike
  // and leaves Ada between them.
  result = Ctl(dir.path(), {"remove", ""});
  EXPECT_EQ(result.standard_output, "removed 2 records of \"\"\n") << result.standard_error;
  EXPECT_EQ(Users(dir.path()), UserRecord("Ada", "01-02"));
}

// A name with several characters CP437 lacks is told whole in one round:
// each of them named, and the nearest spelling of all of them, which one
// --nearest stores; add and import alike.
TEST(Add, EveryCharacterCP437LacksIsNamedAndRespelledAtOnce) {
  TempDir dir;
  LayUsers(dir.path(), "missing");
  // The Ç is in CP437 and so is not among the characters complained of, yet the suggested spelling
  // still shows it. With --nearest the refusal remains where a character has no substitute, as
  // with € and the snowman.
  ExpectRefusals(dir.path(),
                 {{{"add", "\u00C7a\u011Flar Y\u0131lmaz", "07-04"},
                   2,
                   {"the name \"\u00C7a\u011Flar Y\u0131lmaz\": \u011F (U+011F) and \u0131 "
                    "(U+0131) have no CP437 form; the nearest spelling CP437 holds is "
                    "\"\u00C7aglar Yilmaz\" (--nearest stores it)"}},
                  // One that CP437 cannot spell at all is said with the rest.
                  {{"add", "\u011Fx\u20AC\u2603", "07-04"},
                   2,
                   {"\u011F (U+011F), \u20AC (U+20AC) and \u2603 (U+2603) have no CP437 form; "
                    "\u20AC (U+20AC) and \u2603 (U+2603) have no other spelling CP437 holds "
                    "either"}},
                  {{"add", "--nearest", "\u20AC\u2603", "07-04"},
                   2,
                   {"\u20AC (U+20AC) and \u2603 (U+2603) have no CP437 form and no nearest "
                    "spelling"}}});
  RunResult result = Ctl(dir.path(), {"add", "--nearest", "\u00C7a\u011Flar Y\u0131lmaz", "07-04"});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  result = Ctl(dir.path(), {"import", "--nearest", "-"},
               {.standard_input = "Y\u0131lmaz \u015Eahin,01-02\n"});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  // The literal is split after \x80 because a hex escape takes as many hex digits as follow: the a
  // of "aglar" would be read as part of the number.
  EXPECT_EQ(Users(dir.path()), UserRecord("\x80"
                                          "aglar Yilmaz",
                                          "07-04") +
                                   UserRecord("Yilmaz Sahin", "01-02"));
}

// Of many rows --nearest respelled, the first 20 are named, and the rest
// counted on a line of their own.
TEST(Import, NamesTheFirstRespellingsAndCountsTheRest) {
  // 21 rows leave one over the limit of 20 and 23 leave three, which covers the singular and the
  // plural wording.
  for (const auto& [rows, more] : std::vector<std::pair<int, std::string>>{
           {21, "1 more row respelled\n"}, {23, "3 more rows respelled\n"}}) {
    TempDir dir;
    LayUsers(dir.path(), "missing");
    std::string csv;
    for (int day = 1; day <= rows; ++day) {
      // One name on different days of January, padded to two digits: day 9 gives 01-09 and day 10
      // gives 01-10. With equal dates the rows would repeat each other and the import would be
      // refused.
      csv += "\u0141ukasz," + std::string(day < 10 ? "01-0" : "01-") + std::to_string(day) + "\n";
    }
    const RunResult result = Ctl(dir.path(), {"import", "--nearest", "-"}, {.standard_input = csv});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    const std::string tail = more + "imported " + std::to_string(rows) +
                             " users into DATA/BDAY.USR, which now holds " + std::to_string(rows) +
                             " records\n";
    // Comparing the end of the output shows that the count follows directly on the line for row
    // 20, so row 21 is not named.
    EXPECT_TRUE(result.standard_output.ends_with(
        "standard input:20: \"\u0141ukasz\" is stored as \"Lukasz\"\n" + tail))
        << result.standard_output;
  }
}

// One file of ten records serves the whole table of filters. Some records are deliberately odd, to
// show what the filters pass over.
TEST(List, OneLinePerRecordWithFilters) {
  BDAY_LINUX_ONLY("the date bdayctl takes as today, set by faketime");
  TempDir dir;
  std::string users;
  // Bob's key "7-4  " fills the five bytes but is not MM-DD. The plain listing shows it, while
  // --month 7 and the day ranges leave it out.
  const std::vector<std::pair<std::string, std::string>> records = {
      {"Ada Lovelace", "07-04"}, {"Bob", "7-4  "},    {"Eve\x1b[2J", "12-30"}, {"Zo\x89", "01-01"},
      {"New Year", "01-01"},     {"Leap", "02-29"},   {"March", "03-01"},      {"July", "07-31"},
      {"Ten", "12-31"},          {"Eleven", "02-28"},
  };
  for (const auto& [name, key] : records) users += UserRecord(name, key);
  // The 8 bytes at the end are too few for a record. list leaves them out and still exits 0.
  LayUsers(dir.path(), users + "trailing");
  // The number keeps the width of the file's largest record number, even when a filter lets
  // through only small ones: with ten records, number 4 is printed as " 4". The CSV form has no
  // such padding. The escape byte in Eve's name comes out as an arrow, never as a raw control
  // byte.
  const struct {
    std::vector<std::string> args;
    std::string date;
    std::string out;
  } cases[] = {
      {{"list"},
       "",
       " 1  07-04  Ada Lovelace\n 2  7-4    Bob\n 3  12-30  Eve←[2J\n 4  01-01  Zoë\n"
       " 5  01-01  New Year\n 6  02-29  Leap\n 7  03-01  March\n 8  07-31  July\n"
       " 9  12-31  Ten\n10  02-28  Eleven\n"},
      {{"list", "--date", "01-01"}, "", " 4  01-01  Zoë\n 5  01-01  New Year\n"},
      {{"list", "--date", "1999-07-04"}, "", " 1  07-04  Ada Lovelace\n"},
      {{"list", "--month", "7"}, "", " 1  07-04  Ada Lovelace\n 8  07-31  July\n"},
      {{"list", "--month", "12"}, "", " 3  12-30  Eve←[2J\n 9  12-31  Ten\n"},
      {{"list", "--today"}, "2023-07-04", " 1  07-04  Ada Lovelace\n"},
      {{"list", "--today"}, "2023-07-05", ""},
      // Across the year's end, day by day from today.
      {{"list", "--days", "3"},
       "2023-12-30",
       " 3  12-30  Eve←[2J\n 9  12-31  Ten\n 4  01-01  Zoë\n 5  01-01  New Year\n"},
      // 29 February only where the window holds one.
      {{"list", "--days", "2"}, "2023-02-28", "10  02-28  Eleven\n 7  03-01  March\n"},
      {{"list", "--days", "2"}, "2024-02-28", "10  02-28  Eleven\n 6  02-29  Leap\n"},
      {{"list", "--csv", "--date", "01-01"},
       "",
       "record,birthday,name\r\n4,01-01,Zoë\r\n5,01-01,New Year\r\n"},
      {{"list", "--csv", "--date", "12-30"}, "", "record,birthday,name\r\n3,12-30,Eve←[2J\r\n"},
  };
  for (const auto& c : cases) {
    const RunResult result = Ctl(dir.path(), c.args, {.date = c.date});
    EXPECT_EQ(result.exit_status, 0) << c.args.back() << result.standard_error;
    EXPECT_EQ(result.standard_output, c.out) << c.args.back() << " " << c.date;
  }
  // The whole year from 1 January: every valid key once, in calendar order.
  const RunResult year = Ctl(dir.path(), {"list", "--days", "366"}, {.date = "2024-01-01"});
  EXPECT_EQ(year.standard_output,
            " 4  01-01  Zoë\n 5  01-01  New Year\n10  02-28  Eleven\n 6  02-29  Leap\n"
            " 7  03-01  March\n 1  07-04  Ada Lovelace\n 8  07-31  July\n 3  12-30  Eve←[2J\n"
            " 9  12-31  Ten\n");

  // 366 is the largest range taken, and 0 and 367 are the values just outside it. The filters for
  // date, month and days also refuse to be combined.
  ExpectRefusals(dir.path(), {{{"list", "--date", "7/4"}, 2, {"--date: ", "07-04"}},
                              {{"list", "--month", "13"}, 2, {"--month 13: a month is 01 to 12"}},
                              {{"list", "--days", "0"}, 2, {"--days"}},
                              {{"list", "--days", "367"}, 2, {"--days"}},
                              {{"list", "--today", "--date", "01-01"}, 2, {"excludes"}},
                              {{"list", "--days", "3", "--month", "1"}, 2, {"excludes"}}});
}

// A range over 28 February of a common year passes from 02-28 to 03-01:
// list says once, after the listing, that the users born on 02-29 are not
// greeted that year.
TEST(List, DaysOverACommonYearsFebruarySayTheLeapDayIsSkipped) {
  BDAY_LINUX_ONLY("the date bdayctl takes as today, set by faketime");
  TempDir dir;
  LayUsers(dir.path(), UserRecord("Eleven", "02-28") + UserRecord("Leap", "02-29") +
                           UserRecord("March", "03-01"));
  // Builds the whole note for one year, so standard error can be compared exactly, and two notes
  // can be joined for a range that meets two such Februaries.
  const auto note = [](int year) {
    return "bdayctl: note: " + std::to_string(year) +
           " has no 29 February: no run greets the users born on 02-29 that year, so the "
           "listing passes from 02-28 to 03-01 ('bdayctl list --date 02-29' lists them)\n";
  };
  // The note depends on whether the range holds 28 February of a common year. From 1 February, 40
  // days reach 12 March and 27 days stop one short of the 28th. From 28 February 2026, 366 days
  // end on 28 February 2027, which gives two notes although Eleven is listed once.
  const struct {
    std::vector<std::string> args;
    std::string date;
    std::string out;
    std::string err;
  } cases[] = {
      {{"list", "--days", "40"}, "2027-02-01", "1  02-28  Eleven\n3  03-01  March\n", note(2027)},
      {{"list", "--days", "40"},
       "2028-02-01",
       "1  02-28  Eleven\n2  02-29  Leap\n3  03-01  March\n",
       ""},
      {{"list", "--days", "27"}, "2027-02-01", "", ""},  // up to 27 February
      {{"list", "--days", "1"}, "2027-02-28", "1  02-28  Eleven\n", note(2027)},
      {{"list", "--days", "366"},
       "2026-02-28",
       "1  02-28  Eleven\n3  03-01  March\n",
       note(2026) + note(2027)},
      {{"list", "--json", "--days", "40"},
       "2027-02-01",
       "{\"records\":[{\"number\":1,\"birthday\":\"02-28\",\"name\":\"Eleven\"},"
       "{\"number\":3,\"birthday\":\"03-01\",\"name\":\"March\"}]}\n",
       note(2027)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date + " " + c.args.back());
    const RunResult result = Ctl(dir.path(), c.args, {.date = c.date});
    // The note is no failure: the status stays 0 and the text goes to standard error, so a program
    // reading the CSV or JSON on standard output is not disturbed.
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_output, c.out);
    EXPECT_EQ(result.standard_error, c.err);
  }
}

// The three removals work on one file in turn, so each count depends on what the ones before it
// took out.
TEST(Remove, TheRecordsOfANameComparedByTheirLooks) {
  TempDir dir;
  // Three bytes of name, 28 NULs and five bytes of birthday make the 36 of a record. It differs
  // from UserRecord("Ada", "12-10") in its bytes but counts as the same name.
  const std::string padded_with_nuls = "Ada" + std::string(28, '\0') + "12-10";
  const std::string users = UserRecord("Ada", "07-04") + UserRecord("Bob", "01-02") +
                            padded_with_nuls + UserRecord("ada", "07-04") +
                            UserRecord(" Ada", "07-04") + UserRecord("Ada", "7-4  ") +
                            UserRecord("", "05-05");
  LayUsers(dir.path(), users + "piece");
  // These come before the removals so that they run against the full file. The last two rows
  // matter for scripts: an empty birthday is an error and is not taken as "any birthday".
  ExpectRefusals(dir.path(),
                 {{{"remove", "Cat"}, 1, {"DATA/BDAY.USR: no record of Cat; nothing was changed"}},
                  {{"remove", "Ada", "01-02"}, 1, {"no record of Ada with the birthday 01-02"}},
                  {{"remove", "Ada", "7/4"}, 2, {"07-04"}},
                  {{"remove", "Eve\x1b"}, 2, {"control character"}},
                  // An unset shell variable as the birthday removes nothing.
                  {{"remove", "Ada", ""}, 2, {"BIRTHDAY: an empty value is not allowed"}},
                  {{"remove"}, 2, {"NAME is required"}}});

  // " Ada" looks like "Ada" on a screen: one name.
  RunResult result = Ctl(dir.path(), {"remove", "Ada", "07-04"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, "removed 2 records of Ada\n");
  // Without a birthday the key is not looked at, so this takes both the record filled with NULs
  // and the one whose key "7-4  " is no valid date.
  result = Ctl(dir.path(), {"remove", "Ada"});
  EXPECT_EQ(result.standard_output, "removed 2 records of Ada\n");
  // The empty name removes the nameless record and does not act as a wildcard; Bob and ada are
  // still there below.
  result = Ctl(dir.path(), {"remove", ""});
  EXPECT_EQ(result.standard_output, "removed 1 record of \"\"\n");
  // The piece stays at the end, behind whole records.
  EXPECT_EQ(Users(dir.path()), UserRecord("Bob", "01-02") + UserRecord("ada", "07-04") + "piece");
}

// Names that differ only in their blanks look the same on a screen: one
// name for add's and import's refusal of a user already there, for check's
// duplicates and for remove.
TEST(LookAlikeNames, OneUserForAddImportCheckAndRemove) {
  const struct {
    std::string typed;   // UTF-8, as the operator gives it
    // Kept next to the typed form because adding does not normalise blanks: they are stored as
    // given, and only comparisons see through them.
    std::string stored;  // the record's name, CP437
  } look_alikes[] = {
      {"Ada Lovelace\u00A0", "Ada Lovelace\xFF"},
      {"Ada\u00A0Lovelace", "Ada\xFFLovelace"},
      {" Ada Lovelace", " Ada Lovelace"},
      {"\u00A0 Ada  \u00A0Lovelace", "\xFF Ada  \xFFLovelace"},
  };
  TempDir dir;
  // Record 1 is the one to be matched. Record 2 has the name but another birthday, and record 3
  // has the birthday but no blank between the words, so both must never be taken for the same
  // user.
  LayUsers(dir.path(), UserRecord("Ada Lovelace", "12-10") + UserRecord("Ada Lovelace", "12-11") +
                           UserRecord("AdaLovelace", "12-10"));
  for (const auto& l : look_alikes) {
    // The names are quoted in the CSV so that blanks at their ends plainly belong to the field.
    // Since each refusal changes nothing, the next look-alike meets the same three records.
    ExpectRefusals(dir.path(),
                   {{{"add", l.typed, "12-10"}, 1, {"is already there as record 1"}},
                    {{"import", "-"}, 1, {"is already in the user file as record 1"}}},
                   {.standard_input = "\"" + l.typed + "\",12-10\n"});
    // Two rows of one user in one CSV.
    ExpectRefusals(dir.path(), {{{"import", "-"}, 1, {"standard input:2:", "repeats line 1"}}},
                   {.standard_input = "Ada Lovelace,01-01\n\"" + l.typed + "\",01-01\n"});
  }
  // Grows along with the file, so one comparison after the loop covers the order and the exact
  // blanks of the records added.
  std::string users = UserRecord("Ada Lovelace", "12-10") + UserRecord("Ada Lovelace", "12-11") +
                      UserRecord("AdaLovelace", "12-10");
  for (const auto& l : look_alikes) {
    const RunResult added = Ctl(dir.path(), {"add", "--duplicate", l.typed, "12-10"});
    ASSERT_EQ(added.exit_status, 0) << l.typed << added.standard_error;
    users += UserRecord(l.stored, "12-10");
  }
  ASSERT_EQ(Users(dir.path()), users);

  const RunResult checked = Ctl(dir.path(), {"check"});
  EXPECT_EQ(checked.exit_status, 1) << checked.standard_error;
  // The look-alikes were added behind the three first records, so they are records 4 to 7, and
  // each one is reported against the first of its kind, record 1.
  for (std::size_t record = 4; record < 4 + std::size(look_alikes); ++record) {
    EXPECT_NE(checked.standard_output.find("record " + std::to_string(record) +
                                           ": the same name and birthday as record 1"),
              std::string::npos)
        << record << "\n"
        << checked.standard_output;
  }
  // Shows that neither the other birthday nor the missing blank was counted as a match.
  EXPECT_EQ(checked.standard_output.find("as record 2"), std::string::npos);
  EXPECT_EQ(checked.standard_output.find("as record 3"), std::string::npos);

  // Five are removed: record 1 and the four look-alikes. The name given is one of the odd
  // spellings, so matching works from any of them, not only from the plain one.
  const RunResult removed = Ctl(dir.path(), {"remove", "Ada\u00A0Lovelace", "12-10"});
  ASSERT_EQ(removed.exit_status, 0) << removed.standard_error;
  EXPECT_EQ(removed.standard_output, "removed 5 records of Ada\u00A0Lovelace\n");
  EXPECT_EQ(Users(dir.path()),
            UserRecord("Ada Lovelace", "12-11") + UserRecord("AdaLovelace", "12-10"));
}

// Takes one file through an append, a refused repeat, a replacement and an import with
// --duplicate, each starting from what the last one left.
TEST(Import, CsvRowsCheckedFirstThenAppendedOrInPlaceOfTheFile) {
  TempDir dir;
  LayUsers(dir.path(), UserRecord("Old", "01-01"));
  // Mixes what spreadsheets and editors produce: a byte order mark, a capitalised header, CR LF
  // and bare LF, a blank line, a comma and doubled quotes inside quoted fields, blanks round a
  // birthday, a year, and a last row with no line end.
  WriteFile(dir / "users.csv",
            "\xEF\xBB\xBFName,Birthday\r\n"
            "Ada Lovelace,07-04\r\n"
            "\"Lovelace, Ada\", 07-04 \r\n"
            "\r\n"
            "\"Ada \"\"the\"\" L\",1815-12-10\n"
            "Zoë,02-29");
  RunResult result = Ctl(dir.path(), {"import", "users.csv"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  // The blank line and the header are not counted: six lines give 4 users, which with Old make 5
  // records.
  EXPECT_EQ(result.standard_output,
            "imported 4 users into DATA/BDAY.USR, which now holds 5 records\n");
  const std::string imported = UserRecord("Ada Lovelace", "07-04") +
                               UserRecord("Lovelace, Ada", "07-04") +
                               UserRecord("Ada \"the\" L", "12-10") + UserRecord("Zo\x89", "02-29");
  EXPECT_EQ(Users(dir.path()), UserRecord("Old", "01-01") + imported);

  // Again: every row is already there.
  ExpectRefusals(dir.path(), {{{"import", "users.csv"},
                               1,
                               {"bdayctl: users.csv:2: Ada Lovelace, 07-04 is already in the user "
                                "file as record 2",
                                "users.csv:6: Zoë, 02-29 is already in the user file as record 5",
                                "users.csv: 4 rows are already in the user file; nothing was "
                                "imported"}}});
  // Old and the four imported users are gone, so --replace puts the rows in place of the whole
  // file. It also leaves just Cat for the --duplicate step that follows.
  result = Ctl(dir.path(), {"import", "--replace", "-"}, {.standard_input = "Cat,03-03\n"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(Users(dir.path()), UserRecord("Cat", "03-03"));
  result = Ctl(dir.path(), {"import", "--duplicate", "-"}, {.standard_input = "Cat,03-03\n"});
  EXPECT_EQ(Users(dir.path()), UserRecord("Cat", "03-03") + UserRecord("Cat", "03-03"));
}

// A failed step of a pipeline, or a CSV of the same users twice, never
// empties or doubles the user file: refused, the file left as it was, and
// the way to do it on purpose said.
TEST(Import, NeverEmptiesOrDoublesTheFileByAccident) {
  TempDir dir;
  const std::string users = UserRecord("Old", "01-01") + UserRecord("Ada", "07-04");
  LayUsers(dir.path(), users);
  WriteFile(dir / "empty.csv", "");
  WriteFile(dir / "header.csv", "name,birthday\r\n\r\n");
  WriteFile(dir / "twice.csv",
            "name,birthday\n"
            "Ada,07-04\n"
            "Bob,01-02\n"
            "\n"
            "\"Multi\nline\",bad\n"
            "Bob,01-02\n"
            "Bob ,1999-01-02\n"
            "Bob,01-03\n");
  // Shared by the three empty inputs: a file of no bytes, one with a header and a blank line, and
  // standard input. Whichever it is, the message names the option that empties the file on
  // purpose.
  const std::string empties =
      "--replace would leave DATA/BDAY.USR empty; it is left as it was "
      "(--replace --allow-empty empties it on purpose)";
  ExpectRefusals(
      dir.path(),
      {{{"import", "--replace", "empty.csv"},
        1,
        {"bdayctl: empty.csv: no rows to import", empties}},
       {{"import", "--replace", "header.csv"}, 1, {"header.csv: no rows to import", empties}},
       {{"import", "--replace", "-"}, 1, {"standard input: no rows to import", empties}},
       {{"import", "--allow-empty", "empty.csv"}, 2, {"--allow-empty requires --replace"}},
       // Each repeat named with the first row of its user, after the
       // other refusals.
       {{"import", "--replace", "twice.csv"},
        1,
        {R"(twice.csv:5: the name "Multi\x0Aline")", "twice.csv:7: Bob, 01-02 repeats line 3",
         "twice.csv:8: Bob, 01-02 repeats line 3 (--duplicate imports it all the same)",
         "twice.csv: 1 bad row and 2 rows repeating an earlier row; nothing was imported"}},
       {{"import", "twice.csv"},
        1,
        {"twice.csv:2: Ada, 07-04 is already in the user file as record 2",
         "twice.csv:7: Bob, 01-02 repeats line 3",
         "1 bad row, 1 row already in the user file and 2 rows repeating an earlier row"}}});
  WriteFile(dir / "twice.csv", "Bob,01-02\nCat,03-03\nBob,01-02\n");
  // With repeats as the only trouble the summary is a sentence of its own, with the verb in the
  // singular for one row.
  ExpectRefusals(dir.path(), {{{"import", "twice.csv"},
                               1,
                               {"twice.csv:3: Bob, 01-02 repeats line 1",
                                "twice.csv: 1 row repeats an earlier row; nothing was imported"}}});

  // On purpose.
  RunResult result = Ctl(dir.path(), {"import", "--duplicate", "twice.csv"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  // --duplicate lets the second Bob through in his place after Cat, so rows keep their order in
  // the CSV.
  EXPECT_EQ(Users(dir.path()), users + UserRecord("Bob", "01-02") + UserRecord("Cat", "03-03") +
                                   UserRecord("Bob", "01-02"));
  // An import of no rows is refused only where it would empty the file. Appending nothing is
  // harmless and succeeds, with the count still 5.
  result = Ctl(dir.path(), {"import", "header.csv"});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output,
            "imported 0 users into DATA/BDAY.USR, which now holds 5 records\n");
  result = Ctl(dir.path(), {"import", "--replace", "--allow-empty", "header.csv"});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output,
            "imported 0 users into DATA/BDAY.USR, which now holds 0 records\n");
  EXPECT_EQ(Users(dir.path()), "");
}

TEST(Import, EveryBadRowReportedAndNothingWritten) {
  TempDir dir;
  LayUsers(dir.path(), UserRecord("Old", "01-01"));
  // The name over two lines shifts the numbers after it by one. The quote that is never closed
  // swallows the rest of the file, so the row for Last gets no report of its own.
  WriteFile(dir / "bad.csv",
            "name,when\n"
            "Good,01-02\n"
            "Bob,7/4\n"
            "\"Multi\nline\",02-30\n"
            "Euro €,03-03\n"
            "Eve\x1b[2J,04-04\n"
            "one field\n"
            "a,b,c\n"
            "Ada \"x\",05-05\n"
            ",06-06\n" +
                std::string(32, 'L') +
                ",07-07\n"
                "\"never closed,08-08\n"
                "Last,09-09\n");
  ExpectRefusals(
      dir.path(),
      {{{"import", "bad.csv"},
        1,
        {R"(bad.csv:1: birthday "when" is not a date)", "(a header line",
         R"(bad.csv:3: birthday "7/4" is not MM-DD)",
         R"(bad.csv:4: the name "Multi\x0Aline": the control character U+000A)",
         "there is no 02-30", R"(bad.csv:6: the name "Euro €": € (U+20AC))",
         R"(bad.csv:7: the name "Eve\x1B[2J")",
         "bad.csv:8: a row is name,birthday, and this one has 1 field",
         "bad.csv:9: a row is name,birthday, and this one has 3 fields",
         "bad.csv:10: a quote inside a field", "bad.csv:11: the name is empty",
         "bad.csv:12: the name", "32 bytes", "bad.csv:13: a quoted field is never closed",
         "bdayctl: bad.csv: 11 bad rows; nothing was imported"}},
       // In the system's words, which are Windows' own there.
       {{"import", "missing.csv"},
        1,
        {kOnWindows ? "missing.csv: " : "missing.csv: No such file or directory"}},
       {{"import", "--replace", "DATA"}, 1, {kOnWindows ? "DATA: " : "DATA: Is a directory"}}});

  // A file that is no CSV at all is shown in a page: the first 50 bad rows,
  // then how many more there are.
  std::string garbage;
  // 5000 lines of one field each, so each line is a bad row and row numbers equal line numbers.
  for (int i = 0; i < 5000; ++i) garbage += "not a row\n";
  WriteFile(dir / "garbage.csv", garbage);
  const RunResult result = Ctl(dir.path(), {"import", "garbage.csv"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.standard_error.find("garbage.csv:50: a row is"), std::string::npos);
  EXPECT_EQ(result.standard_error.find("garbage.csv:51:"), std::string::npos);
  EXPECT_NE(result.standard_error.find("bdayctl: garbage.csv: 4950 more bad rows not shown\n"
                                       "bdayctl: garbage.csv: 5000 bad rows; nothing was imported"),
            std::string::npos)
      << result.standard_error;
  EXPECT_EQ(Users(dir.path()), UserRecord("Old", "01-01"));
}

TEST(Export, CsvThatImportTurnsBackIntoTheSameFile) {
  TempDir dir;
  // Every byte a name may hold, in names of all lengths, some with quotes,
  // commas and blanks at either end.
  std::string bytes;
  // Runs from the blank to FFh and leaves out 7Fh, which is a control character; those below 20h
  // are left out by the starting value.
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b != 0x7F) bytes.push_back(static_cast<char>(b));
  }
  std::string users;
  // Cuts the bytes into names that grow by one: they start at 0, 1, 3, 6 and so on. at moves by
  // the old length before n takes the next one, so no byte is skipped or used twice.
  for (std::size_t at = 0, n = 1; at < bytes.size(); at += n, n = n % 31 + 1) {
    std::string name = bytes.substr(at, n);
    // The first piece is a single blank. A blank name is refused on import, so it gets an x to
    // make the round trip possible.
    if (name.find_first_not_of(' ') == std::string::npos) name += "x";
    // Months come out as 01 to 09 and days as 10 to 19, so the date is valid whatever at is. For
    // at = 3 it is 04-13.
    users += UserRecord(name.substr(0, 31),
                        "0" + std::to_string(1 + at % 9) + "-1" + std::to_string(at % 10));
  }
  // The blank in front must survive, so the export quotes the field. The one behind cannot be told
  // from the padding of the record, so the CSV does not show it and the import still gives back
  // the same bytes.
  users += UserRecord(" lead, \"q\" ", "12-31");
  LayUsers(dir.path(), users);
  const RunResult exported = Ctl(dir.path(), {"export"});
  ASSERT_EQ(exported.exit_status, 0) << exported.standard_error;
  EXPECT_EQ(exported.standard_output.rfind("name,birthday\r\n", 0), 0U);
  EXPECT_NE(exported.standard_output.find("\r\n\" lead, \"\"q\"\"\",12-31\r\n"), std::string::npos);

  ASSERT_EQ(Ctl(dir.path(), {"export", "users.csv"}).exit_status, 0);
  EXPECT_EQ(ReadFile(dir / "users.csv"), exported.standard_output);
  // Emptied first, so the records compared below can only have come from the import.
  WriteFile(dir / "DATA/BDAY.USR", "");
  const RunResult imported = Ctl(dir.path(), {"import", "--replace", "users.csv"});
  ASSERT_EQ(imported.exit_status, 0) << imported.standard_error;
  EXPECT_EQ(Users(dir.path()), users);

  // What cannot go back is shown, and refused on the way back.
  WriteFile(dir / "DATA/BDAY.USR", UserRecord("Eve\x1b[2J", "01-01") + UserRecord("Bob", "7-4"));
  EXPECT_EQ(Ctl(dir.path(), {"export"}).standard_output,
            "name,birthday\r\nEve←[2J,01-01\r\nBob,7-4\r\n");
  // Writing a CSV over the user file would destroy the records being exported. The second path
  // goes round through .. to the same file, so comparing the text of the paths would not be enough
  // to notice.
  ExpectRefusals(dir.path(), {{{"export", "DATA/BDAY.USR"}, 1, {"for its user file DATA/BDAY.USR"}},
                              {{"--file", "DATA/BDAY.USR", "export", "DATA/../DATA/BDAY.USR"},
                               1,
                               {"for the user file (--file)"}}});
}

TEST(Check, EachFindingWithItsRecordAndExitOneOtherwiseZero) {
  TempDir dir;
  LayUsers(dir.path(), UserRecord("Ada", "07-04") + UserRecord("Bob", "01-02"));
  RunResult result = Ctl(dir.path(), {"--file", "DATA/BDAY.USR", "check"});
  EXPECT_EQ(result.exit_status, 0) << result.standard_output;
  EXPECT_EQ(result.standard_output, "No problems found.\n");

  // Eight records each show one thing, with two good ones among them to compare against. Thirteen
  // users on one birthday follow as records 9 to 21, and then a piece of 5 bytes.
  std::string users = UserRecord("Ada", "07-04") + UserRecord("Bob", "7-4") +
                      UserRecord("Eve\x1b[2J", "12-01") + UserRecord("   ", "01-01") +
                      UserRecord("Ada", "07-04") + UserRecord("Cat", "07/04") +
                      UserRecord("Dan", "13-01") + "Ada" + std::string(28, '\0') + "07-04";
  for (int i = 0; i < 13; ++i) users += UserRecord("Many " + std::to_string(i), "03-03");
  WriteFile(dir / "DATA/BDAY.USR", users + "piece");
  result = Ctl(dir.path(), {"--file", "DATA/BDAY.USR", "check"});
  EXPECT_EQ(result.exit_status, 1);
  // --file as bdayctl makes it absolute, in the system's own separators.
  const std::string file = (dir / "DATA" / "BDAY.USR").make_preferred().string();
  // Given in the order check prints them: findings by record, the piece at the end, the crowded
  // birthday, then the duplicates. With room for 11 of the 13, the users passed over are the last
  // two, records 20 and 21.
  const std::vector<std::string> lines = {
      "error: " + file + R"(: record 2: birthday "7-4  " of Bob never matches)" +
          ", so this user is never greeted; fix: write it as 07-04",
      // Control bytes garble every caller's greeting: a problem.
      "error: " + file + R"(: record 3: the name "Eve\x1B[2J" holds the control bytes 1Bh)",
      "warning: " + file + ": record 4: the name is blank",
      "error: " + file + R"(: record 6: birthday "07/04" of Cat never matches)" +
          ", so this user is never greeted; fix: write it as 07-04 for 4 July, or 04-07 for 7 " +
          "April",
      std::string(R"(record 7: birthday "13-01" of Dan never matches)") +
          ", so this user is never greeted; fix: write it as 01-13",
      "error: " + file + ": after record 21: the file ends in a piece of 5 bytes",
      // The run works as it is made to: a note, naming who is passed over.
      "note: " + file +
          ": 03-03: 13 users share the birthday 03-03, and the greeting has room "
          "for 11: the run greets the first 11 in file order, so the file's order "
          "decides, and "
          "passes over record 20 (Many 11), record 21 (Many 12)",
      "warning: " + file + ": record 5: the same name and birthday as record 1 (Ada, \"07-04\")",
      "warning: " + file + ": record 8: the same name and birthday as record 1",
  };
  std::size_t at = 0;
  for (const std::string& line : lines) {
    // The search goes on from the last match, so a line that is present but too early counts as
    // missing. After a miss the position stays put, so the lines behind it are still tested.
    const std::size_t found = result.standard_output.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n in order in:\n" << result.standard_output;
    if (found != std::string::npos) at = found;
  }
  // Nine findings and nothing more: an unexpected extra finding would pass the search above but
  // not this count.
  EXPECT_EQ(std::count(result.standard_output.begin(), result.standard_output.end(), '\n'), 9);

  // A file written with an editor, one user per line.
  WriteFile(dir / "DATA/BDAY.USR",
            "Ada Lovelace 07-04\r\nBob Smith 01-02\r\nCarol Jones 12-24\r\nDan Brown 03-03\r\n");
  // The four lines are 20 + 17 + 19 + 17 = 73 bytes, which read as two records of 36 and one byte
  // over. That is why the message speaks of 2 records. In the first, the birthday stands behind
  // "Ada Lovelace " at byte 14.
  result = Ctl(dir.path(), {"--file", "DATA/BDAY.USR", "check"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.standard_output.find(
                ": record 1: CR or LF bytes in 2 of 2 records (the first is record 1) and "
                "birthdays out of place in 2 of 2 records (the first in record 1, at byte 14 "
                "instead of 32): the file looks written as text"),
            std::string::npos)
      << result.standard_output;
  EXPECT_NE(result.standard_output.find("bdayctl import --replace FILE"), std::string::npos);
  // One finding for the whole file takes the place of complaints about single birthdays, which
  // would be about text cut at the wrong places.
  EXPECT_EQ(result.standard_output.find("never matches"), std::string::npos);
}

// check's fix for a short trailing piece, run as it is printed, cuts off
// the piece and nothing else, also where an export and import would not
// give back the same file (a user twice, a name filled with NULs).
TEST(Check, TheTrailingPieceFixAsPrintedLeavesTheRecordsAsTheyWere) {
  BDAY_LINUX_ONLY("the fix is a command for a POSIX shell");
  TempDir dir;
  // 3 records of 36 bytes make the 108 in the fix. The repeated Ada is the one warning that
  // remains at the end, and "Cy" behind the records is the piece to cut.
  const std::string records = UserRecord("Ada", "07-04") + UserRecord("Ada", "07-04") +
                              std::string("Bob") + std::string(28, '\0') + "07-05";
  LayUsers(dir.path(), records + "Cy");
  WriteFile(dir / "DATA/WELCOME.ORI", "Welcome\r\n");
  RunResult result = Ctl(dir.path(), {"check"});
  EXPECT_EQ(result.exit_status, 1);
  const std::string lead = "otherwise cut the file to its 3 whole records (108 bytes): ";
  const std::size_t at = result.standard_output.find(lead);
  ASSERT_NE(at, std::string::npos) << result.standard_output;
  const std::size_t end = result.standard_output.find('\n', at);
  // Takes the rest of the line after the lead, so the command run below is literally what check
  // printed.
  const std::string fix = result.standard_output.substr(at + lead.size(), end - at - lead.size());
  EXPECT_EQ(fix, "truncate -s 108 DATA/BDAY.USR");
  // Runs in the host directory because the path in the command is relative, as check was started
  // there. ASSERT, since the comparison means nothing if the command failed.
  ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && " + fix).c_str()), 0) << fix;
  EXPECT_EQ(Users(dir.path()), records);
  result = Ctl(dir.path(), {"check"});
  EXPECT_EQ(result.exit_status, 0) << result.standard_output;
  EXPECT_EQ(result.standard_output.find("trailing"), std::string::npos);
  EXPECT_EQ(result.standard_output.find("piece"), std::string::npos) << result.standard_output;
  // A warning alone does not make check fail: the status is 0, and the closing line counts the
  // warning.
  EXPECT_TRUE(result.standard_output.ends_with("No problems found (1 warning above).\n"))
      << result.standard_output;

  // A name the shell would take apart is quoted, so the command still cuts
  // only that file.
  WriteFile(dir / "it's here.usr", records + "Cy");
  // The apostrophe is the hard case within single quotes. It is written by closing the quotes,
  // adding an escaped apostrophe and opening them again, while the blank needs only the quotes.
  result = Ctl(dir.path(), {"--file", "it's here.usr", "check"});
  EXPECT_NE(result.standard_output.find("truncate -s 108 '" + (dir / "it").string() +
                                        R"('\''s here.usr')"),
            std::string::npos)
      << result.standard_output;
}

TEST(Errors, ASystemFailureInTheSystemsWords) {
  BDAY_LINUX_ONLY("failures injected with strace");
  TempDir dir;
  LayUsers(dir.path(), UserRecord("Ada", "07-04"));
  // The first read of the user file fails.
  const std::vector<Syscall> calls = TraceCalls(dir.path(), {"list"});
  int fd = -1;
  const Syscall* read = nullptr;
  for (const Syscall& call : calls) {
    // The descriptor is known only once the open has gone by. Reads before that belong to other
    // files, such as bday.dat or libraries, and are passed over.
    if (fd < 0) fd = OpenedAs(call, "DATA/BDAY.USR");
    if (fd >= 0 && call.name == "read" && call.line.starts_with("read(" + std::to_string(fd))) {
      read = &call;
      break;
    }
  }
  // Must stop the test here: the pointer is dereferenced next. It points into calls, which
  // therefore has to outlive the injection.
  ASSERT_NE(read, nullptr);
  const ToolOptions failing_read = {.wrapper = Inject(*read, "error=EIO")};
  const RunResult result = Ctl(dir.path(), {"list"}, failing_read);
  EXPECT_EQ(result.exit_status, 1) << result.standard_error;
  EXPECT_EQ(result.standard_output, "");
  // The whole message is compared: the user file's name and the system's own text for EIO. With
  // the empty output above, this shows that no part of a listing was printed.
  EXPECT_EQ(result.standard_error, "bdayctl: DATA/BDAY.USR: Input/output error\n");
}

TEST(Errors, AReportThatCannotBeWrittenAfterAnEditSaysTheEditWasMade) {
  BDAY_LINUX_ONLY("standard output on /dev/full");
  // With sh -c the first word after the script becomes $0 and the rest $@, so together they are
  // the wrapped command. exec puts it in the shell's place, and its exit status comes through.
  // Standard error is not redirected and can still be read.
  const std::vector<std::string> to_full = {"sh", "-c", R"(exec "$0" "$@" >/dev/full)"};
  const std::string ada = UserRecord("Ada", "07-04");
  const std::string bob = UserRecord("Bob", "01-02");
  // after holds the file each edit must leave behind, although the command itself ends with status
  // 1.
  const struct {
    std::vector<std::string> args;
    std::string after;
  } edits[] = {
      {{"add", "Bob", "01-02"}, ada + bob},
      {{"remove", "Ada"}, ""},
      {{"import", "-"}, ada + bob},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.args.front());
    TempDir dir;
    LayUsers(dir.path(), ada);
    const RunResult result =
        Ctl(dir.path(), edit.args, {.standard_input = "Bob,01-02\n", .wrapper = to_full});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error,
              "bdayctl: standard output: the output could not be written; the change of "
              "DATA/BDAY.USR is made all the same\n");
    // The edit is not rolled back when the report fails. The message has to say so, since status 1
    // alone would look as if nothing had been done.
    EXPECT_EQ(Users(dir.path()), edit.after);
  }
  // A command that changes nothing says nothing of a change.
  TempDir dir;
  LayUsers(dir.path(), ada);
  const RunResult listed = Ctl(dir.path(), {"list"}, {.wrapper = to_full});
  EXPECT_EQ(listed.exit_status, 1);
  EXPECT_EQ(listed.standard_error.find("change"), std::string::npos) << listed.standard_error;
}

// Crosses three unusable configs with eight commands, each on a host of its own, so no command
// sees what another did.
TEST(Errors, WithNoUsableBdayDatEveryCommandButStatusExits2AndSaysWhyOnStandardError) {
  const struct {
    std::string name;
    std::function<void(const fs::path&)> lay;
    std::string says;
  } configs[] = {
      {"no bday.dat", [](const fs::path& d) { fs::remove(d / "bday.dat"); },
       "bday.dat: not found in "},
      {"three lines", [](const fs::path& d) { WriteFile(d / "bday.dat", "a\r\nb\r\nSCR/\r\n"); },
       "bday.dat: line 4 is missing"},
      {"a directory",
       [](const fs::path& d) {
         // The name exists but cannot be read as a file, which must be told apart from a bday.dat
         // that is not there.
         fs::remove(d / "bday.dat");
         fs::create_directory(d / "bday.dat");
       },
       "bday.dat: cannot be read"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"list"},          {"add", "Bob", "01-02"},
      {"remove", "Ada"}, {"import", "-"},
      {"export"},        {"check"},
      {"status"},        {"preview"}};
  for (const auto& config : configs) {
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(config.name + ", " + args.front());
      TempDir dir;
      LayUsers(dir.path(), UserRecord("Ada", "07-04"));
      config.lay(dir.path());
      const auto before = Snapshot(dir.path());
      const RunResult result = Ctl(dir.path(), args, {.standard_input = "Bob,01-02\n"});
      // status exits 1 here where the other commands exit 2. Where its words go is the same as for
      // the rest, so it shares the else branch below.
      const bool status = args.front() == "status";
      EXPECT_EQ(result.exit_status, status ? 1 : 2) << result.standard_error;
      if (args.front() == "check") {
        // Its findings are its report: the words are there, with the fix.
        // Found as a run finds it: on Windows, under the name the tests
        // wrote (BDAY.DAT).
        EXPECT_TRUE(result.standard_output.starts_with("error: bday.dat"))
            << result.standard_output;
        EXPECT_NE(result.standard_output.find(config.says.substr(config.says.find(": "))),
                  std::string::npos)
            << result.standard_output;
        EXPECT_EQ(result.standard_error, "");
      } else {
        // The commands with output of their own must not mix the failure into it, so a reader of
        // standard output never takes the message for data.
        EXPECT_EQ(result.standard_output.find("bday.dat"), std::string::npos)
            << result.standard_output;
        EXPECT_TRUE(result.standard_error.starts_with("bdayctl: " + config.says))
            << result.standard_error;
      }
      // Covers the editing commands as well: with no usable bday.dat, the user file that does
      // exist under DATA/ is not touched.
      EXPECT_EQ(Snapshot(dir.path()), before);
    }
  }
}

}  // namespace
}  // namespace bday::testing
