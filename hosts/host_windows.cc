#include "hosts/host_windows.h"

#include <windows.h>
// windows.h names its console function WriteConsole too.
#undef WriteConsole

#include <algorithm>
#include <array>
#include <limits>

#include "fileio/device_names.h"
#include "hosts/calls_windows.h"
#include "hosts/error_codes_windows.h"
#include "hosts/system_host.h"

namespace bday::hosts {
namespace {

int LastError() {
  return LastErrorCode();  // 31 for a failure that left no code
}

// One call moves at most this many bytes.
constexpr std::size_t kMaxTransfer = std::numeric_limits<DWORD>::max();

// GetFileType's answer for `file`; through the tests' seam a non-zero
// answer is taken as the type (FILE_TYPE_CHAR for a port or printer, which
// the tests' device files are not).
DWORD FileType(HANDLE file) {
  if (const int injected = AskWindowsCallHook("GetFileType"); injected != 0) {
    return static_cast<DWORD>(injected);
  }
  return ::GetFileType(file);
}

DWORD TransferSize(std::size_t size) {
  return static_cast<DWORD>(std::min(size, kMaxTransfer));
}

struct Access {
  DWORD rights;
  DWORD disposition;
  bool truncate;  // cut a disk file to 0 bytes once it is open
};

Access AccessFor(fileio::OpenHow how) {
  switch (how) {
    case fileio::OpenHow::kReadExisting:
      return {GENERIC_READ, OPEN_EXISTING, false};
    case fileio::OpenHow::kReadWriteExisting:
      return {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, false};
    case fileio::OpenHow::kReadWriteCreate:
      return {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, false};
    case fileio::OpenHow::kWriteTruncateExisting:
      // TRUNCATE_EXISTING is refused by printers and serial ports, which
      // this open also reaches; only a file on a disk is cut.
      return {GENERIC_WRITE, OPEN_EXISTING, true};
    case fileio::OpenHow::kWriteTruncateCreate:
      return {GENERIC_WRITE, CREATE_ALWAYS, false};
  }
  return {GENERIC_READ, OPEN_EXISTING, false};
}

// Every file open shares reading and writing, as DOS's default mode lets
// one program open a file more than once, and deleting, so that a replace
// may rename over a file that a run or a listing is reading.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The units DevicePath knows, with the node a device directory of tests
// holds for each (the POSIX host's names).
struct Unit {
  std::string_view name;
  std::string_view node;
  bool serial;
};
constexpr std::array<Unit, 5> kUnits{{
    {"LPT1", "lp0", false},
    {"LPT2", "lp1", false},
    {"LPT3", "lp2", false},
    {"COM1", "ttyS0", true},
    {"COM2", "ttyS1", true},
}};

}  // namespace

WindowsHost::WindowsHost(std::string device_directory)
    : device_directory_(std::move(device_directory)), handles_(2, nullptr) {
  // Device and medium failures come back as error codes instead of a
  // dialog, as a DOS critical-error handler that answers "ignore" would
  // have it. This holds for the whole process.
  ::SetErrorMode(SEM_FAILCRITICALERRORS);
  // The run's names are bytes of the OEM code page: upper-cased and cut a
  // character at a time when it has double-byte characters.
  fileio::SetNameLeadBytes(OemLeadBytes());
}

WindowsHost::~WindowsHost() {
  for (std::size_t i = 2; i < handles_.size(); ++i) {
    if (handles_[i] != nullptr) ::CloseHandle(handles_[i]);
  }
}

void* WindowsHost::Find(fileio::Handle handle) const {
  if (handle == kStandardInput) return ::GetStdHandle(STD_INPUT_HANDLE);
  if (handle == kStandardOutput) return ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size()) return nullptr;
  return handles_[static_cast<std::size_t>(handle)];
}

bool WindowsHost::IsDevicePath(const std::string& path, bool* serial) const {
  const auto unit = std::ranges::find_if(
      kUnits, [&](const Unit& candidate) { return path == DevicePath(candidate.name); });
  if (unit == kUnits.end()) return false;
  *serial = unit->serial;
  return true;
}

