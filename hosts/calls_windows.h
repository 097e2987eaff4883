// What the Windows host and the Windows replace share: names to wide text
// and back, waiting out a file another process holds for a moment, and the
// tests' way into the calls the replace makes.
//
// Names reach the system through the wide (...W) calls. A name the host is
// given is UTF-8; a name a run built from bday.dat's bytes is first decoded
// from the OEM code page, as a DOS program's names were (Host::SystemName).
#ifndef BDAY_HOSTS_CALLS_WINDOWS_H_
#define BDAY_HOSTS_CALLS_WINDOWS_H_

#include <string>
#include <string_view>

#include "fileio/file_names.h"

namespace bday::hosts {

// `utf8` as wide text; false for bytes that are not UTF-8 or hold a NUL,
// which no name the system takes can.
bool WideName(std::string_view utf8, std::wstring* wide);
std::string Utf8FromWide(std::wstring_view wide);
// Bytes in the OEM code page (437 on a system set up for the US), as UTF-8.
// Where the OEM code page is UTF-8 (65001, "Beta: Use Unicode UTF-8"), which
// a DOS program's bytes never were, code page 437 instead.
std::string Utf8FromOem(std::string_view bytes);
// The code page names are decoded from, for the OEM code page `oem`.
unsigned NameCodePage(unsigned oem);
// The lead bytes of that code page for this system's OEM code page.
fileio::LeadBytes OemLeadBytes();

// GetLastError's code after a call that failed; 31 (ERROR_GEN_FAILURE)
// when the call left none (Wine does not always set one), so that a failure
// is never taken for success.
int LastErrorCode();
int FailureCode(unsigned long code);  // `code`, or 31 for 0

// Whether `code` is what a file another process holds for a moment (an
// antivirus, an indexer, a replace under way) gives: access denied, a
// sharing or lock violation, or a replaced file that cannot be removed yet.
bool IsPassingHold(int code);

// Calls `call` (returning 0 or a Windows code) until it succeeds, fails
// otherwise, or has failed on a passing hold kRetries times, kRetryPause
// milliseconds apart: about a second in all.
inline constexpr int kRetries = 10;
inline constexpr unsigned kRetryPause = 100;
void PauseBeforeRetry();
template <typename Call>
int RetryWhileHeld(Call&& call) {
  int error = 0;
  for (int attempt = 1;; ++attempt) {
    error = call();
    if (error == 0 || !IsPassingHold(error) || attempt == kRetries) return error;
    PauseBeforeRetry();
  }
}

// The tests' seam: before each call the replace makes (named by its Win32
// name: "CreateFileW", "SetFileInformationByHandle(FileRenameInfoEx)", ...),
// and before the host's reads ("ReadFile") and device opens
// ("CreateFileW(device)"), the hook is asked; a non-zero answer is taken as that call's failure
// code and the call is not made. Two answers of the host's Write are taken otherwise: a non-zero
// answer to "WriteFile(time-out)" makes the call report half the bytes as written, as a port whose
// write time-out passed does, and one to "GetFileType" is the type the file is taken for.
// Without a hook (always, outside the tests) every call is made.
using WindowsCallHook = int (*)(std::string_view call);
void SetWindowsCallHook(WindowsCallHook hook);
int AskWindowsCallHook(std::string_view call);

}  // namespace bday::hosts

#endif  // BDAY_HOSTS_CALLS_WINDOWS_H_
