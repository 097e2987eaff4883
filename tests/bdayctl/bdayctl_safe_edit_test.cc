// Edits of the user file by the real bdayctl are all or nothing: killed at
// any system call, failing at any step, on a full disk or where the user
// may not write, the old file stays byte for byte and the next edit leaves
// no temporary file; owner and mode are kept; 20 adds at once make 20
// records; and a run of bday beside a loop of edits sees one whole file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fileio/error_numbers.h"
#include "tests/support/lock_waiter.h"
#include "tests/support/small_disk.h"
#include "tests/support/syscall_trace.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

// A host whose DATA/ and files the unprivileged user may write too.
void LayOpenHost(const fs::path& dir, const std::string& users, bool missing = false) {
  HostFiles files = {{"DATA/", ""}, {"SCR/", ""}, {"bday.dat", ConfigText("SCR/", "DATA/")}};
  if (!missing) files.emplace_back("DATA/BDAY.USR", users);
  LayHost(dir, files);
  OpenToEveryone(dir);
}

std::string Users(const fs::path& dir) {
  return fs::exists(dir / "DATA/BDAY.USR") ? ReadFile(dir / "DATA/BDAY.USR") : "(missing)";
}

// The temporary files in DATA/.
std::vector<std::string> Temporaries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "DATA")) {
    const std::string name = entry.path().filename().string();
    if (name.find(".bdayctl-") != std::string::npos) names.push_back(name);
  }
  return names;
}

std::string ManyRows(int n, const std::string& prefix) {
  std::string csv;
  for (int i = 0; i < n; ++i) csv += prefix + " " + std::to_string(i) + ",03-04\r\n";
  return csv;
}

std::string ManyRecords(int n, const std::string& prefix) {
  std::string users;
  for (int i = 0; i < n; ++i) users += UserRecord(prefix + " " + std::to_string(i), "03-04");
  return users;
}

struct Edit {
  std::string name;
  std::string before;  // the user file; "(missing)" for none
  std::vector<std::string> args;
  std::string after;
};

std::vector<Edit> Edits() {
  const std::string ada = UserRecord("Ada", "07-04");
  const std::string bob = UserRecord("Bob", "01-02");
  // Large enough to take more than one block to read and to write.
  const std::string many = ManyRecords(40000, "User");
  return {
      {"add", ada, {"add", "Bob", "01-02"}, ada + bob},
      {"add to a missing file", "(missing)", {"add", "Bob", "01-02"}, bob},
      {"remove", ada + bob + ada, {"remove", "Ada"}, bob},
      {"import --replace", many, {"import", "--replace", "rows.csv"}, ManyRecords(40000, "New")},
  };
}

void Lay(const fs::path& dir, const Edit& edit) {
  LayOpenHost(dir, edit.before, edit.before == "(missing)");
  WriteFile(dir / "rows.csv", ManyRows(40000, "New"));
}

TEST(SafeEdit, KilledAtAnySystemCallTheFileIsOldOrNewAndTheNextEditLeavesNoTemporary) {
  for (const Edit& edit : Edits()) {
    SCOPED_TRACE(edit.name);
    // A sanitizer build takes most of a second for an import of 40,000
    // rows and a tenth for an add, and the sweep makes two runs per system
    // call: there it sweeps one add, and leaves the other edits, whose
    // system calls are those of the default build, to that build.
    if (kSanitizerBuild && edit.name != "add") continue;
    std::vector<Syscall> calls;
    {
      TempDir dir;
      Lay(dir.path(), edit);
      calls = TraceCalls(dir.path(), edit.args);
      ASSERT_EQ(Users(dir.path()), edit.after);
    }
    // From the lock on: before it, nothing has been touched.
    const auto lock = std::find_if(calls.begin(), calls.end(),
                                   [](const Syscall& c) { return c.name == "flock"; });
    const auto rename = std::find_if(calls.begin(), calls.end(),
                                     [](const Syscall& c) { return c.name == "rename"; });
    ASSERT_NE(lock, calls.end());
    ASSERT_NE(rename, calls.end());
    // The calls that reach files; between them the process only computes,
    // so a kill there is a kill at the next of them.
    static const std::set<std::string> kFileCalls = {
        "openat", "read",     "write",      "fsync", "fchmod",     "fchown", "close",  "rename",
        "unlink", "unlinkat", "getdents64", "flock", "newfstatat", "lseek",  "pread64"};
    int killed = 0;
    for (auto call = lock; call != calls.end() && call->name != "exit_group"; ++call) {
      if (!kFileCalls.contains(call->name)) continue;
      TempDir dir;
      Lay(dir.path(), edit);
      const RunResult result =
          RunBdayctl(dir.path(), edit.args, {.wrapper = Inject(*call, "signal=KILL")});
      // Killed on entering the call: the rename is done only after its own.
      const std::string expected = call <= rename ? edit.before : edit.after;
      if (result.exit_status == -1) {
        ++killed;
        EXPECT_EQ(Users(dir.path()), expected) << "killed at " << call->line;
      } else {
        EXPECT_EQ(Users(dir.path()), edit.after) << "not killed at " << call->line;
      }
      const RunResult next = RunBdayctl(dir.path(), {"add", "Zed", "12-12", "--duplicate"});
      EXPECT_EQ(next.exit_status, 0) << next.standard_error;
      EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{}) << "killed at " << call->line;
      const std::string now = Users(dir.path());
      EXPECT_TRUE(now == expected + UserRecord("Zed", "12-12") ||
                  now == (expected == "(missing)" ? "" : expected) + UserRecord("Zed", "12-12"))
          << "killed at " << call->line;
    }
    EXPECT_GT(killed, 20);
  }
}

