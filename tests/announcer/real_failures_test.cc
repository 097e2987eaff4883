// Real failures on the real binary: a full device, files the run may not
// open (read-only ones for root too), too few descriptors, the file size
// limit, directories where files belong and prefixes naming missing
// directories, all produced by the operating system itself.
// Every run must exit 0 with nothing on standard output, leave the one log
// line (or the fatal report on standard error when the log itself fails)
// and change nothing else on disk.
//
// Last, through the file seam: a user file longer than 4 GiB, which no test
// directory can hold, to show that the record count stays exact and the
// first record past byte 2^32 - 1 ends the run with 63.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "announcer/announcer_run.h"
#include "announcer/step_locator.h"
#include "hosts/forwarding_host.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

std::string NumberText(int n) {
  return " " + std::to_string(n) + " ";
}

// The report for a log that cannot be opened.
std::string OpenLogReport(int n) {
  return "\nError" + NumberText(n) +
         " at pgm-ctr:" + NumberText(static_cast<int>(announcer::StepLocator::kOpenErrorLog));
}

// Today's local date as the log writes it.
std::string LocalDateText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[48];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  return text;
}

// The sanitizer build (ASan and UBSan together) cannot run two of these
// tests: its runtime needs descriptors of its own (UBSan checks each new
// dynamic type through a pipe, so with one free descriptor every virtual
// call is reported as an invalid object), and the 119 million record reads
// of a 4 GiB user file take about 50 s there instead of 3 s
// (kSanitizerBuild).

// Everything under `dir`, so a test can tell exactly what a run changed:
// file bytes, symbolic links by their target, directories by a marker.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (IsEditLock(entry.path())) continue;
    const std::string name = fs::relative(entry.path(), dir).generic_string();
    if (entry.is_symlink()) {
      entries[name] = "symlink to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "(directory)";
    } else {
      entries[name] = ReadFile(entry.path());
    }
  }
  return entries;
}

// A small host: bday.dat naming SCR/ and DATA/, a user file with today's
// birthday (4 July), two templates, an old WELCOME screen. Everything is
// open to the unprivileged user unless a case takes that away.
void LaySmallHost(const fs::path& dir, const std::string& config = ConfigText("SCR/", "DATA/")) {
  LayHost(dir, {{"bday.dat", config},
                {"DATA/BDAY.USR", UserRecord("Ada Lovelace", "07-04")},
                {"DATA/WELCOME.ORI", "Welcome to the board\r\n"},
                {"DATA/WELCOMEG.ORI", "Guests welcome\r\n"},
                {"SCR/WELCOME", "old screen\r\n"}});
  OpenToEveryone(dir);
}

void Chmod(const fs::path& path, int mode) {
  fs::permissions(path, fs::perms(mode));
}

void ReplaceWithDirectory(const fs::path& path) {
  fs::remove(path);
  fs::create_directory(path);
}

struct RunCase {
  std::string name;
  std::function<void(const fs::path&)> lay;
  bool unprivileged = false;
  std::string log;                   // where the one log line must be; "" for the fatal report
  int number = 0;                    // the log line's number, or the fatal report's
  bool override_file_modes = false;  // unprivileged, but holding CAP_DAC_OVERRIDE
};

