// What check finds in the user file itself.
#ifndef BDAY_FINDINGS_USER_FILE_FINDINGS_H_
#define BDAY_FINDINGS_USER_FILE_FINDINGS_H_

#include <functional>
#include <memory>

#include "fileio/host.h"
#include "findings/findings.h"
#include "setup/host_setup.h"
#include "tonight/tonight.h"

namespace bday::findings {

using FindingSink = std::function<void(const Finding&)>;

// Hands `report` one finding per problem of the user file `user_file` (a
// missing one has none), as they are found: first, by record number, keys
// that never match and names with control bytes or nothing but blanks; then
// a trailing piece, signs of a file written as text, a file too long for a
// run, the days on which more than 11 users share a birthday, and
// duplicates. Reads the file in blocks, at most twice, and holds about 5 bytes
// per record. Throws ToolError when the file cannot be read.
//
// With `replayed`, made before tonight's run was replayed (the set-up
// findings), the records that replay read are taken from it when it read
// the whole of this file, and the file is not read again for them.
class ReplayedUserFile;
void AddUserFileFindings(fileio::Host& host, const setup::HostFile& user_file,
                         const FindingSink& report, ReplayedUserFile* replayed = nullptr);

// While it is alive, each replay of tonight's run (tonight::TonightsRun)
// hands it the blocks of the user file the run reads, whose records it
// checks as they come: about 5 bytes a record, as AddUserFileFindings holds.
class ReplayedUserFile {
 public:
  ReplayedUserFile();
  ~ReplayedUserFile();
  ReplayedUserFile(const ReplayedUserFile&) = delete;
  ReplayedUserFile& operator=(const ReplayedUserFile&) = delete;

 private:
  friend void AddUserFileFindings(fileio::Host& host, const setup::HostFile& user_file,
                                  const FindingSink& report, ReplayedUserFile* replayed);
  struct Scan;
  std::unique_ptr<Scan> scan_;
  tonight::UserFileWatch watch_;
};

}  // namespace bday::findings

#endif  // BDAY_FINDINGS_USER_FILE_FINDINGS_H_
