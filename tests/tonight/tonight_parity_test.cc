// The run through the overlay ends as the run on the real host ends. One
// table of hosts, each laid twice: the run's own code (AnnouncerRun) works
// on the real host in one copy, and TonightsRun, the same code through the
// overlay that preview and check use, over the real host in the other.
// Their endings must be the same: the log line, the console report, or a
// normal end; and the overlay's copy must be exactly as it was. Printers
// and serial ports are nodes of a scratch device directory in each copy,
// never a real port.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "announcer/announcer_run.h"
#include "tests/support/fault_host.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_snapshot.h"
#include "tonight/tonight.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

constexpr announcer::CalendarDate kJuly4{2024, 7, 4};

struct Ending {
  std::string kind;  // "normal", "log", "console"
  std::string text;  // the log line or the console report
  bool operator==(const Ending&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Ending& ending) {
  return out << ending.kind << " \"" << ending.text << "\"";
}

// The last log line in `bytes`, from its "ERROR #" on.
std::optional<std::string> LastLogLine(const std::string& bytes) {
  const std::size_t at = bytes.rfind("ERROR #");
  if (at == std::string::npos) return std::nullopt;
  return bytes.substr(at);
}

// How the real run ended, from what it left: the console report; else a
// log line it wrote, to a file (the error log, or a printer's node) or to
// the null device; else a normal end.
Ending RealEnding(const FaultHost& host, const std::map<std::string, std::string>& before,
                  const fs::path& root) {
  if (!host.console().empty()) return {"console", host.console()};
  if (const auto line = LastLogLine(host.discarded())) return {"log", *line};
  for (const auto& [path, bytes] : FilesUnder(root)) {
    const auto old = before.find(path);
    if (old != before.end() && old->second == bytes) continue;
    if (const auto line = LastLogLine(bytes)) return {"log", *line};
  }
  return {"normal", ""};
}

Ending OverlayEnding(const tonight::TonightsRun& run) {
  switch (run.ending()) {
    case tonight::TonightsRun::Ending::kNormal:
      return {"normal", ""};
    case tonight::TonightsRun::Ending::kErrorLog:
      return {"log", run.log_text()};
    case tonight::TonightsRun::Ending::kFatalReport:
      return {"console", run.console()};
  }
  return {};
}

#ifdef _WIN32
SystemHost HostFor(const fs::path&) {
  return SystemHost();
}
#else
// The real host, its printers and serial ports in `root`/dev.
SystemHost HostFor(const fs::path& root) {
  return SystemHost{(root / "dev").string()};
}
#endif

// The run's own code on the real host laid at `root`, and how it ended.
Ending RealRunEnding(const fs::path& root) {
  const std::map<std::string, std::string> before = FilesUnder(root);
  SystemHost system = HostFor(root);
  FaultHost host(system);
  const InDirectory in(root);
  FixedClock clock(kJuly4);
  announcer::AnnouncerRun(host, clock);
  return RealEnding(host, before, root);
}

// The same run through the overlay that preview and check use, over the
// real host laid at `root`, and how it ended.
Ending OverlayRunEnding(const fs::path& root) {
  SystemHost system = HostFor(root);
  const InDirectory in(root);
  const tonight::TonightsRun run(system, kJuly4);
  return OverlayEnding(run);
}

// A host with three templates, old screens and two users born on 4 July.
void LayThreeScreens(const fs::path& root) {
  HostFiles files = {{"dev/", ""},
                     {"bday.dat", ConfigText("gfiles/", "data/")},
                     {"data/BDAY.USR", UserRecord("Ada", "07-04") + UserRecord("Bob", "07-04")}};
  for (const std::string variant : {"WELCOME", "WELCOMEC", "WELCOMEG"}) {
    files.emplace_back("data/" + variant + ".ORI", "\x1b[1m" + variant + "\r\n\xc9\xcd\xbb\r\n");
    files.emplace_back("gfiles/" + variant, "old\r\n");
  }
  LayHost(root, files);
}

void ReadOnly(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

struct Row {
  const char* name;
  std::function<void(const fs::path&)> lay;  // changes made to LayThreeScreens' host
  std::string kind;                          // the ending both must have
  bool linux_only = false;
  // Lays what the row needs of the system; false when it cannot here.
  std::function<bool(const fs::path&)> can = [](const fs::path&) { return true; };
  std::uint64_t size_limit = 0;  // > 0: RLIMIT_FSIZE while both run, in bytes
};

#ifndef _WIN32
// A character node with no driver behind it (a reserved local major).
bool MakeDeadNode(const fs::path& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(120, 0)) == 0;
}

// A FIFO with no writer in place of the file at `path`.
bool MakeFifo(const fs::path& path) {
  fs::remove(path);
  return ::mkfifo(path.c_str(), 0666) == 0;
}
#endif

#ifndef _WIN32
// The file size limit of this process set to `bytes` for as long as it
// lives (a write past it fails with EFBIG, SIGXFSZ ignored, as bday does).
class SizeLimit {
 public:
  explicit SizeLimit(std::uint64_t bytes) {
    if (bytes == 0) return;
    ::getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit limit = old_;
    limit.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~SizeLimit() {
    if (!set_) return;
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }
  SizeLimit(const SizeLimit&) = delete;
  SizeLimit& operator=(const SizeLimit&) = delete;

 private:
  struct rlimit old_ {};
  bool set_ = false;
  void (*old_signal_)(int) = SIG_DFL;
};
#endif

// `path` replaced by a symbolic link to `target`.
void LinkInstead(const fs::path& path, const fs::path& target) {
  fs::remove(path);
  fs::create_symlink(target, path);
}

// A screen prefix of `length` bytes, ending in /, whose directory is made.
std::string LongScreenPrefix(const fs::path& root, std::size_t length) {
  std::string prefix = "gfiles/";
  prefix += std::string(length - prefix.size() - 1, 'a') + "/";
  fs::create_directories(root / prefix);
  return prefix;
}

std::vector<Row> Rows() {
  std::vector<Row> rows = {
      {"a normal night", [](const fs::path&) {}, "normal"},
      {"a missing template", [](const fs::path& root) { fs::remove(root / "data/WELCOMEC.ORI"); },
       "normal"},
      {"a read-only screen", [](const fs::path& root) { ReadOnly(root / "gfiles/WELCOMEC"); },
       "log"},
      {"a read-only screen and a read-only log",
       [](const fs::path& root) {
         ReadOnly(root / "gfiles/WELCOMEC");
         WriteFile(root / "data/BDERROR", "ERROR # 61 OCCURRED ON 01-01-2001\r\n");
         ReadOnly(root / "data/BDERROR");
       },
       "console"},
      {"a missing data directory",
       [](const fs::path& root) { WriteFile(root / "bday.dat", ConfigText("gfiles/", "dat/")); },
       "console"},
      {"a missing screen directory",
       [](const fs::path& root) { WriteFile(root / "bday.dat", ConfigText("gfils/", "data/")); },
       "log"},
      {"no bday.dat", [](const fs::path& root) { fs::remove(root / "bday.dat"); }, "log"},
      {"a directory in a screen's place",
       [](const fs::path& root) {
         fs::remove(root / "gfiles/WELCOMEG");
         fs::create_directory(root / "gfiles/WELCOMEG");
       },
       "log"},
      {"the log on the null device",
       [](const fs::path& root) { WriteFile(root / "bday.dat", ConfigText("gfiles/", "NULL:")); },
       "log"},
      {"a printer that is not there",
       [](const fs::path& root) { WriteFile(root / "bday.dat", ConfigText("LPT1:", "data/")); },
       "log", true},
      {"a printer node the run may not write",
       [](const fs::path& root) {
         WriteFile(root / "bday.dat", ConfigText("LPT2:", "data/"));
         WriteFile(root / "dev/lp1", "");
         ReadOnly(root / "dev/lp1");
       },
       "log", true},
      {"a printer that is there",
       [](const fs::path& root) {
         WriteFile(root / "bday.dat", ConfigText("LPT3:", "data/"));
         WriteFile(root / "dev/lp2", "");
       },
       "normal", true},
      {"the log on a serial port that is not there",
       [](const fs::path& root) { WriteFile(root / "bday.dat", ConfigText("gfiles/", "COM2:")); },
       "console", true},
      {"the log on a printer that is there",
       [](const fs::path& root) {
         WriteFile(root / "bday.dat", ConfigText("gfiles/", "LPT1:"));
         WriteFile(root / "dev/lp0", "");
       },
       "log", true},
      {"a screen that is a link into a missing directory",
       [](const fs::path& root) {
         fs::remove(root / "gfiles/WELCOMEC");
         fs::create_symlink("../nowhere/WELCOMEC", root / "gfiles/WELCOMEC");
       },
       "log", true},
      {"a screen that is a link to a file not there yet",
       [](const fs::path& root) {
         fs::remove(root / "gfiles/WELCOMEC");
         fs::create_directory(root / "elsewhere");
         fs::create_symlink("../elsewhere/WELCOMEC", root / "gfiles/WELCOMEC");
       },
       "normal", true},
      {"a screen that is a link to a read-only file",
       [](const fs::path& root) {
         fs::remove(root / "gfiles/WELCOMEG");
         WriteFile(root / "kept", "kept\r\n");
         ReadOnly(root / "kept");
         fs::create_symlink("../kept", root / "gfiles/WELCOMEG");
       },
       "log", true},
      // The run cuts names to 255 bytes: WELCOME, WELCOMEC and WELCOMEG are
      // all .../WELC, written three times.
      {"a screen prefix of 251 bytes",
       [](const fs::path& root) {
         WriteFile(root / "bday.dat", ConfigText(LongScreenPrefix(root, 251), "data/"));
       },
       "normal", true},
      {"a user file that is a link into a missing directory",
       [](const fs::path& root) { LinkInstead(root / "data/BDAY.USR", "../nowhere/BDAY.USR"); },
       "log", true},
      {"a user file that is a link to a file not there yet",
       [](const fs::path& root) {
         fs::create_directory(root / "elsewhere");
         LinkInstead(root / "data/BDAY.USR", "../elsewhere/BDAY.USR");
       },
       "normal", true},
  };
#ifndef _WIN32
  // Devices reached by a file's name: the system gives their length as 0,
  // so the run reads nothing of a template or of bday.dat; the full device
  // refuses the screen's first write.
  const auto device = [](const char* path) {
    return [path](const fs::path&) { return fs::exists(path); };
  };
  rows.push_back(
      {"a template that is a link to the null device",
       [](const fs::path& root) { LinkInstead(root / "data/WELCOMEC.ORI", "/dev/null"); }, "normal",
       true, device("/dev/null")});
  rows.push_back(
      {"a template that is a link to the zero device",
       [](const fs::path& root) { LinkInstead(root / "data/WELCOMEC.ORI", "/dev/zero"); }, "normal",
       true, device("/dev/zero")});
  rows.push_back({"bday.dat that is a link to the zero device",
                  [](const fs::path& root) { LinkInstead(root / "bday.dat", "/dev/zero"); }, "log",
                  true, device("/dev/zero")});
  rows.push_back({"a screen that is a link to the full device",
                  [](const fs::path& root) { LinkInstead(root / "gfiles/WELCOMEC", "/dev/full"); },
                  "log", true, device("/dev/full")});
  rows.push_back({"a screen that is a link to the null device",
                  [](const fs::path& root) { LinkInstead(root / "gfiles/WELCOMEC", "/dev/null"); },
                  "normal", true, device("/dev/null")});
  // A screen of over 64 bytes crosses the limit: its write is cut, the next
  // fails (61), and the log's one line fits.
  rows.push_back({"a file size limit a screen crosses", [](const fs::path&) {}, "log", true,
                  [](const fs::path&) { return true; }, 64});
  rows.push_back({"a file size limit every screen keeps under", [](const fs::path&) {}, "normal",
                  true, [](const fs::path&) { return true; }, 4096});
  rows.push_back(
      {"a printer node no driver serves",
       [](const fs::path& root) { WriteFile(root / "bday.dat", ConfigText("LPT1:", "data/")); },
       "log", true, [](const fs::path& root) { return MakeDeadNode(root / "dev/lp0"); }});
  // A FIFO where the run expects a file: refused at its open (75), never
  // waited on, so the night ends through its log.
  rows.push_back({"a FIFO in a template's place", [](const fs::path&) {}, "log", true,
                  [](const fs::path& root) { return MakeFifo(root / "data/WELCOMEC.ORI"); }});
  rows.push_back({"a FIFO in a screen's place", [](const fs::path&) {}, "log", true,
                  [](const fs::path& root) { return MakeFifo(root / "gfiles/WELCOMEG"); }});
  rows.push_back({"a FIFO in the user file's place", [](const fs::path&) {}, "log", true,
                  [](const fs::path& root) { return MakeFifo(root / "data/BDAY.USR"); }});
#endif
  return rows;
}

TEST(TonightParity, TheOverlayEndsTheRunAsTheRealHostDoes) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    if (row.linux_only && kOnWindows) continue;
    TempDir real;
    TempDir over;
    bool can = true;
    for (const TempDir* dir : {&real, &over}) {
      LayThreeScreens(dir->path());
      row.lay(dir->path());
      can = can && row.can(dir->path());
    }
    if (!can) {
      std::cout << "skipped, not to be laid here: " << row.name << "\n";
      continue;
    }
    const TreeSnapshot before = SnapshotOf(over.path());
    Ending real_ending;
    Ending over_ending;
    {
#ifndef _WIN32
      const SizeLimit limit(row.size_limit);
#endif
      real_ending = RealRunEnding(real.path());
      over_ending = OverlayRunEnding(over.path());
    }
    EXPECT_EQ(real_ending.kind, row.kind) << real_ending;
    EXPECT_EQ(over_ending, real_ending);
    EXPECT_EQ(SnapshotOf(over.path()), before);
  }
}

