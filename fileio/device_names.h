// The names Windows takes as a device in any directory: CON, PRN, AUX, NUL,
// COM1-COM9 and LPT1-LPT9 (and COM/LPT with a superscript 1, 2 or 3), with
// or without an extension, in any case, once trailing dots and blanks are
// gone. The run reaches a device only by its own device names (NULL:,
// LPT1:, ...), so the Windows host refuses a file name like these, and any
// other that reaches no file's data (below), as a bad name. Plain text, so the rule is the same
// wherever it is built and tested.
#ifndef BDAY_FILEIO_DEVICE_NAMES_H_
#define BDAY_FILEIO_DEVICE_NAMES_H_

#include <string_view>

namespace bday::fileio {

// Whether Windows would open `path` (UTF-8; parts end at '\' or '/', and a
// leading "X:" is a drive) as something other than a file's data: a device,
// since its last part is one of the names above or the console's (CONIN$,
// CONOUT$, CONERR$); a device or a raw volume, since the path is in the
// device namespace ("\\.\COM1", "\\.\pipe\x") or "\\?\" is followed by
// neither "X:\" nor "UNC\" ("\\?\C:", "\\?\PhysicalDrive0",
// "\\?\GLOBALROOT\Device\Serial0"); or a named stream, since it has a colon
// other than a drive's ("GFILES:WELCOME" is the stream WELCOME of the
// directory GFILES on NTFS).
bool IsWindowsDeviceName(std::string_view path);

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_DEVICE_NAMES_H_
