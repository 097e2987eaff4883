// Making a host, or adopting one that already shows its callers welcome
// screens: bday.dat, the directories its prefixes name, an empty user file
// and a template for each screen, made only where nothing is yet and given
// to the user the host is for.
#ifndef BDAY_NEWHOST_HOST_INIT_H_
#define BDAY_NEWHOST_HOST_INIT_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/host.h"
#include "platform/new_files.h"

namespace bday::newhost {

inline constexpr std::string_view kDefaultScreenPrefix = "gfiles/";
inline constexpr std::string_view kDefaultDataPrefix = "data/";

struct InitOptions {
  std::string screen_prefix;  // empty: bday.dat's, or kDefaultScreenPrefix
  std::string data_prefix;    // empty: bday.dat's, or kDefaultDataPrefix
  // Where the sample templates are (a directory holding data/WELCOME.ORI
  // and the rest, in any case), when the operator asked for them; empty
  // when not asked for.
  std::string sample;
  std::optional<platform::Account> owner;  // nothing: the files stay the maker's
  // The owner is the operator's --owner, not the directory's: one that
  // cannot be given the files is an error, not a note.
  bool owner_given = false;
};

// bday.dat as init writes it: two lines that say what the file is, then
// the prefixes, each line ending in CR LF.
std::string ConfigBytes(std::string_view screen_prefix, std::string_view data_prefix);

// A template made from a screen: the screen less the greeting block it ends
// in, if it ends in a whole one, from which a run writes the screen again.
// *greeted says whether it ended in one.
std::string TemplateFromScreen(std::string_view screen, bool* greeted = nullptr);

// The directories a prefix names ("a/b/" names "a" and "a/b"; "gf" names
// none), in the order they are made.
std::vector<std::string> PrefixDirectories(std::string_view prefix);

// Makes the host in the current directory, on `host` (the system's) and
// the system's calls for what the host does not do (new_files.h). Hands a
// line per thing made, kept or left out to `say` as it goes. Throws
// ToolError when bday.dat exists but cannot be read, or when something
// cannot be made or given to the owner. Returns whom the files were given
// to: options.owner, or nothing when that was the directory's owner and
// only root could give them.
std::optional<platform::Account> InitHost(fileio::Host& host, const InitOptions& options,
                                          const std::function<void(const std::string&)>& say);

}  // namespace bday::newhost

#endif  // BDAY_NEWHOST_HOST_INIT_H_
