// bdayctl refuses what would break the host it works on: an empty value
// for any option or argument, and an operator's output file (export's CSV,
// preview's PNG) that is, or would shadow, a file the run uses. End to end,
// on the real binary, with the host's tree compared before and after.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fileio/ascii.h"
#include "png/screen_png.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_snapshot.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

void LaySmallHost(const fs::path& dir) {
  LayHost(dir, {{"gfiles/", ""},
                {"data/", ""},
                {"bday.dat", ConfigText("gfiles/", "data/")},
                {"data/bday.usr", UserRecord("Ada Lovelace", "12-10")},
                {"data/welcome.ori", "Hello\r\n"}});
}

// The rows of a --help section ("Options:", "Positionals:",
// "Subcommands:"): each row's first column, split at its blank into the
// names and the value name ("--date", "MM-DD"; "NAME", "").
std::vector<std::pair<std::string, std::string>> HelpRows(const std::string& help,
                                                          const std::string& section) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::istringstream lines(help);
  std::string line;
  bool in = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] != ' ') {
      in = line == section;
      continue;
    }
    if (!in || line.size() < 3) continue;
    std::string column = line.substr(2, line.find("  ", 2) - 2);
    const std::size_t blank = column.find(' ');
    std::string value = blank == std::string::npos ? "" : column.substr(blank + 1);
    std::string names = column.substr(0, blank);
    names = names.substr(names.rfind(',') + 1);  // the long name
    rows.emplace_back(names, value);
  }
  return rows;
}

// Every option and argument of every command that takes a value, given an
// empty one, as its own and with "=": a usage error that names it, and
// nothing on the host touched. The cases come from the help pages, so a new
// option is covered the day it is added.
TEST(EmptyValues, AreAUsageErrorForEveryOptionOfEveryCommand) {
  TempDir host;
  LaySmallHost(host.path());
  const TreeSnapshot before = SnapshotOf(host.path());

  struct Case {
    std::vector<std::string> args;
    std::string named;  // the option or argument the refusal names
  };
  std::vector<Case> cases;
  const RunResult top = RunBdayctl(host.path(), {"--help"});
  ASSERT_EQ(top.exit_status, 0) << top;
  for (const auto& [option, value] : HelpRows(top.standard_output, "Options:")) {
    if (value.empty()) continue;
    cases.push_back({{option, "", "list"}, option});
    cases.push_back({{option + "=", "list"}, option});
    cases.push_back({{"list", option, ""}, option});  // after the command too
  }
  for (const auto& [command, ignored] : HelpRows(top.standard_output, "Subcommands:")) {
    const RunResult help = RunBdayctl(host.path(), {command, "--help"});
    ASSERT_EQ(help.exit_status, 0) << help;
    for (const auto& [option, value] : HelpRows(help.standard_output, "Options:")) {
      if (value.empty()) continue;
      cases.push_back({{command, option, ""}, option});
      cases.push_back({{command, option + "="}, option});
    }
    std::vector<std::string> earlier = {command};
    for (const auto& [argument, ignored_value] : HelpRows(help.standard_output, "Positionals:")) {
      std::vector<std::string> args = earlier;
      args.emplace_back();
      // remove "" removes the blank names (bdayctl_users_test.cc).
      if (command != "remove" || argument != "NAME") cases.push_back({args, argument});
      earlier.emplace_back("07-04");  // a name and a birthday alike
    }
  }
  // What the help pages must have given, or the table tests nothing.
  std::vector<std::string> named;
  named.reserve(cases.size());
  for (const Case& c : cases) named.push_back(c.args[0] + " " + c.named);
  std::vector<std::string> wanted = {"--file --file", "--dir --dir",    "export FILE",
                                     "import FILE",   "preview --png",  "preview --date",
                                     "list --date",   "list --month",   "add NAME",
                                     "add BIRTHDAY",  "remove BIRTHDAY"};
  // Windows leaves --user out of check's help: no process there takes on
  // another user.
  if (!kOnWindows) wanted.emplace_back("check --user");
  for (const std::string& option : wanted) {
    EXPECT_NE(std::find(named.begin(), named.end(), option), named.end()) << option;
  }

  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " '" + arg + "'";
    SCOPED_TRACE("bdayctl" + shown);
    const RunResult result = RunBdayctl(host.path(), c.args);
    EXPECT_EQ(result.exit_status, 2) << result;
    EXPECT_TRUE(result.standard_error.starts_with("bdayctl: " + c.named + ": ")) << result;
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(SnapshotOf(host.path()), before);
  }
}

