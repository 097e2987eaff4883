// bdayctl check: everything a run reads and writes, or with --file the user
// file alone. One line per finding; exit 1 when there is any.
#include <CLI/CLI.hpp>
#include <iostream>

#include "bdayctl/command.h"
#include "bdayctl/findings.h"
#include "bdayctl/host_setup.h"
#include "bdayctl/setup_findings.h"
#include "bdayctl/user_file_findings.h"
#include "fileio/system_host.h"

namespace bday::bdayctl {

CommandRunner AttachCheck(CLI::App& command, const GlobalOptions& global) {
  command.footer(
      "Checks the set-up in the current directory (or --dir): bday.dat, the user file, the "
      "templates, the screens and the error log. With --file, checks that user file alone. Exit "
      "status 0 when nothing was found, 1 otherwise.");
  return [&global] {
    const auto host = fileio::MakeSystemHost();
    Findings findings;
    std::optional<HostFile> user_file;
    if (global.file.empty()) {
      user_file = AddSetupFindings(*host, findings);
    } else {
      user_file = LocateUserFile(*host, global);
    }
    if (user_file && user_file->exists) AddUserFileFindings(*host, *user_file, findings);

    for (const Finding& finding : findings) std::cout << FormatFinding(finding) << '\n';
    if (findings.empty()) std::cout << "No problems found.\n";
    return findings.empty() ? kExitOk : kExitFailed;
  };
}

}  // namespace bday::bdayctl
