/*
 * Builds the one-line text of a finding, such as "error: NAME (PATH on disk): WHERE: WHAT; fix:
 * FIX", dropping the optional parts that are empty or repeat the name.
 */
#include "bdayctl/findings.h"

namespace bday::bdayctl {

std::string FormatFinding(const Finding& finding) {
  std::string line = finding.severity == Severity::kError ? "error: " : "warning: ";
  line += finding.named;
  if (!finding.on_disk.empty() && finding.on_disk != finding.named) {
    line += " (" + finding.on_disk + " on disk)";
  }
  if (!finding.where.empty()) line += ": " + finding.where;
  line += ": " + finding.what;
  if (!finding.fix.empty()) line += "; fix: " + finding.fix;
  return line;
}

}  // namespace bday::bdayctl
