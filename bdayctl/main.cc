// bdayctl: the operator's companion to bday. It makes and checks the user
// file, checks the whole set-up and previews tonight's screens with the
// run's own code. This file holds the table of commands; each command is a
// file of its own.
//
// Data goes to standard output, errors to standard error as
// "bdayctl: PATH: what went wrong"; exit status 0 on success, 1 when the
// command failed or found a problem, 2 for a usage error.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bdayctl/command.h"
#include "cli/tool_error.h"
#include "operatorfile/block_io.h"
#include "platform/console_text.h"
#include "text/quoted.h"
#include "userfile/user_file_edit.h"

namespace bday::bdayctl {
namespace {

constexpr CommandEntry kCommands[] = {
    {"list", "List the users in the user file", AttachList},
    {"add", "Add a user with a birthday", AttachAdd},
    {"remove", "Remove the users with a name", AttachRemove, "NAME"},
    {"import", "Add or replace users from a CSV file", AttachImport},
    {"export", "Write the users as CSV", AttachExport},
    {"check", "Check the set-up and the user file", AttachCheck},
    {"status", "Tell what the last run did", AttachStatus},
    {"preview", "Show a screen as tonight's run will write it", AttachPreview},
    {"init", "Make a host, or adopt the screens of one", AttachInit},
    {"run", "Start bday and judge that run: the scheduler's command", AttachRun},
};

// The help of bdayctl and of each command, git's way: the synopsis, as the
// manual's SYNOPSIS and the head of each command's entry write it, then one
// line per argument and option. What the commands do, take and refuse is
// said once, in the manual, which the footer points to.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override {
    const std::string usage = get_label("Usage") + ": " + name;
    std::vector<const CLI::Option*> options;
    for (const CLI::Option* option : app->get_options()) {
      // An option in no group is left out of the help (check --user on Windows).
      if (!option->get_positional() && option != app->get_help_ptr() &&
          !option->get_group().empty()) {
        options.push_back(option);
      }
    }
    if (app->get_subcommands({}).empty()) return usage + Synopsis(app, options) + '\n';
    // The program itself: its settings and a command, or a flag alone
    // (--help, --version).
    std::vector<const CLI::Option*> settings;
    std::string alone = app->get_help_ptr()->get_name();
    for (const CLI::Option* option : options) {
      if (!ValueName(option).empty()) {
        settings.push_back(option);
      } else {
        alone += " | " + option->get_name();
      }
    }
    return usage + Synopsis(app, settings) + " command [options]\n" +
           std::string(usage.size() - name.size(), ' ') + name + " " + alone + '\n';
  }

  std::string make_option(const CLI::Option* option, bool positional) const override {
    std::string shown = "  " + make_option_name(option, positional);
    if (!positional) shown += ValueName(option);
    shown.resize(std::max(shown.size() + 2, column_width_), ' ');
    return shown + make_option_desc(option) + '\n';
  }

  // A number's range is said from its check, as "(1 to 366)".
  std::string make_option_desc(const CLI::Option* option) const override {
    std::string description = option->get_description();
    for (const std::string& check : Checks(option)) {
      const std::size_t open = check.find(" in [");
      const std::size_t dash = check.find(" - ", open);
      if (open == std::string::npos || dash == std::string::npos || check.back() != ']') continue;
      description += " (" + check.substr(open + 5, dash - open - 5) + " to " +
                     check.substr(dash + 3, check.size() - dash - 4) + ")";
    }
    return description;
  }

