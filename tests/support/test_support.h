// Helpers shared by the tests: scratch directories, whole-file reads and
// writes, a clock that says what the test wants, and a way to run the real
// bday binary on a chosen date.
#ifndef BDAY_TESTS_SUPPORT_TEST_SUPPORT_H_
#define BDAY_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "announcer/clock.h"
#include "hosts/mem_host.h"
#ifdef _WIN32
#include "hosts/host_windows.h"
#else
#include "hosts/host_posix.h"
#endif

namespace bday::testing {

// Whether these tests are the Windows build's, run under Wine or Windows.
#ifdef _WIN32
inline constexpr bool kOnWindows = true;
#else
inline constexpr bool kOnWindows = false;
#endif

// Whether these tests run under AddressSanitizer, which makes each run of
// a program several times slower and its memory the sanitizer's own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#else
inline constexpr bool kSanitizerBuild = false;
#endif

// The real host of that system, for tests on real files.
#ifdef _WIN32
// A directory no test makes: the printers and serial ports of a SystemHost
// that is given no device directory, so that no test reaches a real port.
std::string NoDeviceDirectory();
// On Windows its printers and serial ports are files of a directory of the
// test's own (lp0-lp2, ttyS0-ttyS1), or none at all.
class SystemHost final : public hosts::WindowsHost {
 public:
  SystemHost() : WindowsHost(NoDeviceDirectory()) {}
  explicit SystemHost(std::string device_directory) : WindowsHost(std::move(device_directory)) {}
};
#else
using SystemHost = hosts::PosixHost;
#endif

// The first statement of a test that rests on Linux alone: on Windows the
// test is skipped, with the reason.
#define BDAY_LINUX_ONLY(reason) \
  if (::bday::testing::kOnWindows) GTEST_SKIP() << "Linux only: " << (reason)

// Whether `path` is the file that holds the edit lock on Windows, which
// every edit leaves in its directory; snapshots of a tree leave it out.
bool IsEditLock(const std::filesystem::path& path);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);
// Every regular file under `root` with its bytes, by its path from there
// ('/' between parts); FIFOs, devices and links are passed over, never read.
std::map<std::string, std::string> FilesUnder(const std::filesystem::path& root);

// The files of a host a test lays out, each a path from the host's
// directory ('/' between its parts) and its bytes. A path that ends in '/'
// is a directory with nothing in it yet.
using HostFiles = std::vector<std::pair<std::string, std::string>>;

// Writes `files` under `dir` in their order, each after the directories on
// its way.
void LayHost(const std::filesystem::path& dir, const HostFiles& files);

// Opens everything under `dir` (not `dir` itself) to every user:
// directories rwx, files rw, for a run as the unprivileged user.
void OpenToEveryone(const std::filesystem::path& dir);

// Four CR LF lines: two free ones, then the two prefixes.
std::string ConfigText(std::string_view screen_prefix, std::string_view data_prefix);

// One 36-byte user record: the name blank-padded (or cut) to 31 bytes, then
// the 5-byte key as given.
std::string UserRecord(std::string_view name, std::string_view key);

// The 31 name bytes that UserRecord makes of `name`.
std::string PaddedName(std::string_view name);

// The greeting a rebuilt screen ends with, for these 31-byte names; with
// none, the no-birthday text.
std::string Greeting(const std::vector<std::string>& names);

// The line a run writes to its error log for error `number` on `date`
// (MM-DD-YYYY): LogLine(75) is "ERROR # 75 OCCURRED ON 07-04-2024\r\n".
std::string LogLine(std::string_view number, std::string_view date = "07-04-2024");
std::string LogLine(int number, std::string_view date = "07-04-2024");

// The lines of `text`, each without its LF; a last line without one too.
std::vector<std::string> Lines(const std::string& text);

// Every path under `root`, relative to it; directories end in '/'.
std::set<std::string> PathsUnder(const std::filesystem::path& root);

// Makes `directory` the process's current directory for as long as it
// lives, for runs in this process that use relative names.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& directory);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

using announcer::FixedClock;
using hosts::MemHost;

