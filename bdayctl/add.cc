// bdayctl add NAME MM-DD: appends one record to the user file.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "bdayctl/command.h"
#include "cli/tool_error.h"
#include "hosts/system_host.h"
#include "setup/host_setup.h"
#include "text/quoted.h"
#include "userfile/birthday.h"
#include "userfile/user_file.h"
#include "userfile/user_file_edit.h"
#include "userfile/user_index.h"
#include "userfile/user_name.h"

namespace bday::bdayctl {
namespace {

// Adds one birthday by rewriting the user file rather than writing to its end in place. RunAdd
// turns the typed name and date into a record before it looks for the file, checks the existing
// records in a first pass, then copies them in a second, writes the new one after them and
// commits. AttachAdd only ties the command line to that run, which starts when the returned runner
// is called.
struct AddOptions {
  std::string name;
  std::string birthday;
  bool duplicate = false;
  bool nearest = false;
  bool break_links = false;
};

int RunAdd(const AddOptions& options, const cli::GlobalOptions& global) {
  std::string error;
  bool respelled = false;
  const std::optional<std::string> name = userfile::NameFromUtf8(
      options.name, &error, options.nearest ? text::Spelling::kNearest : text::Spelling::kExact,
      &respelled);
  if (!name) throw cli::ToolError(error, cli::kExitUsage);
  const std::optional<std::string> key = userfile::ParseBirthday(options.birthday, &error);
  if (!key) throw cli::ToolError(error, cli::kExitUsage);
  const std::string record = userfile::MakeRecord(*name, *key);

  const auto host = hosts::MakeSystemHost();
  const setup::HostFile file = setup::LocateUserFile(*host, global.file);
  // A file given with --file was chosen outright, so other spellings are noted only without it.
  if (global.file.empty()) setup::NoteOtherSpellings(*host, file, std::cerr);
  userfile::UserFileEdit edit(*host, file, options.break_links);
  {
    // Every check in this pass comes before Create, so a refused add never starts the new file.
    userfile::UserFileReader reader = edit.Read();
    edit.RequireWholeRecords(reader);
    edit.RequireRoomFor(reader, 1);
    if (!options.duplicate) {
      // Records are numbered from 1, which leaves 0 to mean no match.
      if (const std::uint64_t number = userfile::FindUser(reader, record); number != 0) {
        throw cli::ToolError::About(edit.name(), userfile::NameForDisplay(*name) + ", " + *key +
                                                     " is already there as record " +
                                                     std::to_string(number) +
                                                     "; --duplicate adds another");
      }
    }
  }
  edit.Create();
  std::uint64_t kept = 0;
  {
    // Closed before the commit: a system may refuse to replace an open file.
    userfile::UserFileReader reader = edit.Read();
    edit.CopyAll(reader);
    // Taken while the reader still exists, since the message needs it after the commit: 12 records
    // copied make the new one record 13.
    kept = reader.records_read();
  }
  edit.Write(record);
  edit.Commit();
  std::cout << "record " << kept + 1 << ": " << *key << "  " << userfile::NameForDisplay(*name);
  if (respelled)
    std::cout << " (typed " << text::QuotedUtf8(options.name) << ", which CP437 cannot hold)";
  std::cout << '\n';
  return cli::kExitOk;
}

}  // namespace

CommandRunner AttachAdd(CLI::App& command, const cli::GlobalOptions& global) {
  // Parsing fills these fields after this function has returned, so the runner shares ownership to
  // keep them alive. It holds global only by reference, so that must outlive the runner.
  auto options = std::make_shared<AddOptions>();
  command.add_option("NAME", options->name, "The name, as the greeting shows it")->required();
  command.add_option("BIRTHDAY", options->birthday, "MM-DD, or YYYY-MM-DD (the year is dropped)")
      ->required()
      ->type_name("MM-DD");
  command.add_flag("--duplicate", options->duplicate,
                   "Add it even if the same name has that birthday");
  command.add_flag("--nearest", options->nearest,
                   "Store the nearest spelling CP437 holds (Á as A)");
  command.add_flag(userfile::kBreakLinksOption, options->break_links, userfile::kBreakLinksHelp);
  return [options, &global] { return RunAdd(*options, global); };
}

}  // namespace bday::bdayctl
