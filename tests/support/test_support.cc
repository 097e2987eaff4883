/*
 * Lays out directories of known bytes, runs the bday and bdayctl binaries in them, and prints the
 * recent runs beside a failed assertion. RunBday and RunBdayctl turn their options into a
 * ProgramRun and pass it to Run, which calls the platform's RunProgram, completes the result and
 * notes it. Noted results sit in one process-wide googletest listener behind a mutex, emptied as
 * each test starts. Expected texts spell out their CR LF, so files are read and written in binary
 * mode to keep those bytes the same on Windows.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/file_replace.h"
#include "tests/support/test_platform.h"

namespace bday::testing {

namespace fs = std::filesystem;

TempDir::TempDir() : path_(MakeScratchDirectory()) {}

TempDir::~TempDir() {
  // The error_code overloads report failure without throwing, since an exception leaving a
  // destructor would end the test program.
  std::error_code ignored;
  // Make everything removable again, whatever a test did to the modes.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // fs::permissions follows a link, so without this test a link could change the mode of a file
    // outside the scratch directory. A directory gets its owner rights here before the increment
    // tries to enter it.
    if (!it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

// The old directory is saved before the change. If the change throws, the destructor does not run
// and the process is still where it was. The current directory belongs to the whole process, so
// nested objects must go in reverse order.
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

std::map<std::string, std::string> FilesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      // generic_string gives '/' between parts on Windows too, so one expected map serves both
      // systems.
      files.emplace(fs::relative(entry.path(), root).generic_string(), ReadFile(entry.path()));
    }
  }
  return files;
}

void LayHost(const fs::path& dir, const HostFiles& files) {
  for (const auto& [name, bytes] : files) {
    const fs::path path = dir / name;
    if (name.ends_with('/')) {
      fs::create_directories(path);
    } else {
      // Parents are made on the way, so a file's directory needs no entry of its own. A name
      // listed twice keeps the later bytes, because WriteFile truncates.
      fs::create_directories(path.parent_path());
      WriteFile(path, bytes);
    }
  }
}

void OpenToEveryone(const fs::path& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // This replaces the mode instead of adding to it, so a file loses any execute bit it had.
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666));
  }
}

std::string ConfigText(std::string_view screen_prefix, std::string_view data_prefix) {
  std::string text = "Sysop's settings\r\nfor the birthday run\r\n";
  text.append(screen_prefix).append("\r\n");
  text.append(data_prefix).append("\r\n");
  return text;
}

std::string LogLine(std::string_view number, std::string_view date) {
  return "ERROR # " + std::string(number) + " OCCURRED ON " + std::string(date) + "\r\n";
}

// The number is not padded: 5 gives "ERROR # 5 OCCURRED ON ...".
std::string LogLine(int number, std::string_view date) {
  return LogLine(std::to_string(number), date);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops only the LF, so "A\r\nB" gives "A\r" and "B", and an empty text gives no lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string UserRecord(std::string_view name, std::string_view key) {
  std::string record(name.substr(0, 31));
  record.resize(31, ' ');
  record.append(key);
  // Pads a short key or cuts a long one to keep the record at 36 bytes. "ANN" with "07-04" is 3
  // name bytes, 28 blanks and 5 key bytes. An empty key becomes five blanks, which PaddedName cuts
  // off again.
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

bool IsEditLock(const fs::path& path) {
  return kOnWindows && path.filename() == fs::path(platform::kEditLockName);
}

std::set<std::string> PathsUnder(const fs::path& root) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (IsEditLock(entry.path())) continue;
    std::string name = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) name += '/';
    paths.insert(name);
  }
  return paths;
}

namespace {

// A stream as a failure message shows it: at most `limit` bytes of it, its
// control bytes other than line ends and tabs spelled out (\r, \xNN).
void ShowStream(std::ostream& out, const char* name, const std::string& bytes, std::size_t limit) {
  out << name << " (" << bytes.size() << " bytes)";
  if (bytes.empty()) {
    out << "\n";
    return;
  }
  out << ":\n";
  for (const char byte : bytes.substr(0, limit)) {
    // Where char is signed, a byte such as 0xE9 is negative and would pass for a control byte
    // below 0x20. As unsigned it is 233 and is printed unchanged.
    const auto code = static_cast<unsigned char>(byte);
    if (byte == '\r') {
      out << "\\r";
    } else if ((code < 0x20 && byte != '\n' && byte != '\t') || code == 0x7F) {
      char spelled[8];
      std::snprintf(spelled, sizeof spelled, "\\x%02X", code);
      out << spelled;
    } else {
      out << byte;
    }
  }
  // The limit counts bytes of the stream, not the longer spelled-out text: 1200 bytes with a limit
  // of 1000 end in "[... 200 bytes more]".
  if (bytes.size() > limit) out << "\n[... " << bytes.size() - limit << " bytes more]";
  // back() needs a non-empty string, which the early return above ensures.
  if (bytes.size() > limit || bytes.back() != '\n') out << "\n";
}

// The last runs of the test under way, with the number of the last one a
// failure has shown, so that each failed assertion shows the runs since.
class RecentRuns final : public ::testing::EmptyTestEventListener {
 public:
  static RecentRuns& Instance() {
    // Owned by googletest's list of listeners once appended.
    static RecentRuns* const recent = [] {
      auto* listener = new RecentRuns;
      ::testing::UnitTest::GetInstance()->listeners().Append(listener);
      return listener;
    }();
    return *recent;
  }

  void Note(const RunResult& result) {
    const std::lock_guard<std::mutex> hold(mutex_);
    // The count goes on rising when old runs are dropped, so after five runs the three kept are
    // still numbered 3, 4 and 5.
    runs_.emplace_back(++count_, result);
    while (runs_.size() > kKept) runs_.pop_front();
  }

  void OnTestStart(const ::testing::TestInfo& /*test*/) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    runs_.clear();
    count_ = 0;
    shown_ = 0;
  }

  void OnTestPartResult(const ::testing::TestPartResult& part) override {
    if (!part.failed()) return;
    std::ostringstream text;
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      for (const auto& [number, run] : runs_) {
        // With runs 1 and 2 already shown and run 3 made since, the next failure prints run 3
        // alone.
        if (number <= shown_) continue;
        text << "--- program run " << number << " of this test:\n" << run;
        shown_ = number;
      }
    }
    // Nothing is printed when no run was made since the last failure.
    if (text.tellp() <= 0) return;
    std::fputs(text.str().c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  static constexpr std::size_t kKept = 3;
  std::mutex mutex_;
  std::deque<std::pair<int, RunResult>> runs_;
  int count_ = 0;
  int shown_ = 0;
};

