/*
 * Carries out file calls directly on descriptors, with the descriptor itself serving as the
 * Handle. A refused call returns errno at once, and handles, counts and lengths are set only on
 * success. PrepareProcess changes signal handling for the whole process, so it belongs before the
 * first write whose failure must come back as a code.
 */
#include "fileio/posix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "fileio/system_host.h"

namespace bday::fileio {
namespace {

int FlagsFor(OpenHow how) {
  switch (how) {
    case OpenHow::kReadExisting:
      return O_RDONLY;
    case OpenHow::kReadWriteExisting:
      return O_RDWR;
    case OpenHow::kReadWriteCreate:
      return O_RDWR | O_CREAT;
    case OpenHow::kWriteTruncateExisting:
      return O_WRONLY | O_TRUNC;
    case OpenHow::kWriteTruncateCreate:
      return O_WRONLY | O_CREAT | O_TRUNC;
  }
  // Reached only by a value outside the enum; read-only neither creates nor cuts a file.
  return O_RDONLY;
}

}  // namespace

int PosixHost::Open(const std::string& path, OpenHow how, Handle* handle) {
  // A NUL would silently shorten the name the system sees.
  if (path.find('\0') != std::string::npos) return EINVAL;
  // O_NOCTTY: a name that happens to reach a terminal must not become ours.
  const int fd = ::open(path.c_str(), FlagsFor(how) | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  *handle = fd;
  return 0;
}

int PosixHost::Read(Handle handle, char* buffer, std::size_t size, std::size_t* got) {
  const ssize_t n = ::read(handle, buffer, size);
  if (n < 0) return errno;
  *got = static_cast<std::size_t>(n);
  return 0;
}

int PosixHost::ReadAt(Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
                      std::size_t* got) {
  const ssize_t n = ::pread(handle, buffer, size, static_cast<off_t>(offset));
  if (n < 0) return errno;
  *got = static_cast<std::size_t>(n);
  return 0;
}

int PosixHost::Write(Handle handle, std::string_view bytes, std::size_t* put) {
  // A short write still returns 0 with a smaller *put: 100 bytes given and 60 stored sets 60,
  // which FileChannels::Put reports as kDiskFull.
  const ssize_t n = ::write(handle, bytes.data(), bytes.size());
  if (n < 0) return errno;
  *put = static_cast<std::size_t>(n);
  return 0;
}

int PosixHost::Length(Handle handle, std::uint64_t* length) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return errno;
  // fstat succeeds on a directory, so the refusal has to be made here.
  if (S_ISDIR(st.st_mode)) return EISDIR;
  *length = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int PosixHost::Close(Handle handle) {
  return ::close(handle) == 0 ? 0 : errno;
}

int PosixHost::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return errno;
  names->clear();
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it
  // must be 0 beforehand. After a failure, names holds the entries read so far.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names->emplace_back(name);
  }
  // Saved first because closedir may overwrite errno.
  const int error = errno;
  ::closedir(dir);
  return error;
}

void PosixHost::WriteConsole(std::string_view text) {
  const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  const int fd = tty >= 0 ? tty : STDERR_FILENO;
  // A console that refuses the message leaves nobody else to tell.
  [[maybe_unused]] const ssize_t ignored = ::write(fd, text.data(), text.size());
  // Only the terminal opened here is closed; standard error stays open for the process.
  if (tty >= 0) ::close(tty);
}

void PrepareProcess() {
  // By default either signal would kill the process in the middle of a write. Ignored, they let
  // write fail with EPIPE for a closed pipe or EFBIG past the file size limit.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

std::unique_ptr<Host> MakeSystemHost() {
  return std::make_unique<PosixHost>();
}

}  // namespace bday::fileio
