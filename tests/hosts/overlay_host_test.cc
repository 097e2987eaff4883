// OverlayHost must answer a run as the system would, so that a preview shows
// what tonight's run does, and must change nothing on disk while it does.
// Each comparison lays one tree twice in scratch directories: the real host
// works in one, the overlay over the real host in the other; their answers
// and what the run leaves must agree, and the overlay's tree must be exactly
// as it was, times included.
#include "hosts/overlay_host.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "announcer/announcer_run.h"
#include "fileio/file_channels.h"
#include "hosts/forwarding_host.h"
#include "hosts/mem_host.h"
#include "tests/support/fault_host.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_snapshot.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;
using fileio::Handle;
using fileio::OpenHow;

constexpr std::array<OpenHow, 5> kHows = {
    OpenHow::kReadExisting, OpenHow::kReadWriteExisting, OpenHow::kReadWriteCreate,
    OpenHow::kWriteTruncateExisting, OpenHow::kWriteTruncateCreate};

// A host that takes every open with write access as allowed, without a
// look at any node.
class AllowingWrites final : public hosts::ForwardingHost {
 public:
  using ForwardingHost::ForwardingHost;
  int CheckWrite(const std::string& /*path*/, OpenHow /*how*/) override { return 0; }
};

std::string ReadAll(fileio::Host& host, Handle handle) {
  std::string bytes;
  std::array<char, 7> block{};  // small, so reads continue where they stopped
  for (;;) {
    std::size_t got = 0;
    EXPECT_EQ(host.Read(handle, block.data(), block.size(), &got), 0);
    if (got == 0) return bytes;
    bytes.append(block.data(), got);
  }
}

struct Tree {
  const char* name;
  std::function<void(const fs::path&)> lay;
  std::string path;  // what is opened, relative to the tree's root
};

TEST(OverlayHost, OpensAnswerAsTheSystemDoesAndTheDiskStaysAsItWas) {
  const std::vector<Tree> trees = {
      {"an existing file", [](const fs::path& root) { WriteFile(root / "f", "bytes"); }, "f"},
      {"a missing file", [](const fs::path& root) { fs::create_directory(root / "d"); }, "d/f"},
      {"a missing directory on the way", [](const fs::path&) {}, "d/f"},
      {"a file on the way", [](const fs::path& root) { WriteFile(root / "d", "x"); }, "d/f"},
      {"a directory in the file's place",
       [](const fs::path& root) { fs::create_directories(root / "d" / "f"); }, "d/f"},
      {"a name spelled with ./ and //",
       [](const fs::path& root) {
         fs::create_directory(root / "d");
         WriteFile(root / "d" / "f", "bytes");
       },
       ".//d/./f"},
  };
  for (const Tree& tree : trees) {
    for (const OpenHow how : kHows) {
      SCOPED_TRACE(std::string(tree.name) + ", how " + std::to_string(static_cast<int>(how)));
      TempDir real;
      TempDir over;
      tree.lay(real.path());
      tree.lay(over.path());

      SystemHost system;
      int real_answer = 0;
      {
        const InDirectory in(real.path());
        Handle handle = -1;
        real_answer = system.Open(tree.path, how, &handle);
        if (real_answer == 0) system.Close(handle);
      }
      const TreeSnapshot before = SnapshotOf(over.path());
      {
        const InDirectory in(over.path());
        hosts::OverlayHost overlay(system);
        Handle handle = -1;
        const int answer = overlay.Open(tree.path, how, &handle);
        EXPECT_EQ(system.ErrorNumberFor(answer), system.ErrorNumberFor(real_answer))
            << "overlay " << answer << ", system " << real_answer;
        if (answer == 0) {
          std::size_t put = 0;
          // Writing is refused exactly where the access asked for allows none.
          const int wrote = overlay.Write(handle, "new", &put);
          EXPECT_EQ(wrote == 0, how != OpenHow::kReadExisting);
          EXPECT_EQ(overlay.Close(handle), 0);
        }
      }
      EXPECT_EQ(SnapshotOf(over.path()), before);
    }
  }
}

