/*
 * Turns a finding into what check prints: one line of text through FormatFinding, or one JSON
 * object through FindingJson. Both take the severity's word from SeverityName and use the same
 * test for whether the stored name is worth showing, so the two outputs agree. ProblemName's word
 * goes only into the JSON. Nothing here keeps state or touches the disk; each result depends on
 * the arguments alone.
 */
#include "findings/findings.h"

#include "text/byte_scan.h"
#include "text/quoted.h"

namespace bday::findings {

// The views returned here and by ProblemName point at string literals, so they stay valid for the
// whole run and callers need not copy them.
std::string_view SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      return "note";
  }
  // Reached only by a value outside the enum, which then counts as the gravest severity. The
  // switch has no default, so a compiler that warns of unhandled enumerators can name a new one
  // left out.
  return "error";
}

// Joins the parts in a fixed order and drops the separator of each empty optional part along with
// it. With named "data/bday.usr", where "record 17", what "X" and the rest empty, an error gives
// "error: data/bday.usr: record 17: X". Control bytes are looked for in the joined line, so every
// field is covered.
std::string FormatFinding(const Finding& finding) {
  const std::string severity = std::string(SeverityName(finding.severity)) + ": ";
  const bool on_disk = !finding.on_disk.empty() && finding.on_disk != finding.named;
  std::string line;
  // The constants leave room for the fixed text: at most 9 bytes of "warning: " and 22 of
  // separators, against 48, so the appends need no second allocation.
  line.reserve(16 + finding.named.size() + finding.on_disk.size() + finding.where.size() +
               finding.what.size() + finding.fix.size() + 32);
  line += severity;
  line += finding.named;
  if (on_disk) line.append(" (").append(finding.on_disk).append(" on disk)");
  if (!finding.where.empty()) line.append(": ").append(finding.where);
  line.append(": ").append(finding.what);
  if (!finding.fix.empty()) line.append("; fix: ").append(finding.fix);
  // One line, whole, whatever the names hold.
  if (text::AnyControl(line)) return text::ControlsEscaped(line);
  return line;
}

// Programs reading the JSON match on these words, so changing one breaks them even where the
// enumerator keeps its name.
std::string_view ProblemName(Problem problem) {
  switch (problem) {
    case Problem::kConfigMissing:
      return "config-missing";
    case Problem::kConfigLfLineEnds:
      return "config-lf-line-ends";
    case Problem::kConfigShort:
      return "config-short";
    case Problem::kConfigDevice:
      return "config-device";
    case Problem::kConfigUnreadable:
      return "config-unreadable";
    case Problem::kConfigNulPrefix:
      return "config-nul-prefix";
    case Problem::kConfigLinesMisread:
      return "config-lines-misread";
    case Problem::kPrefixDevice:
      return "prefix-device";
    case Problem::kPrefixBlankAtEnd:
      return "prefix-blank-at-end";
    case Problem::kPrefixWithoutSlash:
      return "prefix-without-slash";
    case Problem::kPrefixThroughFile:
      return "prefix-through-file";
    case Problem::kPrefixDirectoryMissing:
      return "prefix-directory-missing";
    case Problem::kPrefixDirectoryUnsearchable:
      return "prefix-directory-unsearchable";
    case Problem::kScreensOneFile:
      return "screens-one-file";
    case Problem::kCaseTwin:
      return "case-twin";
    case Problem::kUserFileMissing:
      return "user-file-missing";
    case Problem::kUserFileDevice:
      return "user-file-device";
    case Problem::kUserFileEmpty:
      return "user-file-empty";
    case Problem::kUserFileNotAFile:
      return "user-file-not-a-file";
    case Problem::kUserFileNoAccess:
      return "user-file-no-access";
    case Problem::kTemplateNotAFile:
      return "template-not-a-file";
    case Problem::kTemplateDevice:
      return "template-device";
    case Problem::kTemplateNoAccess:
      return "template-no-access";
    case Problem::kTemplatesNone:
      return "templates-none";
    case Problem::kTemplateUnreadable:
      return "template-unreadable";
    case Problem::kTemplateLfLineEnds:
      return "template-lf-line-ends";
    case Problem::kTemplateLoneLf:
      return "template-lone-lf";
    case Problem::kTemplateLongLines:
      return "template-long-lines";
    case Problem::kTemplateByteOrderMark:
      return "template-byte-order-mark";
    case Problem::kTemplateUtf8:
      return "template-utf8";
    case Problem::kTemplateEndOfFileByte:
      return "template-end-of-file-byte";
    case Problem::kTemplateSauceCopied:
      return "template-sauce-copied";
    case Problem::kScreenDanglingLink:
      return "screen-dangling-link";
    case Problem::kScreenNoAccess:
      return "screen-no-access";
    case Problem::kScreenWithoutTemplate:
      return "screen-without-template";
    case Problem::kLogNoAccess:
      return "log-no-access";
    case Problem::kLogNotARunLine:
      return "log-not-a-run-line";
    case Problem::kLogFailedRun:
      return "log-failed-run";
    case Problem::kHostDirectoryUnreachable:
      return "host-directory-unreachable";
    case Problem::kTonightFails:
      return "tonight-fails";
    case Problem::kZeroRecords:
      return "zero-records";
    case Problem::kTrailingPiece:
      return "trailing-piece";
    case Problem::kTooManyRecords:
      return "too-many-records";
    case Problem::kWrittenAsText:
      return "written-as-text";
    case Problem::kBadBirthday:
      return "bad-birthday";
    case Problem::kBlankName:
      return "blank-name";
    case Problem::kControlBytesInName:
      return "control-bytes-in-name";
    case Problem::kMoreDamagedRecords:
      return "more-damaged-records";
    case Problem::kCrowdedDay:
      return "crowded-day";
    case Problem::kLeapDayUsers:
      return "leap-day-users";
    case Problem::kDuplicateUser:
      return "duplicate-user";
  }
  // Only a value that is no enumerator gets here; each kind declared in Problem has its case
  // above.
  return "unknown";
}

// Every member is present in every object, with null for an empty optional one, so a reader can
// tell "none" without testing for the key. Strings go in unescaped by this function, unlike
// FormatFinding's line.
cli::Json FindingJson(const Finding& finding) {
  cli::Json json = {{"severity", SeverityName(finding.severity)},
                    {"problem", ProblemName(finding.problem)},
                    {"file", finding.named}};
  // Keep this the same as the test in FormatFinding, or the line and the JSON will differ on the
  // stored name.
  const bool on_disk = !finding.on_disk.empty() && finding.on_disk != finding.named;
  // Both arms are made cli::Json because a bare string beside nullptr would not give a JSON null.
  json["on_disk"] = on_disk ? cli::Json(finding.on_disk) : cli::Json(nullptr);
  json["where"] = finding.where.empty() ? cli::Json(nullptr) : cli::Json(finding.where);
  json["cause"] = finding.what;
  json["fix"] = finding.fix.empty() ? cli::Json(nullptr) : cli::Json(finding.fix);
  return json;
}

}  // namespace bday::findings
