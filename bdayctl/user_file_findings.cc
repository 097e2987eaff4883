#include "bdayctl/user_file_findings.h"

namespace bday::bdayctl {

void AddUserFileFindings(fileio::Host& host, const HostFile& user_file, Findings& findings) {
  static_cast<void>(host);
  static_cast<void>(user_file);
  static_cast<void>(findings);
}

}  // namespace bday::bdayctl
