// What check finds in the user file itself.
#ifndef BDAY_BDAYCTL_USER_FILE_FINDINGS_H_
#define BDAY_BDAYCTL_USER_FILE_FINDINGS_H_

#include "bdayctl/findings.h"
#include "bdayctl/host_setup.h"
#include "fileio/host.h"

namespace bday::bdayctl {

// Appends one finding per problem of the existing user file `user_file`,
// with its record number: keys that never match, bad names, a trailing
// piece, signs of a file written as text, duplicates, and days on which
// more than 11 users share a birthday.
void AddUserFileFindings(fileio::Host& host, const HostFile& user_file, Findings& findings);

}  // namespace bday::bdayctl

#endif  // BDAY_BDAYCTL_USER_FILE_FINDINGS_H_
