// bdayctl run end to end: the real bdayctl starts the real bday beside it
// in the host directory, under faketime on Linux (on the real clock under
// Wine), and judges that run alone: a good night exits 0 with nothing on
// standard output; a run that logs, reports on its console or leaves a
// screen unwritten exits 1 with status's words, even when an earlier run
// left good screens; a bday that cannot be started is a failed night; and
// an edit that holds the edit lock makes the run wait, within its bound.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "announcer/host_files.h"
#include "tests/support/test_support.h"
#ifndef _WIN32
#include "tests/support/lock_waiter.h"
#endif

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

// Nothing sets a Windows program's date from outside: there the run and
// its judge take the real clock's.
std::string Date() {
  return kOnWindows ? "" : "2024-07-04";
}

// Today as the error log writes it.
std::string TodayText() {
  if (!kOnWindows) return "07-04-2024";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%Y", &local);
  return text;
}

const char* Separator() {
  return kOnWindows ? "\\" : "/";
}

void LaySample(const fs::path& root) {
  fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples" / "host", root, fs::copy_options::recursive);
}

fs::path ErrorLog(const fs::path& root) {
  return root / announcer::ErrorLogName("data/");
}

RunResult RunNight(const fs::path& root, const std::vector<std::string>& more = {},
                   ToolOptions options = {}) {
  options.date = Date();
  std::vector<std::string> args = {"run"};
  args.insert(args.end(), more.begin(), more.end());
  return RunBdayctl(root, args, options);
}

// Whether each screen ends in a greeting the run wrote today (the sample's
// templates hold none).
bool ScreensGreet(const fs::path& root) {
  const std::vector<std::string> screens = {"welcome", "welcomec", "welcomeg"};
  return std::ranges::all_of(screens, [&](const std::string& screen) {
    return ReadFile(root / "gfiles" / screen).find("birthday") != std::string::npos;
  });
}

struct Night {
  const char* name;
  std::function<void(const fs::path&)> lay;
  int exit_status;
  std::vector<std::string> said;  // pieces of standard output, in order
  std::string on_error = {};      // a piece of standard error; none when empty
};

TEST(Run, JudgesTheNightItRan) {
  const std::vector<Night> nights = {
      {"a good night", LaySample, 0, {}},
      {"a good night after an earlier run logged an error today",
       [](const fs::path& root) {
         LaySample(root);
         WriteFile(ErrorLog(root), LogLine(75, TodayText()));
       },
       0,
       {}},
      {"a log of another day, which the run leaves alone",
       [](const fs::path& root) {
         LaySample(root);
         WriteFile(ErrorLog(root), LogLine(75, "01-01-2001"));
       },
       0,
       {}},
      {"a screen prefix whose directory is missing",
       [](const fs::path& root) {
         LaySample(root);
         WriteFile(root / "bday.dat", ConfigText(std::string("nowhere") + Separator(), "data/"));
       },
       1,
       {"This run (" + TodayText() + ") failed: ", "it logged error 76"}},
      // No lock to take: bday runs all the same, and the verdict ends in
      // its line as for any failed night.
      {"no bday.dat",
       [](const fs::path&) {},
       1,
       {"BDERROR: \"ERROR # 52 OCCURRED ON " + TodayText(),
        "\nThis run (" + TodayText() +
            ") failed: bday.dat cannot be used; it logged error 52: a file that should be open "
            "is not (bday.dat missing, for example).\n"},
       "bdayctl: bday.dat: not found in "},
      // What bday writes to standard output is no console report: it is
      // passed on to standard error, and the night is good.
      {"screens sent to standard output (SCRN:)",
       [](const fs::path& root) {
         LaySample(root);
         WriteFile(root / "bday.dat", ConfigText("SCRN:", "data/"));
         fs::remove_all(root / "gfiles");
       },
       0,
       {},
       "Happy Birthday to the following users:"},
  };
  for (const Night& night : nights) {
    SCOPED_TRACE(night.name);
    TempDir dir;
    night.lay(dir.path());
    const RunResult result = RunNight(dir.path());
    EXPECT_EQ(result.exit_status, night.exit_status) << result;
    if (night.on_error.empty()) {
      EXPECT_EQ(result.standard_error, "") << result;
    } else {
      EXPECT_NE(result.standard_error.find(night.on_error), std::string::npos) << result;
    }
    if (night.exit_status == 0) {
      EXPECT_EQ(result.standard_output, "");
      if (fs::exists(dir / "gfiles")) {
        EXPECT_TRUE(ScreensGreet(dir.path()));
      }
    }
    std::size_t at = 0;
    for (const std::string& piece : night.said) {
      at = result.standard_output.find(piece, at);
      EXPECT_NE(at, std::string::npos) << piece << "\n" << result.standard_output;
      if (at == std::string::npos) break;
    }
  }
}

