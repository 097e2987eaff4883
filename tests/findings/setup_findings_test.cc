// check's findings about the set-up, asked through an in-memory host on a
// fixed day: they are the findings the same files give on disk, so that the
// check can be tested without a disk or a clock set from outside.
#include "findings/setup_findings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
