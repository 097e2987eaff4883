// The numbers by which file operations report failure, and what each means
// to an operator. Each host turns its system's codes into them (host.h).
#ifndef BDAY_FILEIO_ERROR_NUMBERS_H_
#define BDAY_FILEIO_ERROR_NUMBERS_H_

#include <string_view>

namespace bday::fileio {

// A positive whole number below 256 naming a failure; 0 means success.
using ErrorNumber = int;

inline constexpr ErrorNumber kOk = 0;
inline constexpr ErrorNumber kBadRecordLength = 5;
inline constexpr ErrorNumber kOverflow = 6;
inline constexpr ErrorNumber kOutOfMemory = 7;
inline constexpr ErrorNumber kNoChannelMemory = 14;
inline constexpr ErrorNumber kOutOfPaper = 27;
inline constexpr ErrorNumber kFieldOverflow = 50;
inline constexpr ErrorNumber kSystemFailure = 51;
inline constexpr ErrorNumber kChannelNotOpen = 52;
inline constexpr ErrorNumber kFileNotFound = 53;
inline constexpr ErrorNumber kWrongDirection = 54;
inline constexpr ErrorNumber kChannelAlreadyOpen = 55;
inline constexpr ErrorNumber kDeviceError = 57;
inline constexpr ErrorNumber kDiskFull = 61;
inline constexpr ErrorNumber kReadPastEnd = 62;
inline constexpr ErrorNumber kBadRecordNumber = 63;
inline constexpr ErrorNumber kEmptyFileName = 64;
inline constexpr ErrorNumber kTooManyFiles = 67;
inline constexpr ErrorNumber kWriteProtected = 70;
inline constexpr ErrorNumber kDriveNotReady = 71;
inline constexpr ErrorNumber kMediumError = 72;
inline constexpr ErrorNumber kNotSameDevice = 74;
inline constexpr ErrorNumber kAccessDenied = 75;
inline constexpr ErrorNumber kPathNotFound = 76;

// What `error` means, in a few words for an operator ("disk full"); an
// unknown number gives "unknown error".
std::string_view ErrorMeaning(ErrorNumber error);

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_ERROR_NUMBERS_H_
