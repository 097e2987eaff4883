#include "fileio/windows_host.h"

#include <windows.h>
// windows.h names its console function WriteConsole too.
#undef WriteConsole

#include <algorithm>
#include <limits>

#include "fileio/system_host.h"
#include "fileio/windows_codes.h"

namespace bday::fileio {
namespace {

int LastError() {
  return static_cast<int>(::GetLastError());
}

// One call moves at most this many bytes.
constexpr std::size_t kMaxTransfer = std::numeric_limits<DWORD>::max();

DWORD TransferSize(std::size_t size) {
  return static_cast<DWORD>(std::min(size, kMaxTransfer));
}

struct Access {
  DWORD rights;
  DWORD disposition;
  bool truncate;  // cut a disk file to 0 bytes once it is open
};

Access AccessFor(OpenHow how) {
  switch (how) {
    case OpenHow::kReadExisting:
      return {GENERIC_READ, OPEN_EXISTING, false};
    case OpenHow::kReadWriteExisting:
      return {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, false};
    case OpenHow::kReadWriteCreate:
      return {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, false};
    case OpenHow::kWriteTruncateExisting:
      // TRUNCATE_EXISTING is refused by printers and serial ports, which
      // this open also reaches; only a file on a disk is cut.
      return {GENERIC_WRITE, OPEN_EXISTING, true};
    case OpenHow::kWriteTruncateCreate:
      return {GENERIC_WRITE, CREATE_ALWAYS, false};
  }
  return {GENERIC_READ, OPEN_EXISTING, false};
}

}  // namespace

WindowsHost::WindowsHost() : handles_(2, nullptr) {
  // Device and medium failures come back as error codes instead of a
  // dialog, as a DOS critical-error handler that answers "ignore" would
  // have it; and names reach the system as the bytes they are, in the OEM
  // code page, as a DOS program's did. Both hold for the whole process.
  ::SetErrorMode(SEM_FAILCRITICALERRORS);
  ::SetFileApisToOEM();
}

WindowsHost::~WindowsHost() {
  for (std::size_t i = 2; i < handles_.size(); ++i) {
    if (handles_[i] != nullptr) ::CloseHandle(handles_[i]);
  }
}

void* WindowsHost::Find(Handle handle) const {
  if (handle == kStandardInput) return ::GetStdHandle(STD_INPUT_HANDLE);
  if (handle == kStandardOutput) return ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return nullptr;
  return handles_[static_cast<std::size_t>(handle)];
}

int WindowsHost::Open(const std::string& path, OpenHow how, Handle* handle) {
  // A NUL would silently shorten the name the system sees.
  if (path.find('\0') != std::string::npos) return kWinInvalidParameter;
  const Access access = AccessFor(how);
  // The read-only attribute refuses writing to everyone, whatever rights
  // the process has that would let the system itself pass it by (Wine run
  // by root, say); checked first, since creating can cut the file.
  if ((access.rights & GENERIC_WRITE) != 0) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return kWinAccessDenied;
    }
  }
  // Sharing as DOS's default mode allows one program: the same file may be
  // open more than once, for reading and writing alike.
  HANDLE file = ::CreateFileA(path.c_str(), access.rights, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, access.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  if (access.truncate && ::GetFileType(file) == FILE_TYPE_DISK && !::SetEndOfFile(file)) {
    const int error = LastError();
    ::CloseHandle(file);
    return error;
  }
  auto slot = std::find(handles_.begin() + 2, handles_.end(), nullptr);
  if (slot == handles_.end()) {
    handles_.push_back(file);
    slot = handles_.end() - 1;
  } else {
    *slot = file;
  }
  *handle = static_cast<Handle>(slot - handles_.begin());
  return 0;
}

int WindowsHost::Read(Handle handle, char* buffer, std::size_t size, std::size_t* got) {
  HANDLE file = Find(handle);
  if (file == nullptr) return kWinInvalidHandle;
  DWORD n = 0;
  if (!::ReadFile(file, buffer, TransferSize(size), &n, nullptr)) {
    const int error = LastError();
    // A pipe whose writer has gone is at its end, as on POSIX.
    if (error != kWinBrokenPipe && error != kWinHandleEof) return error;
    n = 0;
  }
  *got = n;
  return 0;
}