// export's CSV and preview's PNG are never a file a run uses, under any
// name the run's case-insensitive lookup would take for it, through a link
// or as another hard link, nor a new name that would shadow one: refused
// with the name and what the file is to the run, exit 1, nothing touched.
TEST(OperatorFiles, AreNeverAFileTheRunUses) {
  const struct {
    std::string target;        // as the operator gives it, from the host's directory
    std::string says;          // after "bdayctl: TARGET: "
    std::string link_to = {};  // when not empty, TARGET is first made a link to this
    bool hard_link = false;    // ... a hard link instead
  } cases[] = {
      {"data/bday.usr", "a run of bday would take this for its user file data/bday.usr"},
      {"data/BDAY.USR", "for its user file data/bday.usr"},  // would shadow it
      {"./data/../data/Bday.Usr", "for its user file data/bday.usr"},
      {"bday.dat", "for its set-up file bday.dat"},
      {"BDAY.DAT", "for its set-up file bday.dat"},
      {"data/welcome.ori", "for its template data/welcome.ori"},
      {"data/WELCOMEG.ORI", "for its template"},  // missing: a new one would be read
      {"gfiles/Welcome", "for its screen gfiles/welcome"},
      {"gfiles/welcomec", "for its screen"},
      {"data/bderror", "for its error log"},
      {"users.lnk", "for its user file data/bday.usr", "data/bday.usr"},
      {"up/screen.lnk", "for its screen gfiles/welcome", "../gfiles/welcome"},
      {"users.hard", "for its user file data/bday.usr", "data/bday.usr", true},
  };
  for (const bool png : {false, true}) {
    if (png && !png::PngSupported()) continue;
    for (const auto& c : cases) {
      SCOPED_TRACE((png ? "preview --png " : "export ") + c.target);
      if (kOnWindows && !c.link_to.empty()) continue;
      TempDir host;
      LaySmallHost(host.path());
      WriteFile(host / "gfiles/welcome", "the last screen\r\n");
      fs::create_directory(host / "up");
      if (c.hard_link) {
        fs::create_hard_link(host / c.link_to, host / c.target);
      } else if (!c.link_to.empty()) {
        fs::create_symlink(c.link_to, host / c.target);
      }
      const TreeSnapshot before = SnapshotOf(host.path());
      ToolOptions options;
      if (!kOnWindows) options.date = "2024-12-10";
      const RunResult result =
          RunBdayctl(host.path(),
                     png ? std::vector<std::string>{"preview", "--png", c.target}
                         : std::vector<std::string>{"export", c.target},
                     options);
      EXPECT_EQ(result.exit_status, 1) << result;
      // Windows names the file in the case the run asks for it (upper), so
      // its role's name is compared without case there.
      std::string said = result.standard_error;
      if (kOnWindows) {
        std::transform(said.begin(), said.end(), said.begin(),
                       [](char byte) { return fileio::AsciiToLower(byte); });
      }
      EXPECT_NE(said.find(c.says), std::string::npos) << result;
      EXPECT_NE(result.standard_error.find(c.target + ": "), std::string::npos) << result;
      EXPECT_EQ(SnapshotOf(host.path()), before);
    }
  }
  // A name of its own beside them is written.
  TempDir host;
  LaySmallHost(host.path());
  const RunResult result = RunBdayctl(host.path(), {"export", "data/users.csv"});
  ASSERT_EQ(result.exit_status, 0) << result;
  EXPECT_EQ(ReadFile(host / "data/users.csv"), "name,birthday\r\nAda Lovelace,12-10\r\n");
}

