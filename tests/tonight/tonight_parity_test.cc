// The run through the overlay ends as the run on the real host ends. One
// table of hosts, each laid twice: the run's own code (AnnouncerRun) works
// on the real host in one copy, and TonightsRun, the same code through the
// overlay that preview and check use, over the real host in the other.
// Their endings must be the same: the log line, the console report, or a
// normal end; and the overlay's copy must be exactly as it was. Printers
// and serial ports are nodes of a scratch device directory in each copy,
// never a real port.
#include <gtest/gtest.h>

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
  };
#ifndef _WIN32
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
    const Ending real_ending = RealRunEnding(real.path());
    const TreeSnapshot before = SnapshotOf(over.path());
    const Ending over_ending = OverlayRunEnding(over.path());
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
