// Linked into every Windows test program: makes the file named by
// BDAY_TEST_STARTED before main, so that tests/support/wine_run.sh knows the program
// began. A failed run without that file is one Wine never started, the only
// kind the launcher starts again.
#include <windows.h>

#include <cstdlib>

namespace {

struct StartMark {
  StartMark() {
    const char* path = std::getenv("BDAY_TEST_STARTED");
    if (path == nullptr || *path == '\0') return;
    HANDLE file = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  }
};

const StartMark start_mark;

}  // namespace
