// Scratch directories and program runs on Windows.
//
// A program runs through CreateProcess, detached from any console, with its
// standard streams in files. Nothing outside a Windows program can set its
// date (faketime does not reach it, and bday takes no hidden switch), so a
// bday run for a chosen date goes through the clock seam instead: the run
// itself, in this process, on the real Windows host in the run's directory,
// with a fixed clock. An unprivileged run is an ordinary one, since Windows
// holds every user to the read-only attribute (and so does the Windows
// host, whatever rights the process has).
#include <windows.h>
#undef WriteConsole  // windows.h's name for its console function

#include <atomic>
#include <memory>
#include <stdexcept>

#include "announcer/announcer_run.h"
#include "hosts/forwarding_host.h"
#include "hosts/system_host.h"
#include "tests/support/test_platform.h"

namespace bday::testing {

namespace fs = std::filesystem;

std::string NoDeviceDirectory() {
  return (fs::temp_directory_path() /
          ("bday-test-no-devices-" + std::to_string(::GetCurrentProcessId())))
      .string();
}

fs::path MakeScratchDirectory() {
  static std::atomic<unsigned> serial{0};
  for (;;) {
    fs::path path = fs::temp_directory_path() /
                    ("bday-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                     std::to_string(::GetTickCount64()) + "-" + std::to_string(serial++));
    if (fs::create_directory(path)) return path;
  }
}

namespace {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

// One argument quoted so that the C runtime's parsing gives it back as it is.
void AppendQuoted(std::wstring* line, const std::wstring& arg) {
  if (!line->empty()) line->push_back(L' ');
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line->append(arg);
    return;
  }
  line->push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double in front of a quote, which itself needs one.
    line->append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

HANDLE OpenStream(const fs::path& path, bool for_writing) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE handle = ::CreateFileW(
      path.c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
      &inherit, for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
  return handle;
}

// The real Windows host, with standard input and output on files and the
// console caught in a string.
class CapturingHost final : public hosts::ForwardingHost {
 public:
  CapturingHost(const fs::path& in_path, const fs::path& out_path) : ForwardingHost(system_) {
    Check(system_.Open(in_path.string(), fileio::OpenHow::kReadExisting, &in_));
    Check(system_.Open(out_path.string(), fileio::OpenHow::kWriteTruncateCreate, &out_));
  }
  ~CapturingHost() override {
    system_.Close(in_);
    system_.Close(out_);
  }
  CapturingHost(const CapturingHost&) = delete;
  CapturingHost& operator=(const CapturingHost&) = delete;

  [[nodiscard]] const std::string& console() const { return console_; }

  fileio::Handle StandardInput() override { return in_; }
  fileio::Handle StandardOutput() override { return out_; }
  // A run with no console writes its last-resort report to standard error.
  void WriteConsole(std::string_view text) override { console_.append(text); }

 private:
  static void Check(int error) {
    if (error != 0) throw std::runtime_error("cannot open a standard stream's file");
  }

  SystemHost system_;
  fileio::Handle in_ = -1;
  fileio::Handle out_ = -1;
  std::string console_;
};

announcer::CalendarDate ParseDate(const std::string& date) {
  // YYYY-MM-DD
  if (date.size() != 10) throw std::runtime_error("a date is YYYY-MM-DD: " + date);
  return {std::stoi(date.substr(0, 4)), std::stoi(date.substr(5, 2)), std::stoi(date.substr(8, 2))};
}

RunResult RunBdayInProcess(const fs::path& directory, const ProgramRun& run,
                           const TempDir& scratch) {
  hosts::PrepareProcess();
  RunResult result;
  std::string console;
  {
    CapturingHost host(scratch / "stdin", scratch / "stdout");
    announcer::FixedClock clock(ParseDate(run.date));
    const InDirectory in(directory);
    try {
      announcer::AnnouncerRun(host, clock);
      result.exit_status = 0;
    } catch (...) {
      result.exit_status = -1;
    }
    console = host.console();
  }
  result.standard_output = ReadFile(scratch / "stdout");
  result.standard_error = console;
  return result;
}

}  // namespace

RunResult RunProgram(const fs::path& directory, const ProgramRun& run) {
  if (run.open_file_limit > 0 || run.file_size_limit > 0) {
    throw std::runtime_error("Windows has no open-file or file-size limit; the test is Linux only");
  }
  const TempDir scratch;
  WriteFile(scratch / "stdin", run.standard_input);
  if (!run.date.empty()) {
    if (!run.is_bday) {
      throw std::runtime_error("nothing sets a Windows program's date; the test is Linux only");
    }
    return RunBdayInProcess(directory, run, scratch);
  }

  std::wstring line;
  AppendQuoted(&line, run.binary.wstring());
  for (const std::string& arg : run.args) AppendQuoted(&line, Wide(arg));

  HANDLE in = OpenStream(scratch / "stdin", false);
  HANDLE out = OpenStream(scratch / "stdout", true);
  HANDLE err = OpenStream(scratch / "stderr", true);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (run.hidden_console) {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const std::wstring where = directory.wstring();
  // Detached: no console, as a scheduled run has none. Wine on a busy
  // machine now and then fails to start a process that starts the next
  // time: a few tries, and the last code is kept for the message.
  BOOL started = FALSE;
  DWORD failure = 0;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) ::Sleep(500);
    started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                               run.shared_console   ? 0
                               : run.hidden_console ? CREATE_NEW_CONSOLE
                                                    : DETACHED_PROCESS,
                               nullptr, where.c_str(), &startup, &process);
    if (!started) failure = ::GetLastError();
  }
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::CloseHandle(err);
  if (!started) {
    throw std::runtime_error("cannot start " + run.binary.string() + ": system code " +
                             std::to_string(failure));
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  RunResult result;
  if (::GetExitCodeProcess(process.hProcess, &code)) result.exit_status = static_cast<int>(code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  result.standard_output = ReadFile(scratch / "stdout");
  result.standard_error = ReadFile(scratch / "stderr");
  return result;
}

}  // namespace bday::testing
