// The questions a host answers about files without opening them: what a
// name is, when it was written, who owns it, whether a write would be
// allowed and the room left. The in-memory host must answer as the POSIX
// host does for the same layout, since bdayctl's tests stand on it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fileio/host.h"
#include "hosts/mem_host.h"
#include "hosts/overlay_host.h"
#include "tests/support/test_support.h"
#ifndef _WIN32
#include "tests/support/unix_socket.h"
#endif

namespace bday::testing {
namespace {

namespace fs = std::filesystem;
using fileio::FileKind;
using fileio::FileStatus;
using fileio::OpenHow;

// Kinds are compared by these words so that a failed expectation prints a name instead of a bare
// enum value. A new enumerator needs its own case, or it comes out as "?".
std::string KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kMissing:
      return "missing";
    case FileKind::kRegular:
      return "regular";
    case FileKind::kDirectory:
      return "directory";
    case FileKind::kCharacterDevice:
      return "character device";
    case FileKind::kBlockDevice:
      return "block device";
    case FileKind::kFifo:
      return "FIFO";
    case FileKind::kSocket:
      return "socket";
    case FileKind::kOther:
      return "other";
  }
  return "?";
}

// Each case builds the same layout twice, once in memory and once under a temporary directory, and
// asks both hosts about the same relative path. An empty target means the link's text is not
// compared. Where lay_disk is empty, calling it would throw; the test that calls it is not built
// on Windows.
struct KindCase {
  const char* name;
  std::function<void(MemHost&)> lay_memory;
  std::function<void(const fs::path&)> lay_disk;  // POSIX only
  std::string path;
  FileKind kind;
  bool link = false;
  std::string target;
};

std::vector<KindCase> KindCases() {
  return {
      {"a file",
       [](MemHost& h) { h.AddFile("f", "x"); },
       [](const fs::path& root) { WriteFile(root / "f", "x"); },
       "f",
       FileKind::kRegular,
       false,
       {}},
      {"a directory",
       [](MemHost& h) { h.AddDirectory("d"); },
       [](const fs::path& root) { fs::create_directory(root / "d"); },
       "d",
       FileKind::kDirectory,
       false,
       {}},
      {"nothing", [](MemHost&) {}, [](const fs::path&) {}, "f", FileKind::kMissing, false, {}},
      {"a missing directory on the way",
       [](MemHost&) {},
       [](const fs::path&) {},
       "d/f",
       FileKind::kMissing,
       false,
       {}},
      {"a file on the way",
       [](MemHost& h) { h.AddFile("d", "x"); },
       [](const fs::path& root) { WriteFile(root / "d", "x"); },
       "d/f",
       FileKind::kMissing,
       false,
       {}},
      {"a link to a file",
       [](MemHost& h) {
         // The two layouts must stay equivalent: a case changed in lay_memory needs the same
         // change in lay_disk, or the two hosts are held to different trees.
         h.AddFile("d/target", "x");
         h.AddLink("f", "d/target");
       },
       [](const fs::path& root) {
         fs::create_directory(root / "d");
         WriteFile(root / "d" / "target", "x");
         fs::create_symlink("d/target", root / "f");
       },
       "f", FileKind::kRegular, true, "d/target"},
      {"a link to a directory, from inside one",
       [](MemHost& h) {
         h.AddDirectory("d/sub");
         // The link's text is resolved from the directory that holds it: "sub" means d/sub.
         // Resolved from the root it would lead nowhere, and the kind would be missing.
         h.AddLink("d/f", "sub");
       },
       [](const fs::path& root) {
         fs::create_directories(root / "d" / "sub");
         fs::create_directory_symlink("sub", root / "d" / "f");
       },
       "d/f", FileKind::kDirectory, true, "sub"},
      {"a link that leads nowhere", [](MemHost& h) { h.AddLink("f", "nowhere/f"); },
       [](const fs::path& root) { fs::create_symlink("nowhere/f", root / "f"); }, "f",
       FileKind::kMissing, true, "nowhere/f"},
      {"a FIFO",
       [](MemHost& h) { h.AddSpecial("f", FileKind::kFifo); },
#ifndef _WIN32
       [](const fs::path& root) { ASSERT_EQ(::mkfifo((root / "f").c_str(), 0666), 0); },
#else
       {},
#endif
       "f",
       FileKind::kFifo,
       false,
       {}},
      {"a socket",
       [](MemHost& h) { h.AddSpecial("f", FileKind::kSocket); },
#ifndef _WIN32
       [](const fs::path& root) { MakeSocket(root / "f"); },
#else
       {},
#endif
       "f",
       FileKind::kSocket,
       false,
       {}},
      {"a link to a character device",
       [](MemHost& h) {
         // The in-memory device sits at the root, since /null is all the link needs to reach. The
         // disk layout points at /dev/null instead, so the two link texts differ.
         h.AddSpecial("null", FileKind::kCharacterDevice);
         h.AddLink("f", "/null");
       },
       [](const fs::path& root) { fs::create_symlink("/dev/null", root / "f"); },
       "f",
       FileKind::kCharacterDevice,
       true,
       {}},
  };
}