TEST(OverlayHost, WhatWasWrittenReadsBackAndIsListedWhileTheDiskKeepsItsBytes) {
  TempDir dir;
  WriteFile(dir / "old", "old bytes");
  WriteFile(dir / "rw", "0123456789");
  fs::create_directory(dir / "sub");
  const TreeSnapshot before = SnapshotOf(dir.path());
  const InDirectory in(dir.path());
  SystemHost system;
  hosts::OverlayHost overlay(system);

  Handle handle = -1;
  std::size_t put = 0;
  // A creation: listed in its directory, reads back, held under its name.
  ASSERT_EQ(overlay.Open("sub/NEW", OpenHow::kWriteTruncateCreate, &handle), 0);
  ASSERT_EQ(overlay.Write(handle, "line one\r\n", &put), 0);
  ASSERT_EQ(overlay.Write(handle, "line two\r\n", &put), 0);
  ASSERT_EQ(overlay.Close(handle), 0);
  std::vector<std::string> names;
  ASSERT_EQ(overlay.ListDirectory("sub", &names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"NEW"});
  ASSERT_EQ(overlay.Open("./sub//NEW", OpenHow::kReadExisting, &handle), 0);
  std::uint64_t length = 0;
  ASSERT_EQ(overlay.Length(handle, &length), 0);
  EXPECT_EQ(length, 20U);
  EXPECT_EQ(ReadAll(overlay, handle), "line one\r\nline two\r\n");
  ASSERT_EQ(overlay.Close(handle), 0);

  // A cut: what the run left, not what the disk has.
  ASSERT_EQ(overlay.Open("old", OpenHow::kWriteTruncateExisting, &handle), 0);
  ASSERT_EQ(overlay.Close(handle), 0);
  ASSERT_EQ(overlay.Open("old", OpenHow::kReadExisting, &handle), 0);
  EXPECT_EQ(ReadAll(overlay, handle), "");
  ASSERT_EQ(overlay.Close(handle), 0);

  // Read and write: reads come from the disk until the first write, which
  // lands where the reads stopped.
  ASSERT_EQ(overlay.Open("rw", OpenHow::kReadWriteExisting, &handle), 0);
  std::array<char, 4> head{};
  std::size_t got = 0;
  ASSERT_EQ(overlay.Read(handle, head.data(), head.size(), &got), 0);
  EXPECT_EQ(std::string(head.data(), got), "0123");
  ASSERT_EQ(overlay.Write(handle, "XY", &put), 0);
  EXPECT_EQ(overlay.Read(handle, head.data(), head.size(), &got), 0);
  EXPECT_EQ(std::string(head.data(), got), "6789");
  ASSERT_EQ(overlay.Close(handle), 0);

  EXPECT_EQ(overlay.HeldFile("sub/NEW"), "line one\r\nline two\r\n");
  EXPECT_EQ(overlay.HeldFile("old"), "");
  EXPECT_EQ(overlay.HeldFile("rw"), "0123XY6789");
  EXPECT_EQ(overlay.HeldFile("sub"), std::nullopt);
  EXPECT_EQ(SnapshotOf(dir.path()), before);
}

