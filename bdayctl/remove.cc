// bdayctl remove NAME [MM-DD]: removes every record with that name (and
// birthday); when none matches, nothing changes and the exit status is 1.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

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

struct RemoveOptions {
  std::string name;
  std::string birthday;
  bool birthday_given = false;  // an empty one is refused, not taken as none
  bool break_links = false;
};

int RunRemove(const RemoveOptions& options, const GlobalOptions& global) {
  std::string error;
  const std::optional<std::string> name = LookupName(options.name, &error);
  if (!name) throw ToolError(error, kExitUsage);
  std::optional<std::string> key;
  if (options.birthday_given) {
    // An empty birthday is most often an unset shell variable: without it
    // every record of the name would go.
    if (options.birthday.empty()) {
      throw ToolError(
          "the birthday is empty; give MM-DD, or leave it out to remove every record "
          "of the name",
          kExitUsage);
    }
    key = ParseBirthday(options.birthday, &error);
    if (!key) throw ToolError(error, kExitUsage);
  }
  // An empty name stands for every blank one, no-break spaces included.
  const auto matches = [&](std::string_view record) {
    const bool same_name =
        name->empty() ? IsBlankName(RecordName(record)) : TrimmedName(RecordName(record)) == *name;
    return same_name && (!key || RecordKey(record) == *key);
  };

  const auto host = fileio::MakeSystemHost();
  const HostFile file = LocateUserFile(*host, global.file);
  UserFileEdit edit(*host, file, options.break_links);
  std::uint64_t found = 0;
  {
    UserFileReader reader = edit.Read();
    ForEachRecord(reader, [&](std::uint64_t, std::string_view record) {
      if (matches(record)) ++found;
    });
  }
  if (found == 0) {
    throw ToolError::About(edit.name(), "no record of " + NameForDisplay(*name) +
                                            (key ? " with the birthday " + *key : "") +
                                            "; nothing was changed");
  }

  edit.Create();
  {
    // Closed before the commit: a system may refuse to replace an open file.
    UserFileReader reader = edit.Read();
    ForEachRecordBlock(reader, [&](std::uint64_t first, std::string_view records) {
      // Runs of records that stay are written as they stand.
      const char* kept = records.data();
      ForEachRecordIn(records, first, [&](std::uint64_t, std::string_view record) {
        if (!matches(record)) return;
        edit.Write(std::string_view(kept, record.data()));
        kept = record.data() + record.size();
      });
      edit.Write(std::string_view(kept, records.data() + records.size()));
    });
    // A trailing piece stays where it was: at the end, after whole records.
    edit.Write(reader.trailing_piece());
  }
  edit.Commit();
  std::cout << "removed " << Counted(found, "record", "records") << " of " << NameForDisplay(*name)
            << '\n';
  return kExitOk;
}

}  // namespace

CommandRunner AttachRemove(CLI::App& command, const GlobalOptions& global) {
  auto options = std::make_shared<RemoveOptions>();
  command.add_option("NAME", options->name, "The name of the records to remove")->required();
  CLI::Option* birthday =
      command.add_option("BIRTHDAY", options->birthday, "Only the records with this birthday")
          ->type_name("MM-DD");
  command.add_flag(kBreakLinksOption, options->break_links, kBreakLinksHelp);
  return [options, birthday, &global] {
    options->birthday_given = birthday->count() > 0;
    return RunRemove(*options, global);
  };
}

}  // namespace bday::bdayctl
