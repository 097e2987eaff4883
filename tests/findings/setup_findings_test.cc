// check's findings about the set-up, asked through an in-memory host on a
// fixed day: they are the findings the same files give on disk, so that the
// check can be tested without a disk or a clock set from outside.
#include "findings/setup_findings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/forwarding_host.h"
#include "hosts/mem_host.h"
#include "tests/support/laid_night.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

constexpr announcer::CalendarDate kJuly4 = {2024, 7, 4};

struct Case {
  const char* name;
  std::vector<LaidFile> files;
  std::vector<std::string> findings;  // the start of each, in order
};

std::vector<LaidFile> Board() {
  return {
      {"bday.dat", ConfigText("gfiles/", "data/")},  {"data/WELCOME.ORI", "Welcome\r\n"},
      {"data/WELCOMEC.ORI", "Welcome again\r\n"},    {"data/WELCOMEG.ORI", "Welcome at last\r\n"},
      {"data/BDAY.USR", UserRecord("Ada", "07-04")}, {"gfiles/WELCOME", "an old screen\r\n"}};
}

std::vector<Case> Cases() {
  std::vector<LaidFile> fifo = Board();
  fifo[2] = {"data/WELCOMEC.ORI", "", LaidFile::Kind::kFifo};
  std::vector<LaidFile> read_only = Board();
  read_only[5].kind = LaidFile::Kind::kReadOnly;
  std::vector<LaidFile> logged = Board();
  logged.push_back({"data/BDERROR", "ERROR # 76 OCCURRED ON 07-04-2024\r\n"});
  std::vector<LaidFile> no_users = Board();
  no_users.erase(no_users.begin() + 4);
  // Another spelling beside a directory on the run's way: the run takes
  // the upper-cased one, here the new one.
  std::vector<LaidFile> screens_twin = Board();
  screens_twin.push_back({"GFILES/NOTES", "the sysop's notes\r\n"});
  std::vector<LaidFile> data_twin = Board();
  data_twin.push_back({"DATA/NOTES", "the sysop's notes\r\n"});
  // A screen prefix whose 255-byte cut leaves the screens' names one.
  const std::string long_prefix = "gfiles/" + std::string(243, 'a') + "/";
  std::vector<LaidFile> long_screens = Board();
  long_screens[0] = {"bday.dat", ConfigText(long_prefix, "data/")};
  long_screens.push_back({long_prefix + "NOTES", "the sysop's notes\r\n"});
  return {
      {"a sound set-up", Board(), {}},
      {"a template that is a FIFO", fifo, {"error: data/WELCOMEC.ORI: a FIFO (named pipe)"}},
      {"a screen that may not be written",
       read_only,
       {"error: gfiles/WELCOME: the user running check may not write it"}},
      {"today's error log", logged, {"error: data/BDERROR: holds"}},
      // A missing file has no name on disk; the run creates one.
      {"no user file",
       no_users,
       {"warning: data/bday.usr: missing: tonight's run creates it as \"data/BDAY.USR\", empty"}},
      {"another spelling of the screen directory",
       screens_twin,
       {"error: bday.dat: line 3 (the screen prefix) \"gfiles/\" leads through \"GFILES/\", "
        "and beside it is \"gfiles/\", a name that differs only in case: the run writes the "
        "screens in \"GFILES/\""}},
      {"another spelling of the data directory",
       data_twin,
       {R"(error: bday.dat: line 4 (the data prefix) "data/" leads through "DATA/")",
        "warning: data/bday.usr: missing: tonight's run creates it as \"DATA/BDAY.USR\", empty",
        "error: data/WELCOME.ORI, data/WELCOMEC.ORI, data/WELCOMEG.ORI: none of the three"}},
      {"a screen prefix whose cut makes the screens one file",
       long_screens,
       {"error: " + long_prefix + "WELCOME: line 3 (the screen prefix) is 251 bytes long"}},
  };
}

std::vector<std::string> Check(fileio::Host& host) {
  FixedClock clock(kJuly4);
  findings::Findings findings;
  findings::AddSetupFindings(host, clock, findings);
  std::vector<std::string> lines;
  lines.reserve(findings.size());
  for (const findings::Finding& finding : findings)
    lines.push_back(findings::FormatFinding(finding));
  return lines;
}

TEST(SetupFindings, InMemoryOnAFixedDay) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    MemHost host;
    Lay(host, c.files);
    const std::vector<std::string> found = Check(host);
    ASSERT_EQ(found.size(), c.findings.size()) << ::testing::PrintToString(found);
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_TRUE(found[i].starts_with(c.findings[i])) << found[i];
    }
  }
}

// A host whose names ignore case, as Windows's do: one directory holds one
// spelling of a name, so no listing is taken for twins.
class CaseBlind final : public hosts::ForwardingHost {
 public:
  using ForwardingHost::ForwardingHost;
  [[nodiscard]] bool NamesIgnoreCase() const override { return true; }
};

TEST(SetupFindings, OtherSpellingsAreTheRunsWayAndNoneWhereCaseIsIgnored) {
  MemHost host;
  std::vector<LaidFile> files = Board();
  files.push_back({"GFILES/NOTES", ""});
  files.push_back({"Gfiles/NOTES", ""});
  files.push_back({"gfiles/welcome", ""});
  Lay(host, files);
  const std::vector<setup::OtherSpelling> found = setup::OtherSpellings(host, "gfiles/welcome");
  ASSERT_EQ(found.size(), 1U);  // the run's way goes through GFILES/, which has no WELCOME
  EXPECT_EQ(found[0].taken, "GFILES/");
  EXPECT_EQ(found[0].left, (std::vector<std::string>{"Gfiles/", "gfiles/"}));
  EXPECT_TRUE(found[0].directory);
  EXPECT_EQ(setup::OtherSpellingWords(found[0]),
            "GFILES/, Gfiles/ and gfiles/ differ only in case: a run takes GFILES/ and leaves "
            "Gfiles/ and gfiles/ as they are");
  // A file of two spellings in a directory of one.
  MemHost files_only;
  Lay(files_only, {{"data/BDAY.USR", ""}, {"data/bday.usr", ""}});
  const std::vector<setup::OtherSpelling> file = setup::OtherSpellings(files_only, "data/bday.usr");
  ASSERT_EQ(file.size(), 1U);
  EXPECT_EQ(file[0].taken, "data/BDAY.USR");
  EXPECT_FALSE(file[0].directory);

  CaseBlind blind(host);
  EXPECT_TRUE(setup::OtherSpellings(blind, "gfiles/welcome").empty());
  FixedClock clock(kJuly4);
  findings::Findings findings;
  findings::AddSetupFindings(blind, clock, findings);
  for (const findings::Finding& finding : findings) {
    EXPECT_NE(finding.problem, findings::Problem::kCaseTwin) << findings::FormatFinding(finding);
  }
}

#ifndef _WIN32
TEST(SetupFindings, TheFindingsInMemoryAreTheFindingsOnDisk) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    MemHost memory;
    Lay(memory, c.files);
    const std::vector<std::string> in_memory = Check(memory);

    TempDir dir;
    Lay(dir.path(), c.files);
    const InDirectory in(dir.path());
    SystemHost system;
    EXPECT_EQ(in_memory, Check(system));
  }
}
#endif

}  // namespace
}  // namespace bday::testing