TEST(OverlayHost, DevicesStandardStreamsAndTheConsoleNeverReachTheSystem) {
  TempDir dir;
  // An in-memory system underneath, with no device nodes: any open that
  // reached it would fail and be recorded, and none can reach a real port
  // on any system.
  MemHost system;
  FaultHost recording(system);
  // Every unit taken as there, without a look at this machine's nodes.
  AllowingWrites allowing(recording);
  hosts::OverlayHost overlay(allowing);

  for (const std::string_view unit : {"LPT1", "LPT3", "COM2"}) {
    Handle handle = -1;
    ASSERT_EQ(overlay.Open(overlay.DevicePath(unit), OpenHow::kReadWriteExisting, &handle), 0);
    std::size_t put = 0;
    ASSERT_EQ(overlay.Write(handle, std::string("to ") + std::string(unit), &put), 0);
    EXPECT_EQ(ReadAll(overlay, handle), "");
    ASSERT_EQ(overlay.Close(handle), 0);
  }
  std::size_t put = 0;
  ASSERT_EQ(overlay.Write(overlay.StandardOutput(), "screen", &put), 0);
  std::array<char, 8> buffer{};
  std::size_t got = 1;
  ASSERT_EQ(overlay.Read(overlay.StandardInput(), buffer.data(), buffer.size(), &got), 0);
  EXPECT_EQ(got, 0U);
  overlay.WriteConsole("\nError 76  at pgm-ctr: 50 ");

  EXPECT_EQ(overlay.DeviceOutput("LPT1"), "to LPT1");
  EXPECT_EQ(overlay.DeviceOutput("LPT3"), "to LPT3");
  EXPECT_EQ(overlay.DeviceOutput("COM2"), "to COM2");
  EXPECT_EQ(overlay.DeviceOutput("COM1"), "");
  EXPECT_EQ(overlay.standard_output(), "screen");
  EXPECT_EQ(overlay.console(), "\nError 76  at pgm-ctr: 50 ");
  EXPECT_EQ(recording.call_count(), 0);
  EXPECT_FALSE(fs::exists(dir / "dev"));
}

TEST(OverlayHost, AFailureOfTheSystemUnderneathIsPassedOn) {
  TempDir dir;
  WriteFile(dir / "f", "some bytes");
  const InDirectory in(dir.path());
  SystemHost system;
  FaultHost failing(system);
  hosts::OverlayHost overlay(failing);
  Handle handle = -1;
  ASSERT_EQ(overlay.Open("f", OpenHow::kReadWriteExisting, &handle), 0);
  // The next call reaching the system is the read that copies the file in
  // for the first write.
  failing.FailCall(failing.call_count() + 1, EIO);
  std::size_t put = 0;
  // The code the system underneath answered, meaning what it meant there.
  const int code = overlay.Write(handle, "x", &put);
  EXPECT_EQ(overlay.DescribeCode(code), std::strerror(EIO));
  EXPECT_EQ(overlay.ErrorNumberFor(code), 57);
  EXPECT_EQ(overlay.HeldFile("f"), std::nullopt);
  ASSERT_EQ(overlay.Close(handle), 0);
  EXPECT_EQ(failing.open_handles(), 0U);
}

struct Night {
  const char* name;
  std::string config;
  std::function<void(const fs::path&)> lay;
};

void LayTemplates(const fs::path& root) {
  LayHost(root, {{"data/welcome.ori", "\x1b[1mWelcome\r\nto the board\r\n"},
                 {"data/WELCOMEG.ORI", "\xc9\xcd\xbb\r\n\xc8\xcd\xbc"},
                 {"gfiles/welcome", "yesterday's screen\r\n"}});
}