TEST(RealFailures, EachEndsWithItsLogLineOrTheFatalReportAndChangesNothingElse) {
  BDAY_LINUX_ONLY("symlinks to /dev/full, unprivileged users and directory modes");
  const std::string old_log = "ERROR # 52 OCCURRED ON 01-02-2020\r\n";
  const std::vector<RunCase> cases = {
      {"screen is a link to /dev/full",
       [](const fs::path& d) {
         LaySmallHost(d);
         fs::remove(d / "SCR/WELCOME");
         fs::create_symlink("/dev/full", d / "SCR/WELCOME");
       },
       false, "DATA/BDERROR", 61},
      {"template unreadable",
       [](const fs::path& d) {
         LaySmallHost(d);
         Chmod(d / "DATA/WELCOME.ORI", 0000);
       },
       true, "DATA/BDERROR", 75},
      {"screen read-only",
       [](const fs::path& d) {
         LaySmallHost(d);
         Chmod(d / "SCR/WELCOME", 0444);
       },
       true, "DATA/BDERROR", 75},
      {"user file read-only",
       [](const fs::path& d) {
         LaySmallHost(d);
         Chmod(d / "DATA/BDAY.USR", 0444);
       },
       true, "DATA/BDERROR", 75},
      {"log read-only, no bday.dat",
       [&](const fs::path& d) {
         WriteFile(d / "BDERROR", old_log);
         Chmod(d / "BDERROR", 0444);
       },
       true, "", 75},
      // Read-only is read-only for root too, and for a process the system
      // lets override file modes: Random and Output opens alike.
      {"screen read-only, as root",
       [](const fs::path& d) {
         LaySmallHost(d);
         Chmod(d / "SCR/WELCOME", 0444);
       },
       false, "DATA/BDERROR", 75},
      {"screen read-only, with CAP_DAC_OVERRIDE",
       [](const fs::path& d) {
         LaySmallHost(d);
         Chmod(d / "SCR/WELCOME", 0444);
       },
       true, "DATA/BDERROR", 75, true},
      {"user file read-only, as root",
       [](const fs::path& d) {
         LaySmallHost(d);
         Chmod(d / "DATA/BDAY.USR", 0444);
       },
       false, "DATA/BDERROR", 75},
      {"log read-only, no bday.dat, as root",
       [&](const fs::path& d) {
         WriteFile(d / "BDERROR", old_log);
         Chmod(d / "BDERROR", 0444);
       },
       false, "", 75},
      {"log read-only, template unreadable",
       [&](const fs::path& d) {
         LaySmallHost(d);
         Chmod(d / "DATA/WELCOME.ORI", 0000);
         WriteFile(d / "DATA/BDERROR", old_log);
         Chmod(d / "DATA/BDERROR", 0444);
       },
       true, "", 75},
      {"bday.dat is a directory", [](const fs::path& d) { fs::create_directory(d / "bday.dat"); },
       false, "BDERROR", 75},
      {"user file is a directory",
       [](const fs::path& d) {
         LaySmallHost(d);
         ReplaceWithDirectory(d / "DATA/BDAY.USR");
       },
       false, "DATA/BDERROR", 75},
      {"template is a directory",
       [](const fs::path& d) {
         LaySmallHost(d);
         ReplaceWithDirectory(d / "DATA/WELCOME.ORI");
       },
       false, "DATA/BDERROR", 75},
      {"screen is a directory",
       [](const fs::path& d) {
         LaySmallHost(d);
         ReplaceWithDirectory(d / "SCR/WELCOME");
       },
       false, "DATA/BDERROR", 75},
      {"log is a directory, user file too",
       [](const fs::path& d) {
         LaySmallHost(d);
         ReplaceWithDirectory(d / "DATA/BDAY.USR");
         fs::create_directory(d / "DATA/BDERROR");
       },
       false, "", 75},
      {"DataPrefix names a missing directory",
       [](const fs::path& d) { LaySmallHost(d, ConfigText("SCR/", "NODATA/")); }, false, "", 76},
      {"ScreenPrefix names a missing directory",
       [](const fs::path& d) { LaySmallHost(d, ConfigText("NOSCR/", "DATA/")); }, false,
       "DATA/BDERROR", 76},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    c.lay(dir.path());
    const auto before = Snapshot(dir.path());
    const RunResult result = RunBday(dir.path(), {.date = "2024-07-04",
                                                  .unprivileged = c.unprivileged,
                                                  .override_file_modes = c.override_file_modes});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    if (c.log.empty()) {
      EXPECT_EQ(result.standard_error, OpenLogReport(c.number));
    } else {
      EXPECT_EQ(result.standard_error, "");
    }

    // Only the log may differ, and it holds exactly its one line.
    auto after = Snapshot(dir.path());
    if (!c.log.empty()) {
      ASSERT_EQ(after.count(c.log), 1U);
      EXPECT_EQ(after[c.log], LogLine(c.number, "07-04-2024"));
      after.erase(c.log);
    }
    EXPECT_EQ(after, before);
  }
}

