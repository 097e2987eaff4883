#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/run_as.h"

namespace bday::platform {
namespace {

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
};

// The number `name` spells, when it is all digits and fits a user id.
std::optional<uid_t> NumericId(const std::string& name) {
  if (name.empty() || name.size() > 10) return std::nullopt;
  unsigned long long id = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<unsigned>(c - '0');
  }
  if (id > static_cast<uid_t>(-1) - 1) return std::nullopt;  // -1 is no user
  return static_cast<uid_t>(id);
}

// The account by name, or, for a number no name has, by id: a user without
// a name (a file's owner that check names by its number) keeps its number
// as its group, with no other groups.
std::optional<Account> Find(const std::string& name) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return Account{found->pw_uid, found->pw_gid, found->pw_name};
  }
  const std::optional<uid_t> id = NumericId(name);
  if (!id) return std::nullopt;
  if (::getpwuid_r(*id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return Account{found->pw_uid, found->pw_gid, found->pw_name};
  }
  return Account{*id, static_cast<gid_t>(*id), ""};
}

}  // namespace

bool BecomeUser(const std::string& name, RunAsFailure* failure) {
  const std::optional<Account> account = Find(name);
  if (!account) {
    *failure = {RunAsFailure::Why::kNoSuchUser, ""};
    return false;
  }
  if (::geteuid() != 0) {
    if (account->uid == ::geteuid()) return true;  // already that user
    *failure = {RunAsFailure::Why::kNotRoot, ""};
    return false;
  }
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (account->name.empty()) {
    groups = {account->gid};  // no name: no group lists it
  } else {
    if (::getgrouplist(account->name.c_str(), account->gid, groups.data(), &count) < 0) {
      groups.resize(static_cast<std::size_t>(count));
      ::getgrouplist(account->name.c_str(), account->gid, groups.data(), &count);
    }
    groups.resize(static_cast<std::size_t>(count));
  }
  // Groups first, then the group, then the user: after setuid nothing else
  // may be changed, and no capability of root is left.
  if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(account->gid) != 0 ||
      ::setuid(account->uid) != 0) {
    *failure = {RunAsFailure::Why::kRefused, std::strerror(errno)};
    return false;
  }
  return true;
}

bool CanBecomeAnotherUser() {
  return true;
}

}  // namespace bday::platform