struct Failure {
  std::string where;  // which call fails
  std::string error;  // as strace names it
  std::string says;   // on standard error
  bool replaced;      // whether the new file is in place all the same
};

TEST(SafeEdit, AFailingStepLeavesTheOldFileAndNoTemporaryAndSaysWhy) {
  const std::string ada = UserRecord("Ada", "07-04");
  const std::string after = ada + UserRecord("Bob", "01-02");
  TempDir traced;
  LayOpenHost(traced.path(), ada);
  const std::vector<Syscall> calls = TraceCalls(traced.path(), {"add", "Bob", "01-02"});
  // The new file's descriptor, to tell its calls from the others' (the
  // same number may have served a file read before it).
  std::size_t created = calls.size();
  int fd = -1;
  for (std::size_t i = 0; i < calls.size() && fd < 0; ++i) {
    if (calls[i].name == "openat" && calls[i].line.find(".bdayctl-") != std::string::npos) {
      created = i;
      fd = std::atoi(calls[i].line.c_str() + calls[i].line.rfind("= ") + 2);
    }
  }
  ASSERT_GE(fd, 0);
  const std::string on_new = "(" + std::to_string(fd) + ",";
  // The `nth` call `name` with `part` in it, from the creation of the new
  // file on, or from the start for the lock.
  const auto find = [&](const std::string& name, const std::string& part, int nth = 1) {
    for (std::size_t i = name == "flock" ? 0 : created; i < calls.size(); ++i) {
      if (calls[i].name == name && calls[i].line.find(part) != std::string::npos && --nth == 0) {
        return calls[i];
      }
    }
    ADD_FAILURE() << "no call " << name << " with " << part;
    return Syscall{};
  };
  const std::vector<std::pair<Syscall, Failure>> cases = {
      {find("flock", "LOCK_EX"), {"lock", "ENOLCK", "DATA/: No locks available", false}},
      {find("openat", ".bdayctl-"),
       {"create", "EACCES", "DATA/: Permission denied; the user file is unchanged", false}},
      {find("write", on_new),
       {"write", "ENOSPC", "DATA/BDAY.USR: No space left on device; the user file is unchanged",
        false}},
      {find("fsync", "(" + std::to_string(fd) + ")"),
       {"flush", "EIO", "DATA/BDAY.USR: Input/output error; the user file is unchanged", false}},
      {find("fchmod", on_new),
       {"mode", "EPERM", "DATA/BDAY.USR: Operation not permitted; the user file is unchanged",
        false}},
      {find("close", "(" + std::to_string(fd) + ")"),
       {"close", "EIO", "DATA/BDAY.USR: Input/output error; the user file is unchanged", false}},
      {find("rename", ".bdayctl-"),
       {"rename", "EXDEV", "DATA/BDAY.USR: Invalid cross-device link; the user file is unchanged",
        false}},
      {find("fsync", "", 2),
       {"directory flush", "EIO",
        "DATA/: Input/output error; the change is made but may not be on disk yet", true}},
  };
  for (const auto& [call, failure] : cases) {
    SCOPED_TRACE(failure.where + " at " + call.line);
    TempDir dir;
    LayOpenHost(dir.path(), ada);
    const RunResult result = RunBdayctl(dir.path(), {"add", "Bob", "01-02"},
                                        {.wrapper = Inject(call, "error=" + failure.error)});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "bdayctl: " + failure.says + "\n");
    EXPECT_EQ(Users(dir.path()), failure.replaced ? after : ada);
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
  }
}