int WindowsHost::ReadAt(Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
                        std::size_t* got) {
  HANDLE file = Find(handle);
  if (file == nullptr) return kWinInvalidHandle;
  // A read with an offset moves the pointer of a handle opened for plain
  // (not overlapped) use, so it is put back afterwards.
  LARGE_INTEGER here{};
  if (!::SetFilePointerEx(file, LARGE_INTEGER{}, &here, FILE_CURRENT)) return LastError();
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
  DWORD n = 0;
  int error = 0;
  if (!::ReadFile(file, buffer, TransferSize(size), &n, &at)) {
    error = LastError();
    // At or past the end is a short read of nothing, not a failure.
    if (error == kWinHandleEof) error = 0;
    n = 0;
  }
  if (!::SetFilePointerEx(file, here, nullptr, FILE_BEGIN) && error == 0) error = LastError();
  if (error != 0) return error;
  *got = n;
  return 0;
}

int WindowsHost::Write(Handle handle, std::string_view bytes, std::size_t* put) {
  HANDLE file = Find(handle);
  if (file == nullptr) return kWinInvalidHandle;
  DWORD n = 0;
  if (!::WriteFile(file, bytes.data(), TransferSize(bytes.size()), &n, nullptr)) {
    return LastError();
  }
  *put = n;
  return 0;
}

int WindowsHost::Length(Handle handle, std::uint64_t* length) {
  HANDLE file = Find(handle);
  if (file == nullptr) return kWinInvalidHandle;
  // Devices and pipes have no length, as fstat gives them none.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    *length = 0;
    return 0;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) return LastError();
  *length = static_cast<std::uint64_t>(size.QuadPart);
  return 0;
}

int WindowsHost::Close(Handle handle) {
  if (handle < 2 || Find(handle) == nullptr) return kWinInvalidHandle;
  void*& slot = handles_[static_cast<std::size_t>(handle)];
  const bool closed = ::CloseHandle(slot);
  slot = nullptr;  // gone either way
  return closed ? 0 : LastError();
}

int WindowsHost::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  if (path.find('\0') != std::string::npos) return kWinInvalidParameter;
  std::string pattern = path;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' &&
      pattern.back() != ':') {
    pattern.push_back('\\');
  }
  pattern.push_back('*');
  WIN32_FIND_DATAA found{};
  HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
  names->clear();
  if (search == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    // The root of a drive has no "." and "..", so it can be empty.
    return error == kWinFileNotFound ? 0 : error;
  }
  int error = 0;
  do {
    const std::string_view name(found.cFileName);
    if (name != "." && name != "..") names->emplace_back(name);
  } while (::FindNextFileA(search, &found));
  if (const DWORD last = ::GetLastError(); last != ERROR_NO_MORE_FILES) {
    error = static_cast<int>(last);
  }
  ::FindClose(search);
  return error;
}

void WindowsHost::WriteConsole(std::string_view text) {
  // The console of the process, when it has one; standard error otherwise.
  HANDLE console =
      ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = console != INVALID_HANDLE_VALUE ? console : ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD n = 0;
  // A console that refuses the message leaves nobody else to tell.
  if (out != nullptr && out != INVALID_HANDLE_VALUE) {
    ::WriteFile(out, text.data(), TransferSize(text.size()), &n, nullptr);
  }
  if (console != INVALID_HANDLE_VALUE) ::CloseHandle(console);
}

ErrorNumber WindowsHost::ErrorNumberFor(int code) const {
  return ErrorNumberForWindowsCode(code);
}

std::string WindowsHost::DescribeCode(int code) const {
  return WindowsCodeWords(code);
}

std::string WindowsCodeWords(int code) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = length > 0 ? std::string(text, length) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' ||
                            words.back() == ' ')) {
    words.pop_back();
  }
  if (words.empty()) words = "system error " + std::to_string(code);
  return words;
}

std::string WindowsHost::DevicePath(std::string_view unit) const {
  return R"(\\.\)" + std::string(unit);
}

void PrepareProcess() {
  // Windows has no signals to quiet; the host sets up the rest itself.
}

std::unique_ptr<Host> MakeSystemHost() {
  return std::make_unique<WindowsHost>();
}

}  // namespace bday::fileio