int WindowsHost::OpenDevice(const std::wstring& path, fileio::OpenHow how, bool serial,
                            void** file) {
  const Access access = AccessFor(how);
  // A communications resource, serial or parallel, is opened for this
  // process alone, as CreateFile requires of one.
  HANDLE device = INVALID_HANDLE_VALUE;
  if (const int error = AskWindowsCallHook("CreateFileW(device)"); error != 0) {
    ::SetLastError(static_cast<DWORD>(error));
  } else {
    device = ::CreateFileW(path.c_str(), access.rights, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (device == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    // A port that another program has open answers access denied (a
    // sharing violation, for the tests' files standing in for one): a busy
    // device, not a read-only file.
    return error == kWinAccessDenied || error == kWinSharingViolation ? kWinBusy : error;
  }
  if (::GetFileType(device) == FILE_TYPE_CHAR) {
    // A read returns what has arrived within a second of its last byte, and
    // a write gives up after ten seconds, so that no call waits without end
    // on a port or a printer with nothing at the other end. A printer port
    // whose driver has no time-outs goes without.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 1000;
    timeouts.ReadTotalTimeoutConstant = 1000;
    timeouts.WriteTotalTimeoutConstant = 10000;
    if (!::SetCommTimeouts(device, &timeouts) && serial) {
      const int error = LastError();
      ::CloseHandle(device);
      return error;
    }
  }
  if (access.truncate && ::GetFileType(device) == FILE_TYPE_DISK && !::SetEndOfFile(device)) {
    const int error = LastError();
    ::CloseHandle(device);
    return error;
  }
  *file = device;
  return 0;
}

int WindowsHost::OpenFile(const std::wstring& path, fileio::OpenHow how, void** file) {
  const Access access = AccessFor(how);
  // The read-only attribute refuses writing to everyone, whatever rights
  // the process has that would let the system itself pass it by (Wine run
  // by root, say); checked first, since creating can cut the file.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  const bool directory =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((access.rights & GENERIC_WRITE) != 0 && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 && !directory) {
    return kWinAccessDenied;
  }
  HANDLE opened = INVALID_HANDLE_VALUE;
  const auto open = [&] {
    opened = ::CreateFileW(path.c_str(), access.rights, kShareAll, nullptr, access.disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return opened == INVALID_HANDLE_VALUE ? LastError() : 0;
  };
  // A directory refuses every open with 5 at once; nothing to wait for.
  if (const int error = directory ? open() : RetryWhileHeld(open); error != 0) return error;
  // Only a file on a disk is a file: not a console, a pipe or a device
  // reached by a name the rule of reserved names does not know.
  if (::GetFileType(opened) != FILE_TYPE_DISK) {
    ::CloseHandle(opened);
    return kWinInvalidName;
  }
  if (access.truncate && !::SetEndOfFile(opened)) {
    const int error = LastError();
    ::CloseHandle(opened);
    return error;
  }
  *file = opened;
  return 0;
}

fileio::Handle WindowsHost::Keep(void* file) {
  auto slot = std::find(handles_.begin() + 2, handles_.end(), nullptr);
  if (slot == handles_.end()) {
    handles_.push_back(file);
    slot = handles_.end() - 1;
  } else {
    *slot = file;
  }
  return static_cast<fileio::Handle>(slot - handles_.begin());
}

int WindowsHost::Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) {
  bool serial = false;
  void* file = nullptr;
  int error = 0;
  std::wstring wide;
  if (IsDevicePath(path, &serial)) {
    WideName(std::string_view(path).substr(1), &wide);
    error = OpenDevice(wide, how, serial, &file);
  } else if (!WideName(path, &wide)) {
    // A NUL would silently shorten the name the system sees; bytes that are
    // not UTF-8 name nothing.
    error = path.find('\0') != std::string::npos ? kWinInvalidParameter : kWinInvalidName;
  } else if (fileio::IsWindowsDeviceName(path)) {
    error = kWinInvalidName;
  } else {
    error = OpenFile(wide, how, &file);
  }
  if (error != 0) return error;
  *handle = Keep(file);
  return 0;
}

namespace {

// One ReadFile, tried again while a record of it is locked (33): a BBS that
// holds a record lock on the user file for a moment, waited for as the
// edits wait out a passing hold.
int ReadLocked(HANDLE file, char* buffer, std::size_t size, DWORD* n, OVERLAPPED* at) {
  for (int attempt = 1;; ++attempt) {
    int error = AskWindowsCallHook("ReadFile");
    if (error == 0 && !::ReadFile(file, buffer, TransferSize(size), n, at)) error = LastError();
    if (error != kWinLockViolation || attempt == kRetries) return error;
    PauseBeforeRetry();
  }
}

// Typed input read from a console in code page 65001 (as bdayctl sets it)
// comes through ReadFile as NULs on older console hosts, for every character
// beyond ASCII: such a console is read as wide text, made UTF-8 here. True
// when it was read so, with *n or *error set; a console in another code page
// (as bday leaves it) and anything but a console are ReadFile's.
bool ReadUtf8Console(HANDLE file, char* buffer, std::size_t size, DWORD* n, int* error) {
  DWORD mode = 0;
  if (size < 4 || ::GetConsoleCP() != CP_UTF8 || !::GetConsoleMode(file, &mode)) return false;
  // At most 3 bytes of UTF-8 a unit, and one more for a surrogate pair
  // completed below.
  std::wstring wide(std::min<std::size_t>((size - 1) / 3, 4096), L'\0');
  DWORD units = 0;
  *n = 0;
  *error = 0;
  if (!::ReadConsoleW(file, wide.data(), static_cast<DWORD>(wide.size()), &units, nullptr)) {
    *error = LastError();
    return true;
  }
  wide.resize(units);
  if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) {
    wchar_t low = 0;
    DWORD one = 0;
    if (::ReadConsoleW(file, &low, 1, &one, nullptr) && one == 1) wide.push_back(low);
  }
  // Ctrl+Z at the start of a line is the end, as ReadFile has it.
  if (!wide.empty() && wide.front() == L'\x1A') return true;
  const std::string text = Utf8FromWide(wide);
  const std::size_t length = std::min(text.size(), size);
  std::copy_n(text.begin(), length, buffer);
  *n = static_cast<DWORD>(length);
  return true;
}

}  // namespace