// Under RLIMIT_NOFILE 4 the run has one descriptor of its own: every single
// open succeeds until the template and its screen are wanted together. The
// trap then closes the template and has room for the log again. No
// faketime here: its library would take the one free descriptor.
TEST(RealFailures, OneFreeDescriptorFailsTheScreenWith67AndTheLogIsWritten) {
  BDAY_LINUX_ONLY("descriptor limits");
  if (kSanitizerBuild) GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
  const TempDir dir;
  LaySmallHost(dir.path());
  fs::remove(dir / "DATA/BDAY.USR");  // the scan creates it, one open at a time
  const auto before = Snapshot(dir.path());
  const std::string date_before = LocalDateText();
  const RunResult result = RunBday(dir.path(), {.date = "", .open_file_limit = 4});
  const std::string date_after = LocalDateText();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "");

  auto after = Snapshot(dir.path());
  ASSERT_EQ(after.count("DATA/BDERROR"), 1U);
  const std::string log = after["DATA/BDERROR"];
  EXPECT_TRUE(log == LogLine(67, date_before) || log == LogLine(67, date_after)) << log;
  EXPECT_EQ(after["DATA/BDAY.USR"], "");
  after.erase("DATA/BDERROR");
  after.erase("DATA/BDAY.USR");
  EXPECT_EQ(after, before);  // the old screen kept its bytes
}

// A file with no write permission bit at all is read-only for every user;
// one that only some users may write keeps the system's answer. The screen
// is either rebuilt or refused (75) with every old byte kept.
TEST(RealFailures, ReadOnlyScreensAreReadOnlyForEveryUser) {
  BDAY_LINUX_ONLY("file modes and capabilities");
  enum class Who { kRoot, kUnprivileged, kOverridingModes };
  struct Case {
    int mode;
    Who who;
    bool refused;
  };
  const std::vector<Case> cases = {
      {0444, Who::kRoot, true},
      {0444, Who::kUnprivileged, true},
      {0444, Who::kOverridingModes, true},
      {0000, Who::kRoot, true},
      {0555, Who::kOverridingModes, true},
      // Only the owner (root) or the group may write: root and a process
      // that overrides modes may, uid 65534 with no groups may not.
      {0644, Who::kRoot, false},
      {0464, Who::kRoot, false},
      {0464, Who::kOverridingModes, false},
      {0464, Who::kUnprivileged, true},
      // Others may write.
      {0446, Who::kUnprivileged, false},
  };
  const std::string rebuilt = "Welcome to the board\r\n" + Greeting({PaddedName("Ada Lovelace")});
  for (const Case& c : cases) {
    const char* who = c.who == Who::kRoot           ? "root"
                      : c.who == Who::kUnprivileged ? "uid 65534"
                                                    : "uid 65534 with CAP_DAC_OVERRIDE";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
    SCOPED_TRACE(std::string("mode ") + mode + ", " + who);
    const TempDir dir;
    LaySmallHost(dir.path());
    Chmod(dir / "SCR/WELCOME", c.mode);
    const RunResult result =
        RunBday(dir.path(), {.unprivileged = c.who != Who::kRoot,
                             .override_file_modes = c.who == Who::kOverridingModes});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    if (c.refused) {
      EXPECT_EQ(ReadFile(dir / "SCR/WELCOME"), "old screen\r\n");
      EXPECT_EQ(ReadFile(dir / "DATA/BDERROR"), LogLine(75, "07-04-2024"));
    } else {
      EXPECT_EQ(ReadFile(dir / "SCR/WELCOME"), rebuilt);
      EXPECT_FALSE(fs::exists(dir / "DATA/BDERROR"));
    }
  }
}