TEST(SafeEdit, OnAFullDiskTheOldFileStays) {
  TempDir dir;
  const SmallDisk disk(dir / "disk", "64k");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const fs::path host = dir / "disk/host";
  // 40,000 bytes of users: a second copy does not fit in 64 KiB.
  const std::string users = ManyRecords(1111, "User");
  LayOpenHost(host, users);
  WriteFile(dir / "rows.csv", ManyRows(2000, "New"));
  const struct {
    std::vector<std::string> args;
  } edits[] = {{{"add", "Bob", "01-02"}},
               {{"import", "--replace", (dir / "rows.csv").string()}},
               {{"remove", "User 7"}}};
  for (const auto& edit : edits) {
    const RunResult result = RunBdayctl(host, edit.args);
    EXPECT_EQ(result.exit_status, 1) << edit.args[0];
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error,
              "bdayctl: DATA/BDAY.USR: No space left on device; the user file is unchanged\n");
    EXPECT_EQ(Users(host), users);
    EXPECT_EQ(Temporaries(host), std::vector<std::string>{});
  }
  // With room again, the edit goes through.
  WriteFile(host / "DATA/BDAY.USR", ManyRecords(100, "User"));
  EXPECT_EQ(RunBdayctl(host, {"add", "Bob", "01-02"}).exit_status, 0);
}

TEST(SafeEdit, WhereTheUserMayNotWriteNothingChanges) {
  const std::string ada = UserRecord("Ada", "07-04");
  const struct {
    std::string name;
    std::function<void(const fs::path&)> lay;
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {"read-only user file",
       [](const fs::path& d) { fs::permissions(d / "DATA/BDAY.USR", fs::perms(0444)); },
       {"add", "Bob", "01-02"},
       1,
       "bdayctl: DATA/BDAY.USR: Permission denied; the user file is unchanged\n"},
      {"read-only directory",
       [](const fs::path& d) { fs::permissions(d / "DATA", fs::perms(0555)); },
       {"add", "Bob", "01-02"},
       1,
       "bdayctl: DATA/: Permission denied; the user file is unchanged\n"},
      {"read-only directory, no user file",
       [](const fs::path& d) {
         fs::remove(d / "DATA/BDAY.USR");
         fs::permissions(d / "DATA", fs::perms(0555));
       },
       {"import", "--replace", "-"},
       1,
       "bdayctl: DATA/: Permission denied; the user file is unchanged\n"},
      {"a file another user owns, in a directory anyone may write",
       [](const fs::path& d) { ASSERT_EQ(::chown((d / "DATA/BDAY.USR").c_str(), 0, 0), 0); },
       {"remove", "Ada"},
       1,
       "bdayctl: DATA/BDAY.USR: cannot give the new file the owner of the old one (user 0, group "
       "0): Operation not permitted; the user file is unchanged\n"},
      {"no match where nothing may be written",
       [](const fs::path& d) { fs::permissions(d / "DATA", fs::perms(0555)); },
       {"remove", "Bob"},
       1,
       "bdayctl: DATA/BDAY.USR: no record of Bob; nothing was changed\n"},
      {"unreadable user file",
       [](const fs::path& d) { fs::permissions(d / "DATA/BDAY.USR", fs::perms(0000)); },
       {"list"},
       1,
       "bdayctl: DATA/BDAY.USR: Permission denied\n"},
      {"unreadable bday.dat",
       [](const fs::path& d) { fs::permissions(d / "bday.dat", fs::perms(0000)); },
       {"list"},
       2,
       "bdayctl: bday.dat: cannot be read: " + std::string(fileio::ErrorMeaning(75)) +
           " (error 75)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    LayOpenHost(dir.path(), ada);
    c.lay(dir.path());
    const RunResult result =
        RunBdayctl(dir.path(), c.args, {.unprivileged = true, .standard_input = "Bob,01-02\n"});
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, c.says);
    fs::permissions(dir / "DATA", fs::perms::all);
    if (fs::exists(dir / "DATA/BDAY.USR")) {
      fs::permissions(dir / "DATA/BDAY.USR", fs::perms(0666));
      EXPECT_EQ(Users(dir.path()), ada);
    }
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
  }
  // Reading needs no more than reading.
  TempDir dir;
  LayOpenHost(dir.path(), ada);
  fs::permissions(dir / "DATA/BDAY.USR", fs::perms(0444));
  fs::permissions(dir / "DATA", fs::perms(0555));
  const RunResult listed = RunBdayctl(dir.path(), {"list"}, {.unprivileged = true});
  EXPECT_EQ(listed.exit_status, 0) << listed.standard_error;
  EXPECT_EQ(listed.standard_output, "1  07-04  Ada\n");
}

