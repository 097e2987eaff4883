// The Host that talks to Windows: one Win32 call per Host call, except that
// a positioned read puts the file pointer back where it was, and an open
// that another process's hold refuses is tried again for about a second.
//
// Paths are UTF-8 and reach the system through the wide calls; a run's
// names are decoded from the OEM code page first (SystemName), and Windows
// matches them ignoring case itself, but in a directory marked
// case-sensitive, where the file layer's listing finds them. Every file is opened sharing reading,
// writing and deleting, so that a run reading the user file never stands in
// the way of an edit's rename. Only the run's own device names reach a
// device: a file name Windows would take as one (NUL.TXT, COM1) is refused
// as a bad name, and so is any open of a file name that ends on something
// other than a file on a disk. Handles are small numbers standing for the
// system's HANDLEs in a table of this host; 0 and 1 are standard input and
// output.
#ifndef BDAY_HOSTS_HOST_WINDOWS_H_
#define BDAY_HOSTS_HOST_WINDOWS_H_

#include <string>
#include <vector>

#include "fileio/host.h"

namespace bday::hosts {

// The system's own words for the Windows code `code`, without the full stop
// and line end it ends them with; "system error N" when it has none.
std::string WindowsCodeWords(int code);

class WindowsHost : public fileio::Host {
 public:
  // The printers and serial ports are the system's (\\.\LPT1, ...), or,
  // given `device_directory`, the files lp0-lp2 and ttyS0-ttyS1 in it, as
  // the POSIX host names them: for tests, so that none reaches a real port.
  explicit WindowsHost(std::string device_directory = {});
  ~WindowsHost() override;  // closes what is still open
  WindowsHost(const WindowsHost&) = delete;
  WindowsHost& operator=(const WindowsHost&) = delete;

  int Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) override;
  int Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) override;
  int ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
             std::size_t* got) override;
  int Write(fileio::Handle handle, std::string_view bytes, std::size_t* put) override;
  int Length(fileio::Handle handle, std::uint64_t* length) override;
  int Close(fileio::Handle handle) override;
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  // The questions about files: host_questions_windows.cc.
  int Status(const std::string& path, fileio::FileStatus* status) override;
  int LastModified(const std::string& path, std::int64_t* seconds) override;
  int Owner(const std::string& path, fileio::FileOwner* owner) override;
  int Permissions(const std::string& path, fileio::FilePermissions* permissions) override;
  bool RunsAsSuperuser() override;
  int CheckWrite(const std::string& path, fileio::OpenHow how) override;
  int Room(const std::string& path, fileio::DiskRoom* room) override;
  int SameFile(const std::string& a, const std::string& b, bool* same) override;
  int CurrentDirectory(std::string* path) override;
  fileio::Handle StandardInput() override { return kStandardInput; }
  fileio::Handle StandardOutput() override { return kStandardOutput; }
  void WriteConsole(std::string_view text) override;

  [[nodiscard]] fileio::ErrorNumber ErrorNumberFor(int code) const override;
  [[nodiscard]] std::string DescribeCode(int code) const override;
  [[nodiscard]] bool NamesIgnoreCase() const override { return true; }
  [[nodiscard]] std::string SystemName(std::string_view name) const override;
  // "\\.\LPT1", "\\.\COM2" (the device namespace, which no file can shadow)
  // behind a NUL byte, which no file name can hold: Open reaches a device
  // through these paths alone.
  [[nodiscard]] std::string DevicePath(std::string_view unit) const override;

 private:
  // Whether `path` is one of the device paths DevicePath gives, and of a
  // serial port.
  [[nodiscard]] bool IsDevicePath(const std::string& path, bool* serial) const;
  static int OpenDevice(const std::wstring& path, fileio::OpenHow how, bool serial, void** file);
  static int OpenFile(const std::wstring& path, fileio::OpenHow how, void** file);
  fileio::Handle Keep(void* file);

  static constexpr fileio::Handle kStandardInput = 0;
  static constexpr fileio::Handle kStandardOutput = 1;

  // The system handle behind `handle`, or nullptr when it is not open.
  [[nodiscard]] void* Find(fileio::Handle handle) const;

  std::string device_directory_;
  std::vector<void*> handles_;  // by Handle; nullptr marks a free slot
};

}  // namespace bday::hosts

#endif  // BDAY_HOSTS_HOST_WINDOWS_H_
