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

struct AddOptions {
  std::string name;
  std::string birthday;
  bool duplicate = false;
  bool nearest = false;
  bool break_links = false;
};

int RunAdd(const AddOptions& options, const GlobalOptions& global) {
  std::string error;
  bool respelled = false;
  const std::optional<std::string> name = NameFromUtf8(
      options.name, &error, options.nearest ? Spelling::kNearest : Spelling::kExact, &respelled);
  if (!name) throw ToolError(error, kExitUsage);
  const std::optional<std::string> key = ParseBirthday(options.birthday, &error);
  if (!key) throw ToolError(error, kExitUsage);
  const std::string record = MakeRecord(*name, *key);

  const auto host = fileio::MakeSystemHost();
  const HostFile file = LocateUserFile(*host, global.file);
  UserFileEdit edit(*host, file, options.break_links);
  {
    UserFileReader reader = edit.Read();
    edit.RequireWholeRecords(reader);
    edit.RequireRoomFor(reader, 1);
    if (!options.duplicate) {
      if (const std::uint64_t number = FindUser(reader, record); number != 0) {
        throw ToolError::About(
            edit.name(), NameForDisplay(*name) + ", " + *key + " is already there as record " +
                             std::to_string(number) + "; --duplicate adds another");
      }
    }
  }
  edit.Create();
  std::uint64_t kept = 0;
  {
    // Closed before the commit: a system may refuse to replace an open file.
    UserFileReader reader = edit.Read();
    edit.CopyAll(reader);
    kept = reader.records_read();
  }
  edit.Write(record);
  edit.Commit();
  std::cout << "record " << kept + 1 << ": " << *key << "  " << NameForDisplay(*name);
  if (respelled)
    std::cout << " (typed " << QuotedUtf8(options.name) << ", which CP437 cannot hold)";
  std::cout << '\n';
  return kExitOk;
}

}  // namespace

CommandRunner AttachAdd(CLI::App& command, const GlobalOptions& global) {
  auto options = std::make_shared<AddOptions>();
  command.add_option("NAME", options->name, "The name, as the greeting shows it")->required();
  command.add_option("BIRTHDAY", options->birthday, "MM-DD, or YYYY-MM-DD (the year is dropped)")
      ->required()
      ->type_name("MM-DD");
  command.add_flag("--duplicate", options->duplicate,
                   "Add it even if the same name has that birthday");
  command.add_flag("--nearest", options->nearest,
                   "Store the nearest spelling CP437 holds (Á as A)");
  command.add_flag(kBreakLinksOption, options->break_links, kBreakLinksHelp);
  return [options, &global] { return RunAdd(*options, global); };
}

}  // namespace bday::bdayctl