TEST(SafeEdit, KeepsTheOwnerAndModeOfTheOldFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  TempDir dir;
  LayOpenHost(dir.path(), UserRecord("Ada", "07-04"));
  const fs::path file = dir / "DATA/BDAY.USR";
  ASSERT_EQ(::chown(file.c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(file.c_str(), 02640), 0);
  ASSERT_EQ(RunBdayctl(dir.path(), {"add", "Bob", "01-02"}).exit_status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234U);
  EXPECT_EQ(st.st_gid, 5678U);
  EXPECT_EQ(st.st_mode & 07777, 02640U);
  EXPECT_EQ(Users(dir.path()), UserRecord("Ada", "07-04") + UserRecord("Bob", "01-02"));
}

TEST(SafeEdit, AUserFileWithNoWriteBitIsRefusedToRootAsTheRunRefusesIt) {
  const std::string ada = UserRecord("Ada", "07-04");
  const struct {
    std::vector<std::string> args;
    int mode;
    int status;
  } cases[] = {
      {{"add", "Bob", "01-02"}, 0444, 1},
      {{"remove", "Ada"}, 0444, 1},
      {{"import", "-"}, 0400, 1},
      {{"import", "--replace", "-"}, 0000, 1},
      // A write bit for some users only: the system's own answer, which
      // lets root write.
      {{"add", "Bob", "01-02"}, 0600, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back() + " on mode " + std::to_string(c.mode));
    TempDir dir;
    LayOpenHost(dir.path(), ada);
    WriteFile(dir / "DATA/WELCOME.ORI", "Welcome\r\n");
    fs::permissions(dir / "DATA/BDAY.USR", fs::perms(c.mode));
    const RunResult result = RunBdayctl(dir.path(), c.args, {.standard_input = "Bob,01-02\n"});
    EXPECT_EQ(result.exit_status, c.status) << result.standard_error;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "DATA/BDAY.USR").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(c.mode));
    if (c.status == 0) continue;
    // The words any other user gets, whoever runs it.
    EXPECT_EQ(result.standard_error,
              "bdayctl: DATA/BDAY.USR: Permission denied; the user file is unchanged\n");
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(ReadFile(dir / "DATA/BDAY.USR"), ada);
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
    // And the run, as the same user, refuses the file too.
    EXPECT_EQ(RunBday(dir.path()).exit_status, 0);
    EXPECT_EQ(ReadFile(dir / "DATA/BDERROR").substr(0, 11), "ERROR # 75 ");
  }
}

