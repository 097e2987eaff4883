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
  const std::optional<std::string> owner = OtherOwner(path);
  if (!owner) return;
  std::cout << "note: access is judged for root, but " << (path == "." ? "this directory" : path)
            << " belongs to " << *owner
            << ", which a run here is likely for; 'bdayctl check --user " << *owner
            << "' judges it for that user\n";
}

// Takes on --user NAME for the rest of the command, or says why not (exit
// status 2).
void CheckAs(const std::string& name) {
  RunAsFailure failure;
  if (BecomeUser(name, &failure)) return;
  const std::string what = "--user " + name + ": ";
  switch (failure.why) {
    case RunAsFailure::Why::kNoSuchUser:
      throw ToolError(what + "no such user", kExitUsage);
    case RunAsFailure::Why::kNotRoot:
      throw ToolError(
          what + "only root may check as another user; run check as " + name + ", or as root",
          kExitUsage);
    case RunAsFailure::Why::kUnsupported:
      throw ToolError(
          what + "not on Windows; run check as that user (runas /user:" + name + " ...)",
          kExitUsage);
    case RunAsFailure::Why::kRefused:
      break;
  }
  throw ToolError(what + "cannot become that user: " + failure.words, kExitUsage);
}

int RunCheck(const CheckOptions& options, const GlobalOptions& global) {
  if (!options.user.empty()) CheckAs(options.user);
  const auto host = fileio::MakeSystemHost();
  if (options.user.empty() && global.file.empty()) SayWhoIsAssumed(*host);
  Findings findings;
  std::optional<HostFile> user_file;
  if (global.file.empty()) {
    user_file = AddSetupFindings(*host, findings);
  } else {
    user_file = LocateUserFile(*host, global.file);
    std::string head;
    if (user_file->exists && ReadHead(*host, user_file->on_disk, 1, &head) == fileio::kOk &&
        head.empty()) {
      findings.push_back({Problem::kUserFileEmpty, Severity::kWarning, user_file->named,
                          user_file->on_disk, "", "empty: every run greets nobody, ever",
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

int CheckHostHere(const GlobalOptions& global) {
  return RunCheck(CheckOptions{}, global);
}

CommandRunner AttachCheck(CLI::App& command, const GlobalOptions& global) {
  auto options = std::make_shared<CheckOptions>();
  command.add_option("--user", options->user, "Judge access as user NAME meets it (needs root)")
      ->type_name("NAME");
  return [options, &global] { return RunCheck(*options, global); };
}

}  // namespace bday::bdayctl
