// File facts on Windows, from a file's attributes: what CreateFile would
// answer for an open with write access, short of the access rights of the
// file's security descriptor, which are not consulted.
#include <windows.h>

#include "fileio/device_names.h"
#include "fileio/file_facts.h"
#include "fileio/windows_calls.h"
#include "fileio/windows_codes.h"

namespace bday::fileio {
namespace {

bool Creates(OpenHow how) {
  return how == OpenHow::kReadWriteCreate || how == OpenHow::kWriteTruncateCreate;
}

bool Writes(OpenHow how) {
  return how != OpenHow::kReadExisting;
}

// `path` as wide text, or the code the host's Open answers for it.
int WidePath(const std::string& path, std::wstring* wide) {
  if (path.find('\0') != std::string::npos) return kWinInvalidParameter;
  return WideName(path, wide) ? 0 : kWinInvalidName;
}

// The directory that holds `path`'s last part, as a name Windows takes.
std::string Parent(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  if (cut == std::string::npos) return ".";
  if (path[cut] == ':') return path.substr(0, cut + 1) + ".";            // "D:NAME"
  if (cut == 0 || path[cut - 1] == ':') return path.substr(0, cut + 1);  // a root
  return path.substr(0, cut);
}

}  // namespace

int CheckWriteOpen(const std::string& path, OpenHow how) {
  std::wstring wide;
  if (const int bad = WidePath(path, &wide); bad != 0) return bad;
  // The host refuses a name Windows keeps for a device.
  if (IsWindowsDeviceName(path)) return kWinInvalidName;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // CreateFile refuses a directory, and the host a read-only file, to any
    // open with write access.
    const bool refused = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0;
    return Writes(how) && refused ? kWinAccessDenied : 0;
  }
  const int missing = static_cast<int>(::GetLastError());
  if (missing != kWinFileNotFound || !Creates(how)) return missing;
  std::wstring parent_path;
  if (const int bad = WidePath(Parent(path), &parent_path); bad != 0) return bad;
  const DWORD parent = ::GetFileAttributesW(parent_path.c_str());
  if (parent == INVALID_FILE_ATTRIBUTES) return static_cast<int>(::GetLastError());
  // A file in the place of a directory on the way: the path is not there.
  if ((parent & FILE_ATTRIBUTE_DIRECTORY) == 0) return kWinPathNotFound;
  return 0;
}

int LastModified(const std::string& path, std::int64_t* seconds) {
  std::wstring wide;
  if (const int bad = WidePath(path, &wide); bad != 0) return bad;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    return static_cast<int>(::GetLastError());
  }
  // 100-nanosecond steps since 1601-01-01, to seconds since 1970-01-01.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32U) |
      data.ftLastWriteTime.dwLowDateTime;
  constexpr std::int64_t kTicksPerSecond = 10'000'000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
  *seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
  return 0;
}

}  // namespace bday::fileio
