/*
 * Turns errno values and the two codes for a FIFO and a socket into error numbers and text, and
 * unit names into device nodes. The check for a device path builds each unit's node with
 * DevicePath and compares, so both follow the same device directory.
 */
#include "hosts/errno_host.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace bday::hosts {

fileio::ErrorNumber ErrorNumberForErrno(int error) {
  switch (error) {
    case 0:
      return fileio::kOk;
    case ENOENT:
      return fileio::kFileNotFound;
    case ENOTDIR:
      return fileio::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case kFifoCode:
    case kSocketCode:
      return fileio::kAccessDenied;
    case EROFS:
      return fileio::kWriteProtected;
    case EMFILE:
    case ENFILE:
      return fileio::kTooManyFiles;
    case ENOMEM:
      return fileio::kOutOfMemory;
    case EXDEV:
      return fileio::kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the file size limit: a write that only crosses it is short, 61 as well
      return fileio::kDiskFull;
    case EIO:
    case ENXIO:
    case ENODEV:
      return fileio::kDeviceError;
    case ENOMEDIUM:
      return fileio::kDriveNotReady;
    case EMEDIUMTYPE:
      return fileio::kMediumError;
    default:
      return fileio::kSystemFailure;
  }
}

std::string ErrnoHost::DescribeCode(int code) const {
  // Answered before strerror, which has no text for codes outside errno.
  if (code == kFifoCode) return "a FIFO (named pipe), not a file";
  if (code == kSocketCode) return "a socket, not a file";
  return std::strerror(code);
}

std::string ErrnoHost::DevicePath(std::string_view unit) const {
  std::string node;
  if (unit == "LPT1") node = "lp0";
  if (unit == "LPT2") node = "lp1";
  if (unit == "LPT3") node = "lp2";
  if (unit == "COM1") node = "ttyS0";
  if (unit == "COM2") node = "ttyS1";
  // COM1 gives "/dev/ttyS0" with the default directory; an unknown unit leaves node empty and
  // gives "/dev/".
  return device_directory_ + "/" + node;
}

}  // namespace bday::hosts

namespace bday::hosts {

bool ErrnoHost::IsDevicePath(std::string_view path) const {
  // A unit added to DevicePath must be added here too, or its node is not recognised.
  constexpr std::array<std::string_view, 5> kUnits = {"LPT1", "LPT2", "LPT3", "COM1", "COM2"};
  // The text must match exactly: "/dev/lp0" does, "/dev//lp0" does not.
  return std::ranges::any_of(kUnits,
                             [&](std::string_view unit) { return path == DevicePath(unit); });
}

}  // namespace bday::hosts