TEST(Run, RefusesAUserFileOfItsOwn) {
  TempDir dir;
  LaySample(dir.path());
  const RunResult result = RunNight(dir.path(), {"--file", "other.usr"});
  EXPECT_EQ(result.exit_status, 2) << result;
  EXPECT_EQ(result.standard_output, "");
  EXPECT_FALSE(fs::exists(ErrorLog(dir.path())));
}

// As for every command, a --dir that cannot be entered is a usage error:
// status and run say so with 2 too, which tells a monitor a mistyped line
// from a failed night.
TEST(Run, ADirThatCannotBeEnteredIsAUsageError) {
  TempDir dir;
  for (const char* command : {"status", "run"}) {
    SCOPED_TRACE(command);
    const RunResult result =
        RunBdayctl(dir.path(), {"--dir", (dir / "nonexistent").string(), command});
    EXPECT_EQ(result.exit_status, 2) << result;
    EXPECT_EQ(result.standard_output, "");
    EXPECT_TRUE(
        result.standard_error.starts_with("bdayctl: " + (dir / "nonexistent").string() + ": "))
        << result;
  }
}

#ifndef _WIN32

// The host open to the unprivileged user, and bday and bdayctl copied
// where that user reaches them.
ToolOptions Unprivileged() {
  return {.unprivileged = true, .beside = {BDAY_BINARY}};
}

TEST(Run, ATemplateTheRunsUserMayNotReadFailsTheNight) {
  BDAY_LINUX_ONLY("an unprivileged user and file modes");
  TempDir dir;
  LaySample(dir.path());
  OpenToEveryone(dir.path());
  fs::permissions(dir / "data/welcomec.ori", fs::perms::none);
  const RunResult result = RunNight(dir.path(), {}, Unprivileged());
  ASSERT_EQ(result.wrapper_failure, "") << result;
  EXPECT_EQ(result.exit_status, 1) << result;
  const std::string& words = result.standard_output;
  EXPECT_NE(words.find("gfiles/welcomec: "), std::string::npos) << words;
  EXPECT_NE(words.find("This run (07-04-2024) failed: "), std::string::npos) << words;
  EXPECT_NE(words.find("it logged error 75: access denied"), std::string::npos) << words;
}

