#include "fileio/error_numbers.h"

#include <cerrno>

namespace bday::fileio {

ErrorNumber ErrorNumberForErrno(int error) {
  switch (error) {
    case 0:
      return kOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case EROFS:
      return kWriteProtected;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENOMEM:
      return kOutOfMemory;
    case EXDEV:
      return kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EIO:
    case ENXIO:
    case ENODEV:
      return kDeviceError;
    case ENOMEDIUM:
      return kDriveNotReady;
    case EMEDIUMTYPE:
      return kMediumError;
    default:
      return kSystemFailure;
  }
}

}  // namespace bday::fileio