TEST(SafeEdit, AnEditThatWaitsForAnothersLockSaysSoOnStandardError) {
  TempDir dir;
  LayOpenHost(dir.path(), UserRecord("Ada", "07-04"));
  // Another edit holds the lock of DATA/ until this one waits for it.
  const int held = ::open((dir / "DATA").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::atomic<bool> ended = false;
  bool waiter_seen = false;
  std::string users_while_held;
  std::thread other([&] {
    waiter_seen = AwaitAWaiterForTheLockOf(dir / "DATA", ended);
    users_while_held = Users(dir.path());
    ::close(held);
  });
  const RunResult waited = RunBdayctl(dir.path(), {"add", "Bob", "01-02"});
  ended = true;
  other.join();
  EXPECT_TRUE(waiter_seen) << "the edit never waited for the lock";
  EXPECT_EQ(users_while_held, UserRecord("Ada", "07-04")) << "the edit did not wait";
  EXPECT_EQ(waited.exit_status, 0) << waited;
  EXPECT_EQ(waited.standard_error,
            "bdayctl: waiting for another bdayctl to finish its change of the files in DATA/ (it "
            "holds their edit lock)\n");
  EXPECT_EQ(Users(dir.path()), UserRecord("Ada", "07-04") + UserRecord("Bob", "01-02"));

  // With nobody else at work, nothing is said.
  const RunResult alone = RunBdayctl(dir.path(), {"remove", "Bob"});
  EXPECT_EQ(alone.exit_status, 0);
  EXPECT_EQ(alone.standard_error, "");
}

TEST(SafeEdit, TwentyAddsAtOnceMakeTwentyRecords) {
  TempDir dir;
  LayOpenHost(dir.path(), "", /*missing=*/true);
  std::vector<std::future<RunResult>> adds;
  adds.reserve(20);
  for (int i = 0; i < 20; ++i) {
    adds.push_back(std::async(std::launch::async, [&dir, i] {
      return RunBdayctl(dir.path(), {"add", "User " + std::to_string(i), "05-05"});
    }));
  }
  for (auto& add : adds) {
    const RunResult result = add.get();
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  }
  const std::string users = Users(dir.path());
  ASSERT_EQ(users.size(), 20 * 36U);
  std::set<std::string> records;
  for (std::size_t at = 0; at < users.size(); at += 36) records.insert(users.substr(at, 36));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(records.count(UserRecord("User " + std::to_string(i), "05-05")), 1U) << i;
  }
  EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
}

TEST(SafeEdit, ARunBesideALoopOfEditsSeesOneWholeFile) {
  // Each edit puts in a generation: a file of 5000 records whose first and
  // last have today's birthday and the generation's name. A run that read
  // parts of two files would greet two generations, or one name alone.
  TempDir dir;
  const auto generation = [](int g) {
    std::string csv = "Gen " + std::to_string(g) + " first,07-04\n";
    for (int i = 0; i < 4998; ++i) csv += "Other " + std::to_string(i) + ",01-01\n";
    return csv + "Gen " + std::to_string(g) + " last,07-04\n";
  };
  LayOpenHost(dir.path(), "");
  WriteFile(dir / "DATA/WELCOME.ORI", "Welcome\r\n");
  ASSERT_EQ(RunBdayctl(dir.path(), {"import", "--replace", "-"}, {.standard_input = generation(0)})
                .exit_status,
            0);

  std::atomic<bool> stop = false;
  std::atomic<int> edits = 0;
  std::thread editor([&] {
    for (int g = 1; !stop; ++g) {
      const RunResult result =
          RunBdayctl(dir.path(), {"import", "--replace", "-"}, {.standard_input = generation(g)});
      if (result.exit_status != 0) ADD_FAILURE() << result;
      ++edits;
    }
  });
  std::set<std::string> seen;
  // 40 runs at least, and on until the edits have gone on meanwhile, however
  // a busy machine shares its time between the two; the guard ends a hang.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  const auto enough = [&] { return edits > 5 && seen.size() > 2; };
  for (int run = 0; run < 40 || (!enough() && std::chrono::steady_clock::now() < guard); ++run) {
    const RunResult result = RunBday(dir.path());
    ASSERT_EQ(result.exit_status, 0) << result;
    ASSERT_FALSE(fs::exists(dir / "DATA/BDERROR")) << ReadFile(dir / "DATA/BDERROR");
    const std::string screen = ReadFile(dir / "SCR/WELCOME");
    const std::size_t first = screen.find("Gen ");
    ASSERT_NE(first, std::string::npos) << screen;
    const std::string g = screen.substr(first + 4, screen.find(' ', first + 4) - first - 4);
    EXPECT_EQ(screen, "Welcome\r\n" + Greeting({PaddedName("Gen " + g + " first"),
                                                PaddedName("Gen " + g + " last")}));
    seen.insert(g);
  }
  stop = true;
  editor.join();
  // The edits did go on meanwhile.
  EXPECT_GT(edits.load(), 5);
  EXPECT_GT(seen.size(), 2U);
}

}  // namespace
}  // namespace bday::testing