TEST(Run, ASecondRunThatFailsWithoutItsLogFailsThoughTheFirstRebuiltEveryScreen) {
  BDAY_LINUX_ONLY("an unprivileged user and file modes");
  TempDir dir;
  LaySample(dir.path());
  OpenToEveryone(dir.path());
  const RunResult good = RunNight(dir.path(), {}, Unprivileged());
  ASSERT_EQ(good.wrapper_failure, "") << good;
  ASSERT_EQ(good.exit_status, 0) << good;
  EXPECT_EQ(good.standard_output, "");
  EXPECT_EQ(good.standard_error, "");
  ASSERT_TRUE(ScreensGreet(dir.path()));
  const RunResult status = RunBdayctl(dir.path(), {"status", "-q"}, {.date = Date()});
  ASSERT_EQ(status.exit_status, 0) << status;

  // Nothing the run writes may be written now, the log no more than the
  // screens: the run can only say so on its console. The first run's
  // screens stay, ending in today's greeting, written today.
  WriteFile(ErrorLog(dir.path()), "");
  for (const char* name : {"data", "gfiles"}) {
    for (const auto& entry : fs::directory_iterator(dir / name)) {
      fs::permissions(entry.path(),
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    fs::permissions(dir / name, fs::perms(0555));
  }
  const RunResult second = RunNight(dir.path(), {}, Unprivileged());
  EXPECT_EQ(second.exit_status, 1) << second;
  // bday's console report, passed through to standard error, on a line of
  // its own.
  EXPECT_NE(second.standard_error.find("Error 75  at pgm-ctr: "), std::string::npos) << second;
  EXPECT_TRUE(second.standard_error.ends_with("\n")) << second;
  const std::string& words = second.standard_output;
  EXPECT_NE(words.find("gfiles/welcome: written 2024-07-04 12:00 (today), ends in today's greeting "
                       "(greets 2 users), before this run, which did not write it\n"),
            std::string::npos)
      << words;
  EXPECT_NE(words.find("This run (07-04-2024) failed: it reported error 75 at step "),
            std::string::npos)
      << words;
  EXPECT_NE(words.find("; it rebuilt no screen.\n"), std::string::npos) << words;
}

// bday and bdayctl copied into `bin`, so that the test may take bday away.
fs::path CopyPrograms(const fs::path& bin) {
  fs::create_directories(bin);
  fs::copy_file(BDAY_BINARY, bin / "bday");
  fs::copy_file(BDAYCTL_BINARY, bin / "bdayctl");
  return bin / "bdayctl";
}

TEST(Run, ABdayThatCannotBeStartedIsAFailedNight) {
  BDAY_LINUX_ONLY("file modes of the copied programs");
  struct Broken {
    const char* name;
    std::function<void(const fs::path& bday)> apply;
    const char* words;
  };
  const std::vector<Broken> kinds = {
      {"missing beside bdayctl", [](const fs::path& bday) { fs::remove(bday); },
       "bday cannot be started: No such file or directory"},
      {"not executable", [](const fs::path& bday) { fs::permissions(bday, fs::perms::owner_read); },
       "bday cannot be started: Permission denied"},
  };
  for (const Broken& kind : kinds) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    LaySample(dir / "host");
    const fs::path bdayctl = CopyPrograms(dir / "bin");
    // A good run first: its screens must not hide the failure after it.
    ASSERT_EQ(RunNight(dir / "host", {}, {.binary = bdayctl}).exit_status, 0);
    kind.apply(dir / "bin/bday");
    const RunResult result = RunNight(dir / "host", {}, {.binary = bdayctl});
    EXPECT_EQ(result.exit_status, 1) << result;
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "bdayctl: " + (dir / "bin/bday").string() + ": " + kind.words +
                                         "; the screens are as the last run left them\n");
  }
}