struct RunOptions {
  // The host clock the run sees (YYYY-MM-DD); empty runs on the real clock
  // without libfaketime, which holds a descriptor of its own.
  std::string date = "2024-07-04";
  bool unprivileged = false;  // run as uid/gid 65534 with no groups
  // With `unprivileged`: keep CAP_DAC_OVERRIDE, as a service may be given
  // it, so the system lets the run write whatever the file modes say.
  bool override_file_modes = false;
  int open_file_limit = 0;            // > 0: the soft and hard RLIMIT_NOFILE
  std::uint64_t file_size_limit = 0;  // > 0: the soft and hard RLIMIT_FSIZE, in bytes
  int time_limit = 0;  // > 0: seconds after which a run still going is killed (Linux)
};

struct RunResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  int signal = 0;        // the signal that ended it, if one did
  std::string standard_output;
  std::string standard_error;
  // Where and what was run, the harness's own wrappers included, so that a
  // failure message says what to run again by hand.
  std::string command_line;
  // Set when a wrapper in front of the program failed (Linux): its words.
  // The run then fails its test, whatever the test expects of it.
  std::string wrapper_failure;
};

// A run as failure messages show it: the command line, how it ended and
// what it wrote to standard error (`<< result` after an assertion).
std::ostream& operator<<(std::ostream& out, const RunResult& result);
void PrintTo(const RunResult& result, std::ostream* out);

// Keeps `result` among the last runs of the current test: every failed
// assertion of the test is followed by the runs made since the last one
// shown. RunBday and RunBdayctl note theirs; a test's own runner calls it.
void NoteRun(const RunResult& result);

#ifndef _WIN32
// The settings (NAME=VALUE, for env(1) or an environment) that run a
// program on a fake clock set to `when` ("YYYY-MM-DD hh:mm:ss", local time)
// and running from there: libfaketime preloaded, as the faketime command
// would do it, but without that command, whose shared memory in /dev/shm
// outlives it when it is killed and makes a later one fail.
std::vector<std::string> FakeClockSettings(const std::string& when);

// Removes what libfaketime keeps in /dev/shm for the process `pid` (named
// by the process id, removed only by a process that ends normally), once
// that process is gone.
void ForgetFakeClockOf(int pid);

// What says that a wrapper in front of the program (setpriv, env, strace,
// timeout, ...; `wrappers` are their names) failed, so that the program
// never ran or did not run as the test meant: the wrapper's own words, or
// empty when the result is the program's.
std::string WrapperFailure(const std::vector<std::string>& wrappers, const RunResult& result);
#endif

// Runs the real bday binary in `directory` on the fake clock of `options.date`, in a new session
// (so it has no controlling terminal and its fatal report goes to standard
// error), with standard input empty. An unprivileged run uses a copy of the
// binary placed in `directory`, where that user can reach it.
// On Windows (test_platform_windows.cc) a run with a date goes through the
// clock seam in this process instead, and one without runs bday.exe.
RunResult RunBday(const std::filesystem::path& directory, const RunOptions& options = {});

struct ToolOptions {
  std::string date = {};            // as RunOptions::date; empty: the real clock
  bool unprivileged = false;        // as RunOptions::unprivileged
  std::string standard_input = {};  // what the program reads on standard input
  // A command the program runs under, right in front of it ("strace", ...).
  std::vector<std::string> wrapper = {};
  // Another copy of bdayctl to run instead of the build's (one placed
  // apart from what the build puts beside it, say).
  std::filesystem::path binary = {};
  int time_limit = 0;                 // as RunOptions::time_limit
  std::uint64_t file_size_limit = 0;  // as RunOptions::file_size_limit
  // Programs that must stay beside the binary (bdayctl run's bday): with
  // `unprivileged`, copied beside its copy too.
  std::vector<std::filesystem::path> beside = {};
};

// Runs the real bdayctl binary with `args` in `directory`, as RunBday runs
// bday (a new session, no controlling terminal, only the standard three
// descriptors). On Windows nothing can set its date: a run with a date
// throws there, so such a test starts with BDAY_LINUX_ONLY.
RunResult RunBdayctl(const std::filesystem::path& directory, const std::vector<std::string>& args,
                     const ToolOptions& options = {});

}  // namespace bday::testing

#endif  // BDAY_TESTS_SUPPORT_TEST_SUPPORT_H_