// A screen that is a symbolic link is judged by the file it names, for
// root as for anyone: a writable target is rewritten, a missing one is
// created, a read-only one is refused (75) and keeps its bytes.
TEST(RealFailures, AScreenThatIsALinkIsJudgedByTheFileItNames) {
  BDAY_LINUX_ONLY("symbolic links");
  enum class Target { kWritable, kMissing, kReadOnly };
  const std::string rebuilt = "Welcome to the board\r\n" + Greeting({PaddedName("Ada Lovelace")});
  for (const bool unprivileged : {false, true}) {
    for (const Target target : {Target::kWritable, Target::kMissing, Target::kReadOnly}) {
      SCOPED_TRACE(std::string(unprivileged ? "uid 65534, " : "root, ") +
                   (target == Target::kWritable  ? "writable target"
                    : target == Target::kMissing ? "missing target"
                                                 : "read-only target"));
      const TempDir dir;
      LaySmallHost(dir.path());
      fs::remove(dir / "SCR/WELCOME");
      fs::create_symlink("../DATA/SHOWN", dir / "SCR/WELCOME");
      if (target != Target::kMissing) {
        WriteFile(dir / "DATA/SHOWN", "old screen\r\n");
        Chmod(dir / "DATA/SHOWN", target == Target::kReadOnly ? 0444 : 0666);
      }
      const RunResult result = RunBday(dir.path(), {.unprivileged = unprivileged});
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.standard_error, "");
      ASSERT_TRUE(fs::is_symlink(dir / "SCR/WELCOME"));
      if (target == Target::kReadOnly) {
        EXPECT_EQ(ReadFile(dir / "DATA/SHOWN"), "old screen\r\n");
        EXPECT_EQ(ReadFile(dir / "DATA/BDERROR"), LogLine(75, "07-04-2024"));
      } else {
        EXPECT_EQ(ReadFile(dir / "DATA/SHOWN"), rebuilt);
        EXPECT_FALSE(fs::exists(dir / "DATA/BDERROR"));
      }
    }
  }
}

// Under a file size limit a write that starts at the limit is refused
// (EFBIG) and one that crosses it is cut short: a full disk (61) either
// way, and the screen keeps exactly the bytes below the limit.
TEST(RealFailures, TheFileSizeLimitIsAFullDiskWhereverTheWriteMeetsIt) {
  BDAY_LINUX_ONLY("the file-size limit (RLIMIT_FSIZE)");
  // Sixteen lines of 62 bytes and CR LF: each line's text starts at a
  // multiple of 64, its line end 62 bytes later.
  std::string lines;
  for (int i = 0; i < 17; ++i) lines += std::string(62, static_cast<char>('a' + i)) + "\r\n";
  struct Case {
    const char* name;
    std::uint64_t limit;
  };
  const std::vector<Case> cases = {
      {"a line's text starts at the limit", 16 * 64ULL},
      {"a line end starts at the limit", 15 * 64ULL + 62},
      {"a line's text crosses the limit", 15 * 64ULL + 40},
      {"a line end crosses the limit", 15 * 64ULL + 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    LaySmallHost(dir.path());
    WriteFile(dir / "DATA/WELCOME.ORI", lines);
    const auto before = Snapshot(dir.path());
    const RunResult result = RunBday(dir.path(), {.file_size_limit = c.limit});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    auto after = Snapshot(dir.path());
    EXPECT_EQ(after["DATA/BDERROR"], LogLine(61, "07-04-2024"));
    EXPECT_EQ(after["SCR/WELCOME"], lines.substr(0, c.limit));
    after.erase("DATA/BDERROR");
    after.erase("SCR/WELCOME");
    auto expected = before;
    expected.erase("SCR/WELCOME");
    EXPECT_EQ(after, expected);  // WELCOMEG is not rebuilt
  }
}

// --- A user file longer than 4 GiB, through the seam -------------------------

// Answers like the real host, except that the user file claims `length`
// bytes: reads past its real end deliver nothing, without a system call.
class HugeUserFileHost final : public hosts::ForwardingHost {
 public:
  HugeUserFileHost(std::uint64_t length, std::uint64_t real_length)
      : ForwardingHost(real_), length_(length), real_length_(real_length) {}

  [[nodiscard]] std::uint64_t record_reads() const { return record_reads_; }
  [[nodiscard]] std::uint64_t last_offset() const { return last_offset_; }
  [[nodiscard]] std::size_t open_handles() const { return open_.size(); }

  int Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) override {
    const int error = real_.Open(path, how, handle);
    if (error != 0) return error;
    open_.insert(*handle);
    std::string upper = path;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (upper == "BDAY.USR") user_file_ = *handle;
    return 0;
  }
  int ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
             std::size_t* got) override {
    if (handle == user_file_) {
      ++record_reads_;
      last_offset_ = offset;
      if (offset >= real_length_) {
        *got = 0;
        return 0;
      }
    }
    return real_.ReadAt(handle, offset, buffer, size, got);
  }
  int Length(fileio::Handle handle, std::uint64_t* length) override {
    if (handle == user_file_) {
      *length = length_;
      return 0;
    }
    return real_.Length(handle, length);
  }
  int Close(fileio::Handle handle) override {
    open_.erase(handle);
    if (handle == user_file_) user_file_ = -1;
    return real_.Close(handle);
  }
  void WriteConsole(std::string_view text) override { console_.append(text); }
  [[nodiscard]] const std::string& console() const { return console_; }

 private:
  SystemHost real_;
  std::uint64_t length_;
  std::uint64_t real_length_;
  fileio::Handle user_file_ = -1;
  std::set<fileio::Handle> open_;
  std::uint64_t record_reads_ = 0;
  std::uint64_t last_offset_ = 0;
  std::string console_;
};

