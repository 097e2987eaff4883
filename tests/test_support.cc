/*
 * Gives tests scratch directories, sample file contents and a way to run the two real programs as
 * child processes on a POSIX system. RunBday and RunBdayctl translate their options into a
 * ProgramRun, and RunProgram does the rest: it builds a command line, forks, sets up the child's
 * streams, directory and limits, and waits. Standard input and both outputs pass through files in
 * a scratch directory of their own, which are read into the RunResult before that directory is
 * removed. Helpers in the test process throw when they fail, while the child can report trouble
 * only through its exit status.
 */
#include "tests/test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace bday::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "bday-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable string
  // and afterwards holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Open to everyone, so unprivileged runs can work in it.
  fs::permissions(path_, fs::perms::all);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make everything removable again, whatever a test did to the modes.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are skipped because a mode change would reach their targets, perhaps outside this
    // tree. Directories get their access bits before the walk steps into them.
    if (!it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

// If the change throws, no object exists and the process stays where it was.
InDirectory::InDirectory(const fs::path& directory) : previous_(fs::current_path()) {
  fs::current_path(directory);
}

InDirectory::~InDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ConfigText(std::string_view screen_prefix, std::string_view data_prefix) {
  std::string text = "Sysop's settings\r\nfor the birthday run\r\n";
  text.append(screen_prefix).append("\r\n");
  text.append(data_prefix).append("\r\n");
  return text;
}

std::string UserRecord(std::string_view name, std::string_view key) {
  std::string record(name.substr(0, 31));
  // Filling to 31 bytes first fixes the key at offset 31: "Ada" is followed by 28 blanks. The
  // second resize pads or cuts the key to five bytes.
  record.resize(31, ' ');
  record.append(key);
  record.resize(36, ' ');
  return record;
}

std::string PaddedName(std::string_view name) {
  return UserRecord(name, "").substr(0, 31);
}

std::string Greeting(const std::vector<std::string>& names) {
  std::string text = "Happy Birthday to the following users:\r\n\r\n";
  if (names.empty()) return text + "None of our users have birthdays today.\r\n\r\n";
  for (const std::string& name : names) text += name + "\r\n";
  return text;
}

std::set<std::string> PathsUnder(const fs::path& root) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Names are taken relative to the root, so expected sets need not know the random scratch
    // name.
    std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) name += '/';
    paths.insert(name);
  }
  return paths;
}

namespace {

// The common form of RunOptions and ToolOptions; a limit of 0 means none is set, and an empty date
// means no faketime.
struct ProgramRun {
  fs::path binary;
  std::vector<std::string> args;
  std::string date;
  bool unprivileged = false;
  bool override_file_modes = false;
  int open_file_limit = 0;
  std::uint64_t file_size_limit = 0;
  std::string standard_input;
};

RunResult RunProgram(const fs::path& directory, const ProgramRun& run) {
  // The captured streams and the binary's copy live apart from `directory`,
  // so a test sees there only what the program itself left.
  const TempDir scratch;
  fs::path binary = run.binary;
  // The other user may have no way into the build's directory, so it gets a copy it can reach and
  // execute.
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
    // An ambient capability must also be inheritable, hence the pair; being ambient, it survives
    // the exec of an ordinary program after the user change.
    if (run.override_file_modes) {
      args.insert(args.end(), {"--inh-caps=+dac_override", "--ambient-caps=+dac_override"});
    }
  }
  // Each wrapper runs what follows it, so the order is setpriv, faketime, program. Date 2024-07-04
  // becomes "2024-07-04 12:00:00", twelve hours from a change of day on either side.
  if (!run.date.empty()) args.insert(args.end(), {"faketime", run.date + " 12:00:00"});
  args.push_back(binary.string());
  args.insert(args.end(), run.args.begin(), run.args.end());

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A freshly forked child leads no process group, so this succeeds and leaves it without a
    // controlling terminal.
    setsid();
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // The streams are opened before chdir, so their paths resolve from the test's own directory.
    // Leaving by _exit skips the destructors and buffered output the child inherited from the
    // test.
    if (in < 0 || out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Only the standard three go to the program: a test runner's stray
    // descriptors would count against a tight open-file limit.
    close_range(3, ~0U, 0);
    // Set after the child's own files are open; setpriv and faketime inherit the limits along with
    // the program.
    if (run.open_file_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(run.open_file_limit),
                         static_cast<rlim_t>(run.open_file_limit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    // The captured output files count as well: a program that writes past the limit there gets
    // SIGXFSZ, which by default kills it.
    if (run.file_size_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(run.file_size_limit),
                         static_cast<rlim_t>(run.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    // The pointers refer into args, which must stay unchanged until the exec.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails, so status 127 can mean that setpriv, faketime or the binary
    // could not be started.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  // An exit with 3 gives 3, while death by a signal gives -1.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.standard_output = ReadFile(out_path);
  result.standard_error = ReadFile(err_path);
  return result;
}

}  // namespace

RunResult RunBday(const fs::path& directory, const RunOptions& options) {
  ProgramRun run;
  run.binary = BDAY_BINARY;
  run.date = options.date;
  run.unprivileged = options.unprivileged;
  run.override_file_modes = options.override_file_modes;
  run.open_file_limit = options.open_file_limit;
  run.file_size_limit = options.file_size_limit;
  return RunProgram(directory, run);
}

RunResult RunBdayctl(const fs::path& directory, const std::vector<std::string>& args,
                     const ToolOptions& options) {
  ProgramRun run;
  run.binary = BDAYCTL_BINARY;
  run.args = args;
  run.date = options.date;
  run.unprivileged = options.unprivileged;
  run.standard_input = options.standard_input;
  return RunProgram(directory, run);
}

}  // namespace bday::testing