// A disk that fills while the run writes: the overlay counts the blocks its
// held files take as the disk would, so the same write fails, and with it
// the log when no block is left for it either.
TEST(TonightParity, AFullDiskFailsTheSameWrite) {
  BDAY_LINUX_ONLY("a tmpfs of a chosen size");
#ifndef _WIN32
  struct Fill {
    const char* name;
    std::size_t filler_pages;  // taken before the run
    bool old_log;              // an error log of an earlier night, one page
    std::string kind;
  };
  // 64 pages of 4096 bytes: the host takes 20 (each template 5, each old
  // screen 1, bday.dat and the user file 1 each), an old log 1 more; each
  // screen written takes 5 where its old one gave back 1.
  const std::vector<Fill> fills = {
      {"room for every screen", 0, false, "normal"},
      {"a screen meets the full disk, and the old log's block takes the line", 41, true, "log"},
      {"a screen meets the full disk, and no block is left for the log", 41, false, "console"},
  };
  for (const Fill& fill : fills) {
    SCOPED_TRACE(fill.name);
    TempDir real;
    TempDir over;
    const SmallDisk real_disk(real.path(), "256k");
    const SmallDisk over_disk(over.path(), "256k");
    if (!real_disk.mounted() || !over_disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted";
    for (const TempDir* dir : {&real, &over}) {
      LayThreeScreens(dir->path());
      for (const char* variant : {"WELCOME", "WELCOMEC", "WELCOMEG"}) {
        std::string lines;
        while (lines.size() < 5 * 4096 - 200) lines += std::string(70, 'x') + "\r\n";
        WriteFile(dir->path() / "data" / (std::string(variant) + ".ORI"), lines);
      }
      if (fill.old_log) {
        WriteFile(dir->path() / "data" / "BDERROR", "ERROR # 76 OCCURRED ON 07-03-2024\r\n");
      }
      if (fill.filler_pages > 0) {
        WriteFile(dir->path() / "filler", std::string(fill.filler_pages * 4096, 'f'));
      }
    }
    const Ending real_ending = RealRunEnding(real.path());
    const TreeSnapshot before = SnapshotOf(over.path());
    const Ending over_ending = OverlayRunEnding(over.path());
    EXPECT_EQ(real_ending.kind, fill.kind) << real_ending;
    EXPECT_EQ(over_ending, real_ending);
    EXPECT_EQ(SnapshotOf(over.path()), before);
  }
#endif
}

}  // namespace
}  // namespace bday::testing
