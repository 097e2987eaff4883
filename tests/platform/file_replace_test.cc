// Replacing a file as a whole, on real files: the new bytes in place after
// a commit and the old ones after anything less, owner and mode kept, links
// followed, leftovers of killed edits removed, and edits in one directory
// taking turns across processes.
#include "platform/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "tests/support/lock_waiter.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;
using platform::FileReplace;
using platform::ReplaceFailure;

// Replaces `target` with `bytes`; the failure's words when a step fails.
std::string Replace(const fs::path& target, std::string_view bytes) {
  FileReplace replace(target.string());
  ReplaceFailure failure;
  // Each step runs only if the one before it returned true, so the failure describes the first
  // step that went wrong. An empty result therefore means the commit succeeded.
  if (!replace.Lock(&failure) || !replace.Create(&failure) || !replace.Write(bytes, &failure) ||
      !replace.Commit(&failure)) {
    return failure.path + ": " + failure.words;
  }
  return "";
}

// Matches the marker anywhere in a name, which is looser than FileReplace::IsTemporaryName, so
// lookalikes that Lock must spare are listed too. A set makes comparisons independent of the order
// in which the directory is read.
std::set<std::string> Leftovers(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".bdayctl-") != std::string::npos) names.insert(name);
  }
  return names;
}

TEST(FileReplace, CommitPutsTheNewBytesInPlaceAndAnythingLessLeavesTheOld) {
  TempDir dir;
  const fs::path target = dir / "BDAY.USR";
  EXPECT_EQ(Replace(target, "first"), "");  // a missing target is created
  EXPECT_EQ(ReadFile(target), "first");
  // 3 << 20 is 3,145,728 bytes. Going from 5 bytes to this and then to none shows that no old
  // bytes survive past the new end.
  EXPECT_EQ(Replace(target, std::string(3 << 20, 'x')), "");
  EXPECT_EQ(ReadFile(target), std::string(3 << 20, 'x'));
  EXPECT_EQ(Replace(target, ""), "");
  EXPECT_EQ(ReadFile(target), "");

  WriteFile(target, "old");
  // 0 stops after Lock, 1 after Create and 2 after Write; no round reaches Commit.
  for (int steps = 0; steps < 3; ++steps) {
    {
      // The inner block destroys this object before the checks below, so they see what an
      // abandoned edit leaves once its destructor has run.
      FileReplace replace(target.string());
      ReplaceFailure failure;
      ASSERT_TRUE(replace.Lock(&failure));
      if (steps >= 1) {
        ASSERT_TRUE(replace.Create(&failure));
      }
      if (steps >= 2) {
        ASSERT_TRUE(replace.Write("new", &failure));
      }
      if (steps >= 1) {
        EXPECT_TRUE(fs::exists(replace.temporary()));
      }
    }
    EXPECT_EQ(ReadFile(target), "old") << steps;
    EXPECT_EQ(Leftovers(dir.path()), std::set<std::string>{}) << steps;
  }
  // Lists everything, not just names with the marker, so a lock file left in the directory would
  // fail here as well.
  EXPECT_EQ(PathsUnder(dir.path()), std::set<std::string>{"BDAY.USR"});
}

TEST(FileReplace, KeepsOwnerAndModeAndGivesANewFileTheCreatedMode) {
  TempDir dir;
  const fs::path target = dir / "BDAY.USR";
  WriteFile(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // Giving a file to another user takes privilege, so ownership is checked only when running as
  // root; the mode is checked for everyone.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
  }
  EXPECT_EQ(Replace(target, "new"), "");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits but keeps the set-id and sticky bits, so a stray one of
  // those would show.
  EXPECT_EQ(st.st_mode & 07777, 0640U);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234U);
    EXPECT_EQ(st.st_gid, 5678U);
  }

  // A new file starts from 0666, and 0666 & ~027 is 0640. The mask belongs to the whole process,
  // so it is put back before the next assertion that can leave the test.
  const mode_t mask = ::umask(027);
  EXPECT_EQ(Replace(dir / "NEW.USR", "new"), "");
  ::umask(mask);
  ASSERT_EQ(::stat((dir / "NEW.USR").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640U);
}

TEST(FileReplace, FollowsALinkToTheFileItNames) {
  TempDir dir;
  fs::create_directory(dir / "real");
  WriteFile(dir / "real/BDAY.USR", "old");
  // The link's text is relative, so it resolves from the directory holding the link, not from the
  // working directory.
  fs::create_symlink("real/BDAY.USR", dir / "BDAY.USR");
  EXPECT_EQ(Replace(dir / "BDAY.USR", "new"), "");
  // A rename onto the link's own name would have turned it into a regular file and left
  // real/BDAY.USR old.
  EXPECT_TRUE(fs::is_symlink(dir / "BDAY.USR"));
  EXPECT_EQ(ReadFile(dir / "real/BDAY.USR"), "new");

  fs::create_symlink("nowhere/BDAY.USR", dir / "DANGLING");
  EXPECT_NE(Replace(dir / "DANGLING", "new").find("a symbolic link that leads nowhere"),
            std::string::npos);
}

