// The Host that talks to a POSIX system (Linux): one system call per Host
// call, except for Open, which never waits and opens files only.
//
// Open asks for no wait (O_NONBLOCK) and then looks at what it opened: a
// FIFO or a socket where a file was expected is closed again and refused
// (kFifoCode, kSocketCode: 75), so a run never waits for a writer that may
// never come; the node of a printer or serial unit (DevicePath) is taken
// as whatever it is. A device (a serial port with nothing attached, a screen that
// is a link to /dev/null) is opened without waiting for a carrier and then
// read and written as usual, each call waiting for it.
//
// A file with no write permission bit at all, for owner, group and others,
// is read-only, as a DOS read-only attribute would be: Open refuses it write
// access with EACCES for every process. The system does that itself for
// most; a process that may override file modes (root, as a cron job often
// runs, or any process holding CAP_DAC_OVERRIDE) is checked here, before
// anything is opened or cut. A file that only some users may write keeps
// the system's answer.
#ifndef BDAY_HOSTS_HOST_POSIX_H_
#define BDAY_HOSTS_HOST_POSIX_H_

#include <optional>

#include "hosts/errno_host.h"

namespace bday::hosts {

class PosixHost final : public ErrnoHost {
 public:
  using ErrnoHost::ErrnoHost;  // a device directory other than /dev, for tests

  int Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) override;
  int Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) override;
  int ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
             std::size_t* got) override;
  int Write(fileio::Handle handle, std::string_view bytes, std::size_t* put) override;
  int Length(fileio::Handle handle, std::uint64_t* length) override;
  int Close(fileio::Handle handle) override;
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  // The questions about files: host_questions_posix.cc.
  int Status(const std::string& path, fileio::FileStatus* status) override;
  int LastModified(const std::string& path, std::int64_t* seconds) override;
  int Owner(const std::string& path, fileio::FileOwner* owner) override;
  int Permissions(const std::string& path, fileio::FilePermissions* permissions) override;
  bool RunsAsSuperuser() override;
  int CheckWrite(const std::string& path, fileio::OpenHow how) override;
  int Room(const std::string& path, fileio::DiskRoom* room) override;
  int SameFile(const std::string& a, const std::string& b, bool* same) override;
  int CurrentDirectory(std::string* path) override;
  fileio::Handle StandardInput() override { return 0; }
  fileio::Handle StandardOutput() override { return 1; }
  void WriteConsole(std::string_view text) override;

 private:
  // Whether the system lets this process write files whose modes forbid it;
  // asked once, at the first open with write access.
  bool OverridesModes();

  std::optional<bool> overrides_modes_;
};

}  // namespace bday::hosts

#endif  // BDAY_HOSTS_HOST_POSIX_H_
