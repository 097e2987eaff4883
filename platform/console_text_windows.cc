#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h after windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "hosts/calls_windows.h"
#include "platform/console_text.h"

namespace bday::platform {
namespace {

// The console's code pages before UseUtf8Console; 0 until it ran. Its
// output mode, where UseUtf8Console changed it.
UINT saved_output_page = 0;
UINT saved_input_page = 0;
bool output_mode_changed = false;
DWORD saved_output_mode = 0;

void RestoreCodePages() {
  if (saved_output_page != 0) ::SetConsoleOutputCP(saved_output_page);
  if (saved_input_page != 0) ::SetConsoleCP(saved_input_page);
  if (output_mode_changed) ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), saved_output_mode);
}

// Ctrl+C and the console's closing end the process without the C
// library's exit: the pages are restored here, then the default handler
// goes on.
BOOL WINAPI RestoreOnSignal(DWORD /*signal*/) {
  RestoreCodePages();
  return FALSE;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  // argv is in the ANSI code page, which cannot hold every name an
  // operator types; the wide command line can.
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(hosts::Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return args;
}

void UseUtf8Console() {
  // The console is shared with whatever started the program (cmd.exe, say),
  // which gets its own code pages back when the program ends.
  saved_output_page = ::GetConsoleOutputCP();
  saved_input_page = ::GetConsoleCP();
  if (saved_output_page != 0 || saved_input_page != 0) {
    std::atexit(RestoreCodePages);
    ::SetConsoleCtrlHandler(RestoreOnSignal, TRUE);
  }
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
  // A preview's colours are escape sequences, which a classic console shows
  // as they are unless told to act on them.
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (output != nullptr && output != INVALID_HANDLE_VALUE && ::GetConsoleMode(output, &mode) &&
      (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
      ::SetConsoleMode(output,
                       mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    saved_output_mode = mode;
    output_mode_changed = true;
    if (saved_output_page == 0 && saved_input_page == 0) {
      std::atexit(RestoreCodePages);
      ::SetConsoleCtrlHandler(RestoreOnSignal, TRUE);
    }
  }
  // The C library's text mode would put a CR before every LF, so a screen
  // with CR LF line ends would come out with CR CR LF.
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

}  // namespace bday::platform
