// What check reports: one finding per line, each saying how serious it is,
// which file, what kind of problem, what will happen tonight and how to
// fix it. A finding is a value; FormatFinding makes its line.
#ifndef BDAY_FINDINGS_FINDINGS_H_
#define BDAY_FINDINGS_FINDINGS_H_

#include <string>
#include <string_view>
#include <vector>

#include "cli/json_output.h"

namespace bday::findings {

// How serious a finding is, which decides check's exit status:
enum class Severity {
  // A problem: tonight's run fails, or a greeting is lost (a user who is
  // due is not greeted) or garbled (control bytes act on callers' screens).
  // check exits 1.
  kError,
  // Tonight works, but the operator should know: a screen will not look as
  // intended, an empty user file, a failure that could not be logged, a
  // user greeted twice. check exits 1 only with --strict.
  kWarning,
  // All works as it is made to, and there is nothing to put right: more
  // users on a day than the greeting has room for. Never fails check.
  kNote,
};

// "error", "warning" or "note".
std::string_view SeverityName(Severity severity);

// The kind of problem a finding is, whatever its words: what a program
// reading check's findings would go by.
enum class Problem {
  // bday.dat
  kConfigMissing,
  kConfigLfLineEnds,
  kConfigShort,
  kConfigDevice,
  kConfigUnreadable,
  kConfigNulPrefix,
  kConfigLinesMisread,  // the run's lines are not the editor's
  // its prefixes
  kPrefixDevice,
  kPrefixBlankAtEnd,
  kPrefixWithoutSlash,
  kPrefixThroughFile,
  kPrefixDirectoryMissing,
  kPrefixDirectoryUnsearchable,
  kHostDirectoryUnreachable,  // a directory above the host may not be passed
  // any file a run uses
  kCaseTwin,  // another name differing only in case beside it
  // the user file as a file
  kUserFileMissing,
  kUserFileDevice,
  kUserFileEmpty,
  kUserFileNotAFile,  // a FIFO or a socket
  kUserFileNoAccess,
  // the templates
  kTemplateNotAFile,
  kTemplateDevice,
  kTemplateNoAccess,
  kTemplatesNone,
  kTemplateUnreadable,
  kTemplateLfLineEnds,
  kTemplateLoneLf,
  kTemplateLongLines,
  kTemplateByteOrderMark,
  kTemplateUtf8,
  kTemplateEndOfFileByte,  // a 1Ah byte ends the copy early
  kTemplateSauceCopied,
  // the screens
  kScreenDanglingLink,
  kScreenNoAccess,
  kScreenWithoutTemplate,  // there, and no run rebuilds it
  kScreensOneFile,         // the 255-byte cut of names makes two screens one file
  // the error log
  kLogNoAccess,
  kLogNotARunLine,
  kLogFailedRun,
  // tonight's run, done in memory
  kTonightFails,
  // the user file's records
  kZeroRecords,
  kTrailingPiece,
  kTooManyRecords,
  kWrittenAsText,
  kBadBirthday,
  kBlankName,
  kControlBytesInName,
  kMoreDamagedRecords,  // those past the ones named, counted
  kCrowdedDay,
  kLeapDayUsers,  // born on 02-29: greeted only in a leap year
  kDuplicateUser,
};

struct Finding {
  Problem problem = Problem::kConfigMissing;
  Severity severity = Severity::kError;
  std::string named;    // the file as bday.dat names it ("data/bday.usr")
  std::string on_disk;  // the stored name the run uses ("data/BDAY.USR"); empty if the same or none
  std::string where;    // "record 17", "line 3"; empty for the whole file
  std::string what;     // what is wrong and what it does tonight
  std::string fix;      // how to put it right
};

using Findings = std::vector<Finding>;

// error: data/bday.usr (data/BDAY.USR on disk): record 17: birthday "7-4  "
// never matches, so this user is never greeted; fix: write it as 07-04
std::string FormatFinding(const Finding& finding);

// The name of a kind of problem in check --json: kBadBirthday is
// "bad-birthday".
std::string_view ProblemName(Problem problem);

// A finding as an element of check --json's "findings" (bdayctl(1) gives
// the members): the same facts as its line, each in a member of its own.
cli::Json FindingJson(const Finding& finding);

}  // namespace bday::findings

#endif  // BDAY_FINDINGS_FINDINGS_H_
