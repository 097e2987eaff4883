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

}  // namespace

bool IsWindowsDeviceName(std::string_view path) {
  const auto separator_at = [&path](std::size_t i) {
    return i < path.size() && (path[i] == '\\' || path[i] == '/');
  };
  if (separator_at(0) && separator_at(1) && path.size() >= 4 && separator_at(3)) {
    if (path[2] == '.') return true;
    if (path[2] == '?' && path.size() >= 14 &&
        EqualsIgnoringAsciiCase(path.substr(4, 10), "GLOBALROOT") &&
        (path.size() == 14 || separator_at(14))) {
      return true;
    }
  }
  const std::size_t separator = path.find_last_of("\\/");
  std::string_view last = separator == std::string_view::npos ? path : path.substr(separator + 1);
  if (separator == std::string_view::npos && last.size() >= 2 && last[1] == ':') {
    last.remove_prefix(2);  // "C:NUL" is NUL on drive C
  }
  while (!last.empty() && (last.back() == '.' || last.back() == ' ')) last.remove_suffix(1);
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
