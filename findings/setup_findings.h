// What check finds in the rest of the set-up: bday.dat, the templates, the
// screens and the error log, read from where a run reads them.
#ifndef BDAY_FINDINGS_SETUP_FINDINGS_H_
#define BDAY_FINDINGS_SETUP_FINDINGS_H_

#include <optional>

#include "fileio/host.h"
#include "findings/findings.h"
#include "setup/host_setup.h"

namespace bday::bdayctl {

// Appends the findings of the set-up in the current directory, read through
// `host`, the system host: whether the current user may write a file is
// asked of the system (hosts/file_facts.h). Returns the user file that
// bday.dat names, when it names one that exists and can be checked.
std::optional<HostFile> AddSetupFindings(fileio::Host& host, Findings& findings);

}  // namespace bday::bdayctl

#endif  // BDAY_FINDINGS_SETUP_FINDINGS_H_