// An edit of the user file's directory under way, as the test holds its
// lock (the flock() on the directory that add, remove and import take).
class HeldLock {
 public:
  explicit HeldLock(const fs::path& directory)
      : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Whether an edit could take the lock of `dir` now.
bool LockIsFree(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// A run killed while its bday is still at work: bday holds the edit lock
// until it ends, so no edit slips in under a night in progress. The bday
// beside this bdayctl is a stand-in that waits on a FIFO, and says so by
// opening another for writing.
TEST(Run, ARunKilledMidNightLeavesTheLockWithItsBday) {
  BDAY_LINUX_ONLY("a shell script as bday, FIFOs and flock()");
  TempDir dir;
  LaySample(dir / "host");
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  fs::copy_file(BDAYCTL_BINARY, bin / "bdayctl");
  const fs::path started = dir / "started";
  const fs::path go_on = dir / "go-on";
  ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(go_on.c_str(), 0600), 0);
  WriteFile(bin / "bday", "#!/bin/sh\necho $$ > '" + started.string() + "'\nread line < '" +
                              go_on.string() + "'\n");
  fs::permissions(bin / "bday", fs::perms::owner_all);
  RunResult result;
  std::thread night([&] { result = RunNight(dir / "host", {}, {.binary = bin / "bdayctl"}); });
  // The stand-in's pid, once it is running under the lock.
  std::string pid = ReadFile(started);
  ASSERT_FALSE(pid.empty());
  // Its parent is the run.
  const std::string stat = ReadFile(fs::path("/proc") / std::to_string(std::stoi(pid)) / "stat");
  const std::size_t after_name = stat.rfind(')');
  ASSERT_NE(after_name, std::string::npos);
  const pid_t run = std::stoi(stat.substr(after_name + 4));
  ASSERT_EQ(::kill(run, SIGKILL), 0);
  night.join();
  EXPECT_EQ(result.signal, SIGKILL) << result;
  EXPECT_FALSE(LockIsFree(dir / "host" / "data")) << "the lock ended with bdayctl, not with bday";
  WriteFile(go_on, "\n");
  // The stand-in's end closes its copy of the lock, zombie or not.
  bool freed = false;
  for (int tries = 0; !freed && tries < 60000; ++tries) {
    freed = LockIsFree(dir / "host" / "data");
    if (!freed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(freed) << "the lock outlived bday";
}

// A test run by root leaves no file that only root may use: bday runs as
// the owner of bday.dat, and the screen it makes is that user's.
TEST(Run, RunByRootRunsBdayAsTheOwnerOfBdayDat) {
  BDAY_LINUX_ONLY("root, chown and file owners");
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give files away";
  TempDir dir;
  LaySample(dir / "host");
  fs::remove(dir / "host" / "gfiles" / "welcomec");
  OpenToEveryone(dir.path());
  fs::create_directories(dir / "bin");
  for (const fs::path& program : {fs::path(BDAYCTL_BINARY), fs::path(BDAY_BINARY)}) {
    fs::copy_file(program, dir / "bin" / program.filename());
    fs::permissions(dir / "bin" / program.filename(), fs::perms::all);
  }
  fs::permissions(dir / "bin", fs::perms::all);
  ASSERT_EQ(::chown((dir / "host").c_str(), 65534, 65534), 0);
  for (const auto& entry : fs::recursive_directory_iterator(dir / "host")) {
    ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
  }
  const RunResult result = RunNight(dir / "host", {}, {.binary = dir / "bin" / "bdayctl"});
  EXPECT_EQ(result.exit_status, 0) << result;
  EXPECT_EQ(result.standard_error, "");
  // The run names the screen it makes as bday.dat spells it, upper-cased.
  const fs::path screen = dir / "host" / "gfiles" / "WELCOMEC";
  struct stat made {};
  ASSERT_EQ(::lstat(screen.c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, 65534U);
  EXPECT_NE(ReadFile(screen).find("birthday"), std::string::npos);
}

TEST(Run, WaitsForAnEditThatHoldsTheLockThenRuns) {
  BDAY_LINUX_ONLY("/proc/locks shows the waiter");
  TempDir dir;
  LaySample(dir.path());
  WriteFile(dir / "gfiles/welcome", "the last run's screen\r\n");
  HeldLock edit(dir / "data");
  std::atomic<bool> ended = false;
  bool waiter_seen = false;
  bool ran_meanwhile = true;
  std::thread holder([&] {
    waiter_seen = AwaitAWaiterForTheLockOf(dir / "data", ended);
    ran_meanwhile = ReadFile(dir / "gfiles/welcome") != "the last run's screen\r\n";
    edit.Release();
  });
  const RunResult result = RunNight(dir.path());
  ended = true;
  holder.join();
  EXPECT_TRUE(waiter_seen) << "the run never waited for the lock";
  EXPECT_FALSE(ran_meanwhile) << "bday ran while the edit held the lock";
  EXPECT_EQ(result.exit_status, 0) << result;
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error,
            "bdayctl: waiting for another bdayctl to finish its change of the files in data/ (it "
            "holds their edit lock); bday starts when it is done, or not at all after 600 "
            "seconds\n");
  EXPECT_TRUE(ScreensGreet(dir.path()));
}

TEST(Run, GivesUpAfterItsWaitAndDoesNotRunBday) {
  BDAY_LINUX_ONLY("an flock() the test holds");
  for (const std::string wait : {"0", "1", "2"}) {
    SCOPED_TRACE(wait);
    TempDir dir;
    LaySample(dir.path());
    WriteFile(dir / "gfiles/welcome", "the last run's screen\r\n");
    HeldLock edit(dir / "data");
    const RunResult result = RunNight(dir.path(), {"--wait", wait});
    EXPECT_EQ(result.exit_status, 1) << result;
    EXPECT_EQ(result.standard_output, "");
    const std::string gave_up =
        "bdayctl: data/: another bdayctl held the edit lock of these "
        "files for " +
        wait + (wait == "1" ? " second" : " seconds") +
        ", so bday was not started: the screens are as the last "
        "run left them\n";
    // Past the moment an edit waits before it says so, the run says so too;
    // at a wait of 1 second, whether it says so first is a race.
    if (wait == "1") {
      EXPECT_TRUE(result.standard_error.ends_with(gave_up)) << result;
    } else {
      EXPECT_EQ(result.standard_error,
                (wait == "0" ? ""
                             : "bdayctl: waiting for another bdayctl to finish its change of "
                               "the files in data/ (it holds their edit lock); bday starts "
                               "when it is done, or not at all after 2 seconds\n") +
                    gave_up);
    }
    EXPECT_EQ(ReadFile(dir / "gfiles/welcome"), "the last run's screen\r\n");
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace bday::testing