int WindowsHost::Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) {
  HANDLE file = Find(handle);
  if (file == nullptr) return kWinInvalidHandle;
  DWORD n = 0;
  if (int error = 0; ReadUtf8Console(file, buffer, size, &n, &error)) {
    if (error != 0) return error;
    *got = n;
    return 0;
  }
  if (const int error = ReadLocked(file, buffer, size, &n, nullptr); error != 0) {
    // A pipe whose writer has gone is at its end, as on POSIX.
    if (error != kWinBrokenPipe && error != kWinHandleEof) return error;
    n = 0;
  }
  *got = n;
  return 0;
}

int WindowsHost::ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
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
  int error = ReadLocked(file, buffer, size, &n, &at);
  if (error != 0) {
    // At or past the end is a short read of nothing, not a failure.
    if (error == kWinHandleEof) error = 0;
    n = 0;
  }
  if (!::SetFilePointerEx(file, here, nullptr, FILE_BEGIN) && error == 0) error = LastError();
  if (error != 0) return error;
  *got = n;
  return 0;
}

int WindowsHost::Write(fileio::Handle handle, std::string_view bytes, std::size_t* put) {
  HANDLE file = Find(handle);
  if (file == nullptr) return kWinInvalidHandle;
  DWORD n = 0;
  if (!::WriteFile(file, bytes.data(), TransferSize(bytes.size()), &n, nullptr)) {
    return LastError();
  }
  // The tests' stand-in for a write time-out, which only a real port has.
  if (AskWindowsCallHook("WriteFile(time-out)") != 0) n /= 2;
  // A port or a printer that times out reports the bytes it took as a
  // success; a short write there is the device's failure, where on a disk it
  // is a full one (which the caller makes of a short count).
  if (n < bytes.size() && n < kMaxTransfer && FileType(file) == FILE_TYPE_CHAR) {
    return kWinSemTimeout;
  }
  *put = n;
  return 0;
}