// What a word that is no command, and an empty name, are told as.
TEST(SmallWords, AnUnknownCommandAndAnEmptyNameAreNamed) {
  constexpr const char* kCommands =
      "the commands are list, add, remove, import, export, check, status, preview, init, run\n";
  const struct {
    std::vector<std::string> args;
    std::string users;  // the user file
    int status;
    std::string says;  // on standard error or standard output
  } cases[] = {
      {{"bogus"}, "", 2, std::string("bdayctl: \"bogus\": not a command; ") + kCommands},
      {{"--dir", ".", "lst", "--date", "07-04"},
       "",
       2,
       std::string("bdayctl: \"lst\": not a command; ") + kCommands},
      {{"remove", ""}, UserRecord("Ada", "07-04"), 1, "no record of \"\"; nothing was changed"},
      // Blank names and a user twice are warnings: check exits 0.
      {{"check"},
       UserRecord("", "07-04") + UserRecord("", "07-04"),
       0,
       R"(the same name and birthday as record 1 ("", "07-04"))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir host;
    LaySmallHost(host.path());
    WriteFile(host / "data/bday.usr", c.users);
    const RunResult result = RunBdayctl(host.path(), c.args);
    EXPECT_EQ(result.exit_status, c.status) << result;
    EXPECT_NE((result.standard_error + result.standard_output).find(c.says), std::string::npos)
        << result << result.standard_output;
  }
}

#ifndef _WIN32
// In a sticky directory open to everyone (a /tmp of the test's own), a link
// is followed only as the kernel's protected_symlinks would follow it (the
// link is the caller's or the directory owner's), and another user's file
// is never replaced: as root, and as the unprivileged user.
TEST(OperatorFiles, WhereAnyoneMayPlantANameOnlyWhatTheKernelWouldFollowIsWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give links and files to other users";
  constexpr uid_t kRoot = 0;
  constexpr uid_t kNobody = 65534;
  constexpr uid_t kOther = 65533;
  const struct {
    std::string name;
    uid_t directory_owner;
    mode_t directory_mode;
    bool link;    // out.* is a link to the victim; else a file of its own
    uid_t owner;  // of the link or the file
    bool as_nobody;
    std::string refused;  // empty: written
  } cases[] = {
      {"root follows a link nobody planted", kRoot, 01777, true, kNobody, false,
       "a symbolic link of user 65534 in a directory open to everyone"},
      {"root follows its own link", kRoot, 01777, true, kRoot, false, ""},
      {"root follows the directory owner's link", kNobody, 01777, true, kNobody, false, ""},
      {"a directory that is not sticky guards nothing", kRoot, 0777, true, kNobody, false, ""},
      {"root replaces nobody's file", kRoot, 01777, false, kNobody, false,
       "belongs to user 65534 in a directory open to everyone"},
      {"root replaces the directory owner's file", kNobody, 01777, false, kNobody, false, ""},
      {"nobody follows another user's link", kRoot, 01777, true, kOther, true,
       "a symbolic link of user 65533 in a directory open to everyone"},
      {"nobody follows its own link", kRoot, 01777, true, kNobody, true, ""},
  };
  for (const bool png : {false, true}) {
    if (png && !png::PngSupported()) continue;
    for (const auto& c : cases) {
      // The copy of bdayctl an unprivileged run uses has no PNG module beside it.
      if (png && c.as_nobody) continue;
      SCOPED_TRACE(std::string(png ? "preview --png: " : "export: ") + c.name);
      TempDir host;
      LaySmallHost(host.path());
      OpenToEveryone(host.path());
      fs::permissions(host.path(), fs::perms(0755));
      // The victim: root's own, or, for the unprivileged user, its own.
      TempDir elsewhere;
      const fs::path victim = elsewhere / "secret";
      WriteFile(victim, "keep me");
      fs::permissions(victim, fs::perms(0600));
      if (c.as_nobody) {
        ASSERT_EQ(::chown(elsewhere.path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(victim.c_str(), kNobody, kNobody), 0);
      }
      TempDir tmp;
      fs::permissions(tmp.path(), fs::perms(0755));
      const fs::path sticky = tmp / "sticky";
      fs::create_directory(sticky);
      ASSERT_EQ(::chown(sticky.c_str(), c.directory_owner, c.directory_owner), 0);
      ASSERT_EQ(::chmod(sticky.c_str(), c.directory_mode), 0);
      const fs::path out = sticky / (png ? "out.png" : "out.csv");
      if (c.link) {
        fs::create_symlink(victim, out);
        ASSERT_EQ(::lchown(out.c_str(), c.owner, c.owner), 0);
      } else {
        WriteFile(out, "theirs");
        ASSERT_EQ(::chown(out.c_str(), c.owner, c.owner), 0);
      }
      const fs::path written = c.link ? victim : out;
      const std::string old = ReadFile(written);

      ToolOptions options;
      options.date = "2024-12-10";
      options.unprivileged = c.as_nobody;
      const RunResult result =
          RunBdayctl(host.path(),
                     png ? std::vector<std::string>{"preview", "--png", out.string()}
                         : std::vector<std::string>{"export", out.string()},
                     options);
      if (c.refused.empty()) {
        EXPECT_EQ(result.exit_status, 0) << result;
        EXPECT_EQ(ReadFile(written).substr(0, 4), png ? "\x89PNG" : "name") << result;
      } else {
        EXPECT_EQ(result.exit_status, 1) << result;
        EXPECT_NE(result.standard_error.find(out.string() + ": " + c.refused), std::string::npos)
            << result;
        EXPECT_EQ(ReadFile(written), old);
      }
      EXPECT_EQ(fs::is_symlink(out), c.link);
      if (!c.link) {
        EXPECT_EQ(ReadFile(victim), "keep me");
      }
    }
  }
}
#endif

}  // namespace
}  // namespace bday::testing
