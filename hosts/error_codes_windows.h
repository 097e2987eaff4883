// The table that turns a Windows GetLastError code into an ErrorNumber:
// DOS's own two tables, since Windows kept DOS's codes. Codes 2 to 18 are
// the system errors, 19 to 31 the device and medium failures (19 plus the
// code a DOS critical-error handler was given). Later codes that plainly
// mean one of those numbers give it too: the disk-full and file-too-large
// codes 61, sharing and lock violations 75 (another process holds the file),
// the network paths and names that are not there 76, the network and I/O
// device failures 57, and a name the system cannot take 64. Plain numbers,
// so the table is the same wherever it is built and tested.
#ifndef BDAY_HOSTS_ERROR_CODES_WINDOWS_H_
#define BDAY_HOSTS_ERROR_CODES_WINDOWS_H_

#include "fileio/error_numbers.h"

namespace bday::fileio {

// The Windows codes the file services meet by name.
inline constexpr int kWinFileNotFound = 2;         // ERROR_FILE_NOT_FOUND
inline constexpr int kWinPathNotFound = 3;         // ERROR_PATH_NOT_FOUND
inline constexpr int kWinAccessDenied = 5;         // ERROR_ACCESS_DENIED
inline constexpr int kWinInvalidHandle = 6;        // ERROR_INVALID_HANDLE
inline constexpr int kWinWriteProtect = 19;        // ERROR_WRITE_PROTECT, the first device failure
inline constexpr int kWinGenFailure = 31;          // ERROR_GEN_FAILURE, the last one
inline constexpr int kWinSharingViolation = 32;    // ERROR_SHARING_VIOLATION
inline constexpr int kWinLockViolation = 33;       // ERROR_LOCK_VIOLATION
inline constexpr int kWinHandleEof = 38;           // ERROR_HANDLE_EOF
inline constexpr int kWinHandleDiskFull = 39;      // ERROR_HANDLE_DISK_FULL
inline constexpr int kWinBadNetPath = 53;          // ERROR_BAD_NETPATH
inline constexpr int kWinUnexpectedNetError = 59;  // ERROR_UNEXP_NET_ERR
inline constexpr int kWinNetNameDeleted = 64;      // ERROR_NETNAME_DELETED
inline constexpr int kWinBadNetName = 67;          // ERROR_BAD_NET_NAME
inline constexpr int kWinFileExists = 80;          // ERROR_FILE_EXISTS
inline constexpr int kWinInvalidParameter = 87;    // ERROR_INVALID_PARAMETER
inline constexpr int kWinBrokenPipe = 109;         // ERROR_BROKEN_PIPE
inline constexpr int kWinDiskFull = 112;           // ERROR_DISK_FULL
inline constexpr int kWinInvalidName = 123;        // ERROR_INVALID_NAME
inline constexpr int kWinFileTooLarge = 223;       // ERROR_FILE_TOO_LARGE
inline constexpr int kWinIoDevice = 1117;          // ERROR_IO_DEVICE
// A file that another process (an antivirus, an indexer) holds for a
// moment gives 5, 32, 33 or 1175; opens and the replace try those again. The
// other two are what a replace that renames in several steps may leave.
inline constexpr int kWinUnableToRemoveReplaced = 1175;    // ERROR_UNABLE_TO_REMOVE_REPLACED
inline constexpr int kWinUnableToMoveReplacement = 1176;   // ERROR_UNABLE_TO_MOVE_REPLACEMENT
inline constexpr int kWinUnableToMoveReplacement2 = 1177;  // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2

// The number for a failure Windows reported as `code`; 0 gives kOk.
ErrorNumber ErrorNumberForWindowsCode(int code);

}  // namespace bday::fileio

#endif  // BDAY_HOSTS_ERROR_CODES_WINDOWS_H_