  // CLI11's help, but for its groups of options: it puts a blank line after
  // every group but the last, counting the hidden one that check's --user
  // is in on Windows, which left a second blank line above the footer.
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    return make_description(app) + make_usage(app, std::move(name)) + make_positionals(app) +
           OptionGroups(app, mode) + make_subcommands(app, mode) + '\n' + make_footer(app);
  }

  std::string make_subcommand(const CLI::App* command) const override {
    std::string shown = "  " + command->get_name();
    shown.resize(std::max(shown.size() + 2, column_width_), ' ');
    return shown + command->get_description() + '\n';
  }

 private:
  // The groups of options shown, a blank line between two.
  std::string OptionGroups(const CLI::App* app, CLI::AppFormatMode mode) const {
    std::string shown;
    for (const std::string& group : app->get_groups()) {
      const std::vector<const CLI::Option*> options =
          app->get_options([app, mode, &group](const CLI::Option* option) {
            return option->get_group() == group && option->nonpositional() &&
                   (mode != CLI::AppFormatMode::Sub ||
                    (app->get_help_ptr() != option && app->get_help_all_ptr() != option));
          });
      if (group.empty() || options.empty()) continue;
      if (!shown.empty()) shown += '\n';
      shown += make_group(group, false, options);
    }
    return shown;
  }

  // CLI11 gives an option's value name and its checks' words in one,
  // "N:INT in [1 - 366]".
  static std::vector<std::string> TypeAndChecks(const CLI::Option* option) {
    std::vector<std::string> parts(1);
    for (const char c : option->get_type_name()) {
      if (c == ':') {
        parts.emplace_back();
      } else {
        parts.back() += c;
      }
    }
    return parts;
  }
  static std::vector<std::string> Checks(const CLI::Option* option) {
    std::vector<std::string> parts = TypeAndChecks(option);
    parts.erase(parts.begin());
    return parts;
  }
  static std::string ValueName(const CLI::Option* option) {
    const std::string name = TypeAndChecks(option).front();
    return name.empty() ? name : " " + name;
  }

  // " NAME [BIRTHDAY] [--a | --b N] [--replace [--allow-empty]]": the
  // arguments, then each option in brackets, its short and long names as
  // alternatives; options that exclude each other share one pair of
  // brackets, and one that needs another goes inside that one's.
  static std::string Synopsis(const CLI::App* app, const std::vector<const CLI::Option*>& options) {
    std::string synopsis;
    for (const CLI::Option* argument :
         app->get_options([](const CLI::Option* option) { return option->get_positional(); })) {
      const std::string name = argument->get_name(true, false);
      synopsis += " " + (argument->get_required() ? name : "[" + name + "]");
    }
    struct Choice {
      const CLI::Option* option;
      std::string text;
    };
    std::vector<std::vector<Choice>> groups;  // each one pair of brackets
    for (const CLI::Option* option : options) {
      std::string text;
      for (const std::string& name : option->get_snames()) {
        text += (text.empty() ? "-" : " | -") + name;
      }
      for (const std::string& name : option->get_lnames()) {
        text += (text.empty() ? "--" : " | --") + name;
      }
      text += ValueName(option);
      const auto in = [](const std::set<CLI::Option*>& set, const CLI::Option* wanted) {
        return std::any_of(set.begin(), set.end(),
                           [wanted](const CLI::Option* member) { return member == wanted; });
      };
      std::vector<Choice>* excluded = nullptr;
      Choice* needed = nullptr;
      for (std::vector<Choice>& group : groups) {
        for (Choice& other : group) {
          if (needed == nullptr && in(option->get_needs(), other.option)) needed = &other;
          if (excluded == nullptr && in(option->get_excludes(), other.option)) excluded = &group;
        }
      }
      if (needed != nullptr) {
        needed->text += " [" + text + "]";
      } else if (excluded != nullptr) {
        excluded->push_back({option, text});
      } else {
        groups.push_back({{option, text}});
      }
    }
    for (const std::vector<Choice>& group : groups) {
      std::string texts;
      for (const Choice& choice : group) texts += (texts.empty() ? "" : " | ") + choice.text;
      synopsis += " [" + texts + "]";
    }
    return synopsis;
  }
};

// Where the help sends the operator for the rest: the manual page, or on
// Windows its text beside bdayctl.exe in the zip.
std::string ManualPointer(const std::string& what) {
#ifdef _WIN32
  return "What " + what +
         " does, takes and refuses: doc\\bdayctl.1.txt, beside bdayctl.exe.\n"
         "Setting up a host and running it nightly: README.txt, there too.";
#else
  return "What " + what + " does, takes and refuses: man bdayctl.";
#endif
}

// Moves to --dir, where a run of bday would be, after making --file absolute
// so that it still names what the operator meant.
void EnterHostDirectory(cli::GlobalOptions& global) {
  std::error_code error;
  if (!global.file.empty()) {
    global.file = platform::Utf8FromPath(
        std::filesystem::absolute(platform::PathFromUtf8(global.file), error));
  }
  if (!global.dir.empty()) {
    global.started_in = platform::Utf8FromPath(std::filesystem::current_path(error));
    EnterDirectory(global.dir);
  }
}

// Gives every option and argument that takes a value, of bdayctl and of
// each command, the refusal of an empty one: an empty --file or FILE is a
// slip of a script (an unset variable), never a request for the default.
// Added last, so it sees the value before any conversion of it.
void RefuseEmptyValues(CLI::App& app, const char* allowed = nullptr) {
  const CLI::Validator not_empty(
      [](const std::string& value) {
        return value.empty() ? std::string("an empty value is not allowed") : std::string();
      },
      "");
  for (CLI::Option* option : app.get_options()) {
    if (option->get_type_size_max() > 0 && option != app.get_help_ptr() &&
        (allowed == nullptr || option->get_name() != allowed)) {
      option->check(not_empty);
    }
  }
}

// The word where a command should be, when no command was taken and that
// word names none: the first one that is neither an option nor the value
// of --dir or --file. Empty otherwise.
std::string UnknownCommand(const CLI::App& app, int argc, char** argv) {
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->parsed()) return {};
  }
  for (int at = 1; at < argc; ++at) {
    const std::string_view arg = argv[at];
    if (arg == "--dir" || arg == "--file") {
      ++at;
      continue;
    }
    if (arg.starts_with("-")) continue;
    return std::string(arg);
  }
  return {};
}

