// FileReplace on POSIX.
//
//   the lock        flock() on the target's directory, opened for reading;
//                   it goes with the descriptor, so a killed edit frees it
//   the new file    ".NAME.bdayctl-XXXXXX" beside NAME, made by mkostemp
//   the commit      fchown, the extended attributes (fsetxattr), the access
//                   ACL (libacl's acl_set_fd), fchmod, fsync, close, rename,
//                   fsync of the directory
//   write-back      sync_file_range(SYNC_FILE_RANGE_WRITE) on Linux
#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_replace.h"
#include "platform/file_replace_common.h"

namespace bday::platform {

namespace {

std::string Words(int error) {
  return std::strerror(error);
}

// The mode a file created with 0666 gets under this process's umask.
mode_t CreatedMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// What a name that is not a regular file is, for a refusal.
std::string NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory, not a regular file";
  if (S_ISCHR(mode)) return "a character device, not a regular file";
  if (S_ISBLK(mode)) return "a block device, not a regular file";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe), not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  return "not a regular file";
}

// Frees an ACL of libacl's when it goes.
struct AclHolder {
  acl_t acl = nullptr;
  explicit AclHolder(acl_t held) : acl(held) {}
  ~AclHolder() {
    if (acl != nullptr) ::acl_free(acl);
  }
  AclHolder(const AclHolder&) = delete;
  AclHolder& operator=(const AclHolder&) = delete;
};

// Whether an ACL call failed only because the file system keeps no ACLs.
bool NoAcls(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP;
}

// The names of the extended attributes of `path` that this process may
// see, or the failure's errno (0 when the file system keeps none).
int AttributeNames(const std::string& path, std::vector<std::string>* names) {
  for (;;) {
    const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
    if (size < 0) return NoAcls(errno) ? 0 : errno;
    if (size == 0) return 0;
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::listxattr(path.c_str(), list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // one was added meanwhile
    if (got < 0) return errno;
    list.resize(static_cast<std::size_t>(got));
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t end = list.find('\0', at);
      names->push_back(list.substr(at, end - at));
      at = end == std::string::npos ? list.size() : end + 1;
    }
    return 0;
  }
}

// The ACLs travel through libacl (GiveAccessAcl), not as raw attributes.
bool IsAclAttribute(const std::string& name) {
  return name == "system.posix_acl_access" || name == "system.posix_acl_default";
}

// Gives the new file `fd` every extended attribute of `old` that this
// process may read, the ACLs aside; on failure says which in *words.
bool CopyAttributes(const std::string& old, int fd, std::string* words) {
  std::vector<std::string> names;
  if (const int error = AttributeNames(old, &names); error != 0) {
    *words = "cannot read the extended attributes of the old file: " + Words(error);
    return false;
  }
  for (const std::string& name : names) {
    if (IsAclAttribute(name)) continue;
    std::string value;
    ssize_t got = -1;
    for (;;) {
      const ssize_t size = ::getxattr(old.c_str(), name.c_str(), nullptr, 0);
      if (size < 0) break;
      value.assign(static_cast<std::size_t>(size), '\0');
      got = ::getxattr(old.c_str(), name.c_str(), value.data(), value.size());
      if (got >= 0 || errno != ERANGE) break;  // ERANGE: it grew meanwhile
    }
    if (got < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      *words = "cannot read the extended attribute " + name + " of the old file: " + Words(errno);
      return false;
    }
    value.resize(static_cast<std::size_t>(got));
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
      *words = "cannot give the new file the extended attribute " + name +
               " of the old one: " + Words(errno);
      return false;
    }
  }
  return true;
}

// Gives the new file `fd` the access ACL of `old`, named users and groups
// and mask included; a file without one gives a bare ACL, which drops
// whatever the new file took from its directory's default ACL.
bool GiveAccessAcl(const std::string& old, int fd, std::string* words) {
  const AclHolder acl(::acl_get_file(old.c_str(), ACL_TYPE_ACCESS));
  if (acl.acl == nullptr) {
    if (NoAcls(errno)) return true;
    *words = "cannot read the access ACL of the old file: " + Words(errno);
    return false;
  }
  if (::acl_set_fd(fd, acl.acl) == 0) return true;
  const int error = errno;
  // Where no file has an ACL, a bare one is the mode, which fchmod gives.
  if (NoAcls(error) && ::acl_equiv_mode(acl.acl, nullptr) == 0) return true;
  *words = "cannot give the new file the access ACL of the old one: " + Words(error);
  return false;
}

