/*
 * Does the same work through the Win32 calls: paths arrive as UTF-8, are turned into wide paths
 * for the system, and its error codes come back as UTF-8 text by way of Words. Files and
 * directories are made only where the name is free. The account functions are fixed answers that
 * find no user and refuse to give files, in line with CanGiveFiles returning false.
 */
#include <windows.h>

#include <string>

#include "platform/console_text.h"
#include "platform/loadable_module.h"
#include "platform/new_files.h"

namespace bday::platform {
namespace {

// Falls back to "error N" when the system has no text for the code, so the result is not empty in
// that case.
std::string Words(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast; LocalFree must release it.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words =
      length == 0 ? std::wstring(L"error ") + std::to_wstring(code) : std::wstring(text, length);
  if (text != nullptr) ::LocalFree(text);
  // System messages usually end in a full stop and a line break; "Access is denied.\r\n" becomes
  // "Access is denied", fit to stand inside a longer message.
  while (!words.empty() &&
         (words.back() == L'\n' || words.back() == L'\r' || words.back() == L'.')) {
    words.pop_back();
  }
  return Utf8FromPath(std::filesystem::path(words));
}

}  // namespace

Made MakeNewFile(const std::string& path, std::string_view bytes, std::string* words) {
  const std::filesystem::path name = PathFromUtf8(path);
  // CREATE_NEW: the system refuses any existing name.
  HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return Made::kExisted;
    *words = Words(error);
    return Made::kFailed;
  }
  while (!bytes.empty()) {
    DWORD put = 0;
    // WriteFile counts in a DWORD, so a large input goes in pieces of at most 1 MiB: 2.5 MiB takes
    // pieces of 1, 1 and 0.5.
    const DWORD size = bytes.size() > 1U << 20 ? 1U << 20 : static_cast<DWORD>(bytes.size());
    if (::WriteFile(file, bytes.data(), size, &put, nullptr) == 0 || put == 0) {
      *words = Words(::GetLastError());
      ::CloseHandle(file);
      ::DeleteFileW(name.c_str());
      return Made::kFailed;
    }
    bytes.remove_prefix(put);
  }
  ::CloseHandle(file);
  return Made::kMade;
}

Made MakeNewDirectory(const std::string& path, std::string* words) {
  const std::filesystem::path name = PathFromUtf8(path);
  if (::CreateDirectoryW(name.c_str(), nullptr) != 0) return Made::kMade;
  // Read before GetFileAttributesW, which may replace the last error.
  const DWORD error = ::GetLastError();
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Made::kExisted;
  }
  *words = error == ERROR_ALREADY_EXISTS ? "it exists and is not a directory" : Words(error);
  return Made::kFailed;
}

bool CanGiveFiles() {
  return false;
}

std::optional<Account> FindAccount(const std::string& /*user*/) {
  return std::nullopt;
}

std::optional<Account> OwnerOf(const std::string& /*path*/) {
  return std::nullopt;
}

bool GiveFile(const std::string& /*path*/, const Account& /*owner*/, std::string* words) {
  *words = "not on Windows";
  return false;
}

// Declared with the loadable modules, which only POSIX has; init's sample
// host is found from it on Windows too.
std::string ProgramDirectory() {
  std::wstring buffer(32768, L'\0');
  const DWORD got = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A path that does not fit is cut and reported as the full buffer size, so that value means
  // failure too.
  if (got == 0 || got >= buffer.size()) return {};
  buffer.resize(got);
  return Utf8FromPath(std::filesystem::path(buffer).parent_path());
}

}  // namespace bday::platform
