// The Windows host's answers to the questions about files (fileio/host.h).
// Whether an open with write access would succeed
// is asked of the system itself, by an open with that access that neither
// creates nor cuts anything, closed at once: the file's security
// descriptor and the other processes that hold it open answer as they
// would answer the run (5 access denied, 32 sharing violation). Links are
// followed to their target, as the run's open follows them. A printer or
// serial unit of the device namespace is only looked up, never opened.
#include <windows.h>

#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "fileio/device_names.h"
#include "hosts/calls_windows.h"
#include "hosts/error_codes_windows.h"
#include "hosts/host_windows.h"

namespace bday::hosts {
namespace {

// GetLastError's code, 31 when a failed call left none.
int LastError() {
  return LastErrorCode();
}

bool Creates(fileio::OpenHow how) {
  return how == fileio::OpenHow::kReadWriteCreate || how == fileio::OpenHow::kWriteTruncateCreate;
}

bool Writes(fileio::OpenHow how) {
  return how != fileio::OpenHow::kReadExisting;
}

DWORD RightsFor(fileio::OpenHow how) {
  switch (how) {
    case fileio::OpenHow::kReadExisting:
      return GENERIC_READ;
    case fileio::OpenHow::kReadWriteExisting:
    case fileio::OpenHow::kReadWriteCreate:
      return GENERIC_READ | GENERIC_WRITE;
    case fileio::OpenHow::kWriteTruncateExisting:
    case fileio::OpenHow::kWriteTruncateCreate:
      return GENERIC_WRITE;
  }
  return GENERIC_READ;
}

// The sharing the host's own opens of files ask for.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

constexpr std::string_view kDeviceNamespace = R"(\\.\)";

// Whether the unit of `path` ("\\.\LPT1") is known to the system, asked
// without opening it.
int UnitKnown(const std::string& path) {
  std::wstring unit;
  if (const int bad = WidePath(path.substr(kDeviceNamespace.size()), &unit); bad != 0) return bad;
  wchar_t target[MAX_PATH] = {};
  return ::QueryDosDeviceW(unit.c_str(), target, MAX_PATH) != 0 ? 0 : LastError();
}

}  // namespace

int WindowsHost::CheckWrite(const std::string& path, fileio::OpenHow how) {
  if (path.starts_with(kDeviceNamespace)) return UnitKnown(path);
  std::wstring wide;
  if (const int bad = WidePath(path, &wide); bad != 0) return bad;
  // The host refuses a name Windows keeps for a device.
  if (fileio::IsWindowsDeviceName(path)) return kWinInvalidName;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // A directory refuses the open; the host refuses a read-only file to
    // any open with write access, whoever asks.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Writes(how) ? kWinAccessDenied : 0;
    if (Writes(how) && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return kWinAccessDenied;
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  const int error = RetryWhileHeld([&] {
    file = ::CreateFileW(wide.c_str(), RightsFor(how), kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? LastError() : 0;
  });
  if (error == 0) {
    // The target's own kind and attributes, a link's included.
    BY_HANDLE_FILE_INFORMATION facts{};
    const bool known = ::GetFileInformationByHandle(file, &facts) != 0;
    const bool disk = ::GetFileType(file) == FILE_TYPE_DISK;
    ::CloseHandle(file);
    if (!disk) return kWinInvalidName;
    const bool read_only = known && (facts.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return Writes(how) && read_only ? kWinAccessDenied : 0;
  }
  if (error != kWinFileNotFound || !Creates(how)) return error;
  std::wstring parent_path;
  if (const int bad = WidePath(Parent(path), &parent_path); bad != 0) return bad;
  const DWORD parent = ::GetFileAttributesW(parent_path.c_str());
  if (parent == INVALID_FILE_ATTRIBUTES) return LastError();
  // A file in the place of a directory on the way: the path is not there.
  if ((parent & FILE_ATTRIBUTE_DIRECTORY) == 0) return kWinPathNotFound;
  // Whether a file may be added there, asked of the directory's rights.
  HANDLE directory = ::CreateFileW(parent_path.c_str(), FILE_ADD_FILE, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return LastError();
  ::CloseHandle(directory);
  return 0;
}

namespace {

// The final path of `handle` in the form `form` asks for.
int FinalPath(HANDLE handle, DWORD form, std::wstring* path) {
  std::wstring held(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, held.data(), static_cast<DWORD>(held.size()), form);
    if (length == 0) return LastError();
    if (length < held.size()) {
      held.resize(length);
      *path = std::move(held);
      return 0;
    }
    held.resize(length);
  }
}

// The volume's root in the form "\\?\C:\" or "\\?\UNC\server\share\",
// cut from the final path of `directory`'s handle: short whatever the
// directory's path, for the calls that are not long-path ones.
int VolumeRoot(HANDLE directory, std::wstring* root) {
  // By the drive letter; a volume that has none (mounted in a folder
  // only) by its GUID name, "\\?\Volume{...}\".
  std::wstring held;
  if (const int error = FinalPath(directory, VOLUME_NAME_DOS, &held); error != 0) {
    if (FinalPath(directory, VOLUME_NAME_GUID, &held) != 0) return error;
  }
  constexpr std::wstring_view kUnc = LR"(\\?\UNC\)";
  constexpr std::wstring_view kLong = LR"(\\?\)";
  std::size_t end = std::wstring::npos;
  if (held.starts_with(kUnc)) {
    // Past the server and the share.
    const std::size_t server = held.find(L'\\', kUnc.size());
    if (server != std::wstring::npos) end = held.find(L'\\', server + 1);
  } else if (held.starts_with(kLong)) {
    end = held.find(L'\\', kLong.size());
  }
  if (end == std::wstring::npos) {
    if (held.back() != L'\\') held.push_back(L'\\');  // the root itself
    *root = held;
  } else {
    *root = held.substr(0, end + 1);
  }
  return 0;
}

}  // namespace

int WindowsHost::Room(const std::string& path, fileio::DiskRoom* room) {
  std::wstring wide;
  if (const int bad = WidePath(path, &wide); bad != 0) return bad;
  std::wstring directory_path;
  if (const int bad = WidePath(Parent(path), &directory_path); bad != 0) return bad;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  const bool exists = ::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) != 0;
  // The directory's volume is asked of a handle of it (CreateFileW takes
  // long paths where GetVolumePathNameW does not): its serial number tells
  // it apart, its root is what the space calls are given.
  HANDLE directory = ::CreateFileW(directory_path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION facts{};
  std::wstring root;
  int error = ::GetFileInformationByHandle(directory, &facts) != 0 ? 0 : LastError();
  if (error == 0) error = VolumeRoot(directory, &root);
  ::CloseHandle(directory);
  if (error != 0) return error;
  DWORD sectors = 0;
  DWORD bytes = 0;
  DWORD free_clusters = 0;
  DWORD clusters = 0;
  if (!::GetDiskFreeSpaceW(root.c_str(), &sectors, &bytes, &free_clusters, &clusters)) {
    return LastError();
  }
  // The space this user may take there, quotas counted.
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr)) return LastError();
  room->file_system = std::to_string(facts.dwVolumeSerialNumber);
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

int WindowsHost::LastModified(const std::string& path, std::int64_t* seconds) {
  std::wstring wide;
  if (const int bad = WidePath(path, &wide); bad != 0) return bad;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return LastError();
  // 100-nanosecond steps since 1601-01-01, to seconds since 1970-01-01.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32U) |
      data.ftLastWriteTime.dwLowDateTime;
  constexpr std::int64_t kTicksPerSecond = 10'000'000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
  *seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
  return 0;
}

// What the name is, told by its attributes. Links are not told apart from
// what they lead to; a name Windows keeps for a device (NUL, COM1) is one.
int WindowsHost::Status(const std::string& path, fileio::FileStatus* status) {
  *status = fileio::FileStatus{};
  std::wstring wide;
  if (const int bad = WidePath(path, &wide); bad != 0) return bad;
  if (fileio::IsWindowsDeviceName(path)) {
    status->kind = fileio::FileKind::kCharacterDevice;
    return 0;
  }
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int error = LastError();
    return error == kWinFileNotFound || error == kWinPathNotFound ? 0 : error;
  }
  status->kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? fileio::FileKind::kDirectory
                                                              : fileio::FileKind::kRegular;
  return 0;
}

// Whose access a check judges is the token's, which this tool does not
// exchange (platform/run_as.h): owners are not asked.
int WindowsHost::Owner(const std::string& /*path*/, fileio::FileOwner* /*owner*/) {
  return ERROR_NOT_SUPPORTED;
}

// The read-only attribute, and what an open of this process would be
// let do: the file's security descriptor answers as it answers the run.
// Windows keeps no owner's mode, and this host names no owner.
int WindowsHost::Permissions(const std::string& path, fileio::FilePermissions* permissions) {
  *permissions = fileio::FilePermissions{};
  std::wstring wide;
  if (const int bad = WidePath(path, &wide); bad != 0) return bad;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  fileio::FilePermissions& facts = *permissions;
  facts.known = true;
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.read_only = !directory && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  facts.acl = true;  // every file's rights are its access list
  const auto may = [&](DWORD rights) {
    HANDLE file = ::CreateFileW(wide.c_str(), rights, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    return true;
  };
  facts.may_read = may(directory ? FILE_LIST_DIRECTORY : GENERIC_READ);
  facts.may_write = directory ? may(FILE_ADD_FILE) : !facts.read_only && may(GENERIC_WRITE);
  facts.may_search = directory && may(FILE_TRAVERSE);
  // Denied with no read-only attribute to blame: the access list decides.
  facts.acl_decides = !facts.read_only && !(facts.may_read && facts.may_write);
  return 0;
}

bool WindowsHost::RunsAsSuperuser() {
  return false;
}

namespace {

// The volume and the file index that tell `path`'s file (links followed)
// apart from every other, asked of a handle that reads nothing.
int FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION* facts) {
  std::wstring wide;
  if (const int bad = WidePath(path, &wide); bad != 0) return bad;
  HANDLE file = ::CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  const int error = ::GetFileInformationByHandle(file, facts) != 0 ? 0 : LastError();
  ::CloseHandle(file);
  return error;
}

}  // namespace

int WindowsHost::SameFile(const std::string& a, const std::string& b, bool* same) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  if (const int error = FileIdentity(a, &first); error != 0) return error;
  if (const int error = FileIdentity(b, &second); error != 0) return error;
  *same = first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
          first.nFileIndexHigh == second.nFileIndexHigh &&
          first.nFileIndexLow == second.nFileIndexLow;
  return 0;
}

int WindowsHost::CurrentDirectory(std::string* path) {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return LastError();
  std::wstring wide(size, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(size, wide.data());
  if (length == 0 || length >= size) return LastError();
  wide.resize(length);
  *path = Utf8FromWide(wide);
  return 0;
}

}  // namespace bday::hosts
