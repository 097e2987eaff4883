// The table that turns a Windows GetLastError code into an ErrorNumber:
// DOS's own two tables, since Windows kept DOS's codes. Codes 2 to 18 are
// the system errors, 19 to 31 the device and medium failures (19 plus the
// code a DOS critical-error handler was given). Later codes that plainly
// mean one of those numbers give it too: the disk-full, quota and
// file-too-large codes 61, sharing and lock violations and the files that
// cannot be reached (mapped, deleted but open, refused by the network) 75,
// the paths and names that are not there or not directories 76, the
// network, device and time-out failures 57, no medium 71, a corrupt file or
// disk 72, no system resources 7, and a name the system cannot take 64.
// Plain numbers, so the table is the same wherever it is built and tested.
#ifndef BDAY_HOSTS_ERROR_CODES_WINDOWS_H_
#define BDAY_HOSTS_ERROR_CODES_WINDOWS_H_

#include "fileio/error_numbers.h"

namespace bday::hosts {

// The Windows codes the file services meet by name.
inline constexpr int kWinFileNotFound = 2;          // ERROR_FILE_NOT_FOUND
inline constexpr int kWinPathNotFound = 3;          // ERROR_PATH_NOT_FOUND
inline constexpr int kWinAccessDenied = 5;          // ERROR_ACCESS_DENIED
inline constexpr int kWinInvalidHandle = 6;         // ERROR_INVALID_HANDLE
inline constexpr int kWinWriteProtect = 19;         // ERROR_WRITE_PROTECT, the first device failure
inline constexpr int kWinGenFailure = 31;           // ERROR_GEN_FAILURE, the last one
inline constexpr int kWinSharingViolation = 32;     // ERROR_SHARING_VIOLATION
inline constexpr int kWinLockViolation = 33;        // ERROR_LOCK_VIOLATION
inline constexpr int kWinHandleEof = 38;            // ERROR_HANDLE_EOF
inline constexpr int kWinHandleDiskFull = 39;       // ERROR_HANDLE_DISK_FULL
inline constexpr int kWinBadNetPath = 53;           // ERROR_BAD_NETPATH
inline constexpr int kWinDevNotExist = 55;          // ERROR_DEV_NOT_EXIST
inline constexpr int kWinUnexpectedNetError = 59;   // ERROR_UNEXP_NET_ERR
inline constexpr int kWinNetNameDeleted = 64;       // ERROR_NETNAME_DELETED
inline constexpr int kWinNetworkAccessDenied = 65;  // ERROR_NETWORK_ACCESS_DENIED
inline constexpr int kWinBadNetName = 67;           // ERROR_BAD_NET_NAME
inline constexpr int kWinFileExists = 80;           // ERROR_FILE_EXISTS
inline constexpr int kWinInvalidParameter = 87;     // ERROR_INVALID_PARAMETER
inline constexpr int kWinBrokenPipe = 109;          // ERROR_BROKEN_PIPE
inline constexpr int kWinDiskFull = 112;            // ERROR_DISK_FULL
inline constexpr int kWinSemTimeout = 121;          // ERROR_SEM_TIMEOUT
inline constexpr int kWinInvalidName = 123;         // ERROR_INVALID_NAME
inline constexpr int kWinBadPathname = 161;         // ERROR_BAD_PATHNAME
inline constexpr int kWinBusy = 170;                // ERROR_BUSY
inline constexpr int kWinFilenameExcedRange = 206;  // ERROR_FILENAME_EXCED_RANGE
inline constexpr int kWinFileTooLarge = 223;        // ERROR_FILE_TOO_LARGE
inline constexpr int kWinDirectory = 267;           // ERROR_DIRECTORY
inline constexpr int kWinDeletePending = 303;       // ERROR_DELETE_PENDING
inline constexpr int kWinFileSystemLimitation = 665;  // ERROR_FILE_SYSTEM_LIMITATION
inline constexpr int kWinMediaChanged = 1110;         // ERROR_MEDIA_CHANGED
inline constexpr int kWinNoMediaInDrive = 1112;       // ERROR_NO_MEDIA_IN_DRIVE
inline constexpr int kWinIoDevice = 1117;             // ERROR_IO_DEVICE
inline constexpr int kWinDeviceNotConnected = 1167;   // ERROR_DEVICE_NOT_CONNECTED
inline constexpr int kWinUserMappedFile = 1224;       // ERROR_USER_MAPPED_FILE
inline constexpr int kWinDiskQuotaExceeded = 1295;    // ERROR_DISK_QUOTA_EXCEEDED
inline constexpr int kWinFileCorrupt = 1392;          // ERROR_FILE_CORRUPT
inline constexpr int kWinDiskCorrupt = 1393;          // ERROR_DISK_CORRUPT
inline constexpr int kWinNoSystemResources = 1450;    // ERROR_NO_SYSTEM_RESOURCES
inline constexpr int kWinCommitmentLimit = 1455;      // ERROR_COMMITMENT_LIMIT
inline constexpr int kWinCantAccessFile = 1920;       // ERROR_CANT_ACCESS_FILE
inline constexpr int kWinCantResolveFilename = 1921;  // ERROR_CANT_RESOLVE_FILENAME
// A file that another process (an antivirus, an indexer) holds for a
// moment gives 5, 32, 33 or 1175; opens and the replace try those again. The
// other two are what a replace that renames in several steps may leave.
inline constexpr int kWinUnableToRemoveReplaced = 1175;    // ERROR_UNABLE_TO_REMOVE_REPLACED
inline constexpr int kWinUnableToMoveReplacement = 1176;   // ERROR_UNABLE_TO_MOVE_REPLACEMENT
inline constexpr int kWinUnableToMoveReplacement2 = 1177;  // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2

// The number for a failure Windows reported as `code`; 0 gives kOk.
fileio::ErrorNumber ErrorNumberForWindowsCode(int code);

}  // namespace bday::hosts

#endif  // BDAY_HOSTS_ERROR_CODES_WINDOWS_H_
