// bdayctl init: makes a host in DIR (made when missing), or adopts the
// screens of one, then checks it as the user it belongs to.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>

#include "bdayctl/command.h"
#include "fileio/file_names.h"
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
  const std::string program = platform::ProgramDirectory();
  if (program.empty()) throw cli::ToolError("--sample: the system does not say where bdayctl is");
  // "/usr/share/...", not "/usr/bin/../share/...", where init says it.
  return platform::Utf8FromPath(
      (platform::PathFromUtf8(program) / platform::PathFromUtf8(BDAY_SAMPLE_HOST))
          .lexically_normal());
}

std::optional<platform::Account> Owner(const InitCommand& command) {
  if (!platform::CanGiveFiles()) {
    if (!command.owner.empty()) {
      throw cli::ToolError(
          "--owner " + command.owner +
              ": not on Windows, where what init makes belongs to the user who runs it",
          cli::kExitUsage);
    }
    return std::nullopt;
  }
  if (command.owner.empty()) return platform::OwnerOf(".");
  std::optional<platform::Account> account = platform::FindAccount(command.owner);
  if (!account)
    throw cli::ToolError("--owner " + command.owner + ": no such user", cli::kExitUsage);
  return account;
}

int RunInit(const InitCommand& command, const cli::GlobalOptions& global) {
  newhost::InitOptions options;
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
    switch (platform::MakeNewDirectory(command.directory, &words)) {
      case platform::Made::kFailed:
        throw cli::ToolError::About(command.directory, "the directory cannot be made: " + words);
      case platform::Made::kMade:
        made_directory = true;
        break;
      case platform::Made::kExisted:
        break;
    }
    EnterDirectory(command.directory);
  }
  if (command.owner.empty()) options.owner = Owner(command);
  if (made_directory) {
    std::string words;
    if (options.owner && !command.owner.empty() &&
        !platform::GiveFile(".", *options.owner, &words)) {
      throw cli::ToolError::About(
          command.directory, "made, but cannot be given to " + options.owner->name + ": " + words);
    }
    // Shown as a directory in this system's own spelling: C:\BBS\ on
    // Windows, /srv/bbs/ elsewhere.
    const std::string& made = command.directory;
    const bool ends_in_separator =
        !made.empty() && (made.back() == '/' || made.back() == fileio::kSeparator);
    say("made " + made + (ends_in_separator ? "" : std::string(1, fileio::kSeparator)));
  }

  const auto host = hosts::MakeSystemHost();
  options.owner = newhost::InitHost(*host, options, say);

  // The night runs as the owner: the check is that user's.
  std::cout << "\nbdayctl check";
  platform::RunAsFailure failure;
  if (options.owner && platform::CanGiveFiles()) {
    if (platform::BecomeUser(options.owner->name, &failure)) {
      std::cout << " --user " << options.owner->name;
    } else {
      std::cout << " (as you: "
                << (failure.why == platform::RunAsFailure::Why::kNotRoot
                        ? "only root may check as " + options.owner->name
                        : options.owner->name + " cannot be taken on" +
                              (failure.words.empty() ? "" : ": " + failure.words))
                << ")";
    }
  }
  std::cout << ":\n";
  CheckHostHere(global);
  // The check's findings are its report; init itself succeeded.
  return cli::kExitOk;
}

}  // namespace

CommandRunner AttachInit(CLI::App& command, const cli::GlobalOptions& global) {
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
