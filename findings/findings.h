// What check reports: one finding per line, each saying how serious it is,
// which file, what will happen tonight and how to fix it.
#ifndef BDAY_FINDINGS_FINDINGS_H_
#define BDAY_FINDINGS_FINDINGS_H_

#include <string>
#include <vector>

namespace bday::bdayctl {

enum class Severity {
  kError,    // the run will fail, or someone will not be greeted
  kWarning,  // a screen will not look as intended
};

struct Finding {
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

}  // namespace bday::bdayctl

#endif  // BDAY_FINDINGS_FINDINGS_H_
