// bdayctl refuses what would break the host it works on: an empty value
// for any option or argument, and an operator's output file (export's CSV,
// preview's PNG) that is, or would shadow, a file the run uses. End to end,
// on the real binary, with the host's tree compared before and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
  for (const Case& c : cases) named.push_back(c.args[0] + " " + c.named);
  for (const char* wanted : {"--file --file", "--dir --dir", "export FILE", "import FILE",
                             "preview --png", "preview --date", "list --date", "list --month",
                             "check --user", "add NAME", "add BIRTHDAY", "remove BIRTHDAY"}) {
    EXPECT_NE(std::find(named.begin(), named.end(), wanted), named.end()) << wanted;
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

}  // namespace
}  // namespace bday::testing