// Listening from the start, so that the first test's start clears it too.
[[maybe_unused]] const bool kListening = (RecentRuns::Instance(), true);

// The command line of a run that did not say its own.
std::string PlainCommandLine(const fs::path& directory, const ProgramRun& run) {
  std::string line = "in " + directory.string() + ": " + run.binary.string();
  for (const std::string& arg : run.args) line += " " + arg;
  if (!run.date.empty()) line += "  (on " + run.date + ")";
  return line;
}

RunResult Run(const fs::path& directory, const ProgramRun& run) {
  RunResult result = RunProgram(directory, run);
  if (result.command_line.empty()) result.command_line = PlainCommandLine(directory, run);
  // Noted before the wrapper check, so that the failure added there already finds this run in the
  // listener and prints it.
  NoteRun(result);
  if (!result.wrapper_failure.empty()) {
    ADD_FAILURE() << "a wrapper in front of the program failed, so what the run gave is not the "
                     "program's result: "
                  << result.wrapper_failure;
  }
  return result;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const RunResult& result) {
  out << "command: " << result.command_line << "\n";
  if (!result.wrapper_failure.empty())
    out << "a wrapper failed: " << result.wrapper_failure << "\n";
  // A signal takes the place of the exit status, which means nothing for a process that did not
  // exit normally.
  if (result.signal != 0) {
    out << "ended by signal " << result.signal;
#ifndef _WIN32
    if (result.signal == SIGALRM) out << " (SIGALRM: its time limit)";
#endif
    out << "\n";
  } else {
    out << "exit status: " << result.exit_status << "\n";
  }
  // Enough for any message of the programs; the start of a screen.
  ShowStream(out, "standard error", result.standard_error, 4000);
  ShowStream(out, "standard output", result.standard_output, 1000);
  return out;
}

// googletest looks for this name when it prints a value; the leading newline starts the run on a
// line of its own.
void PrintTo(const RunResult& result, std::ostream* out) {
  *out << "\n" << result;
}

void NoteRun(const RunResult& result) {
  RecentRuns::Instance().Note(result);
}

RunResult RunBday(const fs::path& directory, const RunOptions& options) {
  ProgramRun run;
  run.binary = BDAY_BINARY;
  run.date = options.date;
  run.unprivileged = options.unprivileged;
  run.override_file_modes = options.override_file_modes;
  run.open_file_limit = options.open_file_limit;
  run.file_size_limit = options.file_size_limit;
  run.time_limit = options.time_limit;
  // On Windows this lets RunProgram take a dated run through the clock seam in this process;
  // without it, a date makes RunProgram throw.
  run.is_bday = true;
  return Run(directory, run);
}

RunResult RunBdayctl(const fs::path& directory, const std::vector<std::string>& args,
                     const ToolOptions& options) {
  ProgramRun run;
  run.binary = options.binary.empty() ? fs::path(BDAYCTL_BINARY) : options.binary;
  run.args = args;
  run.date = options.date;
  run.unprivileged = options.unprivileged;
  run.standard_input = options.standard_input;
  run.wrapper = options.wrapper;
  run.time_limit = options.time_limit;
  run.file_size_limit = options.file_size_limit;
  run.beside = options.beside;
  return Run(directory, run);
}

}  // namespace bday::testing