TEST(FileReplace, RefusesWhatIsNotAFileInADirectoryThatExists) {
  TempDir dir;
  fs::create_directory(dir / "BDAY.USR");
  const struct {
    fs::path target;
    std::string says;
  } cases[] = {
      {dir / "BDAY.USR", "BDAY.USR: a directory, not a regular file; it is left as it is"},
      {dir / "missing/BDAY.USR", "missing/: No such file or directory"},
      {"/dev/null", "/dev/null: a character device, not a regular file; it is left as it is"},
  };
  for (const auto& c : cases) {
    // The second Replace runs only when the check fails, to print the words actually returned.
    EXPECT_NE(Replace(c.target, "new").find(c.says), std::string::npos) << Replace(c.target, "x");
  }
  EXPECT_TRUE(fs::is_directory(dir / "BDAY.USR"));
  EXPECT_EQ(Leftovers(dir.path()), std::set<std::string>{});
}

TEST(FileReplace, LockRemovesWhatKilledEditsOfTheTargetLeft) {
  TempDir dir;
  WriteFile(dir / "BDAY.USR", "old");
  // The suffix must be exactly six characters: abc has three and abcdefg seven. The last name has
  // six but lacks the leading dot.
  const std::set<std::string> others = {".BDAY.USR.bdayctl-abc",      // not one it makes
                                        ".BDAY.USR.bdayctl-abcdefg",  // nor this
                                        ".OTHER.USR.bdayctl-abcdef",  // another target's
                                        "BDAY.USR.bdayctl-abcdef"};
  for (const std::string& name : others) WriteFile(dir / name, "x");
  WriteFile(dir / ".BDAY.USR.bdayctl-Ab12Cd", "left by a killed edit");
  WriteFile(dir / ".BDAY.USR.bdayctl-zzzzzz", "and another");
  EXPECT_TRUE(FileReplace::IsTemporaryName(".BDAY.USR.bdayctl-Ab12Cd", "BDAY.USR"));
  EXPECT_FALSE(FileReplace::IsTemporaryName(".BDAY.USR.bdayctl-Ab12Cd", "BDAY.US"));
  // A name of 255 bytes has its new files under the first 239 of them,
  // which keeps theirs within 255 bytes too.
  const std::string longest(255, 'u');
  // The dot, 239 bytes, the 9 of ".bdayctl-" and 6 more make 255. With the whole name it would be
  // 271, which the next check rejects.
  EXPECT_TRUE(
      FileReplace::IsTemporaryName("." + longest.substr(0, 239) + ".bdayctl-Ab12Cd", longest));
  EXPECT_FALSE(FileReplace::IsTemporaryName("." + longest + ".bdayctl-Ab12Cd", longest));

  FileReplace replace((dir / "BDAY.USR").string());
  ReplaceFailure failure;
  // Only Lock is called, so the removals checked below are its work and no new file of this edit
  // appears in the list.
  ASSERT_TRUE(replace.Lock(&failure));
  EXPECT_EQ(Leftovers(dir.path()),
            (std::set<std::string>{".BDAY.USR.bdayctl-abc", ".BDAY.USR.bdayctl-abcdefg",
                                   ".OTHER.USR.bdayctl-abcdef", "BDAY.USR.bdayctl-abcdef"}));
  EXPECT_EQ(ReadFile(dir / "BDAY.USR"), "old");
}

TEST(FileReplace, EditsOfOneDirectoryTakeTurnsAcrossProcesses) {
  TempDir dir;
  const fs::path target = dir / "BDAY.USR";
  WriteFile(target, "");
  // The child sends one byte through this pipe once it has the lock. Without it the parent could
  // lock first and read the file while still empty.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it runs no destructors or exit handlers on its copies of
  // the parent's objects. Status 1 means a step failed, 2 that no waiter was seen.
  if (child == 0) {
    FileReplace replace(target.string());
    ReplaceFailure failure;
    if (!replace.Lock(&failure)) ::_exit(1);
    [[maybe_unused]] const ssize_t told = ::write(ready[1], "x", 1);
    // Commits once the parent's edit waits for the lock.
    const std::atomic<bool> never = false;
    if (!AwaitAWaiterForTheLockOf(dir.path(), never)) ::_exit(2);
    const bool done =
        replace.Create(&failure) && replace.Write("child", &failure) && replace.Commit(&failure);
    ::_exit(done ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  // The child holds the lock: this edit waits until it has committed.
  FileReplace replace(target.string());
  ReplaceFailure failure;
  ASSERT_TRUE(replace.Lock(&failure));
  // Read while holding the lock: an empty file here would mean Lock returned before the child's
  // commit.
  EXPECT_EQ(ReadFile(target), "child");
  int status = 0;
  ::waitpid(child, &status, 0);
  // The exit status has meaning only after a normal exit, hence the first test. Zero also confirms
  // that the child saw this process waiting before it committed.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace bday::testing
