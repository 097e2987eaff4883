// bdayctl check: everything a run reads and writes, or with --file the user
// file alone. One line per finding; exit 1 when there is any. Access is
// judged for the user check runs as, or with --user for the user a run is
// for, with that user's groups. --json gives the same as one document.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "announcer/host_files.h"
#include "bdayctl/command.h"
#include "cli/json_output.h"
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
  bool json = false;
};

// Said when root checks a host that belongs to another user, with no
// --user: root may meet other access than the run does.
std::optional<std::string> WhoIsAssumed(fileio::Host& host) {
  fileio::ErrorNumber error = fileio::kOk;
  const std::optional<setup::HostFile> config =
      setup::LocateHostFile(host, std::string(announcer::kConfigFileName), &error);
  const std::string path = config && config->exists ? config->on_disk : ".";
  fileio::FileOwner owner;
  if (!host.RunsAsSuperuser() || host.Owner(path, &owner) != 0 || owner.superuser) {
    return std::nullopt;
  }
  return "access is judged for root, but " + (path == "." ? "this directory" : path) +
         " belongs to " + owner.name + ", which a run here is likely for; 'bdayctl check --user " +
         owner.name + "' judges it for that user";
}

// Takes on --user NAME for the rest of the command, or says why not (exit
// status 2).
void CheckAs(const std::string& name) {
  platform::RunAsFailure failure;
  if (platform::BecomeUser(name, &failure)) return;
  const std::string what = "--user " + name + ": ";
  switch (failure.why) {
    case platform::RunAsFailure::Why::kNoSuchUser:
      throw cli::ToolError(what + "no such user", cli::kExitUsage);
    case platform::RunAsFailure::Why::kNotRoot:
      throw cli::ToolError(
          what + "only root may check as another user; run check as " + name + ", or as root",
          cli::kExitUsage);
    case platform::RunAsFailure::Why::kUnsupported:
      throw cli::ToolError(
          what + "not on Windows; run check as that user (runas /user:" + name + " ...)",
          cli::kExitUsage);
    case platform::RunAsFailure::Why::kRefused:
      break;
  }
  throw cli::ToolError(what + "cannot become that user: " + failure.words, cli::kExitUsage);
}

int RunCheck(const CheckOptions& options, const cli::GlobalOptions& global) {
  if (!options.user.empty()) CheckAs(options.user);
  const auto host = hosts::MakeSystemHost();
  announcer::SystemClock clock;
  const std::optional<std::string> note =
      options.user.empty() && global.file.empty() ? WhoIsAssumed(*host) : std::nullopt;
  if (options.json) {
    std::cout << "{\"note\":" << cli::JsonText(note ? cli::Json(*note) : cli::Json(nullptr))
              << ",\"findings\":[";
  } else if (note) {
    std::cout << "note: " << *note << '\n';
  }
  findings::Findings findings;
  std::optional<setup::HostFile> user_file;
  // The replay of tonight's run reads the user file; its records are
  // checked as it does, so that the file is read once.
  std::optional<findings::ReplayedUserFile> replayed;
  if (global.file.empty()) {
    replayed.emplace();
    user_file = findings::AddSetupFindings(*host, clock, findings);
  } else {
    user_file = setup::LocateUserFile(*host, global.file);
    std::string head;
    if (user_file->exists && setup::ReadHead(*host, user_file->on_disk, 1, &head) == fileio::kOk &&
        head.empty()) {
      findings.push_back({findings::Problem::kUserFileEmpty, findings::Severity::kWarning,
                          user_file->named, user_file->on_disk, "",
                          "empty: every run greets nobody, ever",
                          "add the users with bdayctl add or bdayctl import"});
    }
  }

  // The user file's findings are printed as they are found: a large file
  // may have many, and none is held.
  std::uint64_t found = 0;
  cli::JsonSeparator separator;
  const findings::FindingSink print = [&found, &separator,
                                       &options](const findings::Finding& finding) {
    if (options.json) {
      std::cout << separator.Before() << cli::JsonText(findings::FindingJson(finding));
    } else {
      std::cout << findings::FormatFinding(finding) << '\n';
    }
    ++found;
  };
  for (const findings::Finding& finding : findings) print(finding);
  if (user_file && user_file->exists)
    findings::AddUserFileFindings(*host, *user_file, print, replayed ? &*replayed : nullptr);

  // With no usable bday.dat there is no set-up to speak of: a usage error,
  // as for every command, once the findings say why.
  const bool usable = !global.file.empty() || setup::ReadHostConfig(*host).error == fileio::kOk;
  if (options.json) {
    std::cout << "],\"problems\":" << found << ",\"usable_config\":" << (usable ? "true" : "false")
              << "}\n";
  } else if (found == 0) {
    std::cout << "No problems found.\n";
  }
  if (!usable) return cli::kExitUsage;
  return found == 0 ? cli::kExitOk : cli::kExitFailed;
}

}  // namespace

int CheckHostHere(const cli::GlobalOptions& global) {
  return RunCheck(CheckOptions{}, global);
}

CommandRunner AttachCheck(CLI::App& command, const cli::GlobalOptions& global) {
  auto options = std::make_shared<CheckOptions>();
  CLI::Option* user =
      command
          .add_option("--user", options->user, "Judge access as user NAME meets it (needs root)")
          ->type_name("NAME");
  // Where no process can take on another user (Windows), the help leaves
  // --user out; given anyway, it says why not and what to do instead.
  if (!platform::CanBecomeAnotherUser()) user->group("");
  command.add_flag("--json", options->json, "The findings as one JSON document");
  return [options, &global] { return RunCheck(*options, global); };
}

}  // namespace bday::bdayctl
