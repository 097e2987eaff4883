#include "hosts/error_codes_windows.h"

#include <array>

namespace bday::fileio {
namespace {

// Codes 0 to 18.
constexpr std::array<ErrorNumber, 19> kSystemErrors = {
    kOk,             // 0
    kSystemFailure,  // 1 invalid function
    kFileNotFound,   // 2 file not found
    kPathNotFound,   // 3 path not found
    kTooManyFiles,   // 4 too many open files
    kAccessDenied,   // 5 access denied
    kSystemFailure,  // 6 invalid handle
    kSystemFailure,  // 7 memory control blocks destroyed
    kOutOfMemory,    // 8 insufficient memory
    kSystemFailure,  // 9 invalid memory block address
    kSystemFailure,  // 10 invalid environment
    kSystemFailure,  // 11 invalid format
    kSystemFailure,  // 12 invalid access code
    kSystemFailure,  // 13 invalid data
    kOutOfMemory,    // 14 out of memory (ERROR_OUTOFMEMORY)
    kFileNotFound,   // 15 invalid drive
    kAccessDenied,   // 16 attempt to remove the current directory
    kNotSameDevice,  // 17 not the same device
    kFileNotFound,   // 18 no more files
};

// Codes 19 to 31: the device and medium failures, in the order of the codes
// a DOS critical-error handler receives (0 to 12).
constexpr std::array<ErrorNumber, 13> kDeviceFailures = {
    kWriteProtected,  // 19 disk write-protected
    kDeviceError,     // 20 unit not recognised
    kDriveNotReady,   // 21 drive not ready
    kSystemFailure,   // 22 command not recognised
    kMediumError,     // 23 data error (CRC)
    kSystemFailure,   // 24 bad request structure length
    kMediumError,     // 25 seek error
    kMediumError,     // 26 medium type not recognised
    kMediumError,     // 27 sector not found
    kOutOfPaper,      // 28 printer out of paper
    kMediumError,     // 29 write fault
    kMediumError,     // 30 read fault
    kDeviceError,     // 31 general failure
};

}  // namespace

ErrorNumber ErrorNumberForWindowsCode(int code) {
  if (code >= 0 && code < static_cast<int>(kSystemErrors.size())) {
    return kSystemErrors[static_cast<std::size_t>(code)];
  }
  if (code >= kWinWriteProtect && code <= kWinGenFailure) {
    return kDeviceFailures[static_cast<std::size_t>(code - kWinWriteProtect)];
  }
  switch (code) {
    case kWinSharingViolation:  // another process holds the file, as ETXTBSY says
    case kWinLockViolation:
    case kWinUserMappedFile:       // mapped by another process, as ETXTBSY
    case kWinDeletePending:        // deleted, still open somewhere
    case kWinNetworkAccessDenied:  // refused by the server
    case kWinCantAccessFile:       // a reparse point that cannot be followed
      return kAccessDenied;
    case kWinBadNetPath:
    case kWinBadNetName:
    case kWinDirectory:  // a part on the way is not a directory, as ENOTDIR
    case kWinBadPathname:
    case kWinCantResolveFilename:  // a link that leads round in circles, as ELOOP
      return kPathNotFound;
    case kWinDevNotExist:
    case kWinUnexpectedNetError:
    case kWinNetNameDeleted:
    case kWinSemTimeout:  // a device or a server that did not answer in time
    case kWinBusy:        // a port another program has open
    case kWinIoDevice:
    case kWinDeviceNotConnected:
      return kDeviceError;
    case kWinMediaChanged:
    case kWinNoMediaInDrive:
      return kDriveNotReady;
    case kWinFileCorrupt:
    case kWinDiskCorrupt:
      return kMediumError;
    case kWinNoSystemResources:
    case kWinCommitmentLimit:
      return kOutOfMemory;
    case kWinHandleDiskFull:
    case kWinDiskFull:
    case kWinFileTooLarge:
    case kWinDiskQuotaExceeded:     // as EDQUOT
    case kWinFileSystemLimitation:  // a file too fragmented or too large for the file system
      return kDiskFull;
    case kWinInvalidName:
    case kWinFilenameExcedRange:
      return kEmptyFileName;  // a name the system cannot take, or keeps for a device
    default:
      return kSystemFailure;
  }
}

}  // namespace bday::fileio
