// The pieces of the test helpers that differ between the systems the tests
// run on: making a scratch directory and running a program. The build
// compiles test_platform_posix.cc or test_platform_windows.cc.
#ifndef BDAY_TESTS_SUPPORT_TEST_PLATFORM_H_
#define BDAY_TESTS_SUPPORT_TEST_PLATFORM_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace bday::testing {

// A new, empty directory under the system's temporary directory, open to
// every user.
std::filesystem::path MakeScratchDirectory();

// A program to run and how.
struct ProgramRun {
  std::filesystem::path binary;
  std::vector<std::string> args;
  std::string date;  // YYYY-MM-DD; empty: the real clock
  bool unprivileged = false;
  bool override_file_modes = false;  // with `unprivileged`: keep CAP_DAC_OVERRIDE
  int open_file_limit = 0;
  std::uint64_t file_size_limit = 0;
  std::string standard_input;
  bool is_bday = false;  // the program is bday itself
  // Windows: a console of its own, hidden, as Task Scheduler gives a
  // program, instead of none; its standard streams stay on files.
  bool hidden_console = false;
  // Windows: the console of the test process, shared, as a program started
  // from cmd.exe shares its console.
  bool shared_console = false;
  // A command the program runs under, right in front of it ("strace", ...);
  // Linux only.
  std::vector<std::string> wrapper = {};
  // Seconds after which a program that still runs is killed (SIGALRM), so
  // that one that waits fails its test instead of hanging the suite; 0 for
  // the suite's own bound. Linux only.
  int time_limit = 0;
  // Programs copied beside the binary's copy for an unprivileged run.
  std::vector<std::filesystem::path> beside = {};
};

// Runs `run` in `directory` with standard input from a file holding
// run.standard_input and both output streams caught, with no console or
// controlling terminal.
RunResult RunProgram(const std::filesystem::path& directory, const ProgramRun& run);

}  // namespace bday::testing

#endif  // BDAY_TESTS_SUPPORT_TEST_PLATFORM_H_