// A name that does not exist is an answer, not an error: Status returns 0 and the kind says
// missing. The kind is that of what a link leads to, while link tells that the name itself is one,
// so a dangling link is missing and a link at once.
void ExpectKind(fileio::Host& host, const KindCase& c) {
  FileStatus status;
  ASSERT_EQ(host.Status(c.path, &status), 0);
  EXPECT_EQ(KindName(status.kind), KindName(c.kind));
  EXPECT_EQ(status.link, c.link);
  // The device's target is where the system keeps it, not the same path
  // in both trees.
  if (!c.target.empty()) {
    EXPECT_EQ(status.target, c.target);
  }
}

TEST(HostQuestions, TheKindOfANameInMemory) {
  for (const KindCase& c : KindCases()) {
    SCOPED_TRACE(c.name);
    MemHost host;
    c.lay_memory(host);
    ExpectKind(host, c);
  }
}

#ifndef _WIN32
TEST(HostQuestions, TheKindOfANameOnDisk) {
  for (const KindCase& c : KindCases()) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, because most cases use the same name f for something else.
    TempDir dir;
    c.lay_disk(dir.path());
    // The cases name relative paths, so they have to be asked from inside the temporary directory.
    // Declared after dir, this object is destroyed before it.
    const InDirectory in(dir.path());
    SystemHost host;
    ExpectKind(host, c);
  }
}
#endif

