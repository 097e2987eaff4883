// The names Windows takes as a device in any directory: CON, PRN, AUX, NUL,
// COM1-COM9 and LPT1-LPT9 (and COM/LPT with a superscript 1, 2 or 3), with
// or without an extension, in any case, once trailing dots and blanks are
// gone. The run reaches a device only by its own device names (NULL:,
// LPT1:, ...), so the Windows host refuses a file name like these as a bad
// name. Plain text, so the rule is the same wherever it is built and tested.
#ifndef BDAY_FILEIO_DEVICE_NAMES_H_
#define BDAY_FILEIO_DEVICE_NAMES_H_

#include <string_view>

namespace bday::fileio {

// Whether Windows would open `path` (UTF-8; parts end at '\' or '/', and a
// leading "X:" is a drive) as a device: its last part is one of the names
// above, or the path is in the device namespace ("\\.\COM1", "\\.\pipe\x",
// "\\?\GLOBALROOT\Device\Serial0"), where names lead to devices alone.
bool IsWindowsDeviceName(std::string_view path);

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_DEVICE_NAMES_H_
