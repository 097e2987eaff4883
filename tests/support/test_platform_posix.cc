// Scratch directories and program runs on Linux: fork and exec, with
// faketime for the date, setpriv for an unprivileged user and setrlimit for
// a tight open-file limit.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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
  }
  const fs::path in_path = scratch / "stdin";
  const fs::path out_path = scratch / "stdout";
  const fs::path err_path = scratch / "stderr";
  WriteFile(in_path, run.standard_input);
  fs::permissions(in_path, fs::perms::all);

  std::vector<std::string> args;
  if (run.unprivileged) {
    args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    if (run.override_file_modes) {
      args.insert(args.end(), {"--inh-caps=+dac_override", "--ambient-caps=+dac_override"});
    }
  }
  if (!run.date.empty()) args.insert(args.end(), {"faketime", run.date + " 12:00:00"});
  args.insert(args.end(), run.wrapper.begin(), run.wrapper.end());
  args.push_back(binary.string());
  args.insert(args.end(), run.args.begin(), run.args.end());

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
    // Kept through exec: a program that waits for ever ends its test.
    constexpr unsigned kSuiteBound = 900;
    alarm(run.time_limit > 0 ? static_cast<unsigned>(run.time_limit) : kSuiteBound);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.standard_output = ReadFile(out_path);
  result.standard_error = ReadFile(err_path);
  return result;
}

}  // namespace bday::testing
