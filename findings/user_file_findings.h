// What check finds in the user file itself.
#ifndef BDAY_FINDINGS_USER_FILE_FINDINGS_H_
#define BDAY_FINDINGS_USER_FILE_FINDINGS_H_

#include <functional>

#include "fileio/host.h"
#include "findings/findings.h"
#include "setup/host_setup.h"

namespace bday::findings {

using FindingSink = std::function<void(const Finding&)>;

// Hands `report` one finding per problem of the user file `user_file` (a
// missing one has none), as they are found: first, by record number, keys
// that never match and names with control bytes or nothing but blanks; then
// a trailing piece, signs of a file written as text, a file too long for a
// run, the days on which more than 11 users share a birthday, and
// duplicates. Reads the file in blocks, at most twice, and holds 8 bytes
// per record. Throws ToolError when the file cannot be read.
void AddUserFileFindings(fileio::Host& host, const setup::HostFile& user_file,
                         const FindingSink& report);

}  // namespace bday::findings

#endif  // BDAY_FINDINGS_USER_FILE_FINDINGS_H_
