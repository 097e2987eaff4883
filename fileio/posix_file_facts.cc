#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/errno_host.h"
#include "fileio/file_facts.h"

namespace bday::fileio {
namespace {

bool Creates(OpenHow how) {
  return how == OpenHow::kReadWriteCreate || how == OpenHow::kWriteTruncateCreate;
}

bool Reads(OpenHow how) {
  return how == OpenHow::kReadExisting || how == OpenHow::kReadWriteExisting ||
         how == OpenHow::kReadWriteCreate;
}

bool Writes(OpenHow how) {
  return how != OpenHow::kReadExisting;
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

}  // namespace

int CheckWriteOpen(const std::string& path, OpenHow how) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // open() refuses write access to a directory before it looks at rights.
    if (S_ISDIR(st.st_mode)) return Writes(how) ? EISDIR : 0;
    // PosixHost refuses them before anything is read or written.
    if (S_ISFIFO(st.st_mode)) return kFifoCode;
    if (S_ISSOCK(st.st_mode)) return kSocketCode;
    // No write permission bit: PosixHost refuses it to every user, the
    // ones the system would let pass (root) included.
    if (Writes(how) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    const int mode = (Reads(how) ? R_OK : 0) | (Writes(how) ? W_OK : 0);
    return Access(path, mode);
  }
  const int missing = errno;
  if (missing != ENOENT || !Creates(how)) return missing;
  const std::string parent = Parent(path);
  if (::stat(parent.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  return Access(parent, W_OK | X_OK);
}

int LastModified(const std::string& path, std::int64_t* seconds) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  *seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  return 0;
}

}  // namespace bday::fileio
