// The Host that talks to a POSIX system: one system call per Host call.
#ifndef BDAY_FILEIO_POSIX_HOST_H_
#define BDAY_FILEIO_POSIX_HOST_H_

#include "fileio/errno_host.h"

namespace bday::fileio {

class PosixHost final : public ErrnoHost {
 public:
  using ErrnoHost::ErrnoHost;  // a device directory other than /dev, for tests

  int Open(const std::string& path, OpenHow how, Handle* handle) override;
  int Read(Handle handle, char* buffer, std::size_t size, std::size_t* got) override;
  int ReadAt(Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
             std::size_t* got) override;
  int Write(Handle handle, std::string_view bytes, std::size_t* put) override;
  int Length(Handle handle, std::uint64_t* length) override;
  int Close(Handle handle) override;
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  Handle StandardInput() override { return 0; }
  Handle StandardOutput() override { return 1; }
  void WriteConsole(std::string_view text) override;
};

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_POSIX_HOST_H_
