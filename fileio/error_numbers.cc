/*
 * Turns the error numbers that file operations return into short English phrases for an operator,
 * through one switch that keeps no state and touches no channel or host.
 */
#include "fileio/error_numbers.h"

namespace bday::fileio {

// Each phrase is a string literal, so the returned view stays valid for the whole run and callers
// need not copy it.
std::string_view ErrorMeaning(ErrorNumber error) {
  switch (error) {
    case kOk:
      return "no error";
    case kBadRecordLength:
      // The upper limit is spelled out here, so it must be changed together with kMaxRecordLength.
      return "internal: a record length outside 1 to 32735";
    case kOverflow:
      return "internal: a record number too large";
    case kOutOfMemory:
      return "the system ran out of memory";
    case kNoChannelMemory:
      return "no memory for another open file";
    case kOutOfPaper:
      return "the printer is out of paper";
    case kFieldOverflow:
      return "internal: a record layout wider than the record";
    case kSystemFailure:
      return "any other system failure";
    case kChannelNotOpen:
      return "a file that should be open is not (bday.dat missing, for example)";
    case kFileNotFound:
      return "file not found";
    case kWrongDirection:
      return "a device used in the wrong direction (reading SCRN: or NULL:, say)";
    case kChannelAlreadyOpen:
      return "internal: a channel already open";
    case kDeviceError:
      // Covers absent units too, because DeviceHandle turns 53 or 76 from opening a printer or
      // port into 57.
      return "device error, or a printer or serial port that is not there";
    case kDiskFull:
      return "disk full, or the file size limit reached";
    case kReadPastEnd:
      return "bday.dat has fewer than four lines ended by CR";
    case kBadRecordNumber:
      return "a user file too large to be addressed (beyond 4 GiB)";
    case kEmptyFileName:
      return "a bad file name, on Windows only: one Windows keeps for a device, or cannot take";
    case kTooManyFiles:
      return "too many open files";
    case kWriteProtected:
      return "the disk is read-only";
    case kDriveNotReady:
      return "drive not ready (no medium)";
    case kMediumError:
      return "medium error";
    case kNotSameDevice:
      return "not the same device";
    case kAccessDenied:
      return "access denied: a read-only file, or a directory where a file was expected";
    case kPathNotFound:
      return "a directory on the way does not exist";
    // ErrorNumber is a plain int, so the compiler cannot report a constant that lacks a case; a
    // new one ends up here, as 99 would.
    default:
      return "unknown error";
  }
}

}  // namespace bday::fileio
