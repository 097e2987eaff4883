// File facts on Windows. Whether an open with write access would succeed
// is asked of the system itself, by an open with that access that neither
// creates nor cuts anything, closed at once: the file's security
// descriptor and the other processes that hold it open answer as they
// would answer the run (5 access denied, 32 sharing violation). Links are
// followed to their target, as the run's open follows them. A printer or
// serial unit is only looked up, never opened.
#include <windows.h>

#include <limits>

#include "fileio/file_facts.h"
#include "fileio/windows_codes.h"

namespace bday::fileio {
namespace {

int LastError() {
  return static_cast<int>(::GetLastError());
}

bool Creates(OpenHow how) {
  return how == OpenHow::kReadWriteCreate || how == OpenHow::kWriteTruncateCreate;
}

bool Writes(OpenHow how) {
  return how != OpenHow::kReadExisting;
}

DWORD RightsFor(OpenHow how) {
  switch (how) {
    case OpenHow::kReadExisting:
      return GENERIC_READ;
    case OpenHow::kReadWriteExisting:
    case OpenHow::kReadWriteCreate:
      return GENERIC_READ | GENERIC_WRITE;
    case OpenHow::kWriteTruncateExisting:
    case OpenHow::kWriteTruncateCreate:
      return GENERIC_WRITE;
  }
  return GENERIC_READ;
}

// The sharing the host's own opens ask for.
constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The directory that holds `path`'s last part, as a name Windows takes.
std::string Parent(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  if (cut == std::string::npos) return ".";
  if (path[cut] == ':') return path.substr(0, cut + 1) + ".";            // "D:NAME"
  if (cut == 0 || path[cut - 1] == ':') return path.substr(0, cut + 1);  // a root
  return path.substr(0, cut);
}

constexpr std::string_view kDeviceNamespace = R"(\\.\)";

// Whether the unit of `path` ("\\.\LPT1") is known to the system, asked
// without opening it.
int UnitKnown(const std::string& path) {
  const std::string unit = path.substr(kDeviceNamespace.size());
  char target[MAX_PATH] = {};
  return ::QueryDosDeviceA(unit.c_str(), target, MAX_PATH) != 0 ? 0 : LastError();
}

}  // namespace

int CheckWriteOpen(const std::string& path, OpenHow how) {
  if (path.find('\0') != std::string::npos) return kWinInvalidParameter;
  if (path.starts_with(kDeviceNamespace)) return UnitKnown(path);
  HANDLE file = ::CreateFileA(path.c_str(), RightsFor(how), kSharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    // The target's own attributes: the host refuses a read-only file to
    // any open with write access, whoever asks.
    BY_HANDLE_FILE_INFORMATION facts{};
    const bool known = ::GetFileInformationByHandle(file, &facts) != 0;
    ::CloseHandle(file);
    const bool read_only = known && (facts.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return Writes(how) && read_only ? kWinAccessDenied : 0;
  }
  const int missing = LastError();
  if (missing != kWinFileNotFound || !Creates(how)) return missing;
  const std::string parent = Parent(path);
  const DWORD attributes = ::GetFileAttributesA(parent.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  // A file in the place of a directory on the way: the path is not there.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return kWinPathNotFound;
  // Whether a file may be added there, asked of the directory's rights.
  HANDLE directory = ::CreateFileA(parent.c_str(), FILE_ADD_FILE, kSharing | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return LastError();
  ::CloseHandle(directory);
  return 0;
}

int RoomFor(const std::string& path, DiskRoom* room) {
  if (path.find('\0') != std::string::npos) return kWinInvalidParameter;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  const bool exists = ::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) != 0;
  const std::string directory = Parent(path);
  char volume[MAX_PATH] = {};
  if (!::GetVolumePathNameA(directory.c_str(), volume, MAX_PATH)) return LastError();
  DWORD sectors = 0;
  DWORD bytes = 0;
  DWORD free_clusters = 0;
  DWORD clusters = 0;
  if (!::GetDiskFreeSpaceA(volume, &sectors, &bytes, &free_clusters, &clusters)) {
    return LastError();
  }
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExA(directory.c_str(), &available, nullptr, nullptr)) return LastError();
  room->file_system = volume;
  room->block_size = static_cast<std::uint64_t>(sectors) * bytes;
  if (room->block_size == 0) return 0;
  room->free_blocks = available.QuadPart / room->block_size;
  room->free_files = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t size =
      exists ? (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32U) | data.nFileSizeLow : 0;
  room->blocks_taken = (size + room->block_size - 1) / room->block_size;
  room->full = kWinDiskFull;
  return 0;
}

int LastModified(const std::string& path, std::int64_t* seconds) {
  if (path.find('\0') != std::string::npos) return kWinInvalidParameter;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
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
