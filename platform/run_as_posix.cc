#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/run_as.h"
#include "text/tool_error.h"

namespace bday::bdayctl {
namespace {

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
};

std::optional<Account> Find(const std::string& name) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return std::nullopt;
  }
  return Account{found->pw_uid, found->pw_gid, found->pw_name};
}

}  // namespace

void BecomeUser(const std::string& name) {
  const std::optional<Account> account = Find(name);
  if (!account) throw ToolError("--user " + name + ": no such user", kExitUsage);
  if (::geteuid() != 0) {
    if (account->uid == ::geteuid()) return;  // already that user
    throw ToolError("--user " + name + ": only root may check as another user; run check as " +
                        name + ", or as root",
                    kExitUsage);
  }
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(account->name.c_str(), account->gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    ::getgrouplist(account->name.c_str(), account->gid, groups.data(), &count);
  }
  groups.resize(static_cast<std::size_t>(count));
  // Groups first, then the group, then the user: after setuid nothing else
  // may be changed, and no capability of root is left.
  if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(account->gid) != 0 ||
      ::setuid(account->uid) != 0) {
    throw ToolError("--user " + name + ": cannot become that user: " + std::strerror(errno),
                    kExitUsage);
  }
}

}  // namespace bday::bdayctl
