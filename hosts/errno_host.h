// What the hosts that answer errno values share: the POSIX host and the
// in-memory hosts that imitate it. One table turns an errno into an
// ErrorNumber; names tell case apart; printers and serial ports are the
// nodes lp0-lp2 and ttyS0-ttyS1 of a device directory, /dev unless a test
// gives one it controls.
#ifndef BDAY_HOSTS_ERRNO_HOST_H_
#define BDAY_HOSTS_ERRNO_HOST_H_

#include <cerrno>
#include <string>
#include <string_view>

#include "fileio/error_numbers.h"
#include "fileio/host.h"

// Three codes of Linux's errno that some C libraries lack (mingw-w64's,
// where the in-memory hosts run too); there they get numbers of their own.
#ifndef ENOMEDIUM
#define ENOMEDIUM 10001
#endif
#ifndef EMEDIUMTYPE
#define EMEDIUMTYPE 10002
#endif
#ifndef EDQUOT
#define EDQUOT 10003
#endif

namespace bday::hosts {

// What the POSIX host answers for a name that is a FIFO or a socket where a
// file was expected: a reader would wait for a writer that may never come,
// so it is refused as a directory is (75), before anything is opened for
// long or read. Numbers of their own, beyond every errno value.
inline constexpr int kFifoCode = 10101;
inline constexpr int kSocketCode = 10102;

// The number for a failure the system reported as `error`, an errno value.
// ENOENT gives 53 here; an open that has to tell a missing file (53) from a
// missing directory (76) decides that itself (file_names.h).
fileio::ErrorNumber ErrorNumberForErrno(int error);

class ErrnoHost : public fileio::Host {
 public:
  explicit ErrnoHost(std::string device_directory = "/dev")
      : device_directory_(std::move(device_directory)) {}

  [[nodiscard]] fileio::ErrorNumber ErrorNumberFor(int code) const override {
    return ErrorNumberForErrno(code);
  }
  [[nodiscard]] std::string DescribeCode(int code) const override;
  [[nodiscard]] bool NamesIgnoreCase() const override { return false; }
  [[nodiscard]] std::string SystemName(std::string_view name) const override {
    return std::string(name);
  }
  [[nodiscard]] std::string DevicePath(std::string_view unit) const override;

 protected:
  // Whether `path` is what DevicePath gives for one of the units.
  [[nodiscard]] bool IsDevicePath(std::string_view path) const;

 private:
  std::string device_directory_;
};

}  // namespace bday::hosts

#endif  // BDAY_HOSTS_ERRNO_HOST_H_
