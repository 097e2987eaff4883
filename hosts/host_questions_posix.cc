// The POSIX host's answers to the questions about files (fileio/host.h):
// stat, lstat, faccessat and statvfs, never an open.
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/host_posix.h"

namespace bday::hosts {
namespace {

// As many links as the system follows on the way to one name.
constexpr int kMaxLinks = 40;

bool Creates(fileio::OpenHow how) {
  return how == fileio::OpenHow::kReadWriteCreate || how == fileio::OpenHow::kWriteTruncateCreate;
}

bool Reads(fileio::OpenHow how) {
  return how == fileio::OpenHow::kReadExisting || how == fileio::OpenHow::kReadWriteExisting ||
         how == fileio::OpenHow::kReadWriteCreate;
}

bool Writes(fileio::OpenHow how) {
  return how != fileio::OpenHow::kReadExisting;
}

// The errno of faccessat for the effective user, as open judges it.
int Access(const std::string& path, int mode) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

// The directory that holds `path`'s last part.
std::string Parent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Whether a driver has taken the major number of the character device
// `device`: an open of a node whose major no driver has fails with ENXIO.
// The kernel's list says so without the node being opened.
bool DriverBehind(dev_t device) {
  std::ifstream devices("/proc/devices");
  if (!devices) return true;  // not to be told: the open decides
  const auto wanted = static_cast<long>(major(device));
  bool character = false;
  for (std::string line; std::getline(devices, line);) {
    if (line == "Character devices:") character = true;
    if (line == "Block devices:") character = false;
    if (character && !line.empty() && std::strtol(line.c_str(), nullptr, 10) == wanted) {
      return true;
    }
  }
  return false;
}

// What the symbolic link `path`, whose lstat is `st`, holds; empty when
// it cannot be read.
std::string ReadLink(const std::string& path, const struct stat& st) {
  std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n <= 0) return {};
  target.resize(static_cast<std::size_t>(n));
  return target;
}

fileio::FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return fileio::FileKind::kRegular;
  if (S_ISDIR(mode)) return fileio::FileKind::kDirectory;
  if (S_ISCHR(mode)) return fileio::FileKind::kCharacterDevice;
  if (S_ISBLK(mode)) return fileio::FileKind::kBlockDevice;
  if (S_ISFIFO(mode)) return fileio::FileKind::kFifo;
  if (S_ISSOCK(mode)) return fileio::FileKind::kSocket;
  return fileio::FileKind::kOther;
}

bool NotFound(int error) {
  return error == ENOENT || error == ENOTDIR;
}

// Where the dangling symbolic link `path` points, named from the current
// directory; empty when `path` is no link.
std::string LinkTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
  std::string target = ReadLink(path, st);
  if (target.empty()) return {};
  if (target.front() == '/' || path.find('/') == std::string::npos) return target;
  return Parent(path) + "/" + target;
}

int CheckExisting(const std::string& path, const struct stat& st, fileio::OpenHow how) {
  // open() refuses write access to a directory before it looks at rights.
  if (S_ISDIR(st.st_mode)) return Writes(how) ? EISDIR : 0;
  // A pipe or a socket is no file: the hosts refuse it rather than wait on
  // it or reach what listens behind it, in the words PosixHost gives.
  if (S_ISFIFO(st.st_mode)) return kFifoCode;
  if (S_ISSOCK(st.st_mode)) return kSocketCode;
  // No write permission bit: PosixHost refuses it to every user, the ones
  // the system would let pass (root) included.
  if (Writes(how) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
  const int mode = (Reads(how) ? R_OK : 0) | (Writes(how) ? W_OK : 0);
  if (const int refused = Access(path, mode); refused != 0) return refused;
  if (S_ISCHR(st.st_mode) && !DriverBehind(st.st_rdev)) return ENXIO;
  return 0;
}

}  // namespace

int PosixHost::CheckWrite(const std::string& path, fileio::OpenHow how) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  // A dangling link is created through, so its target's directory decides.
  std::string name = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) return CheckExisting(name, st, how);
    const int missing = errno;
    if (missing != ENOENT || !Creates(how)) return missing;
    const std::string target = LinkTarget(name);
    if (target.empty()) break;
    if (links == kMaxLinks) return ELOOP;
    name = target;
  }
  const std::string parent = Parent(name);
  struct stat st {};
  if (::stat(parent.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  return Access(parent, W_OK | X_OK);
}

int PosixHost::Room(const std::string& path, fileio::DiskRoom* room) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  struct stat st {};
  std::string on = path;
  if (::stat(path.c_str(), &st) == 0) {
    room->blocks_taken = static_cast<std::uint64_t>(st.st_blocks) * 512;
  } else {
    on = Parent(path);
    if (::stat(on.c_str(), &st) != 0) return errno;
    room->blocks_taken = 0;
  }
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    // A device's writes go to its driver, not to a file system.
    room->file_system =
        "device " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    room->blocks_taken = 0;
#ifdef __linux__
    if (S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 7) {
      // /dev/full: every write answers that the device is full.
      room->block_size = 1;
      room->free_blocks = 0;
      room->full = ENOSPC;
    }
#endif
    return 0;
  }
  if (struct rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    room->size_limit = static_cast<std::uint64_t>(limit.rlim_cur);
    room->too_large = EFBIG;
  }
  struct statvfs fs {};
  if (::statvfs(on.c_str(), &fs) != 0) return errno;
  room->file_system = std::to_string(static_cast<std::uint64_t>(st.st_dev));
  room->block_size = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  if (room->block_size != 0) room->blocks_taken /= room->block_size;
  // The blocks kept back for the superuser are root's to use.
  room->free_blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  room->free_files = ::geteuid() == 0 ? fs.f_ffree : fs.f_favail;
  room->full = ENOSPC;
  return 0;
}

int PosixHost::LastModified(const std::string& path, std::int64_t* seconds) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  *seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  return 0;
}

int PosixHost::Status(const std::string& path, fileio::FileStatus* status) {
  *status = fileio::FileStatus{};
  if (path.find('\0') != std::string::npos) return EINVAL;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return NotFound(errno) ? 0 : errno;
  if (S_ISLNK(st.st_mode)) {
    status->link = true;
    status->target = ReadLink(path, st);
    // A link that leads nowhere is missing; one whose target cannot be
    // told about answers why, with what the link holds.
    if (::stat(path.c_str(), &st) != 0) return NotFound(errno) ? 0 : errno;
  }
  status->kind = KindOf(st.st_mode);
  return 0;
}

int PosixHost::Owner(const std::string& path, fileio::FileOwner* owner) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  owner->superuser = st.st_uid == 0;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    owner->name = std::to_string(st.st_uid);
  } else {
    owner->name = found->pw_name;
  }
  return 0;
}

bool PosixHost::RunsAsSuperuser() {
  return ::geteuid() == 0;
}

int PosixHost::SameFile(const std::string& a, const std::string& b, bool* same) {
  if (a.find('\0') != std::string::npos || b.find('\0') != std::string::npos) return EINVAL;
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return errno;
  *same = first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  return 0;
}

int PosixHost::CurrentDirectory(std::string* path) {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return errno;
    buffer.resize(buffer.size() * 2);
  }
  path->assign(buffer.data());
  return 0;
}

}  // namespace bday::hosts
