// Why a night failed, found by doing it again through an in-memory host on
// a fixed day, and the command that puts it right: one row per kind of
// host. The same function gives check's fixes (setup/access_fix.h).
#include "tonight/night_cause.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hosts/mem_host.h"
#include "hosts/overlay_host.h"
#include "setup/access_fix.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

constexpr announcer::CalendarDate kJuly4 = {2024, 7, 4};

// A host set up for the user bbs, run by bbs.
void Board(MemHost& host) {
  host.SetUser("bbs", "bbs");
  host.AddFile("bday.dat", ConfigText("gfiles/", "data/"));
  host.AddFile("data/WELCOME.ORI", "Welcome\r\n");
  host.AddFile("data/BDAY.USR", UserRecord("Ada", "07-04"));
  host.AddFile("gfiles/WELCOME", "an old screen\r\n");
  for (const char* path :
       {"bday.dat", "data", "data/WELCOME.ORI", "data/BDAY.USR", "gfiles", "gfiles/WELCOME"}) {
    host.SetOwner(path, {"bbs", false});
  }
}

struct Row {
  const char* name;
  std::function<void(MemHost&)> lay;
  tonight::NightCause::Kind kind;
  std::string file;
  std::string why;  // the start of it
  std::string fix;
};

TEST(NightCause, EachKindOfHostNamesItsFileWhyAndTheCommand) {
  using Kind = tonight::NightCause::Kind;
  const Row rows[] = {
      {"a sound host: the cause is gone", [](MemHost&) {}, Kind::kGone, "", "", ""},
      {"a user file root made, as bdayctl add as root once did",
       [](MemHost& host) {
         host.SetOwner("data/BDAY.USR", {"root", true});
         host.SetReadOnly("data/BDAY.USR");
       },
       Kind::kAccess, "data/BDAY.USR", "it belongs to root:root with mode 0444",
       "chown bbs:bbs data/BDAY.USR"},
      {"the user's own screen made read-only",
       [](MemHost& host) { host.SetReadOnly("gfiles/WELCOME"); }, Kind::kAccess, "gfiles/WELCOME",
       "it belongs to bbs:bbs with mode 0444, which does not let its owner",
       "chmod u+w gfiles/WELCOME"},
      {"a directory in the screen's place",
       [](MemHost& host) {
         host.AddFile("gfiles/old", "");
         host.AddDirectory("gfiles/WELCOME/");
         host.AddFile("gfiles/WELCOME/inside", "");
       },
       Kind::kAccess, "gfiles/WELCOME", "it is a directory, not a file",
       "move it out of the way (mv gfiles/WELCOME gfiles/WELCOME.old)"},
      {"a disk with no room left",
       [](MemHost& host) {
         // A screen of more blocks than the old one took.
         host.AddFile("data/WELCOME.ORI", std::string(2000, 'x') + "\r\n");
         host.SetRoom(512, 0);
       },
       Kind::kDiskFull, "gfiles/WELCOME", "the disk that holds it is full",
       "make room on that disk (df -h gfiles"},
      // ulimit -f 1: error 61 as a full disk gives, with the disk's room left.
      {"a file size limit smaller than a screen",
       [](MemHost& host) {
         host.AddFile("data/WELCOME.ORI", std::string(2000, 'x') + "\r\n");
         host.SetRoom(512, 1000);
         host.SetSizeLimit(1024);
       },
       Kind::kSizeLimit, "gfiles/WELCOME",
       "it reached the largest file size the run may write, 1024 bytes (ulimit -f)",
       "start the run without that limit (ulimit -f unlimited)"},
      {"a file size limit beyond what the full disk holds",
       [](MemHost& host) {
         host.AddFile("data/WELCOME.ORI", std::string(2000, 'x') + "\r\n");
         host.SetRoom(512, 0);
         host.SetSizeLimit(1 << 20);
       },
       Kind::kDiskFull, "gfiles/WELCOME", "the disk that holds it is full",
       "make room on that disk (df -h gfiles"},
      // The run goes on without the user file and fails with 52 at a read.
      {"a user file that is a link into a missing directory",
       [](MemHost& host) { host.AddLink("data/BDAY.USR", "/nonexistent/users.dat"); }, Kind::kOther,
       "data/BDAY.USR",
       "it is a symbolic link that leads nowhere (to /nonexistent/users.dat), and the run "
       "cannot create what it names",
       "make the link point to the file, or replace it by the file"},
      {"bday.dat saved with LF line ends",
       [](MemHost& host) { host.AddFile("bday.dat", "\n\ngfiles/\ndata/\n"); }, Kind::kLfLineEnds,
       "bday.dat", "its lines end in LF alone", "sed -i 's/$/\\r/' bday.dat"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemHost host;
    Board(host);
    row.lay(host);
    const tonight::NightCause cause = tonight::FindNightCause(host, kJuly4, "");
    EXPECT_EQ(cause.kind, row.kind) << cause.ending;
    EXPECT_EQ(cause.file, row.file);
    EXPECT_TRUE(cause.why.starts_with(row.why)) << cause.why;
    EXPECT_EQ(cause.fix.substr(0, row.fix.size()), row.fix);
    // Nothing the night did again reached the host.
    EXPECT_FALSE(host.FileBytes("data/BDERROR").has_value());
  }
}

TEST(NightCause, ShellWordsQuoteWhatAShellWouldSplit) {
  EXPECT_EQ(setup::ShellWord("data/BDAY.USR"), "data/BDAY.USR");
  EXPECT_EQ(setup::ShellWord("my data/it's"), "'my data/it'\\''s'");
  EXPECT_EQ(setup::CrLfFix("a b/bday.dat"), "sed -i 's/$/\\r/' 'a b/bday.dat'");
}

TEST(NightCause, TheRefusalNamesTheUserItIsFor) {
  MemHost host;
  Board(host);
  host.SetOwner("data/BDAY.USR", {"root", true});
  host.SetReadOnly("data/BDAY.USR");
  const setup::AccessRefusal named =
      setup::RefusalOf(host, "data/BDAY.USR", setup::Use::kReadWrite, "bbs");
  EXPECT_EQ(named.why,
            "it belongs to root:root with mode 0444, which does not let bbs read and write it");
  EXPECT_EQ(named.fix, "chown bbs:bbs data/BDAY.USR");
  // Allowed by its rights: the refusal is not theirs, and neither says a word.
  const setup::AccessRefusal allowed =
      setup::RefusalOf(host, "data/WELCOME.ORI", setup::Use::kRead, "bbs");
  EXPECT_EQ(allowed.why, "");
  EXPECT_EQ(allowed.fix, "");
}

// A file the night created in memory is the night's user's own; one on
// the disk below is as the disk says.
TEST(NightCause, TheOverlayAnswersForWhatItMadeAndTheBaseForTheRest) {
  MemHost base;
  Board(base);
  base.SetReadOnly("data/BDAY.USR");
  hosts::OverlayHost overlay(base);
  fileio::Handle handle = -1;
  ASSERT_EQ(overlay.Open("gfiles/NEW", fileio::OpenHow::kWriteTruncateCreate, &handle), 0);
  ASSERT_EQ(overlay.Close(handle), 0);
  fileio::FilePermissions made;
  ASSERT_EQ(overlay.Permissions("gfiles/NEW", &made), 0);
  EXPECT_TRUE(made.known && made.owned && made.may_write);
  EXPECT_EQ(made.owner.name, "bbs");
  fileio::FilePermissions below;
  ASSERT_EQ(overlay.Permissions("data/BDAY.USR", &below), 0);
  EXPECT_FALSE(below.may_write);
  EXPECT_EQ(below.mode, 0444U);
  EXPECT_NE(overlay.Permissions("gfiles/NONE", &below), 0);
}

}  // namespace
}  // namespace bday::testing
