// What check finds, as values: the kind of problem, how serious it is and
// where, for user files and templates crafted in memory. The words each
// finding gives are setup_check_test's, end to end.
#include "findings/findings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "findings/template_findings.h"
#include "findings/user_file_findings.h"
#include "hosts/mem_host.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

using findings::Finding;
using findings::Problem;
using findings::Severity;
using setup::HostFile;

// What a test asks of a finding: all but its words.
struct Found {
  // Compared first, and printed as a number when a test fails, so a mismatch is looked up by its
  // place in the enumeration.
  Problem problem;
  Severity severity;
  std::string where;

  // Compares all three members, which lets whole vectors of findings be checked with one
  // EXPECT_EQ: a missing, extra or reordered finding fails as surely as a wrong one.
  bool operator==(const Found&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints failed comparisons with it;
// without it a mismatch would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << "{problem " << static_cast<int>(found.problem) << ", "
             << (found.severity == Severity::kError ? "error" : "warning") << ", \"" << found.where
             << "\"}";
}

// Lays `bytes` in memory under the upper-case name and gathers what the callback is handed, in the
// order it comes. The two names differ in case, so a finding that swapped the configured name and
// the one on disk would fail here. A file without findings never enters the callback, so its
// checks run only where there is something to check.
std::vector<Found> UserFileFindings(const std::string& bytes) {
  MemHost host;
  host.AddFile("BDAY.USR", bytes);
  std::vector<Found> found;
  findings::AddUserFileFindings(host, HostFile{"bday.usr", "BDAY.USR", true},
                                [&](const Finding& f) {
                                  EXPECT_EQ(f.named, "bday.usr");
                                  EXPECT_EQ(f.on_disk, "BDAY.USR");
                                  EXPECT_FALSE(f.what.empty());
                                  found.push_back({f.problem, f.severity, f.where});
                                });
  return found;
}

// Names run from "User 0" up and so differ, which keeps these records from counting as the same
// user twice. Records are numbered from 1: record 1 holds "User 0".
std::string Users(int count, const char* key) {
  std::string records;
  for (int i = 0; i < count; ++i) records += UserRecord("User " + std::to_string(i), key);
  return records;
}

struct UserFileCase {
  const char* name;
  std::string bytes;
  // In the order they are reported; empty for a file that must draw none.
  std::vector<Found> found;
};

TEST(Findings, EachProblemOfAUserFileIsAFindingOfItsKind) {
  const std::string ann = UserRecord("Ann", "07-04");
  // Each file is built to draw its one finding and no other. "7-4  " is padded to the five bytes
  // of "07-04", so the record keeps its length. The text case adds 11 + 10 + 15 = 36 bytes, one
  // whole record, so no trailing piece is reported beside it. A repeated user is reported at the
  // later copy, record 3, and a crowded day by its date instead of a record.
  const std::vector<UserFileCase> cases = {
      {"good users", ann + UserRecord("Bob", "12-25"), {}},
      {"a birthday that never matches",
       ann + UserRecord("Bob", "7-4  "),
       {{Problem::kBadBirthday, Severity::kError, "record 2"}}},
      {"a blank name",
       UserRecord("", "07-04"),
       {{Problem::kBlankName, Severity::kWarning, "record 1"}}},
      {"control bytes in a name",
       UserRecord("Ann\x1B[2J", "07-04"),
       {{Problem::kControlBytesInName, Severity::kError, "record 1"}}},
      {"a record of zero bytes",
       ann + std::string(36, '\0'),
       {{Problem::kZeroRecords, Severity::kError, "record 2"}}},
      {"a piece after the last record",
       ann + "Bob",
       {{Problem::kTrailingPiece, Severity::kError, "after record 1"}}},
      {"a user twice",
       ann + UserRecord("Bob", "01-02") + ann,
       {{Problem::kDuplicateUser, Severity::kWarning, "record 3"}}},
      {"more users on a day than the greeting has room for",
       Users(12, "07-04"),
       {{Problem::kCrowdedDay, Severity::kNote, "07-04"}}},
      {"a file written as text",
       ann + "Bob,07-05\r\nCy,07-06\r\n" + std::string(15, 'x'),
       {{Problem::kWrittenAsText, Severity::kError, "record 2"}}},
  };
  for (const UserFileCase& c : cases) {
    EXPECT_EQ(UserFileFindings(c.bytes), c.found) << c.name;
  }
}

// Past 50 of one kind, the rest are counted in one finding.
TEST(Findings, DamagedRecordsPastTheNamedOnesAreOneFinding) {
  // Records 1 to 50 take indexes 0 to 49; records 51 and 52 share index 50, which names the first
  // of them. That makes 51 findings for 52 records.
  const std::vector<Found> found = UserFileFindings(Users(52, "7-4  "));
  // Fatal, because the indexing below would run past the end of a shorter vector.
  ASSERT_EQ(found.size(), 51U);
  EXPECT_EQ(found[49], (Found{Problem::kBadBirthday, Severity::kError, "record 50"}));
  EXPECT_EQ(found[50], (Found{Problem::kMoreDamagedRecords, Severity::kError, "record 51"}));
}

// The template counterpart of UserFileFindings: here the findings land in a container, and are
// then cut down to the members a test compares.
std::vector<Found> TemplateFindings(const std::string& bytes) {
  MemHost host;
  host.AddFile("WELCOME.ORI", bytes);
  findings::Findings findings;
  findings::AddTemplateFindings(host, HostFile{"WELCOME.ORI", "WELCOME.ORI", true}, findings);
  std::vector<Found> found;
  for (const Finding& f : findings) found.push_back({f.problem, f.severity, f.where});
  return found;
}

TEST(Findings, EachProblemOfATemplateIsAWarningOfItsKind) {
  EXPECT_EQ(TemplateFindings("Welcome\r\n"), std::vector<Found>{});
  // Both lines end in a bare LF, yet the file gets one finding, not one per line. `where` stays
  // empty for templates.
  EXPECT_EQ(TemplateFindings("Welcome\nback\n"),
            (std::vector<Found>{{Problem::kTemplateLfLineEnds, Severity::kWarning, ""}}));
  EXPECT_EQ(TemplateFindings("\xEF\xBB\xBFWelcome\r\n"),
            (std::vector<Found>{{Problem::kTemplateByteOrderMark, Severity::kWarning, ""}}));
  EXPECT_EQ(TemplateFindings("Welcome\r\n\x1A"
                             "hidden\r\n"),
            (std::vector<Found>{{Problem::kTemplateEndOfFileByte, Severity::kWarning, ""}}));
}

// The line check prints, with the file's two names when they differ.
TEST(Findings, AFindingIsPrintedOnOneLine) {
  // Filled by position: problem, severity, configured name, name on disk, place, what is wrong,
  // fix. Five neighbouring strings would still compile if swapped; the expected line below catches
  // that.
  const Finding finding{Problem::kBadBirthday, Severity::kError, "data/bday.usr",
                        "data/BDAY.USR",       "record 17",      "birthday never matches",
                        "write it as 07-04"};
  EXPECT_EQ(findings::FormatFinding(finding),
            "error: data/bday.usr (data/BDAY.USR on disk): record 17: birthday never matches; "
            "fix: write it as 07-04");
  // Empty members drop out together with their punctuation: no "on disk" part, no place, no ";
  // fix:". The line feed in the text comes out as the four characters \x0A, which keeps the
  // finding on one line.
  const Finding warning{
      Problem::kUserFileEmpty, Severity::kWarning, "bday.usr", "", "", "empty\nreally", ""};
  EXPECT_EQ(findings::FormatFinding(warning), "warning: bday.usr: empty\\x0Areally");
}

}  // namespace
}  // namespace bday::testing