// The same run, AnnouncerRun itself, on the real host and on the overlay:
// every file the real run created or changed is held by the overlay with
// the same bytes and no other is, the console says the same, and the
// overlay's side of the disk saw no write and no open with write access.
TEST(OverlayHost, ARunThroughItLeavesInMemoryWhatTheRealRunLeavesOnDisk) {
  const std::vector<Night> nights = {
      {"a normal night that creates the user file", ConfigText("gfiles/", "data/"), LayTemplates},
      {"greetings from an existing user file", ConfigText("gfiles/", "data/"),
       [](const fs::path& root) {
         LayTemplates(root);
         WriteFile(
             root / "data" / "Bday.Usr",
             UserRecord("Ada", "07-04") + UserRecord("Bob", "01-01") + UserRecord("Cy", "07-04"));
       }},
      {"a missing screen directory ends in the log", ConfigText("gfils/", "data/"), LayTemplates},
      {"a missing data directory ends in the console report", ConfigText("gfiles/", "dat/"),
       LayTemplates},
      {"no bday.dat logs 52 here", "", LayTemplates},
      {"an old log is cut and rewritten", ConfigText("nowhere/", "data/"),
       [](const fs::path& root) {
         LayTemplates(root);
         WriteFile(root / "data" / "bderror", "ERROR # 61 OCCURRED ON 01-01-2001\r\n");
       }},
  };
  for (const Night& night : nights) {
    SCOPED_TRACE(night.name);
    TempDir real;
    TempDir over;
    for (const TempDir* dir : {&real, &over}) {
      night.lay(dir->path());
      if (!night.config.empty()) WriteFile(*dir / "bday.dat", night.config);
    }
    const std::map<std::string, std::string> real_before = FilesUnder(real.path());
    const TreeSnapshot over_before = SnapshotOf(over.path());

    SystemHost system;
    FaultHost real_console(system);
    {
      const InDirectory in(real.path());
      FixedClock clock({2024, 7, 4});
      announcer::AnnouncerRun(real_console, clock);
    }
    FaultHost recording(system);
    hosts::OverlayHost overlay(recording);
    {
      const InDirectory in(over.path());
      FixedClock clock({2024, 7, 4});
      announcer::AnnouncerRun(overlay, clock);
    }

    // Where the system matches names itself (Windows), a held file keeps
    // the upper-cased name the run asked for, which names the stored file.
    const auto named = [](std::string name) {
      if (kOnWindows) {
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      return name;
    };
    std::map<std::string, std::string> changed;
    for (const auto& [path, bytes] : FilesUnder(real.path())) {
      const auto before = real_before.find(path);
      if (before == real_before.end() || before->second != bytes) {
        changed.emplace(named(path), bytes);
      }
    }
    std::map<std::string, std::string> held;
    for (const std::string& name : overlay.HeldNames()) {
      held.emplace(named(name), *overlay.HeldFile(name));
    }
    EXPECT_EQ(held, changed);
    EXPECT_EQ(overlay.console(), real_console.console());
    EXPECT_EQ(recording.CountOf(HostCall::kWrite), 0U);
    for (const CallRecord& call : recording.calls()) {
      if (call.call == HostCall::kOpen) {
        EXPECT_EQ(call.how, OpenHow::kReadExisting) << call.path;
      }
    }
    EXPECT_EQ(recording.open_handles(), 0U);
    EXPECT_EQ(SnapshotOf(over.path()), over_before);
  }
}

#ifndef _WIN32
// What the write check tells of names that are no plain file, as the run
// meets them: a link is followed to its target (a dangling one created
// through, as the open does), and a pipe or a socket is refused (75)
// rather than waited on; a device node no driver serves is 57. Nothing is
// opened, created or changed.
TEST(OverlayHost, TheWriteCheckFollowsLinksAndRefusesPipesAndSockets) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> lay;  // false: not to be laid here
    OpenHow how;
    int number;  // what the run meets; -1: what the open answers
  };
  const std::vector<Case> cases = {
      {"a link into a missing directory",
       [](const fs::path& root) {
         fs::create_symlink("nowhere/f", root / "f");
         return true;
       },
       OpenHow::kWriteTruncateCreate, -1},
      {"a link to a file not there yet",
       [](const fs::path& root) {
         fs::create_directory(root / "d");
         fs::create_symlink("d/target", root / "f");
         return true;
       },
       OpenHow::kWriteTruncateCreate, -1},
      {"a link to a link to a file not there yet",
       [](const fs::path& root) {
         fs::create_directory(root / "d");
         fs::create_symlink("target", root / "d" / "link");
         fs::create_symlink("d/link", root / "f");
         return true;
       },
       OpenHow::kReadWriteCreate, -1},
      {"a link to a read-only file",
       [](const fs::path& root) {
         WriteFile(root / "kept", "kept");
         fs::permissions(root / "kept", fs::perms::owner_read);
         fs::create_symlink("kept", root / "f");
         return true;
       },
       OpenHow::kWriteTruncateCreate, -1},
      {"a pipe", [](const fs::path& root) { return ::mkfifo((root / "f").c_str(), 0666) == 0; },
       OpenHow::kWriteTruncateCreate, 75},
      {"a link to a pipe",
       [](const fs::path& root) {
         fs::create_symlink("pipe", root / "f");
         return ::mkfifo((root / "pipe").c_str(), 0666) == 0;
       },
       OpenHow::kReadWriteCreate, 75},
      {"a socket",
       [](const fs::path& root) { return ::mknod((root / "f").c_str(), S_IFSOCK | 0666, 0) == 0; },
       OpenHow::kWriteTruncateExisting, 75},
      {"a device node no driver serves",
       [](const fs::path& root) {
         return ::mknod((root / "f").c_str(), S_IFCHR | 0666, makedev(120, 0)) == 0;
       },
       OpenHow::kWriteTruncateExisting, 57},
  };
  SystemHost system;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir asked;
    TempDir opened;
    if (!c.lay(asked.path()) || !c.lay(opened.path())) {
      std::cout << "skipped, not to be laid here: " << c.name << "\n";
      continue;
    }
    const TreeSnapshot before = SnapshotOf(asked.path());
    int checked = 0;
    {
      const InDirectory in(asked.path());
      checked = system.CheckWrite("f", c.how);
    }
    EXPECT_EQ(SnapshotOf(asked.path()), before);
    if (c.number >= 0) {
      EXPECT_EQ(system.ErrorNumberFor(checked), c.number) << std::strerror(checked);
      continue;
    }
    int answered = 0;
    {
      const InDirectory in(opened.path());
      Handle handle = -1;
      answered = system.Open("f", c.how, &handle);
      if (answered == 0) system.Close(handle);
    }
    EXPECT_EQ(checked, answered) << std::strerror(checked) << " / " << std::strerror(answered);
  }
}
#endif

}  // namespace
}  // namespace bday::testing