TEST(RealFailures, UserFilePast4GiBCountsRecordsExactlyAndStopsAtByte2To32With63) {
  if (kSanitizerBuild) GTEST_SKIP() << "119 million record reads: too slow under the sanitizers";
  // Positions are 32-bit: record 119,304,647 (ending at byte 4,294,967,291)
  // is the last that can be read, and record 119,304,648 raises 63.
  constexpr std::uint64_t kLastReadable = 119304647;
  static_assert(kLastReadable * 36 <= 0xFFFFFFFFU && (kLastReadable + 1) * 36 > 0xFFFFFFFFU);
  struct Case {
    const char* name;
    std::uint64_t length;
    bool ends_with_63;
  };
  const Case cases[] = {
      // 119,304,649 whole records: the scan reaches the first one it may not read.
      {"2^32 + 72 bytes", (std::uint64_t{1} << 32) + 72, true},
      // 35 bytes short of record 119,304,648, past 2^32 all the same: the count
      // is rounded down to exactly the readable records, so the run ends normally.
      {"2^32 + 31 bytes", kLastReadable * 36 + 35, false},
  };
  static_assert(((std::uint64_t{1} << 32) + 72) / 36 == 119304649);
  static_assert((kLastReadable * 36 + 35) > (std::uint64_t{1} << 32));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const std::string users = UserRecord("Ada Lovelace", "07-04") + UserRecord("Bob", "01-01");
    WriteFile(dir / "BDAY.DAT", ConfigText("", ""));
    WriteFile(dir / "BDAY.USR", users);
    WriteFile(dir / "WELCOME.ORI", "Hi\r\n");

    HugeUserFileHost host(c.length, users.size());
    FixedClock clock({2024, 7, 4});
    {
      const InDirectory cwd(dir.path());
      EXPECT_NO_THROW(announcer::AnnouncerRun(host, clock));
    }
    EXPECT_EQ(host.record_reads(), kLastReadable);
    EXPECT_EQ(host.last_offset(), (kLastReadable - 1) * 36);
    EXPECT_EQ(host.open_handles(), 0U);
    EXPECT_EQ(host.console(), "");
    EXPECT_EQ(ReadFile(dir / "BDAY.USR"), users);
    if (c.ends_with_63) {
      EXPECT_EQ(ReadFile(dir / "BDERROR"), LogLine(63, "07-04-2024"));
      EXPECT_FALSE(fs::exists(dir / "WELCOME"));  // the run ended in the scan
    } else {
      EXPECT_FALSE(fs::exists(dir / "BDERROR"));
      EXPECT_EQ(ReadFile(dir / "WELCOME"), "Hi\r\nHappy Birthday to the following users:\r\n\r\n" +
                                               UserRecord("Ada Lovelace", "").substr(0, 31) +
                                               "\r\n");
    }
  }
}

}  // namespace
}  // namespace bday::testing
