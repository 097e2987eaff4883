// The POSIX host's answers to the questions about files (fileio/host.h):
// stat, lstat, faccessat and statvfs, never an open.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// The user `uid` by name; its number when it has none.
std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::to_string(uid);
  }
  return found->pw_name;
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::to_string(gid);
  }
  return found->gr_name;
}

// Whether this process is in the group `gid`, as its effective or a
// supplementary group.
bool InGroup(gid_t gid) {
  if (::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  if (got <= 0) return false;
  groups.resize(static_cast<std::size_t>(got));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// The entries of a file's POSIX access list, as the kernel keeps them in
// the attribute system.posix_acl_access: a 4-byte version (2), then
// 8-byte entries of a 2-byte tag, 2-byte rights and a 4-byte id, all
// little-endian.
struct AclEntry {
  std::uint16_t tag = 0;
  std::uint16_t rights = 0;
  std::uint32_t id = 0;
};
constexpr std::uint16_t kAclUser = 0x02;   // a named user's entry
constexpr std::uint16_t kAclGroup = 0x08;  // a named group's entry
constexpr std::uint16_t kAclMask = 0x10;

std::uint32_t LittleEndian(const unsigned char* bytes, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i > 0; --i) value = (value << 8U) | bytes[i - 1];
  return value;
}

std::vector<AclEntry> AclOf(const std::string& path) {
  std::vector<unsigned char> bytes(1024);
  ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
  if (size < 0 && errno == ERANGE) {
    size = ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0);
    if (size > 0) {
      bytes.resize(static_cast<std::size_t>(size));
      size = ::getxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
    }
  }
  std::vector<AclEntry> entries;
  if (size < 4 || LittleEndian(bytes.data(), 4) != 2) return entries;
  for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(size); at += 8) {
    entries.push_back({static_cast<std::uint16_t>(LittleEndian(&bytes[at], 2)),
                       static_cast<std::uint16_t>(LittleEndian(&bytes[at + 2], 2)),
                       LittleEndian(&bytes[at + 4], 4)});
  }
  return entries;
}

}  // namespace

int PosixHost::Permissions(const std::string& path, fileio::FilePermissions* permissions) {
  *permissions = fileio::FilePermissions{};
  if (path.find('\0') != std::string::npos) return EINVAL;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  fileio::FilePermissions& facts = *permissions;
  facts.known = true;
  facts.owner = {UserName(st.st_uid), st.st_uid == 0};
  facts.group = GroupName(st.st_gid);
  facts.has_mode = true;
  facts.mode = static_cast<std::uint32_t>(st.st_mode) & 07777U;
  const uid_t me = ::geteuid();
  facts.owned = st.st_uid == me;
  facts.user = UserName(me);
  facts.user_group = GroupName(::getegid());
  facts.may_read = Access(path, R_OK) == 0;
  // As CheckWrite: no write bit at all refuses everyone, root too.
  facts.may_write = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && Access(path, W_OK) == 0;
  facts.may_search = S_ISDIR(st.st_mode) && Access(path, X_OK) == 0;
  // An access list beyond the mode judges every user but the owner and
  // those the mode's "other" bits stand for: a named user, and the members
  // of the file's group or of a named group, through the mask.
  const std::vector<AclEntry> acl = AclOf(path);
  facts.acl = std::any_of(acl.begin(), acl.end(), [](const AclEntry& entry) {
    return entry.tag == kAclUser || entry.tag == kAclGroup || entry.tag == kAclMask;
  });
  if (facts.acl && !facts.owned) {
    bool named = false;
    bool grouped = InGroup(st.st_gid);
    for (const AclEntry& entry : acl) {
      if (entry.tag == kAclUser && entry.id == me) named = true;
      if (entry.tag == kAclGroup && InGroup(static_cast<gid_t>(entry.id))) grouped = true;
    }
    facts.acl_decides = named || grouped;
  }
  return 0;
}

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
  // Root needs no lookup: asking the user database may open a socket (to
  // a name service), which a unit that refuses sockets would see.
  if (owner->superuser) {
    owner->name = "root";
    return 0;
  }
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
