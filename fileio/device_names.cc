#include "fileio/device_names.h"

#include <array>

#include "fileio/ascii.h"

namespace bday::fileio {
namespace {

// What may follow COM or LPT: a digit 1 to 9, or a superscript 1, 2 or 3.
bool IsUnitNumber(std::string_view rest) {
  if (rest.size() == 1) return rest[0] >= '1' && rest[0] <= '9';
  return rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";
}

constexpr bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool IsWindowsDeviceName(std::string_view path) {
  const auto separator_at = [&path](std::size_t i) {
    return i < path.size() && (path[i] == '\\' || path[i] == '/');
  };
  const auto drive_at = [&path](std::size_t i) {
    return path.size() >= i + 2 && IsAsciiLetter(path[i]) && path[i + 1] == ':';
  };
  // Where a drive's colon may be: after the drive letter that starts the
  // path, or the one that follows "\\?\".
  std::size_t drive_colon = drive_at(0) ? 1 : std::string_view::npos;
  if (separator_at(0) && separator_at(1) && path.size() >= 4 && separator_at(3)) {
    if (path[2] == '.') return true;
    if (path[2] == '?') {
      // Only a drive's path or a share's reaches files; the rest are
      // volumes, disks, pipes and the object namespace.
      if (drive_at(4) && separator_at(6)) {
        drive_colon = 5;
      } else if (!(path.size() >= 8 && EqualsIgnoringAsciiCase(path.substr(4, 3), "UNC") &&
                   separator_at(7))) {
        return true;
      }
    }
  }
  // Any other colon names a stream of a file or a directory.
  for (std::size_t i = path.find(':'); i != std::string_view::npos; i = path.find(':', i + 1)) {
    if (i != drive_colon) return true;
  }
  const std::size_t separator = path.find_last_of("\\/");
  std::string_view last = separator == std::string_view::npos ? path : path.substr(separator + 1);
  if (separator == std::string_view::npos && last.size() >= 2 && last[1] == ':') {
    last.remove_prefix(2);  // "C:NUL" is NUL on drive C
  }
  while (!last.empty() && (last.back() == '.' || last.back() == ' ')) last.remove_suffix(1);
  for (const std::string_view name :
       std::array<std::string_view, 3>{"CONIN$", "CONOUT$", "CONERR$"}) {
    if (EqualsIgnoringAsciiCase(last, name)) return true;
  }
  // The device is the part before an extension or a colon ("NUL:", "CON.X").
  std::string_view base = last.substr(0, last.find_first_of(".:"));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const std::string_view name : std::array<std::string_view, 4>{"CON", "PRN", "AUX", "NUL"}) {
    if (EqualsIgnoringAsciiCase(base, name)) return true;
  }
  return base.size() >= 4 &&
         (EqualsIgnoringAsciiCase(base.substr(0, 3), "COM") ||
          EqualsIgnoringAsciiCase(base.substr(0, 3), "LPT")) &&
         IsUnitNumber(base.substr(3));
}

}  // namespace bday::fileio
