// bdayctl check: everything a run reads and writes, or with --file the user
// file alone. One line per finding; exit 1 when any is a problem (an
// error), or with --strict a warning; notes never fail it. Access is
// judged for the user a run is for, with that user's groups: --user NAME,
// or as root the owner of bday.dat (WhomToJudge), else the user check runs
// as. --json gives the same as one document.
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
#include "text/plural.h"

namespace bday::bdayctl {
namespace {

struct CheckOptions {
  std::string user;
  bool json = false;
  bool strict = false;  // warnings fail it too
};

// Findings of each severity, as check counts them for its exit status.
struct SeverityCounts {
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t notes = 0;

  void Count(findings::Severity severity) {
    switch (severity) {
      case findings::Severity::kError:
        ++errors;
        break;
      case findings::Severity::kWarning:
        ++warnings;
        break;
      case findings::Severity::kNote:
        ++notes;
        break;
    }
  }
  [[nodiscard]] std::uint64_t all() const { return errors + warnings + notes; }
  // Whether check fails: a problem does; a warning only with --strict; a
  // note never.
  [[nodiscard]] bool Fails(bool strict) const { return errors > 0 || (strict && warnings > 0); }
};

// "No problems found (2 warnings and 1 note above)." when what was found
// fails nothing.
std::string NothingFailsLine(const SeverityCounts& counts) {
  std::string line = "No problems found";
  if (counts.all() > 0) {
    std::string others;
    if (counts.warnings > 0) others = text::Counted(counts.warnings, "warning", "warnings");
    if (counts.notes > 0) {
      others += (others.empty() ? "" : " and ") + text::Counted(counts.notes, "note", "notes");
    }
    line += " (" + others + " above)";
  }
  return line + ".";
}

// Whom check judges access for, and the line that says so.
struct Judged {
  std::string user;     // the user access is judged for, by name; empty: this process's
  std::string words;    // the line that says whom and why; empty: nothing to say
  bool become = false;  // the process takes that user on first
};

// Run as root without --user, check judges as the user a run here is for:
// the owner of bday.dat, as cron's line or the unit's User= is set up for
// it. With no bday.dat, or one root owns, it stays root, and the findings
// speak of root by name.
Judged WhomToJudge(fileio::Host& host) {
  if (!host.RunsAsSuperuser() || !platform::CanBecomeAnotherUser()) return {};
  fileio::ErrorNumber error = fileio::kOk;
  const std::optional<setup::HostFile> config =
      setup::LocateHostFile(host, std::string(announcer::kConfigFileName), &error);
  fileio::FileOwner owner;
  // No bday.dat: its own finding says so, and root is as good a guess as any.
  if (!config || !config->exists || host.Owner(config->on_disk, &owner) != 0) return {};
  if (owner.superuser) return {"root", "", false};  // root's host, root's run
  return {owner.name,
          "Checking as " + owner.name + ", the owner of " + config->on_disk +
              "; --user root checks as root.",
          true};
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
      throw cli::ToolError(what + "only root may check as another user; run check as " +
                               (name == "root" ? name : name + ", or as root"),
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
  Judged judged = options.user.empty() ? WhomToJudge(*host) : Judged{options.user, "", false};
  if (judged.become) {
    platform::RunAsFailure failure;
    if (!platform::BecomeUser(judged.user, &failure)) {
      judged = {"root",
                "Checking as root: cannot become " + judged.user + ", the owner of bday.dat" +
                    (failure.words.empty() ? "" : ": " + failure.words) +
                    "; --user NAME checks as NAME.",
                false};
    }
  }
  if (options.json) {
    std::cout << R"({"note":null,"checking_as":)"
              << cli::JsonText(judged.words.empty()
                                   ? cli::Json(nullptr)
                                   : cli::Json{{"user", judged.user}, {"words", judged.words}})
              << ",\"findings\":[";
  } else if (!judged.words.empty()) {
    std::cout << judged.words << '\n';
  }
  findings::Findings findings;
  std::optional<setup::HostFile> user_file;
  // The replay of tonight's run reads the user file; its records are
  // checked as it does, so that the file is read once.
  std::optional<findings::ReplayedUserFile> replayed;
  if (global.file.empty()) {
    replayed.emplace();
    user_file = findings::AddSetupFindings(*host, clock, findings, judged.user);
  } else {
    user_file = setup::LocateUserFile(*host, global.file);
    if (!user_file->exists) {
      findings.push_back({findings::Problem::kUserFileMissing, findings::Severity::kError,
                          user_file->named, user_file->on_disk, "",
                          "missing: there is no file of that name to check",
                          "give the path of the user file, or create it with bdayctl --file " +
                              user_file->named + " add"});
    }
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
  SeverityCounts found;
  cli::JsonSeparator separator;
  const findings::FindingSink print = [&found, &separator,
                                       &options](const findings::Finding& finding) {
    if (options.json) {
      std::cout << separator.Before() << cli::JsonText(findings::FindingJson(finding));
    } else {
      std::cout << findings::FormatFinding(finding) << '\n';
    }
    found.Count(finding.severity);
  };
  for (const findings::Finding& finding : findings) print(finding);
  if (user_file && user_file->exists)
    findings::AddUserFileFindings(*host, *user_file, print, replayed ? &*replayed : nullptr);

  // With no usable bday.dat there is no set-up to speak of: a usage error,
  // as for every command, once the findings say why.
  const bool usable = !global.file.empty() || setup::ReadHostConfig(*host).error == fileio::kOk;
  if (options.json) {
    std::cout << "],\"problems\":" << found.all() << ",\"errors\":" << found.errors
              << ",\"warnings\":" << found.warnings << ",\"notes\":" << found.notes
              << ",\"usable_config\":" << (usable ? "true" : "false") << "}\n";
  } else if (usable && !found.Fails(options.strict)) {
    std::cout << NothingFailsLine(found) << '\n';
  }
  if (!usable) return cli::kExitUsage;
  return found.Fails(options.strict) ? cli::kExitFailed : cli::kExitOk;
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
  command.add_flag("--strict", options->strict, "Fail on warnings too, not only on problems");
  command.add_flag("--json", options->json, "The findings as one JSON document");
  // What a monitor goes by, beside the findings.
  command.footer([] {
    return std::string(
        "Exit status: 0 when no finding is a problem (error:), 1 when one is, or with --strict\n"
        "when one is a warning (warning:); notes (note:) never fail it; 2 when bday.dat\n"
        "cannot be used, or for a usage error.");
  });
  return [options, &global] { return RunCheck(*options, global); };
}

}  // namespace bday::bdayctl