// The times a run leaves are the times the host was told; on disk, those
// the system keeps.
TEST(HostQuestions, TimesAreSecondsSince1970AndFollowEveryChange) {
  MemHost host;
  // The clock is set before the file is added, since a file takes the host's time at that moment.
  host.SetTime(1720051500);
  host.AddFile("data/f", "x");
  std::int64_t seconds = 0;
  ASSERT_EQ(host.LastModified("data/f", &seconds), 0);
  EXPECT_EQ(seconds, 1720051500);
  // Moving the clock 100 seconds on makes a change visible: a time still at 1720051500 proves the
  // open left it alone, and 1720051600 that the write did not.
  host.SetTime(1720051600);
  fileio::Handle handle = -1;
  ASSERT_EQ(host.Open("data/f", OpenHow::kReadWriteExisting, &handle), 0);
  ASSERT_EQ(host.LastModified("data/f", &seconds), 0);
  EXPECT_EQ(seconds, 1720051500) << "an open that cuts nothing changes nothing";
  std::size_t put = 0;
  ASSERT_EQ(host.Write(handle, "y", &put), 0);
  ASSERT_EQ(host.Close(handle), 0);
  ASSERT_EQ(host.LastModified("data/f", &seconds), 0);
  EXPECT_EQ(seconds, 1720051600);
  host.AddLink("link", "data/f");
  // The time is set on the target after the link was made, so the link has to look it up when
  // asked; a time kept from its creation would not be 86400.
  host.SetModified("data/f", 86400);
  ASSERT_EQ(host.LastModified("link", &seconds), 0);
  EXPECT_EQ(seconds, 86400) << "a link's time is its target's";
  EXPECT_EQ(host.LastModified("data/missing", &seconds), ENOENT);

#ifndef _WIN32
  TempDir dir;
  WriteFile(dir / "f", "x");
  // The pair is access time, then modification time, each as seconds and nanoseconds. Setting both
  // makes the expected answer exact.
  const timespec times[2] = {{1720051500, 0}, {1720051500, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
  SystemHost system;
  ASSERT_EQ(system.LastModified((dir / "f").string(), &seconds), 0);
  EXPECT_EQ(seconds, 1720051500);
  EXPECT_EQ(system.LastModified((dir / "missing").string(), &seconds), ENOENT);
#endif
}

TEST(HostQuestions, OwnersAndTheSuperuser) {
  MemHost host;
  host.AddFile("f", "x");
  fileio::FileOwner owner;
  ASSERT_EQ(host.Owner("f", &owner), 0);
  // Files in memory belong to root until SetOwner says otherwise.
  EXPECT_EQ(owner.name, "root");
  EXPECT_TRUE(owner.superuser);
  host.SetOwner("f", {"bbs", false});
  ASSERT_EQ(host.Owner("f", &owner), 0);
  EXPECT_EQ(owner.name, "bbs");
  EXPECT_FALSE(owner.superuser);
  EXPECT_EQ(host.Owner("missing", &owner), ENOENT);
  // Who owns a file and whom the host runs as are separate settings: the first does not follow
  // from the second, and the host starts out as an ordinary user.
  EXPECT_FALSE(host.RunsAsSuperuser());
  host.SetSuperuser(true);
  EXPECT_TRUE(host.RunsAsSuperuser());

#ifndef _WIN32
  TempDir dir;
  WriteFile(dir / "f", "x");
  SystemHost system;
  ASSERT_EQ(system.Owner((dir / "f").string(), &owner), 0);
  // The file was just created by this process, so its owner is the superuser exactly when the
  // tests run as one. The name is checked only then, as other account names differ between
  // machines.
  EXPECT_EQ(owner.superuser, ::geteuid() == 0);
  if (::geteuid() == 0) {
    EXPECT_EQ(owner.name, "root");
  }
  EXPECT_EQ(system.RunsAsSuperuser(), ::geteuid() == 0);
#endif
}

// A write check must answer what the open itself answers, and change
// nothing: in memory as on disk (host_windows_test.cc and
// overlay_host_test.cc hold the system hosts to the same).
TEST(HostQuestions, AWriteCheckInMemoryAnswersWhatTheOpenWould) {
  struct Case {
    const char* name;
    std::string path;
    OpenHow how;
  };
  // The ways of opening matter as much as the paths: a missing file is an error for one that needs
  // it to exist, and none for one that creates it.
  const std::vector<Case> cases = {
      {"a file", "FILE", OpenHow::kWriteTruncateExisting},
      {"a file, read and write", "FILE", OpenHow::kReadWriteExisting},
      {"a read-only file", "LOCKED", OpenHow::kWriteTruncateCreate},
      {"a directory", "DATA", OpenHow::kWriteTruncateCreate},
      {"a directory, read only", "DATA", OpenHow::kReadExisting},
      {"a missing file that is not created", "MISSING", OpenHow::kWriteTruncateExisting},
      {"a missing file that is created", "DATA/NEW", OpenHow::kWriteTruncateCreate},
      {"a missing directory on the way", "NOWHERE/NEW", OpenHow::kReadWriteCreate},
      {"a file on the way", "FILE/NEW", OpenHow::kWriteTruncateCreate},
      {"a FIFO", "PIPE", OpenHow::kReadWriteCreate},
      {"a socket", "SOCKET", OpenHow::kWriteTruncateExisting},
      {"a link to a file not there yet", "LINK", OpenHow::kWriteTruncateCreate},
      {"a link to a read-only file", "LOCKED-LINK", OpenHow::kReadWriteExisting},
  };
  // Both hosts get this same tree, so a difference in their answers can only come from asking
  // versus opening. LINK points to a file that is not there, which a creating open has to make at
  // the link's target.
  const auto lay = [](MemHost& host) {
    host.AddDirectory("DATA");
    host.AddFile("FILE", "bytes");
    host.AddFile("LOCKED", "kept");
    host.SetReadOnly("LOCKED");
    host.AddSpecial("PIPE", FileKind::kFifo);
    host.AddSpecial("SOCKET", FileKind::kSocket);
    host.AddLink("LINK", "DATA/TARGET");
    host.AddLink("LOCKED-LINK", "LOCKED");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two hosts are needed because a successful open may truncate or create a file; on one tree
    // the check and the open would not start from the same state.
    MemHost asked;
    MemHost opened;
    lay(asked);
    lay(opened);
    // The snapshot catches a check that does its work by really opening, which would empty FILE or
    // leave DATA/NEW behind.
    const auto before = asked.Files();
    const int checked = asked.CheckWrite(c.path, c.how);
    EXPECT_EQ(asked.Files(), before) << "the check changed the tree";
    fileio::Handle handle = -1;
    const int answered = opened.Open(c.path, c.how, &handle);
    // Only a successful open gives a handle to close.
    if (answered == 0) opened.Close(handle);
    EXPECT_EQ(checked, answered) << asked.DescribeCode(checked) << " / "
                                 << opened.DescribeCode(answered);
  }
}

TEST(HostQuestions, TheRoomLeftOnTheDisk) {
  MemHost host;
  host.AddFile("data/f", std::string(5000, 'x'));
  fileio::DiskRoom room;
  ASSERT_EQ(host.Room("data/f", &room), 0);
  // A block size of 0 stands for room that is not known, not for a full disk.
  EXPECT_EQ(room.block_size, 0U) << "not known until set";
  host.SetRoom(4096, 10);
  ASSERT_EQ(host.Room("data/f", &room), 0);
  EXPECT_EQ(room.block_size, 4096U);
  EXPECT_EQ(room.free_blocks, 10U);
  // Blocks are taken whole: 5000 bytes need two of 4096.
  EXPECT_EQ(room.blocks_taken, 2U);
  EXPECT_EQ(room.full, ENOSPC);
  fileio::DiskRoom other;
  // A file not there yet can be asked about as long as its directory exists: it has the
  // directory's file system and takes no blocks. Without the directory the answer is ENOENT.
  ASSERT_EQ(host.Room("data/new", &other), 0);
  EXPECT_EQ(other.file_system, room.file_system);
  EXPECT_EQ(other.blocks_taken, 0U);
  EXPECT_EQ(host.Room("nowhere/new", &other), ENOENT);

  // The overlay takes the room its base tells: a write past it is short.
  hosts::OverlayHost overlay(host);
  fileio::Handle handle = -1;
  ASSERT_EQ(overlay.Open("data/new", OpenHow::kWriteTruncateCreate, &handle), 0);
  std::size_t put = 0;
  // Eleven blocks are 45,056 bytes and ten are free, so the write succeeds but takes only 40,960.
  // A caller has to compare the count, because the error comes only with the next write, once
  // nothing is left.
  ASSERT_EQ(overlay.Write(handle, std::string(std::size_t{11} * 4096, 'y'), &put), 0);
  EXPECT_EQ(put, 10U * 4096);
  EXPECT_EQ(overlay.Write(handle, "z", &put), ENOSPC);
  ASSERT_EQ(overlay.Close(handle), 0);

  TempDir dir;
  WriteFile(dir / "f", std::string(5000, 'x'));
  SystemHost system;
  fileio::DiskRoom disk;
  ASSERT_EQ(system.Room((dir / "f").string(), &disk), 0);
  // The real numbers depend on the machine, so only what holds on any disk is checked: a known
  // block size and some code for a full disk.
  EXPECT_GT(disk.block_size, 0U);
  EXPECT_NE(disk.full, 0);
  fileio::DiskRoom beside;
  ASSERT_EQ(system.Room((dir / "new").string(), &beside), 0);
  // Two names in one directory must report the same file system.
  EXPECT_EQ(beside.file_system, disk.file_system);
  EXPECT_EQ(beside.blocks_taken, 0U);
}

// export refuses to write the user file over itself, however it is named.
TEST(HostQuestions, OneFileUnderTwoNamesAndTheCurrentDirectory) {
  MemHost host;
  host.AddFile("data/BDAY.USR", "x");
  host.AddFile("data/OTHER", "x");
  host.AddLink("users", "data/BDAY.USR");
  bool same = false;
  // The link, the leading slash and the "." all have to be resolved before the names are compared;
  // as strings the two differ.
  ASSERT_EQ(host.SameFile("users", "/data/./BDAY.USR", &same), 0);
  EXPECT_TRUE(same);
  ASSERT_EQ(host.SameFile("users", "data/OTHER", &same), 0);
  EXPECT_FALSE(same);
  // A missing file gives an error instead of "not the same", so a caller must look at the code
  // before it trusts the flag.
  EXPECT_EQ(host.SameFile("users", "data/missing", &same), ENOENT);
  std::string directory;
  ASSERT_EQ(host.CurrentDirectory(&directory), 0);
  EXPECT_EQ(directory, "/");

  TempDir dir;
  WriteFile(dir / "BDAY.USR", "x");
  WriteFile(dir / "OTHER", "x");
  const InDirectory in(dir.path());
  SystemHost system;
  ASSERT_EQ(system.SameFile("BDAY.USR", (dir / "BDAY.USR").string(), &same), 0);
  EXPECT_TRUE(same);
  ASSERT_EQ(system.SameFile("BDAY.USR", "OTHER", &same), 0);
  EXPECT_FALSE(same);
  // Only a failure is expected here, not a particular code, as this part also runs on Windows.
  EXPECT_NE(system.SameFile("BDAY.USR", "missing", &same), 0);
  ASSERT_EQ(system.CurrentDirectory(&directory), 0);
  // Compared as paths rather than strings, so the style of separator makes no difference.
  EXPECT_EQ(fs::path(directory), fs::current_path());
}

// The overlay answers the questions of its base, but that what a run
// created there is a file, although the base has nothing.
TEST(HostQuestions, AFileTheOverlayCreatedIsAFile) {
  MemHost host;
  host.AddSpecial("PIPE", FileKind::kFifo);
  host.AddDirectory("data");
  hosts::OverlayHost overlay(host);
  fileio::Handle handle = -1;
  ASSERT_EQ(overlay.Open("data/NEW", OpenHow::kWriteTruncateCreate, &handle), 0);
  // The status is asked after the close, so the file must outlive its handle within the overlay.
  ASSERT_EQ(overlay.Close(handle), 0);
  FileStatus status;
  ASSERT_EQ(overlay.Status("data/NEW", &status), 0);
  EXPECT_EQ(KindName(status.kind), "regular");
  // The base is asked as well, to show that the created file stayed in the overlay and never
  // reached the host below.
  ASSERT_EQ(host.Status("data/NEW", &status), 0);
  EXPECT_EQ(KindName(status.kind), "missing");
  ASSERT_EQ(overlay.Status("PIPE", &status), 0);
  EXPECT_EQ(KindName(status.kind), "FIFO");
  // For a name the run has not touched, the overlay passes on what the base knows: the FIFO is
  // refused with its own code, even for an open that would create a file.
  EXPECT_EQ(overlay.CheckWrite("PIPE", OpenHow::kWriteTruncateCreate), hosts::kFifoCode);
}

}  // namespace
}  // namespace bday::testing
