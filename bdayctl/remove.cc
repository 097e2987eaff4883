// bdayctl remove NAME [MM-DD]: removes every record with that name (and
// birthday); when none matches, nothing changes and the exit status is 1.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>

#include "announcer/user_record.h"
#include "bdayctl/command.h"
#include "cli/tool_error.h"
#include "hosts/system_host.h"
#include "setup/host_setup.h"
#include "text/plural.h"
#include "userfile/birthday.h"
#include "userfile/each_record.h"
#include "userfile/user_file.h"
#include "userfile/user_file_edit.h"
#include "userfile/user_name.h"

namespace bday::bdayctl {
namespace {

using announcer::kRecordLength;

struct RemoveOptions {
  std::string name;
  std::string birthday;
  bool birthday_given = false;  // an empty one is refused, not taken as none
  bool break_links = false;
};

int RunRemove(const RemoveOptions& options, const cli::GlobalOptions& global) {
  std::string error;
  const std::optional<std::string> name = userfile::LookupName(options.name, &error);
  if (!name) throw cli::ToolError(error, cli::kExitUsage);
  std::optional<std::string> key;
  if (options.birthday_given) {
    // An empty birthday is most often an unset shell variable: without it
    // every record of the name would go.
    if (options.birthday.empty()) {
      throw cli::ToolError(
          "the birthday is empty; give MM-DD, or leave it out to remove every record "
          "of the name",
          cli::kExitUsage);
    }
    key = userfile::ParseBirthday(options.birthday, &error);
    if (!key) throw cli::ToolError(error, cli::kExitUsage);
  }
  // Names that differ only in their blanks are one name (SameName): an
  // empty one stands for every blank one, no-break spaces included.
  const userfile::RecordNameMatch same_name(*name);
  const auto matches = [&](std::string_view record) {
    return same_name.Matches(record.data()) && (!key || userfile::RecordKey(record) == *key);
  };

  const auto host = hosts::MakeSystemHost();
  const setup::HostFile file = setup::LocateUserFile(*host, global.file);
  if (global.file.empty()) setup::NoteOtherSpellings(*host, file, std::cerr);
  userfile::UserFileEdit edit(*host, file, options.break_links);
  // The first record to go, found before anything is made: when there is
  // none, nothing is. The copy compares the records from it on, so each
  // record is compared once.
  std::uint64_t first_going = 0;
  {
    userfile::UserFileReader reader = edit.Read();
    userfile::ForEachRecordBlock(reader, [&](std::uint64_t first, std::string_view records) {
      for (std::size_t at = 0; at < records.size(); at += kRecordLength) {
        if (matches(records.substr(at, kRecordLength))) {
          first_going = first + at / kRecordLength;
          return false;
        }
      }
      return true;
    });
  }
  if (first_going == 0) {
    throw cli::ToolError::About(edit.name(), "no record of " + userfile::NameForDisplay(*name) +
                                                 (key ? " with the birthday " + *key : "") +
                                                 "; nothing was changed");
  }

  edit.Create();
  std::uint64_t found = 0;
  {
    // Closed before the commit: a system may refuse to replace an open file.
    userfile::UserFileReader reader = edit.Read();
    userfile::ForEachRecordBlock(reader, [&](std::uint64_t first, std::string_view records) {
      // Runs of records that stay are written as they stand.
      const char* kept = records.data();
      const std::size_t from =
          first_going > first
              ? std::min<std::size_t>(static_cast<std::size_t>(first_going - first) * kRecordLength,
                                      records.size())
              : 0;
      for (std::size_t at = from; at < records.size(); at += kRecordLength) {
        const char* record = records.data() + at;
        if (!matches(std::string_view(record, kRecordLength))) continue;
        ++found;
        edit.Write(std::string_view(kept, record));
        kept = record + kRecordLength;
      }
      edit.Write(std::string_view(kept, records.data() + records.size()));
    });
    // A trailing piece stays where it was: at the end, after whole records.
    edit.Write(reader.trailing_piece());
  }
  edit.Commit();
  std::cout << "removed " << text::Counted(found, "record", "records") << " of "
            << userfile::NameForDisplay(*name) << '\n';
  return cli::kExitOk;
}

}  // namespace

CommandRunner AttachRemove(CLI::App& command, const cli::GlobalOptions& global) {
  auto options = std::make_shared<RemoveOptions>();
  command.add_option("NAME", options->name, "The name of the records to remove")->required();
  CLI::Option* birthday =
      command.add_option("BIRTHDAY", options->birthday, "Only the records with this birthday")
          ->type_name("MM-DD");
  command.add_flag(userfile::kBreakLinksOption, options->break_links, userfile::kBreakLinksHelp);
  return [options, birthday, &global] {
    options->birthday_given = birthday->count() > 0;
    return RunRemove(*options, global);
  };
}

}  // namespace bday::bdayctl
