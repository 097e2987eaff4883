// The table that turns a Windows GetLastError code into an ErrorNumber:
// DOS's own two tables, since Windows kept DOS's codes. Codes 2 to 18 are
// the system errors, 19 to 31 the device and medium failures (19 plus the
// code a DOS critical-error handler was given), and the two disk-full codes
// give 61. Plain numbers, so the table is the same wherever it is built and
// tested.
#ifndef BDAY_FILEIO_WINDOWS_CODES_H_
#define BDAY_FILEIO_WINDOWS_CODES_H_

#include "fileio/error_numbers.h"

namespace bday::fileio {

// The Windows codes the file services meet by name.
inline constexpr int kWinFileNotFound = 2;       // ERROR_FILE_NOT_FOUND
inline constexpr int kWinPathNotFound = 3;       // ERROR_PATH_NOT_FOUND
inline constexpr int kWinAccessDenied = 5;       // ERROR_ACCESS_DENIED
inline constexpr int kWinInvalidHandle = 6;      // ERROR_INVALID_HANDLE
inline constexpr int kWinWriteProtect = 19;      // ERROR_WRITE_PROTECT, the first device failure
inline constexpr int kWinGenFailure = 31;        // ERROR_GEN_FAILURE, the last one
inline constexpr int kWinHandleEof = 38;         // ERROR_HANDLE_EOF
inline constexpr int kWinHandleDiskFull = 39;    // ERROR_HANDLE_DISK_FULL
inline constexpr int kWinInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
inline constexpr int kWinBrokenPipe = 109;       // ERROR_BROKEN_PIPE
inline constexpr int kWinDiskFull = 112;         // ERROR_DISK_FULL

// The number for a failure Windows reported as `code`; 0 gives kOk.
ErrorNumber ErrorNumberForWindowsCode(int code);

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_WINDOWS_CODES_H_