int WindowsHost::Length(fileio::Handle handle, std::uint64_t* length) {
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

int WindowsHost::Close(fileio::Handle handle) {
  if (handle < 2 || Find(handle) == nullptr) return kWinInvalidHandle;
  void*& slot = handles_[static_cast<std::size_t>(handle)];
  const bool closed = ::CloseHandle(slot);
  slot = nullptr;  // gone either way
  return closed ? 0 : LastError();
}

int WindowsHost::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  std::wstring pattern;
  if (!WideName(path, &pattern)) {
    return path.find('\0') != std::string::npos ? kWinInvalidParameter : kWinInvalidName;
  }
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' &&
      pattern.back() != L':') {
    pattern.push_back(L'\\');
  }
  pattern.push_back(L'*');
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  names->clear();
  if (search == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    // The root of a drive has no "." and "..", so it can be empty.
    if (error == kWinFileNotFound) return 0;
    // A file where a directory should be is not a directory (Wine calls
    // its "\\*" a bad name), as ENOTDIR says.
    std::wstring directory;
    WideName(path, &directory);
    while (!directory.empty() && (directory.back() == L'\\' || directory.back() == L'/')) {
      directory.pop_back();
    }
    const DWORD attributes = ::GetFileAttributesW(directory.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return kWinDirectory;
    }
    return error;
  }
  int error = 0;
  do {
    const std::wstring_view name(found.cFileName);
    if (name != L"." && name != L"..") names->push_back(Utf8FromWide(name));
  } while (::FindNextFileW(search, &found));
  if (const DWORD last = ::GetLastError(); last != ERROR_NO_MORE_FILES) {
    error = static_cast<int>(last);
  }
  ::FindClose(search);
  return error;
}

void WindowsHost::WriteConsole(std::string_view text) {
  // Standard error when it leads to a file or a pipe: a scheduled run's
  // console is hidden, and whoever redirected standard error reads it.
  // Else the console of the process, when it has one; standard error last.
  HANDLE error_stream = ::GetStdHandle(STD_ERROR_HANDLE);
  const bool usable = error_stream != nullptr && error_stream != INVALID_HANDLE_VALUE;
  const DWORD type = usable ? ::GetFileType(error_stream) : FILE_TYPE_UNKNOWN;
  HANDLE console = INVALID_HANDLE_VALUE;
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
    console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  HANDLE out = console != INVALID_HANDLE_VALUE ? console : error_stream;
  DWORD n = 0;
  // A console that refuses the message leaves nobody else to tell.
  if (out != nullptr && out != INVALID_HANDLE_VALUE) {
    ::WriteFile(out, text.data(), TransferSize(text.size()), &n, nullptr);
  }
  if (console != INVALID_HANDLE_VALUE) ::CloseHandle(console);
}

fileio::ErrorNumber WindowsHost::ErrorNumberFor(int code) const {
  return ErrorNumberForWindowsCode(code);
}

std::string WindowsHost::DescribeCode(int code) const {
  return WindowsCodeWords(code);
}

std::string WindowsHost::SystemName(std::string_view name) const {
  return Utf8FromOem(name);
}

std::string WindowsCodeWords(int code) {
  // The wide message, in the user's language, converted to UTF-8: the ANSI
  // code page of a localised system is not UTF-8.
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = length > 0 ? Utf8FromWide(std::wstring_view(text, length)) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' ||
                            words.back() == ' ')) {
    words.pop_back();
  }
  if (words.empty()) words = "system error " + std::to_string(code);
  return words;
}

std::string WindowsHost::DevicePath(std::string_view unit) const {
  // The NUL in front marks the path as this host's own: no typed name holds
  // one, and no name a run builds (a prefix, then a fixed name) ends in a
  // unit, so Open takes nothing else for a device. A name that becomes
  // \\.\COM1 on the way, as "COM1.USR" made absolute does, stays a file
  // name, and a refused one.
  std::string path(1, '\0');
  if (device_directory_.empty()) return path + R"(\\.\)" + std::string(unit);
  for (const Unit& known : kUnits) {
    if (known.name == unit) return path + device_directory_ + "\\" + std::string(known.node);
  }
  return path + device_directory_ + "\\unknown";
}

void PrepareProcess() {
  // Windows has no signals to quiet; the host sets up the rest itself.
}

std::unique_ptr<fileio::Host> MakeSystemHost() {
  return std::make_unique<WindowsHost>();
}

}  // namespace bday::hosts
