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
      "status 0 when nothing was found, 1 otherwise, 2 when bday.dat cannot be used.");
  return [&global] {
    const auto host = fileio::MakeSystemHost();
    Findings findings;
    std::optional<HostFile> user_file;
    if (global.file.empty()) {
      user_file = AddSetupFindings(*host, findings);
    } else {
      user_file = LocateUserFile(*host, global);
    }

    // The user file's findings are printed as they are found: a large file
    // may have many, and none is held.
    std::uint64_t found = 0;
    const FindingSink print = [&found](const Finding& finding) {
      std::cout << FormatFinding(finding) << '\n';
      ++found;
    };
    for (const Finding& finding : findings) print(finding);
    if (user_file && user_file->exists) AddUserFileFindings(*host, *user_file, print);

    if (found == 0) std::cout << "No problems found.\n";
    // With no usable bday.dat there is no set-up to speak of: a usage error,
    // as for every command, once the findings say why.
    if (global.file.empty() && ReadHostConfig(*host).error != fileio::kOk) return kExitUsage;
    return found == 0 ? kExitOk : kExitFailed;
  };
}

}  // namespace bday::bdayctl
