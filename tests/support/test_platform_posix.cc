// Scratch directories and program runs on Linux: fork and exec, with
// libfaketime preloaded for the date, setpriv for an unprivileged user and
// setrlimit for a tight open-file limit.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tests/support/test_platform.h"

namespace bday::testing {

namespace fs = std::filesystem;

fs::path MakeScratchDirectory() {
  std::string pattern = (fs::temp_directory_path() / "bday-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Open to everyone, so unprivileged runs can work in it.
  fs::permissions(pattern, fs::perms::all);
  return pattern;
}

namespace {

// libfaketime's preload library, where the system's package puts it.
const std::string& FakeClockLibrary() {
  static const std::string found = [] {
    const std::array<const char*, 5> places = {
#if defined(__x86_64__)
      "/usr/lib/x86_64-linux-gnu/faketime",
#elif defined(__aarch64__)
      "/usr/lib/aarch64-linux-gnu/faketime",
#else
      "/usr/lib/faketime",
#endif
      "/usr/lib64/faketime",
      "/usr/lib/faketime",
      "/usr/local/lib/faketime",
      "/usr/local/lib"
    };
    for (const char* place : places) {
      const fs::path library = fs::path(place) / "libfaketime.so.1";
      if (fs::exists(library)) return library.string();
    }
    throw std::runtime_error(
        "libfaketime.so.1 is not installed (the package libfaketime): a run on a date needs it");
  }();
  return found;
}

// `arg` as a shell would take it back, for a command line to run by hand.
std::string Quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789_-+=/.,:@%") == std::string::npos) {
    return arg;
  }
  std::string quoted = "'";
  for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The commands tests put in front of a program, whose own failure a test
// must not take for the program's.
const std::set<std::string> kWrapperNames = {"env", "faketime", "nice",    "prlimit", "setpriv",
                                             "sh",  "strace",   "taskset", "time",    "timeout"};

std::string ShmPath(const char* kind, int pid) {
  return "/dev/shm/" + std::string(kind) + std::to_string(pid);
}

}  // namespace

std::vector<std::string> FakeClockSettings(const std::string& when) {
  std::tm local{};
  if (std::sscanf(when.c_str(), "%d-%d-%d %d:%d:%d", &local.tm_year, &local.tm_mon, &local.tm_mday,
                  &local.tm_hour, &local.tm_min, &local.tm_sec) != 6) {
    throw std::runtime_error("a fake time is YYYY-MM-DD hh:mm:ss: " + when);
  }
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  local.tm_isdst = -1;
  // An offset from the real clock, as the faketime command sets it: the
  // clock runs on from `when`, and every process of the run, started when
  // it may be, reads the same time.
  const long long offset =
      static_cast<long long>(std::mktime(&local)) - static_cast<long long>(std::time(nullptr));
  std::string preload = FakeClockLibrary();
  if (const char* others = std::getenv("LD_PRELOAD"); others != nullptr && *others != '\0') {
    preload = std::string(others) + ":" + preload;
  }
  return {"LD_PRELOAD=" + preload,
          "FAKETIME=" + std::string(offset >= 0 ? "+" : "") + std::to_string(offset),
          // Lock waits and time limits measure real time.
          "FAKETIME_DONT_FAKE_MONOTONIC=1"};
}

void ForgetFakeClockOf(int pid) {
  std::error_code ignored;
  fs::remove(ShmPath("sem.faketime_sem_", pid), ignored);
  fs::remove(ShmPath("faketime_shm_", pid), ignored);
}

std::string WrapperFailure(const std::vector<std::string>& wrappers, const RunResult& result) {
  // exec failed (ours or a wrapper's: 126 found but not run, 127 not
  // found), or env or timeout failed itself (125); no program here uses
  // these codes.
  if (result.exit_status >= 125 && result.exit_status <= 127) {
    return "exit status " + std::to_string(result.exit_status) +
           ": the program or a wrapper could not be started";
  }
  if (result.exit_status == 124 &&
      std::find(wrappers.begin(), wrappers.end(), "timeout") != wrappers.end()) {
    return "timeout ended the program (exit status 124)";
  }
  // A wrapper's or the dynamic linker's own message, from the start of a
  // line: "setpriv: ...", "libfaketime: ...", "ERROR: ld.so: ...".
  std::vector<std::string> openings = {"libfaketime: ", "ERROR: ld.so: ", "faketime: "};
  for (const std::string& wrapper : wrappers) {
    openings.push_back(fs::path(wrapper).filename().string() + ": ");
  }
  std::istringstream lines(result.standard_error);
  for (std::string line; std::getline(lines, line);) {
    for (const std::string& opening : openings) {
      if (line.starts_with(opening)) return line;
    }
  }
  return "";
}

RunResult RunProgram(const fs::path& directory, const ProgramRun& run) {
  // The captured streams and the binary's copy live apart from `directory`,
  // so a test sees there only what the program itself left.
  const TempDir scratch;
  fs::path binary = run.binary;
  if (run.unprivileged) {
    const fs::path copy = scratch.path() / binary.filename();
    fs::copy_file(binary, copy);
    fs::permissions(copy, fs::perms::all);
    binary = copy;
    for (const fs::path& other : run.beside) {
      const fs::path other_copy = scratch.path() / other.filename();
      fs::copy_file(other, other_copy);
      fs::permissions(other_copy, fs::perms::all);
    }
  }
  const fs::path in_path = scratch / "stdin";
  const fs::path out_path = scratch / "stdout";
  const fs::path err_path = scratch / "stderr";
  WriteFile(in_path, run.standard_input);
  fs::permissions(in_path, fs::perms::all);

  // setpriv, then env with the fake clock's settings, then the test's own
  // wrapper: the program's own process runs on the fake clock, setpriv
  // does not (libfaketime's shared memory, made before setpriv gives up
  // root, would be out of the program's reach).
  std::vector<std::string> args;
  std::vector<std::string> wrappers;  // the names of the commands in front
  if (run.unprivileged) {
    args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    if (run.override_file_modes) {
      args.insert(args.end(), {"--inh-caps=+dac_override", "--ambient-caps=+dac_override"});
    }
    wrappers.emplace_back("setpriv");
  }
  if (!run.date.empty()) {
    // No shared memory of a process of this test's, made for its children.
    args.insert(args.end(), {"env", "-u", "FAKETIME_SHARED"});
    const std::vector<std::string> settings = FakeClockSettings(run.date + " 12:00:00");
    args.insert(args.end(), settings.begin(), settings.end());
    wrappers.emplace_back("env");
  }
  args.insert(args.end(), run.wrapper.begin(), run.wrapper.end());
  for (const std::string& arg : run.wrapper) {
    const std::string name = fs::path(arg).filename().string();
    if (kWrapperNames.contains(name)) wrappers.push_back(name);
  }
  args.push_back(binary.string());
  args.insert(args.end(), run.args.begin(), run.args.end());
  std::string command_line = "cd " + Quoted(directory.string()) + " &&";
  for (const std::string& arg : args) command_line += " " + Quoted(arg);
  if (!run.standard_input.empty()) {
    command_line += " < (" + std::to_string(run.standard_input.size()) + " bytes)";
  }
  if (!run.date.empty()) command_line += "  (FAKETIME: " + run.date + " 12:00:00 at its start)";
  // Made before the fork: a child of a process with other threads may call
  // nothing that allocates until it execs.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Kept through exec: a program that waits for ever ends its test.
  constexpr unsigned kSuiteBound = 900;
  const unsigned bound = run.time_limit > 0 ? static_cast<unsigned>(run.time_limit) : kSuiteBound;

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Only the standard three go to the program: a test runner's stray
    // descriptors would count against a tight open-file limit.
    close_range(3, ~0U, 0);
    if (run.open_file_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(run.open_file_limit),
                         static_cast<rlim_t>(run.open_file_limit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (run.file_size_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(run.file_size_limit),
                         static_cast<rlim_t>(run.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    alarm(bound);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // libfaketime names its shared memory by the process id of the first
  // process it runs in (the child, through setpriv's and env's exec), and
  // a killed one leaves it behind.
  if (!run.date.empty()) ForgetFakeClockOf(pid);
  RunResult result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.standard_output = ReadFile(out_path);
  result.standard_error = ReadFile(err_path);
  result.command_line = std::move(command_line);
  if (result.signal == SIGALRM) {
    result.command_line += "  (killed at its time limit of " + std::to_string(bound) + " s)";
  }
  result.wrapper_failure = WrapperFailure(wrappers, result);
  return result;
}

}  // namespace bday::testing
