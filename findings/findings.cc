/*
 * Builds the one line a finding is printed as, joining its fields in a fixed order, leaving out
 * optional ones that are empty, and escaping the finished line if it holds a control character.
 */
#include "findings/findings.h"

#include "text/byte_scan.h"
#include "text/quoted.h"

namespace bday::bdayctl {

std::string FormatFinding(const Finding& finding) {
  const char* const severity = finding.severity == Severity::kError ? "error: " : "warning: ";
  // A stored name equal to the named one would say the same twice.
  const bool on_disk = !finding.on_disk.empty() && finding.on_disk != finding.named;
  std::string line;
  line.reserve(16 + finding.named.size() + finding.on_disk.size() + finding.where.size() +
               finding.what.size() + finding.fix.size() + 32);
  line += severity;
  line += finding.named;
  if (on_disk) line.append(" (").append(finding.on_disk).append(" on disk)");
  if (!finding.where.empty()) line.append(": ").append(finding.where);
  line.append(": ").append(finding.what);
  if (!finding.fix.empty()) line.append("; fix: ").append(finding.fix);
  // One line, whole, whatever the names hold.
  if (AnyControl(line)) return ControlsEscaped(line);
  return line;
}

}  // namespace bday::bdayctl
