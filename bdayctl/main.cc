// bdayctl: the operator's companion to bday. It makes and checks the user
// file, checks the whole set-up and previews tonight's screens with the
// run's own code. This file holds the table of commands; each command is a
// file of its own.
//
// Data goes to standard output, errors to standard error as
// "bdayctl: PATH: what went wrong"; exit status 0 on success, 1 when the
// command failed or found a problem, 2 for a usage error.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <new>
#include <vector>

#include "bdayctl/command.h"
#include "cli/tool_error.h"
#include "operatorfile/block_io.h"
#include "platform/console_text.h"
#include "userfile/user_file_edit.h"

namespace bday::bdayctl {
namespace {

constexpr CommandEntry kCommands[] = {
    {"list", "List the users in the user file", AttachList},
    {"add", "Add a user with a birthday", AttachAdd},
    {"remove", "Remove the users with a name", AttachRemove},
    {"import", "Add or replace users from a CSV file", AttachImport},
    {"export", "Write the users as CSV", AttachExport},
    {"check", "Check the set-up and the user file", AttachCheck},
    {"status", "Tell what the last run did", AttachStatus},
    {"preview", "Show a screen as tonight's run will write it", AttachPreview},
};

// Moves to --dir, where a run of bday would be, after making --file absolute
// so that it still names what the operator meant.
void EnterHostDirectory(GlobalOptions& global) {
  std::error_code error;
  if (!global.file.empty()) {
    global.file =
        fileio::Utf8FromPath(std::filesystem::absolute(fileio::PathFromUtf8(global.file), error));
  }
  if (global.dir.empty()) return;
  std::filesystem::current_path(fileio::PathFromUtf8(global.dir), error);
  if (error) throw ToolError::About(global.dir, error.message(), kExitUsage);
}

int Main(int argc, char** argv) {
  CLI::App app{
      "Manage the user file of bday, check a host's set-up and preview tonight's welcome "
      "screens.",
      "bdayctl"};
  app.set_version_flag("--version", std::string("bdayctl ") + BDAY_VERSION);
  app.require_subcommand(1);
  GlobalOptions global;
  app.add_option("--dir", global.dir, "The directory bday runs in (default: the current one)")
      ->type_name("DIR");
  app.add_option("--file", global.file,
                 "The user file to work on, instead of the one bday.dat names")
      ->type_name("PATH");

  std::vector<std::pair<CLI::App*, CommandRunner>> commands;
  for (const CommandEntry& entry : kCommands) {
    CLI::App* command = app.add_subcommand(entry.name, entry.summary);
    command->fallthrough();  // --dir and --file may follow the command too
    commands.emplace_back(command, entry.attach(*command, global));
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);  // --help, --version
  } catch (const CLI::ParseError& usage) {
    std::cerr << "bdayctl: " << usage.what() << "\nRun 'bdayctl --help' for usage.\n";
    return kExitUsage;
  }

  try {
    EnterHostDirectory(global);
    for (const auto& [command, run] : commands) {
      if (command->parsed()) {
        const int status = run();
        std::cout.flush();
        if (!std::cout) {
          // The report of an edit goes after the edit itself.
          const std::string& edited = CommittedUserFile();
          throw ToolError("standard output: the output could not be written" +
                          (edited.empty() ? std::string()
                                          : "; the change of " + edited + " is made all the same"));
        }
        return status;
      }
    }
  } catch (const ToolError& failure) {
    std::cout.flush();
    std::cerr << "bdayctl: " << failure.what() << '\n';
    return failure.status();
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "bdayctl: " << LastReadPrefix()
              << "the system has no more memory to give, so the command ends here\n";
    return kExitFailed;
  } catch (const std::exception& failure) {
    // Not one of ours: said with the file, not as the library's words alone.
    std::cout.flush();
    std::cerr << "bdayctl: " << LastReadPrefix() << "the command failed: " << failure.what()
              << '\n';
    return kExitFailed;
  }
  return kExitUsage;
}

}  // namespace
}  // namespace bday::bdayctl

int main(int argc, char** argv) {
  try {
    // UTF-8 in and out on every system: the arguments as the operator typed
    // them, and a console that shows what the commands print.
    bday::fileio::UseUtf8Console();
    std::vector<std::string> args = bday::fileio::Utf8Arguments(argc, argv);
    std::vector<char*> utf8_argv;
    utf8_argv.reserve(args.size() + 1);
    for (std::string& arg : args) utf8_argv.push_back(arg.data());
    utf8_argv.push_back(nullptr);
    return bday::bdayctl::Main(static_cast<int>(args.size()), utf8_argv.data());
  } catch (const std::bad_alloc&) {
    std::fputs("bdayctl: the system has no more memory to give, so the command ends here\n",
               stderr);
    return bday::bdayctl::kExitFailed;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bdayctl: the command failed: %s\n", failure.what());
    return bday::bdayctl::kExitFailed;
  }
}
