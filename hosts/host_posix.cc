#include "hosts/host_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "hosts/system_host.h"

namespace bday::hosts {
namespace {

int FlagsFor(fileio::OpenHow how) {
  switch (how) {
    case fileio::OpenHow::kReadExisting:
      return O_RDONLY;
    case fileio::OpenHow::kReadWriteExisting:
      return O_RDWR;
    case fileio::OpenHow::kReadWriteCreate:
      return O_RDWR | O_CREAT;
    case fileio::OpenHow::kWriteTruncateExisting:
      return O_WRONLY | O_TRUNC;
    case fileio::OpenHow::kWriteTruncateCreate:
      return O_WRONLY | O_CREAT | O_TRUNC;
  }
  return O_RDONLY;
}

// kFifoCode or kSocketCode for a FIFO or a socket; 0 for any other kind.
int KindCode(mode_t mode) {
  if (S_ISFIFO(mode)) return kFifoCode;
  if (S_ISSOCK(mode)) return kSocketCode;
  return 0;
}

// `device`: the node of a printer or serial unit, which may be anything
// that stands in for one (a FIFO, say), as long as it is there.
int OpenWithFlags(const std::string& path, int flags, bool device, fileio::Handle* handle) {
  // O_NONBLOCK: the open itself never waits, neither for the other end of
  // a FIFO nor for the carrier of a serial port with nothing attached.
  // O_NOCTTY: a name that happens to reach a terminal must not become ours.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    // A socket, and a FIFO that nobody reads, refuse such an open (ENXIO).
    struct stat st {};
    if (error == ENXIO && !device && ::stat(path.c_str(), &st) == 0 && KindCode(st.st_mode) != 0) {
      return KindCode(st.st_mode);
    }
    return error;
  }
  struct stat st {};
  int error = ::fstat(fd, &st) != 0 ? errno : device ? 0 : KindCode(st.st_mode);
  if (error == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A device is then read and written as ever, each call waiting for it.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error != 0) {
    ::close(fd);
    return error;
  }
  *handle = fd;
  return 0;
}

// No write permission bit for owner, group or others.
bool IsReadOnly(mode_t mode) {
  return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Open with write access for a process the system lets write anything:
// EACCES for a read-only file, which is neither opened nor cut.
int OpenWritable(const std::string& path, fileio::OpenHow how, bool device,
                 fileio::Handle* handle) {
  const int flags = FlagsFor(how);
  const bool creates = (flags & O_CREAT) != 0;
  if (creates) {
    // A file this open creates is no one's read-only file: one call.
    const int error = OpenWithFlags(path, flags | O_EXCL, device, handle);
    if (error != EEXIST) return error;
  }
  // The modes are asked for by name before the open, which would already
  // cut the file: one call more than the open alone.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Missing, or not to be reached: the answer the open would give. A
    // dangling symbolic link is still created through, as the open does.
    if (!creates) return errno;
  } else if (!device && KindCode(st.st_mode) != 0) {
    return KindCode(st.st_mode);
  } else if (IsReadOnly(st.st_mode)) {
    return EACCES;
  }
  return OpenWithFlags(path, flags, device, handle);
}

}  // namespace

int PosixHost::Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) {
  // A NUL would silently shorten the name the system sees.
  if (path.find('\0') != std::string::npos) return EINVAL;
  const bool device = IsDevicePath(path);
  if (how != fileio::OpenHow::kReadExisting && OverridesModes()) {
    return OpenWritable(path, how, device, handle);
  }
  return OpenWithFlags(path, FlagsFor(how), device, handle);
}

bool PosixHost::OverridesModes() {
  if (!overrides_modes_) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
    // When the system does not say, every file is checked: that costs a
    // call per open, never a read-only file cut.
    overrides_modes_ =
        ::syscall(SYS_capget, &header, data.data()) != 0 ||
        (data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective & CAP_TO_MASK(CAP_DAC_OVERRIDE)) != 0;
  }
  return *overrides_modes_;
}

int PosixHost::Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) {
  const ssize_t n = ::read(handle, buffer, size);
  if (n < 0) return errno;
  *got = static_cast<std::size_t>(n);
  return 0;
}

int PosixHost::ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
                      std::size_t* got) {
  const ssize_t n = ::pread(handle, buffer, size, static_cast<off_t>(offset));
  if (n < 0) return errno;
  *got = static_cast<std::size_t>(n);
  return 0;
}

int PosixHost::Write(fileio::Handle handle, std::string_view bytes, std::size_t* put) {
  const ssize_t n = ::write(handle, bytes.data(), bytes.size());
  if (n < 0) return errno;
  *put = static_cast<std::size_t>(n);
  return 0;
}

int PosixHost::Length(fileio::Handle handle, std::uint64_t* length) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  *length = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int PosixHost::Close(fileio::Handle handle) {
  return ::close(handle) == 0 ? 0 : errno;
}

int PosixHost::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return errno;
  names->clear();
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names->emplace_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  return error;
}

void PosixHost::WriteConsole(std::string_view text) {
  const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  const int fd = tty >= 0 ? tty : STDERR_FILENO;
  // A console that refuses the message leaves nobody else to tell.
  [[maybe_unused]] const ssize_t ignored = ::write(fd, text.data(), text.size());
  if (tty >= 0) ::close(tty);
}

void PrepareProcess() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

std::unique_ptr<fileio::Host> MakeSystemHost() {
  return std::make_unique<PosixHost>();
}

}  // namespace bday::hosts