// Gives the new file `fd`, a target that did not exist, what a file created
// in `directory` with mode 0666 gets: the directory's default ACL masked by
// that mode, or, with none, that mode under the umask.
bool GiveCreatedAccess(const std::string& directory, int fd, std::string* words) {
  const AclHolder inherited(::acl_get_file(directory.c_str(), ACL_TYPE_DEFAULT));
  if (inherited.acl != nullptr && ::acl_entries(inherited.acl) > 0) {
    struct stat st {};
    if (::acl_set_fd(fd, inherited.acl) != 0 || ::fstat(fd, &st) != 0 ||
        ::fchmod(fd, st.st_mode & 0666) != 0) {
      *words = "cannot give the new file the default ACL of its directory: " + Words(errno);
      return false;
    }
    return true;
  }
  if (::fchmod(fd, CreatedMode()) != 0) {
    *words = Words(errno);
    return false;
  }
  return true;
}

// "user bbs (1000), group bbs (1000)"; a number alone where no name is known.
std::string OwnerWords(uid_t user, gid_t group) {
  std::string text = "user ";
  std::vector<char> buffer(16384);
  passwd account{};
  passwd* found_user = nullptr;
  if (::getpwuid_r(user, &account, buffer.data(), buffer.size(), &found_user) == 0 &&
      found_user != nullptr) {
    text.append(found_user->pw_name).append(" (").append(std::to_string(user)).append(")");
  } else {
    text.append(std::to_string(user));
  }
  text.append(", group ");
  struct group entry {};
  struct group* found_group = nullptr;
  if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found_group) == 0 &&
      found_group != nullptr) {
    text.append(found_group->gr_name).append(" (").append(std::to_string(group)).append(")");
  } else {
    text.append(std::to_string(group));
  }
  return text;
}

// The directory that holds `path`.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether `directory` is sticky and world-writable, as /tmp is: one where
// anyone may plant a name, and whose names the kernel guards.
bool OpenToEveryone(const std::string& directory, struct stat* st) {
  return ::stat(directory.c_str(), st) == 0 && (st->st_mode & S_ISVTX) != 0 &&
         (st->st_mode & S_IWOTH) != 0;
}

// Why a link on the way from `path` is one the kernel would not follow
// (fs.protected_symlinks): in a sticky, world-writable directory, a link
// that belongs neither to this process's user nor to the directory's
// owner: the words, with *where set to that link. Empty when every link on
// the way may be followed.
std::string PlantedLink(std::string path, std::string* where) {
  constexpr int kMostLinks = 40;  // as the kernel's own limit
  for (int followed = 0; followed < kMostLinks; ++followed) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return {};
    const std::string directory = DirectoryOf(path);
    struct stat holder {};
    if (OpenToEveryone(directory, &holder) && link.st_uid != ::geteuid() &&
        link.st_uid != holder.st_uid) {
      *where = path;
      return "a symbolic link of user " + std::to_string(link.st_uid) +
             " in a directory open to everyone (sticky, as /tmp is), which the system "
             "would not follow either; it is left as it is";
    }
    std::string next(static_cast<std::size_t>(link.st_size) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), next.data(), next.size());
    if (length < 0 || static_cast<std::size_t>(length) >= next.size()) return {};
    next.resize(static_cast<std::size_t>(length));
    if (next.starts_with('/')) {
      path = std::move(next);
    } else {
      path = directory;
      path.append("/").append(next);
    }
  }
  return {};
}

}  // namespace

struct FileReplace::State {
  std::string requested;  // as given
  std::string target;     // links followed
  std::string directory;  // holds the target; "." for a bare name
  std::string base;       // the target's last part
  int directory_fd = -1;  // holds the lock
  int temporary_fd = -1;
  std::string temporary;  // while the new file exists
};

FileReplace::FileReplace(std::string target) : state_(std::make_unique<State>()) {
  state_->requested = std::move(target);
  state_->target = state_->requested;
}

FileReplace::~FileReplace() {
  if (state_->temporary_fd >= 0) ::close(state_->temporary_fd);
  if (!state_->temporary.empty()) ::unlink(state_->temporary.c_str());
  if (state_->directory_fd >= 0) ::close(state_->directory_fd);
}

void FileReplace::ShareLockWithChildren() {
  // flock() goes with the open directory: a child that keeps a copy of the
  // descriptor across exec keeps the lock.
  const int flags = ::fcntl(state_->directory_fd, F_GETFD);
  if (flags >= 0) ::fcntl(state_->directory_fd, F_SETFD, flags & ~FD_CLOEXEC);
}

const std::string& FileReplace::target() const {
  return state_->target;
}

const std::string& FileReplace::temporary() const {
  return state_->temporary;
}

