// Making a host's files for the first time: a file or a directory made only
// where nothing of that name is (the system decides, in one step, so that a
// file made meanwhile is never replaced), and given to the user the host
// is for.
#ifndef BDAY_PLATFORM_NEW_FILES_H_
#define BDAY_PLATFORM_NEW_FILES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bday::platform {

enum class Made {
  kMade,     // made now
  kExisted,  // something of that name was there already; left as it is
  kFailed,   // *words says why
};

// Makes the file `path` holding `bytes`, unless anything of that name
// exists (a dangling link included). A file that cannot be written whole is
// removed again.
Made MakeNewFile(const std::string& path, std::string_view bytes, std::string* words);

// Makes the directory `path` (its parent must exist). An existing directory
// is kExisted; anything else of that name is a failure.
Made MakeNewDirectory(const std::string& path, std::string* words);

// A user files can be given to.
struct Account {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;  // the user's own group
  std::string name;       // the number as text when the system has no name for it
  bool named = true;      // whether the system knows the user by a name
};

// Whether this system gives files to a user named on the command line
// (not Windows, where a file belongs to the user who makes it).
bool CanGiveFiles();

// The user `name`, or a number of one (65534); nothing when there is none
// by that name (a number without a name is taken as it is, with its own
// number as the group and `named` false). Used by init --owner and by run
// as root alike, so both take the same user for the same words.
std::optional<Account> FindAccount(const std::string& name);

// The owner of `path` and its group, links followed.
std::optional<Account> OwnerOf(const std::string& path);

// Gives `path` (not a link's target) to `account` and its group.
bool GiveFile(const std::string& path, const Account& account, std::string* words);

}  // namespace bday::platform

#endif  // BDAY_PLATFORM_NEW_FILES_H_