namespace bday::testing {
namespace {

// A disk of no known block size whose files may grow to `limit` bytes.
class SizeLimited final : public hosts::ForwardingHost {
 public:
  SizeLimited(fileio::Host& base, std::uint64_t limit) : ForwardingHost(base), limit_(limit) {}
  int Room(const std::string& path, fileio::DiskRoom* room) override {
    const int error = base().Room(path, room);
    room->size_limit = limit_;
    room->too_large = EFBIG;
    return error;
  }

 private:
  std::uint64_t limit_;
};

TEST(OverlayHost, AFileSizeLimitCutsTheWriteThatCrossesItAndRefusesTheNext) {
  MemHost memory;
  memory.AddFile("old", std::string(10, 'o'));
  SizeLimited limited(memory, 8);
  hosts::OverlayHost overlay(limited);
  fileio::Handle handle = -1;
  ASSERT_EQ(overlay.Open("new", fileio::OpenHow::kWriteTruncateCreate, &handle), 0);
  std::size_t put = 0;
  ASSERT_EQ(overlay.Write(handle, "12345", &put), 0);
  EXPECT_EQ(put, 5U);
  ASSERT_EQ(overlay.Write(handle, "67890", &put), 0);
  EXPECT_EQ(put, 3U);  // cut at the limit, as the system cuts it
  EXPECT_EQ(overlay.Write(handle, "x", &put), EFBIG);
  EXPECT_EQ(overlay.Write(handle, "", &put), 0);
  EXPECT_EQ(overlay.HeldFile("new"), "12345678");
  overlay.Close(handle);
  // A file already past the limit is read and rewritten in place below it,
  // but grows no more.
  ASSERT_EQ(overlay.Open("old", fileio::OpenHow::kReadWriteExisting, &handle), 0);
  ASSERT_EQ(overlay.Write(handle, "ab", &put), 0);
  EXPECT_EQ(overlay.HeldFile("old"), "ab" + std::string(8, 'o'));
  overlay.Close(handle);
  EXPECT_EQ(memory.FileBytes("old"), std::string(10, 'o'));
}

}  // namespace
}  // namespace bday::testing