namespace {

void Woken(int /*signal*/) {}

// Waits for the lock in flock() itself, where the kernel lists this process
// as the lock's waiter, for `most` milliseconds at most: an interval timer
// wakes the wait (EINTR) now and then to see whether the time is up, and
// goes again after it, with the handler it found. False with errno EINTR
// when the time is up.
bool AwaitLockUntil(int fd, int most) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t until = (now.tv_sec * 1000LL) + (now.tv_nsec / 1'000'000) + most;
  struct sigaction wake {};
  wake.sa_handler = Woken;
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;  // no SA_RESTART: the wait ends with EINTR
  struct sigaction before {};
  ::sigaction(SIGALRM, &wake, &before);
  constexpr suseconds_t kTick = 100'000;  // microseconds
  const itimerval tick{{0, kTick}, {0, kTick}};
  itimerval timer_before{};
  ::setitimer(ITIMER_REAL, &tick, &timer_before);
  bool locked = false;
  int error = 0;
  for (;;) {
    if (::flock(fd, LOCK_EX) == 0) {
      locked = true;
      break;
    }
    error = errno;
    if (error != EINTR) break;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec * 1000LL) + (now.tv_nsec / 1'000'000) >= until) break;
  }
  ::setitimer(ITIMER_REAL, &timer_before, nullptr);
  ::sigaction(SIGALRM, &before, nullptr);
  errno = error;
  return locked;
}

}  // namespace

bool FileReplace::Lock(ReplaceFailure* failure,
                       const std::function<void(const std::string& directory)>& waiting,
                       int most_wait) {
  State& s = *state_;
  struct stat link {};
  if (::lstat(s.requested.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::string where;
    if (std::string planted = PlantedLink(s.requested, &where); !planted.empty()) {
      return Fail(failure, where, planted);
    }
    char resolved[PATH_MAX];
    if (::realpath(s.requested.c_str(), resolved) == nullptr) {
      return Fail(failure, s.requested,
                  "a symbolic link that leads nowhere (" + Words(errno) + ")");
    }
    s.target = resolved;
  }
  const std::size_t slash = s.target.rfind('/');
  if (slash == std::string::npos) {
    s.directory = ".";
    s.base = s.target;
  } else {
    s.directory = slash == 0 ? "/" : s.target.substr(0, slash);
    s.base = s.target.substr(slash + 1);
  }
  if (s.base.empty() || s.base == "." || s.base == "..") {
    return Fail(failure, s.target, Words(EISDIR));
  }

  s.directory_fd = ::open(s.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (s.directory_fd < 0) return Fail(failure, s.directory + "/", Words(errno));
  // Asked again and again for a moment, then waited for, once said so.
  constexpr int kTry = 20;  // milliseconds
  int how = LOCK_EX | LOCK_NB;
  for (int waited = 0; ::flock(s.directory_fd, how) != 0;) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || how == LOCK_EX) {
      return Fail(failure, s.directory + "/", Words(errno));
    }
    if (most_wait >= 0 && waited >= most_wait) return FailHeld(failure, s.directory + "/");
    if (waited >= kLockPatience) {
      if (waiting) waiting(s.directory + "/");
      if (most_wait >= 0) {
        if (!AwaitLockUntil(s.directory_fd, most_wait - waited)) {
          if (errno == EINTR) return FailHeld(failure, s.directory + "/");
          return Fail(failure, s.directory + "/", Words(errno));
        }
        break;
      }
      how = LOCK_EX;
      continue;
    }
    const timespec pause{0, kTry * 1'000'000L};
    ::nanosleep(&pause, nullptr);
    waited += kTry;
  }

  // Under the lock no other edit is under way, so every new file of this
  // target that is still here was left by an edit that did not finish.
  const int listing = ::dup(s.directory_fd);
  if (listing < 0) return true;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return true;
  }
  ::rewinddir(dir);
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsTemporaryName(entry->d_name, s.base)) leftovers.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : leftovers) {
    // One that cannot go now is tried again by the next edit.
    ::unlinkat(s.directory_fd, name.c_str(), 0);
  }
  return true;
}

