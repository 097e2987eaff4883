/*
 * Makes files and directories with calls that fail when the name is taken, and turns user names
 * and numbers into accounts. FindAccount tries the text as a name and then as a number, while
 * OwnerOf reads a path's ids and has ByUid put a name to them. GiveFile applies such an account
 * with lchown. Nothing is kept between calls, and the makers set *words only when they return
 * kFailed.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/new_files.h"

namespace bday::platform {
namespace {

// Keeps the caller's gid, here the file's own group, rather than the one in the user's entry. A
// lookup that fails counts as a user without a name.
std::optional<Account> ByUid(uid_t uid, gid_t gid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return Account{uid, gid, std::to_string(uid), false};
  }
  return Account{uid, gid, found->pw_name};
}

// The number `name` spells, when it is all digits and fits a user id.
std::optional<uid_t> NumericId(const std::string& name) {
  // Ten digits hold the largest 32-bit id, 4294967295, and cannot overflow the sum below.
  if (name.empty() || name.size() > 10) return std::nullopt;
  unsigned long long id = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<unsigned>(c - '0');
  }
  // With a 32-bit uid_t, 4294967294 still passes; lchown would take -1 as "leave the owner
  // unchanged".
  if (id > static_cast<uid_t>(-1) - 1) return std::nullopt;  // -1 is no user
  return static_cast<uid_t>(id);
}

}  // namespace

Made MakeNewFile(const std::string& path, std::string_view bytes, std::string* words) {
  // O_EXCL with O_CREAT: the system refuses any existing name, links too.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return Made::kExisted;
    *words = std::strerror(errno);
    return Made::kFailed;
  }
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    // Interrupted before anything was written, so the same bytes are tried again.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *words = put < 0 ? std::strerror(errno) : "nothing could be written";
      ::close(fd);
      ::unlink(path.c_str());
      return Made::kFailed;
    }
    // A write may take only part: 3 of 10 bytes leaves 7 for the next round.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  // Some file systems report a failed write only at close, so the file counts as made only after
  // this.
  if (::close(fd) != 0) {
    *words = std::strerror(errno);
    ::unlink(path.c_str());
    return Made::kFailed;
  }
  return Made::kMade;
}

Made MakeNewDirectory(const std::string& path, std::string* words) {
  if (::mkdir(path.c_str(), 0777) == 0) return Made::kMade;
  // Saved first, because the stat below may overwrite errno.
  const int error = errno;
  struct stat st {};
  // stat follows links, so a link to a directory counts as an existing one, and a dangling link is
  // a failure.
  if (error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return Made::kExisted;
  }
  *words = error == EEXIST ? "it exists and is not a directory" : std::strerror(error);
  return Made::kFailed;
}

bool CanGiveFiles() {
  return true;
}

std::optional<Account> FindAccount(const std::string& name) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The name goes first: a user actually called "1000" wins over the user with id 1000.
  if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return Account{found->pw_uid, found->pw_gid, found->pw_name};
  }
  const std::optional<uid_t> id = NumericId(name);
  if (!id) return std::nullopt;
  if (found = nullptr;
      ::getpwuid_r(*id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return Account{found->pw_uid, found->pw_gid, found->pw_name};
  }
  return Account{*id, static_cast<gid_t>(*id), name, false};
}

std::optional<Account> OwnerOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return ByUid(st.st_uid, st.st_gid);
}

bool GiveFile(const std::string& path, const Account& account, std::string* words) {
  if (::lchown(path.c_str(), account.uid, account.gid) == 0) return true;
  *words = std::strerror(errno);
  return false;
}

}  // namespace bday::platform
