#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/new_files.h"
#include "platform/run_as.h"

namespace bday::platform {

bool BecomeUser(const std::string& name, RunAsFailure* failure) {
  const std::optional<Account> account = FindAccount(name);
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
  if (!account->named) {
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
