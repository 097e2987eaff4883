// The real bdayctl under strace: the system calls one run makes, so that a
// test can make the same run again and fail, or kill it at, any one of
// them (strace -e inject=NAME:...:when=N counts the calls of each name).
#ifndef BDAY_TESTS_SUPPORT_SYSCALL_TRACE_H_
#define BDAY_TESTS_SUPPORT_SYSCALL_TRACE_H_

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace bday::testing {

struct Syscall {
  std::string name;  // "openat"
  std::string line;  // "openat(AT_FDCWD, \"DATA/BDAY.USR\", O_RDONLY) = 4"
  int when = 0;      // the how-manieth call of this name it is, from 1
};

// strace and what it needs in front: the leak checker of a sanitizer
// build cannot work under ptrace, and its failure would be the run's.
inline std::vector<std::string> Strace(std::vector<std::string> options) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> command = {
      "env", "ASAN_OPTIONS=" + std::string(asan == nullptr ? "" : asan) + ":detect_leaks=0",
      "strace"};
  command.insert(command.end(), options.begin(), options.end());
  return command;
}

// The calls of one run of `args` in `dir`, in order; the run itself is the
// one the test makes, so lay the same files before each.
inline std::vector<Syscall> TraceCalls(const std::filesystem::path& dir,
                                       const std::vector<std::string>& args) {
  const TempDir scratch;
  const std::string log = (scratch / "trace").string();
  RunBdayctl(dir, args, {.wrapper = Strace({"-o", log})});
  std::vector<Syscall> calls;
  std::istringstream lines(ReadFile(log));
  std::map<std::string, int> seen;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || line.starts_with("+++") || line.starts_with("---")) continue;
    const std::string name = line.substr(0, paren);
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) {
      continue;
    }
    calls.push_back({name, line, ++seen[name]});
  }
  return calls;
}

// strace's options that make call `call` of a run do `what` ("error=EIO",
// "signal=KILL") instead.
inline std::vector<std::string> Inject(const Syscall& call, const std::string& what) {
  return Strace({"-o", "/dev/null", "-e",
                 "inject=" + call.name + ":" + what + ":when=" + std::to_string(call.when)});
}

// The descriptor the open of a path ending in `name` returned, or -1.
inline int OpenedAs(const Syscall& call, const std::string& name) {
  if (call.name != "openat" || call.line.find(name + "\"") == std::string::npos) return -1;
  const std::size_t equals = call.line.rfind("= ");
  return equals == std::string::npos ? -1 : std::atoi(call.line.c_str() + equals + 2);
}

}  // namespace bday::testing

#endif  // BDAY_TESTS_SUPPORT_SYSCALL_TRACE_H_
