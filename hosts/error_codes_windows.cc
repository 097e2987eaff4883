#include "hosts/error_codes_windows.h"

#include <array>

namespace bday::hosts {
namespace {

// Codes 0 to 18.
constexpr std::array<fileio::ErrorNumber, 19> kSystemErrors = {
    fileio::kOk,             // 0
    fileio::kSystemFailure,  // 1 invalid function
    fileio::kFileNotFound,   // 2 file not found
    fileio::kPathNotFound,   // 3 path not found
    fileio::kTooManyFiles,   // 4 too many open files
    fileio::kAccessDenied,   // 5 access denied
    fileio::kSystemFailure,  // 6 invalid handle
    fileio::kSystemFailure,  // 7 memory control blocks destroyed
    fileio::kOutOfMemory,    // 8 insufficient memory
    fileio::kSystemFailure,  // 9 invalid memory block address
    fileio::kSystemFailure,  // 10 invalid environment
    fileio::kSystemFailure,  // 11 invalid format
    fileio::kSystemFailure,  // 12 invalid access code
    fileio::kSystemFailure,  // 13 invalid data
    fileio::kOutOfMemory,    // 14 out of memory (ERROR_OUTOFMEMORY)
    fileio::kFileNotFound,   // 15 invalid drive
    fileio::kAccessDenied,   // 16 attempt to remove the current directory
    fileio::kNotSameDevice,  // 17 not the same device
    fileio::kFileNotFound,   // 18 no more files
};

// Codes 19 to 31: the device and medium failures, in the order of the codes
// a DOS critical-error handler receives (0 to 12).
constexpr std::array<fileio::ErrorNumber, 13> kDeviceFailures = {
    fileio::kWriteProtected,  // 19 disk write-protected
    fileio::kDeviceError,     // 20 unit not recognised
    fileio::kDriveNotReady,   // 21 drive not ready
    fileio::kSystemFailure,   // 22 command not recognised
    fileio::kMediumError,     // 23 data error (CRC)
    fileio::kSystemFailure,   // 24 bad request structure length
    fileio::kMediumError,     // 25 seek error
    fileio::kMediumError,     // 26 medium type not recognised
    fileio::kMediumError,     // 27 sector not found
    fileio::kOutOfPaper,      // 28 printer out of paper
    fileio::kMediumError,     // 29 write fault
    fileio::kMediumError,     // 30 read fault
    fileio::kDeviceError,     // 31 general failure
};

}  // namespace

fileio::ErrorNumber ErrorNumberForWindowsCode(int code) {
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
      return fileio::kAccessDenied;
    case kWinBadNetPath:
    case kWinBadNetName:
    case kWinDirectory:  // a part on the way is not a directory, as ENOTDIR
    case kWinBadPathname:
    case kWinCantResolveFilename:  // a link that leads round in circles, as ELOOP
      return fileio::kPathNotFound;
    case kWinDevNotExist:
    case kWinUnexpectedNetError:
    case kWinNetNameDeleted:
    case kWinSemTimeout:  // a device or a server that did not answer in time
    case kWinBusy:        // a port another program has open
    case kWinIoDevice:
    case kWinDeviceNotConnected:
      return fileio::kDeviceError;
    case kWinMediaChanged:
    case kWinNoMediaInDrive:
      return fileio::kDriveNotReady;
    case kWinFileCorrupt:
    case kWinDiskCorrupt:
      return fileio::kMediumError;
    case kWinNoSystemResources:
    case kWinCommitmentLimit:
      return fileio::kOutOfMemory;
    case kWinHandleDiskFull:
    case kWinDiskFull:
    case kWinFileTooLarge:
    case kWinDiskQuotaExceeded:     // as EDQUOT
    case kWinFileSystemLimitation:  // a file too fragmented or too large for the file system
      return fileio::kDiskFull;
    case kWinInvalidName:
    case kWinFilenameExcedRange:
      return fileio::kEmptyFileName;  // a name the system cannot take, or keeps for a device
    default:
      return fileio::kSystemFailure;
  }
}

}  // namespace bday::hosts
