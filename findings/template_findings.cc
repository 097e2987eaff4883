/*
 * Turns what a scan of one template finds into findings for the operator. ScanTemplate fills a
 * TemplateFacts, and the checks after it look only at those facts, so one file can collect several
 * warnings. Some checks exclude each other: the two on LF line ends, and the two on a 1Ah byte and
 * a SAUCE record. A failed scan gives a single error and ends the work.
 */
#include "findings/template_findings.h"

#include "findings/template_facts.h"
#include "text/cp437.h"
#include "text/plural.h"
#include "tonight/error_log.h"

namespace bday::findings {
namespace {

std::string Line(std::uint64_t line) {
  return "line " + std::to_string(line);
}

}  // namespace

void AddTemplateFindings(fileio::Host& host, const setup::HostFile& file, Findings& findings) {
  // The empty string is the finding's `where`: the place in the file is told in `what` instead.
  auto add = [&](Problem problem, Severity severity, std::string what, std::string fix) {
    findings.push_back(
        {problem, severity, file.named, file.on_disk, "", std::move(what), std::move(fix)});
  };
  TemplateFacts facts;
  if (const fileio::ErrorNumber error = ScanTemplate(host, file.on_disk, &facts);
      error != fileio::kOk) {
    add(Problem::kTemplateUnreadable, Severity::kError,
        "cannot be read: " + tonight::ErrorWords(error) +
            "; tonight's run fails on it, logs the error and rebuilds no later screen",
        "make it a file that the user bday runs as may read");
    // The checks below must not draw on facts from a scan that failed.
    return;
  }

  // A file without a single CR gets one warning for the whole of it; with a CR somewhere, the
  // branch below counts the stray LFs and names the first.
  if (facts.lone_lfs > 0 && !facts.has_cr) {
    add(Problem::kTemplateLfLineEnds, Severity::kWarning,
        "its lines end in LF alone, which the run does not take as line ends: it copies the "
        "whole file as lines of 255 bytes, each broken wherever its 255th byte falls",
        "save it with CR LF line ends");
  } else if (facts.lone_lfs > 0) {
    add(Problem::kTemplateLoneLf, Severity::kWarning,
        text::Counted(facts.lone_lfs, "line ends", "lines end") + " in LF alone (the first is " +
            Line(facts.first_lone_lf_line) +
            "): the run keeps such an LF inside the line, so those lines run into the next "
            "without a CR and are broken only every 255 bytes",
        "end every line with CR LF");
  }
  // Without a CR, the LF warning above already tells of the breaks at 255 bytes. A line of 600
  // bytes comes out as 255, 255 and 90.
  if (facts.long_lines > 0 && facts.has_cr) {
    add(Problem::kTemplateLongLines, Severity::kWarning,
        text::Counted(facts.long_lines, "line is", "lines are") +
            " 255 bytes or longer (the first is " + Line(facts.first_long_line) + ", the longest " +
            std::to_string(facts.longest_line) +
            " bytes): the run breaks a line after every 255 bytes, and puts an empty line "
            "after one of exactly 255",
        "keep every line under 255 bytes: end a line where the screen wraps, or use fewer "
        "colour codes");
  }
  if (facts.bom) {
    add(Problem::kTemplateByteOrderMark, Severity::kWarning,
        "begins with a UTF-8 byte-order mark, which a CP437 terminal shows as \"" +
            text::Cp437ToUtf8("\xEF\xBB\xBF", text::Controls::kAsGlyphs) +
            "\" at the top of the screen",
        "save it without a byte-order mark, in CP437");
  }
  // Plain ASCII is the same in both encodings, so only characters of several bytes matter: é,
  // stored as C3 A9, would show as ├⌐.
  if (facts.LooksUtf8() && facts.multibyte > 0) {
    add(Problem::kTemplateUtf8, Severity::kWarning,
        "is UTF-8 text (" + text::Counted(facts.multibyte, "character", "characters") +
            " of several bytes, the first on " + Line(facts.first_multibyte_line) + "): a CP437 " +
            "terminal shows each as several wrong ones (\"" + facts.first_multibyte + "\" as \"" +
            text::Cp437ToUtf8(facts.first_multibyte, text::Controls::kAsGlyphs) + "\")",
        "save it in CP437, for example with iconv -f UTF-8 -t CP437");
  }
  // Both are offsets. With the record at 1000, a 1Ah at 999 stops the copy in time; one at 1040,
  // or none, does not. True also means that `sauce` is set, which the last check relies on.
  const bool sauce_copied = facts.sauce && (!facts.end_byte || *facts.end_byte >= *facts.sauce);
  // A 1Ah with nothing dropped after it is no finding.
  if (facts.end_byte && facts.dropped_bytes > 0 && !sauce_copied) {
    // The offset counts from 0 and the message from 1: offset 1999 is byte 2000.
    std::string what = "a 1Ah byte on " + Line(facts.end_byte_line) + " (byte " +
                       std::to_string(*facts.end_byte + 1) + ") ends the copy: the " +
                       text::Counted(facts.dropped_bytes, "byte", "bytes") + " after it";
    if (facts.sauce) what += " and before the SAUCE record";
    // Either part may be missing, and the brackets are left out when both are.
    std::string about;
    if (facts.dropped_lines > 0) about = text::Counted(facts.dropped_lines, "line", "lines");
    if (!facts.dropped_start.empty()) {
      if (!about.empty()) about += ", ";
      about +=
          "beginning \"" + text::Cp437ToUtf8(facts.dropped_start, text::Controls::kAsGlyphs) + "\"";
    }
    if (!about.empty()) what += " (" + about + ")";
    what += " never reach the screen";
    add(Problem::kTemplateEndOfFileByte, Severity::kWarning, std::move(what),
        "remove that 1Ah byte, or what follows it if it is not meant to be shown");
  }
  if (sauce_copied) {
    add(Problem::kTemplateSauceCopied, Severity::kWarning,
        "ends with a SAUCE record but no 1Ah byte before it, so the run copies the record's " +
            std::to_string(facts.length - *facts.sauce) +
            " bytes of data about the file onto the end of the screen",
        "put a 1Ah byte right before the SAUCE record, or remove the record");
  }
}

}  // namespace bday::findings
