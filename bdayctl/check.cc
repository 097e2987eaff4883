// bdayctl check: everything a run reads and writes, or with --file the user
// file alone. One line per finding; exit 1 when there is any. Access is
// judged for the user check runs as, or with --user for the user a run is
// for, with that user's groups.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "announcer/host_files.h"
#include "bdayctl/command.h"
#include "findings/findings.h"
#include "findings/setup_findings.h"
#include "findings/user_file_findings.h"
#include "hosts/system_host.h"
#include "platform/run_as.h"
#include "setup/host_reads.h"
#include "setup/host_setup.h"

namespace bday::bdayctl {
namespace {

struct CheckOptions {
  std::string user;
};

// Said when root checks a host that belongs to another user, with no
// --user: root may meet other access than the run does.
void SayWhoIsAssumed(fileio::Host& host) {
  fileio::ErrorNumber error = fileio::kOk;
  const std::optional<HostFile> config =
      LocateHostFile(host, std::string(announcer::kConfigFileName), &error);
  const std::string path = config && config->exists ? config->on_disk : ".";
  fileio::FileOwner owner;
  if (!host.RunsAsSuperuser() || host.Owner(path, &owner) != 0 || owner.superuser) return;
  std::cout << "note: access is judged for root, but " << (path == "." ? "this directory" : path)
            << " belongs to " << owner.name
            << ", which a run here is likely for; 'bdayctl check --user " << owner.name
            << "' judges it for that user\n";
}

int RunCheck(const CheckOptions& options, const GlobalOptions& global) {
  if (!options.user.empty()) BecomeUser(options.user);
  const auto host = fileio::MakeSystemHost();
  announcer::SystemClock clock;
  if (options.user.empty() && global.file.empty()) SayWhoIsAssumed(*host);
  Findings findings;
  std::optional<HostFile> user_file;
  if (global.file.empty()) {
    user_file = AddSetupFindings(*host, clock, findings);
  } else {
    user_file = LocateUserFile(*host, global);
    std::string head;
    if (user_file->exists && ReadHead(*host, user_file->on_disk, 1, &head) == fileio::kOk &&
        head.empty()) {
      findings.push_back({Severity::kWarning, user_file->named, user_file->on_disk, "",
                          "empty: every run greets nobody, ever",
                          "add the users with bdayctl add or bdayctl import"});
    }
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
}

}  // namespace

CommandRunner AttachCheck(CLI::App& command, const GlobalOptions& global) {
  auto options = std::make_shared<CheckOptions>();
  command
      .add_option("--user", options->user,
                  "Judge access for the user NAME (with that user's groups), as a run as "
                  "that user meets it; needs root")
      ->type_name("NAME");
  command.footer(
      "Checks the set-up in the current directory (or --dir): bday.dat, the user file, the "
      "templates, the screens and the error log. With --file, checks that user file alone. "
      "Access is judged for the user running check, or with --user for the user the nightly run "
      "is for (cron's user field, the unit's User=). Exit status 0 when nothing was found, 1 "
      "otherwise, 2 when bday.dat cannot be used.");
  return [options, &global] { return RunCheck(*options, global); };
}

}  // namespace bday::bdayctl
