// What check finds in the rest of the set-up: bday.dat, the templates, the
// screens and the error log, read from where a run reads them.
#ifndef BDAY_FINDINGS_SETUP_FINDINGS_H_
#define BDAY_FINDINGS_SETUP_FINDINGS_H_

#include <optional>

#include "announcer/clock.h"
#include "fileio/host.h"
#include "findings/findings.h"
#include "setup/host_setup.h"

namespace bday::findings {

// Appends the findings of the set-up in the current directory, read through
// `host` (whether the current user may write a file included, as
// Host::CheckWrite answers), on the day `clock` says is today. Returns the
// user file that bday.dat names, when it names one that exists and can be
// checked. `who` names the user access is judged for ("bbs"), as the
// findings speak of it; empty, they speak of "the user running check".
std::optional<setup::HostFile> AddSetupFindings(fileio::Host& host, announcer::Clock& clock,
                                                Findings& findings, const std::string& who = "");

}  // namespace bday::findings

#endif  // BDAY_FINDINGS_SETUP_FINDINGS_H_