int Main(int argc, char** argv) {
  CLI::App app{"Manage bday's user file, check a host's set-up, preview tonight's screens",
               "bdayctl"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(ManualPointer("each command"));
  app.set_version_flag("--version", std::string("bdayctl ") + BDAY_VERSION);
  app.require_subcommand(1);
  cli::GlobalOptions global;
  app.add_option("--dir", global.dir, "Where bday runs (default: the current directory)")
      ->type_name("DIR");
  app.add_option("--file", global.file, "The user file, instead of the one bday.dat names")
      ->type_name("PATH");

  std::vector<std::pair<CLI::App*, CommandRunner>> commands;
  for (const CommandEntry& entry : kCommands) {
    CLI::App* command = app.add_subcommand(entry.name, entry.summary);
    command->fallthrough();  // --dir and --file may follow the command too
    commands.emplace_back(command, entry.attach(*command, global));
    command->footer(ManualPointer(entry.name));
    RefuseEmptyValues(*command, entry.empty_allowed);
  }
  RefuseEmptyValues(app);

  // "--file=" takes the next word as its value in CLI11; empty, as above.
  for (int at = 1; at < argc; ++at) {
    const std::string_view arg = argv[at];
    if (arg == "--") break;
    if (arg.starts_with("--") && arg.find('=') == arg.size() - 1) {
      std::cerr << "bdayctl: " << arg.substr(0, arg.size() - 1)
                << ": an empty value is not allowed\nRun 'bdayctl --help' for usage.\n";
      return cli::kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);  // --help, --version
  } catch (const CLI::ParseError& usage) {
    if (const std::string word = UnknownCommand(app, argc, argv); !word.empty()) {
      std::string names;
      for (const CommandEntry& entry : kCommands) {
        names += (names.empty() ? "" : ", ") + std::string(entry.name);
      }
      std::cerr << "bdayctl: " << text::QuotedUtf8(word) << ": not a command; the commands are "
                << names << "\nRun 'bdayctl --help' for usage.\n";
      return cli::kExitUsage;
    }
    std::cerr << "bdayctl: " << usage.what() << "\nRun 'bdayctl --help' for usage.\n";
    return cli::kExitUsage;
  }

  try {
    EnterHostDirectory(global);
    for (const auto& [command, run] : commands) {
      if (command->parsed()) {
        const int status = run();
        std::cout.flush();
        if (!std::cout) {
          // The report of an edit goes after the edit itself.
          const std::string& edited = userfile::CommittedUserFile();
          throw cli::ToolError("standard output: the output could not be written" +
                               (edited.empty()
                                    ? std::string()
                                    : "; the change of " + edited + " is made all the same"));
        }
        return status;
      }
    }
  } catch (const cli::ToolError& failure) {
    std::cout.flush();
    std::cerr << "bdayctl: " << failure.what() << '\n';
    return failure.status();
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "bdayctl: " << operatorfile::LastReadPrefix()
              << "the system has no more memory to give, so the command ends here\n";
    return cli::kExitFailed;
  } catch (const std::exception& failure) {
    // Not one of ours: said with the file, not as the library's words alone.
    std::cout.flush();
    std::cerr << "bdayctl: " << operatorfile::LastReadPrefix()
              << "the command failed: " << failure.what() << '\n';
    return cli::kExitFailed;
  }
  return cli::kExitUsage;
}

}  // namespace

std::string NamedFromStart(const cli::GlobalOptions& global, const std::string& path) {
  if (global.started_in.empty() || path.empty() || path == "-") return path;
  const std::filesystem::path named = platform::PathFromUtf8(path);
  if (named.is_absolute()) return path;
  return platform::Utf8FromPath(platform::PathFromUtf8(global.started_in) / named);
}

void EnterDirectory(const std::string& directory) {
  std::error_code error;
  std::filesystem::current_path(platform::PathFromUtf8(directory), error);
  if (error) throw cli::ToolError::About(directory, error.message(), cli::kExitUsage);
}

}  // namespace bday::bdayctl

int main(int argc, char** argv) {
  try {
    // UTF-8 in and out on every system: the arguments as the operator typed
    // them, and a console that shows what the commands print.
    bday::platform::UseUtf8Console();
    std::vector<std::string> args = bday::platform::Utf8Arguments(argc, argv);
    std::vector<char*> utf8_argv;
    utf8_argv.reserve(args.size() + 1);
    for (std::string& arg : args) utf8_argv.push_back(arg.data());
    utf8_argv.push_back(nullptr);
    return bday::bdayctl::Main(static_cast<int>(args.size()), utf8_argv.data());
  } catch (const std::bad_alloc&) {
    std::fputs("bdayctl: the system has no more memory to give, so the command ends here\n",
               stderr);
    return bday::cli::kExitFailed;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bdayctl: the command failed: %s\n", failure.what());
    return bday::cli::kExitFailed;
  }
}
