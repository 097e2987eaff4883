// bdayctl init: makes a host in DIR (made when missing), or adopts the
// screens of one, then checks it as the user it belongs to.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>

#include "bdayctl/command.h"
#include "hosts/system_host.h"
#include "newhost/host_init.h"
#include "platform/console_text.h"
#include "platform/loadable_module.h"
#include "platform/new_files.h"
#include "platform/run_as.h"

namespace bday::bdayctl {
namespace {

struct InitCommand {
  std::string directory;
  std::string screen_prefix;
  std::string data_prefix;
  std::string owner;
  bool sample = false;
};

// The sample host the package installs, found from the program's own
// directory (BDAY_SAMPLE_HOST is the way from there).
std::string SampleHost() {
  const std::string program = fileio::ProgramDirectory();
  if (program.empty()) throw ToolError("--sample: the system does not say where bdayctl is");
  // "/usr/share/...", not "/usr/bin/../share/...", where init says it.
  return fileio::Utf8FromPath(
      (fileio::PathFromUtf8(program) / fileio::PathFromUtf8(BDAY_SAMPLE_HOST)).lexically_normal());
}

std::optional<fileio::Account> Owner(const InitCommand& command) {
  if (!fileio::CanGiveFiles()) {
    if (!command.owner.empty()) {
      throw ToolError("--owner " + command.owner +
                          ": not on Windows, where what init makes belongs to the user who runs it",
                      kExitUsage);
    }
    return std::nullopt;
  }
  if (command.owner.empty()) return fileio::OwnerOf(".");
  std::optional<fileio::Account> account = fileio::FindAccount(command.owner);
  if (!account) throw ToolError("--owner " + command.owner + ": no such user", kExitUsage);
  return account;
}

int RunInit(const InitCommand& command, const GlobalOptions& global) {
  InitOptions options;
  options.screen_prefix = command.screen_prefix;
  options.data_prefix = command.data_prefix;
  if (command.sample) options.sample = SampleHost();
  const auto say = [](const std::string& line) { std::cout << line << '\n'; };

  // A wrong --owner is refused before anything is made.
  if (!command.owner.empty()) options.owner = Owner(command);
  options.owner_given = !command.owner.empty();

  bool made_directory = false;
  if (!command.directory.empty()) {
    std::string words;
    switch (fileio::MakeNewDirectory(command.directory, &words)) {
      case fileio::Made::kFailed:
        throw ToolError::About(command.directory, "the directory cannot be made: " + words);
      case fileio::Made::kMade:
        made_directory = true;
        break;
      case fileio::Made::kExisted:
        break;
    }
    EnterDirectory(command.directory);
  }
  if (command.owner.empty()) options.owner = Owner(command);
  if (made_directory) {
    std::string words;
    if (options.owner && !command.owner.empty() && !fileio::GiveFile(".", *options.owner, &words)) {
      throw ToolError::About(command.directory,
                             "made, but cannot be given to " + options.owner->name + ": " + words);
    }
    say("made " + command.directory + "/");
  }

  const auto host = fileio::MakeSystemHost();
  options.owner = InitHost(*host, options, say);

  // The night runs as the owner: the check is that user's.
  std::cout << "\nbdayctl check";
  RunAsFailure failure;
  if (options.owner && fileio::CanGiveFiles()) {
    if (BecomeUser(options.owner->name, &failure)) {
      std::cout << " --user " << options.owner->name;
    } else {
      std::cout << " (as you: "
                << (failure.why == RunAsFailure::Why::kNotRoot
                        ? "only root may check as " + options.owner->name
                        : options.owner->name + " cannot be taken on" +
                              (failure.words.empty() ? "" : ": " + failure.words))
                << ")";
    }
  }
  std::cout << ":\n";
  CheckHostHere(global);
  // The check's findings are its report; init itself succeeded.
  return kExitOk;
}

}  // namespace

CommandRunner AttachInit(CLI::App& command, const GlobalOptions& global) {
  auto options = std::make_shared<InitCommand>();
  command.add_option("DIR", options->directory, "The host's directory (default: the current one)");
  command.add_option("--screens", options->screen_prefix, "The screens' prefix (default: gfiles/)")
      ->type_name("PREFIX");
  command.add_option("--data", options->data_prefix, "The data prefix (default: data/)")
      ->type_name("PREFIX");
  command
      .add_option("--owner", options->owner, "Give what init makes to USER (default: DIR's owner)")
      ->type_name("USER");
  command.add_flag("--sample", options->sample,
                   "Take a template missing with its screen from the installed sample host");
  return [options, &global] { return RunInit(*options, global); };
}

}  // namespace bday::bdayctl
