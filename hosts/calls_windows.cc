/*
 * Converts names between UTF-8, the OEM code page and wide text, and supports retries and failure
 * codes. Each conversion asks the system for the size first, then fills a string of that size. OEM
 * bytes go through wide text to reach UTF-8. The hook is the only state kept between calls.
 */
#include "hosts/calls_windows.h"

#include <windows.h>

#include <atomic>

#include "hosts/error_codes_windows.h"

namespace bday::hosts {
namespace {

std::atomic<WindowsCallHook> hook{nullptr};

std::wstring Decode(UINT code_page, DWORD flags, std::string_view bytes, bool* ok) {
  *ok = true;
  // MultiByteToWideChar fails on a length of 0, so empty input is answered here, as a success.
  if (bytes.empty()) return {};
  const int size = ::MultiByteToWideChar(code_page, flags, bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, 0);
  if (size <= 0) {
    *ok = false;
    return {};
  }
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(code_page, flags, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        size);
  return wide;
}

}  // namespace

bool WideName(std::string_view utf8, std::wstring* wide) {
  // This return leaves *wide as it was, while a failed decoding below empties it.
  if (utf8.find('\0') != std::string_view::npos) return false;
  bool ok = false;
  *wide = Decode(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, &ok);
  return ok;
}

std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  // A failed conversion gives the same empty string as empty input, so a caller cannot tell them
  // apart.
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
  return text;
}

unsigned NameCodePage(unsigned oem) {
  return oem == CP_UTF8 ? 437U : oem;
}

std::string Utf8FromOem(std::string_view bytes) {
  bool ok = false;
  // Decoded without a check for bytes that are no character: 437 has one
  // for every byte, and the other OEM code pages give a replacement.
  return Utf8FromWide(Decode(NameCodePage(::GetOEMCP()), 0, bytes, &ok));
}

fileio::LeadBytes OemLeadBytes() {
  fileio::LeadBytes lead{};
  const unsigned code_page = NameCodePage(::GetOEMCP());
  // Lead bytes lie above 0x80, so the lower entries keep their false. Code page 932 sets 0x81 to
  // 0x9F and 0xE0 to 0xFC; 437 sets none.
  for (unsigned byte = 0x80; byte < lead.size(); ++byte) {
    lead[byte] = ::IsDBCSLeadByteEx(code_page, static_cast<BYTE>(byte)) != FALSE;
  }
  return lead;
}

int FailureCode(unsigned long code) {
  return code == 0 ? kWinGenFailure : static_cast<int>(code);
}

int LastErrorCode() {
  return FailureCode(::GetLastError());
}

bool IsPassingHold(int code) {
  return code == kWinAccessDenied || code == kWinSharingViolation || code == kWinLockViolation ||
         code == kWinUnableToRemoveReplaced;
}

void PauseBeforeRetry() {
  ::Sleep(kRetryPause);
}

void SetWindowsCallHook(WindowsCallHook new_hook) {
  hook.store(new_hook);
}

int AskWindowsCallHook(std::string_view call) {
  // Loaded once, so the pointer tested is the one called even if another thread changes the hook
  // in between.
  const WindowsCallHook current = hook.load();
  return current == nullptr ? 0 : current(call);
}

}  // namespace bday::hosts