bool FileReplace::Create(ReplaceFailure* failure) {
  State& s = *state_;
  struct stat old {};
  if (::stat(s.target.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) {
      return Fail(failure, s.target, NotAFile(old.st_mode) + "; it is left as it is");
    }
    // Where anyone may plant a file, one of another user is not replaced
    // (the system lets only its owner and the directory's do that).
    struct stat holder {};
    if (OpenToEveryone(s.directory, &holder) && old.st_uid != ::geteuid() &&
        old.st_uid != holder.st_uid) {
      return Fail(failure, s.target,
                  "belongs to user " + std::to_string(old.st_uid) +
                      " in a directory open to everyone (sticky, as /tmp is); it is left "
                      "as it is");
    }
    // No write permission bit at all: read-only, as a run takes it, for a
    // process the system lets write anything too, in the words everyone
    // else is refused with.
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      return Fail(failure, s.target, Words(EACCES));
    }
    // The rename needs only the directory, but a file the user may not
    // write is not the user's to replace.
    const int probe = ::open(s.target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return Fail(failure, s.target, Words(errno));
    ::close(probe);
  } else if (errno != ENOENT) {
    return Fail(failure, s.target, Words(errno));
  }

  std::string name = s.directory + "/.";
  name.append(TemporaryStem(s.base)).append(kTemporaryMarker).append(kTemporaryUniqueLength, 'X');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return Fail(failure, s.directory + "/", Words(errno));
  s.temporary_fd = fd;
  s.temporary = name;
  return true;
}

bool FileReplace::Write(std::string_view bytes, ReplaceFailure* failure) {
  State& s = *state_;
  while (!bytes.empty()) {
    const ssize_t n = ::write(s.temporary_fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(failure, s.target, Words(errno));
    }
    // A write that stores nothing without an error is a full disk.
    if (n == 0) return Fail(failure, s.target, Words(ENOSPC));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void FileReplace::StartWriteBack() {
#ifdef __linux__
  // The whole file: the pages already on their way, or on disk, are not
  // dirty, and the call passes over them.
  ::sync_file_range(state_->temporary_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool FileReplace::Commit(ReplaceFailure* failure) {
  return Commit(failure, nullptr);
}

bool FileReplace::Commit(ReplaceFailure* failure, std::string* given_owner) {
  State& s = *state_;
  if (given_owner != nullptr) given_owner->clear();
  // Whatever fails before the rename leaves the old file; the destructor
  // removes the new one.
  struct stat fresh {};
  if (::fstat(s.temporary_fd, &fresh) != 0) return Fail(failure, s.target, Words(errno));
  std::string words;
  struct stat old {};
  if (::stat(s.target.c_str(), &old) == 0) {
    // The owner first: a change of owner drops the set-user and set-group
    // bits, and some attributes, which come after it.
    if ((old.st_uid != fresh.st_uid || old.st_gid != fresh.st_gid) &&
        ::fchown(s.temporary_fd, old.st_uid, old.st_gid) != 0) {
      return Fail(failure, s.target,
                  "cannot give the new file the owner of the old one (user " +
                      std::to_string(old.st_uid) + ", group " + std::to_string(old.st_gid) +
                      "): " + Words(errno));
    }
    if (!CopyAttributes(s.target, s.temporary_fd, &words) ||
        !GiveAccessAcl(s.target, s.temporary_fd, &words)) {
      return Fail(failure, s.target, words);
    }
    // With an ACL the group bits are its mask, which the ACL just set.
    if (::fchmod(s.temporary_fd, old.st_mode & 07777) != 0) {
      return Fail(failure, s.target, Words(errno));
    }
  } else if (errno == ENOENT) {
    struct stat home {};
    if (given_owner != nullptr && ::geteuid() == 0 && ::fstat(s.directory_fd, &home) == 0 &&
        (home.st_uid != fresh.st_uid || home.st_gid != fresh.st_gid)) {
      if (::fchown(s.temporary_fd, home.st_uid, home.st_gid) != 0) {
        return Fail(failure, s.target,
                    "cannot give the new file the owner of " + s.directory + "/ (user " +
                        std::to_string(home.st_uid) + ", group " + std::to_string(home.st_gid) +
                        "): " + Words(errno));
      }
      *given_owner = OwnerWords(home.st_uid, home.st_gid);
    }
    if (!GiveCreatedAccess(s.directory, s.temporary_fd, &words)) {
      return Fail(failure, s.target, words);
    }
  } else {
    return Fail(failure, s.target, Words(errno));
  }
  if (::fsync(s.temporary_fd) != 0) return Fail(failure, s.target, Words(errno));

  const int fd = s.temporary_fd;
  s.temporary_fd = -1;
  if (::close(fd) != 0) return Fail(failure, s.target, Words(errno));
  if (::rename(s.temporary.c_str(), s.target.c_str()) != 0) {
    return Fail(failure, s.target, Words(errno));
  }
  s.temporary.clear();
  if (::fsync(s.directory_fd) != 0) {
    Fail(failure, s.directory + "/", Words(errno));
    failure->replaced = true;
    return false;
  }
  return true;
}

}  // namespace bday::platform
