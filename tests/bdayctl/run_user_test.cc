// check and status judge as the user a run is for, end to end on the real
// binaries: as root without --user, that is the owner of bday.dat; --user
// asks for another; an unprivileged check (setpriv) judges as itself.
// Each row is a kind of host, set up by root for the user nobody (65534),
// at <temp>/srv/host; its words hold the user, the file, the owner and
// mode or the ACL, and the fix as a command.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

#ifndef _WIN32
namespace fs = std::filesystem;

// Serves as both user id and group id, and the expected words below print it as nobody:nogroup, so
// the system must give 65534 those two names.
constexpr uid_t kNobody = 65534;

// The ASSERT makes a failed command a fatal failure, but that only returns from this helper. A
// caller goes on unless it asks HasFatalFailure(), as the loop over the rows does after each lay.
void Shell(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The one number sets both owner and group: 0 gives root:root and kNobody gives nobody:nogroup,
// the pairs the expected words spell out.
void Own(const fs::path& path, uid_t user) {
  ASSERT_EQ(::chown(path.c_str(), user, user), 0) << path;
}

// The sample host, every file of it nobody's, as `bdayctl init` run by
// nobody would leave it.
void SampleForNobody(const fs::path& host) {
  // Creates `host` itself but not the directories above it, so the caller must have made the
  // parent.
  fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples" / "host", host, fs::copy_options::recursive);
  // The recursive iterator below visits what is inside `host` and not `host` itself, which
  // therefore needs its own call.
  Own(host, kNobody);
  for (const auto& entry : fs::recursive_directory_iterator(host)) Own(entry.path(), kNobody);
}

// The user file as `bdayctl add` run by root once left it: root:root 0644.
void UserFileOfRoot(const fs::path& host) {
  Own(host / "data" / "bday.usr", 0);
  // Replaces the whole mode, so the file is 0644 whatever the copy or the umask gave it. Nobody
  // then falls under the bits for others and may read but not write, while the run needs both.
  fs::permissions(host / "data" / "bday.usr", fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
}

// The night of 4 July as nobody runs it.
void NightAsNobody(const fs::path& host) {
  // Run before bdayctl, so that status has a finished night to judge. The rows call this on hosts
  // where the night fails too and still need exit status 0 here: bday's exit status does not tell
  // a failed night, its log and its screens do.
  RunOptions run;
  run.unprivileged = true;
  const RunResult result = RunBday(host, run);
  ASSERT_EQ(result.exit_status, 0) << result;
  fs::remove(host / "bday");  // the copy the unprivileged run used
}

// One host and one call of bdayctl on it. `lay` gets the sample host already given to nobody and
// spoils it as root; then bdayctl runs once with `args`, and its exit status and standard output
// are compared with the rest of the row.
struct Row {
  const char* name;
  std::function<void(const fs::path& top, const fs::path& host)> lay;
  std::vector<std::string> args;
  bool unprivileged = false;  // bdayctl itself as nobody
  int status = 0;
  // Pieces of standard output, in order; "{top}" stands for the directory
  // above the host.
  std::vector<std::string> holds;
  // Searched for in the whole output, in no order, and taken literally: "{top}" is not filled in
  // here as it is in `holds`.
  std::vector<std::string> lacks = {};
};

TEST(RunUser, CheckAndStatusJudgeAsTheUserTheRunIsFor) {
  BDAY_LINUX_ONLY("owners, modes, ACLs and setpriv");
  // Every row starts with a chown to another user, which an ordinary user is refused.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to set owners and switch users";
  // Expected first in the rows where root checks without --user. The rows with --user root, or
  // with check run by nobody, list "Checking as" under `lacks` instead.
  const std::string as_nobody =
      "Checking as nobody, the owner of bday.dat; --user root checks as root.\n";
  const std::string user_file_refused =
      "error: data/bday.usr: the run opens it for reading and writing, which nobody may not: ";
  // NOLINTBEGIN(bugprone-suspicious-missing-comma): long pieces, split
  const std::vector<Row> rows = {
      {"a user file root made: plain check as root finds it for nobody",
       [](const fs::path&, const fs::path& host) { UserFileOfRoot(host); },
       {"check"},
       false,
       1,
       {as_nobody, user_file_refused,
        "; it belongs to root:root with mode 0644, which does not "
        "let nobody read and write it; ",
        "; fix: chown nobody:nogroup data/bday.usr\n"},
       {"No problems found (1 note above)."}},
      {"the same, --user root: no problem for root",
       [](const fs::path&, const fs::path& host) { UserFileOfRoot(host); },
       {"check", "--user", "root"},
       false,
       0,
       {"No problems found (1 note above).\n"},
       {"Checking as"}},
      {"the same, check run by nobody itself",
       [](const fs::path&, const fs::path& host) { UserFileOfRoot(host); },
       {"check"},
       true,
       1,
       {"error: data/bday.usr: the run opens it for reading and writing, which the user running "
        "check may not: ",
        "; fix: chown nobody:nogroup data/bday.usr\n"},
       {"Checking as"}},
      {"a data directory nobody may pass through but not list",
       [](const fs::path&, const fs::path& host) {
         // Mode 0311. Nobody owns the directory, so the owner's bits alone count: it may enter and
         // write but not read the list of names.
         fs::permissions(host / "data", fs::perms::owner_write | fs::perms::owner_exec |
                                            fs::perms::group_exec | fs::perms::others_exec);
       },
       {"check"},
       false,
       1,
       {as_nobody,
        "error: data/bday.usr (data/BDAY.USR on disk): not there, and nobody may not "
        "list \"data/\", so the run"},
       {"the user running check"}},
      {"a directory above the host only root may enter",
       [](const fs::path& top, const fs::path&) { fs::permissions(top, fs::perms::owner_all); },
       {"check", "--user", "nobody"},
       false,
       1,
       {"error: {top}: nobody may not pass through this directory on the way to the host "
        "\"{top}/host\": it belongs to root:root with mode 0700, which does not let nobody pass "
        "through it; cron's and the unit's cd to the host fails",
        "; fix: chmod o+x {top}\n"},
       {"No problems found (1 note above)."}},
      {"a night no run could start for: a directory above the host only root may enter",
       [](const fs::path& top, const fs::path& host) {
         // Moves each screen's write time back by 24 * 365 * 4 = 35040 hours, or 1460 days. No
         // night is run in this row, so status finds neither a log entry nor a screen rebuilt
         // today and must explain the failure by the directory alone.
         for (const char* screen : {"welcome", "welcomec", "welcomeg"}) {
           fs::last_write_time(
               host / "gfiles" / screen,
               fs::last_write_time(host / "gfiles" / screen) - std::chrono::hours(24 * 365 * 4));
         }
         // Mode 0700 on root's own directory stops nobody but not root, so the test and the
         // bdayctl it starts can still reach the host.
         fs::permissions(top, fs::perms::owner_all);
       },
       {"status"},
       false,
       1,
       {"Asked now as nobody, the owner of bday.dat, no run can start here: cron's and the "
        "unit's cd to {top}/host fails at {top}: it belongs to root:root with mode 0700, which "
        "does not let nobody pass through it; fix: chmod o+x {top}.\n",
        "\nToday's run (07-04-2024) failed: no screen was rebuilt today.\n"}},
      {"an ACL entry, not the mode, refuses nobody",
       [](const fs::path&, const fs::path& host) {
         Own(host / "data" / "bday.usr", 0);
         // Mode 0666 would let nobody in through the bits for others, which leaves the ACL entry
         // added next as the only cause of a refusal.
         fs::permissions(host / "data" / "bday.usr",
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::group_write | fs::perms::others_read |
                             fs::perms::others_write);
         // A named user's entry is consulted before the group's and the others' bits, so nobody
         // gets read alone although the mode says 0666. The file has to be root's for this, since
         // an owner is judged by the owner's bits and not by a named entry.
         Shell("setfacl -m u:nobody:r " + (host / "data" / "bday.usr").string());
       },
       {"check"},
       false,
       1,
       {as_nobody, user_file_refused, "an entry of its access list, not its mode (",
        "), refuses nobody (getfacl data/bday.usr "
        "shows it)",
        "; fix: setfacl -m u:nobody:rw data/bday.usr\n"}},
      {"nobody's own screen made read-only",
       [](const fs::path&, const fs::path& host) {
         // Mode 0444 on a file that is still nobody's. The fix is therefore a chmod of the owner's
         // bit, not a chown as for the user file of root.
         fs::permissions(host / "gfiles" / "welcomec",
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       {"check"},
       false,
       1,
       {as_nobody, "error: gfiles/WELCOMEC (gfiles/welcomec on disk): nobody may not write it: ",
        "it belongs to nobody:nogroup with mode 0444, which does not let its owner write it",
        "; fix: chmod u+w gfiles/welcomec\n"}},
      {"a night that failed at a user file root made",
       [](const fs::path&, const fs::path& host) {
         // The file must be root's before the night runs, so that bday itself meets the refusal
         // and logs error 75. Status then repeats the run as nobody and meets the same cause.
         UserFileOfRoot(host);
         NightAsNobody(host);
       },
       {"status"},
       false,
       1,
       {"data/BDERROR: \"ERROR # 75 OCCURRED ON 07-04-2024\": today's run failed: ",
        "\nDone again now as nobody, the owner of bday.dat, the run fails with error 75 at "
        "data/bday.usr, which it opens for reading and writing: it belongs to root:root with "
        "mode 0644, which does not let nobody read and write it; fix: chown nobody:nogroup "
        "data/bday.usr.\n",
        "\nToday's run (07-04-2024) failed: "}},
      // The refusal is the directory's: the words say so.
      {"a night that failed at a screen nobody may not create",
       [](const fs::path&, const fs::path& host) {
         // A screen that exists can be rewritten without write permission on its directory. Only a
         // missing one has to be created, which is what the 0555 set next refuses.
         fs::remove(host / "gfiles" / "welcomeg");
         fs::permissions(host / "gfiles", fs::perms::owner_read | fs::perms::owner_exec |
                                              fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
         NightAsNobody(host);
       },
       {"status"},
       false,
       1,
       {"\nDone again now as nobody, the owner of bday.dat, the run fails with error 75 at "
        "gfiles/WELCOMEG, which it creates in gfiles: it belongs to nobody:nogroup with mode "
        "0555, which does not let its owner create files in it; fix: chmod u+wx gfiles.\n"}},
      {"the same night after the fix: the cause is gone",
       [](const fs::path&, const fs::path& host) {
         // The order is the case: spoil, run the night, then repair. The logged error stays, so
         // status still exits 1, but the run it repeats as nobody now succeeds and no fix is
         // offered.
         UserFileOfRoot(host);
         NightAsNobody(host);
         Own(host / "data" / "bday.usr", kNobody);
       },
       {"status"},
       false,
       1,
       {"\nDone again now as nobody, the owner of bday.dat, the run ends normally: the cause is "
        "gone, and a run now would succeed.\n",
        "\nToday's run (07-04-2024) failed: "},
       {"fix:"}},
      // Root replays a night that failed for nobody: it proves nothing.
      {"a night that failed at a user file root made, bday.dat root's too",
       [](const fs::path&, const fs::path& host) {
         UserFileOfRoot(host);
         // Makes root the user status judges as, while the night below still runs as nobody and
         // fails at the user file. The repeated run then succeeds only because root may open that
         // file.
         Own(host / "bday.dat", 0);
         NightAsNobody(host);
       },
       {"status"},
       false,
       1,
       {"\nDone again now as root, the run ends normally as root, but root may use files the "
        "run's user may not, and with bday.dat root's that user is not known, so whether a run "
        "as them now succeeds is not known: bdayctl check --user NAME",
        "\nToday's run (07-04-2024) failed: "},
       {"a run now would succeed"}},
      {"a night that failed at a bday.dat saved with LF line ends",
       [](const fs::path&, const fs::path& host) {
         // All four lines are there, but without a single CR, so the run never sees where one
         // ends. The fix puts a CR before each LF.
         WriteFile(host / "bday.dat", "\n\ngfiles/\ndata/\n");
         NightAsNobody(host);
       },
       {"status"},
       false,
       1,
       {"the run fails with error 62 at bday.dat, which it reads as its four lines: its lines "
        "end in LF alone, and only a CR ends a line for the run; fix: sed -i 's/$/\\r/' "
        "bday.dat.\n"}},
      {"check of a bday.dat saved with LF line ends",
       [](const fs::path&, const fs::path& host) {
         // The same file with no night run. Check exits 2 here, not the 1 of the rows that find a
         // refused file.
         WriteFile(host / "bday.dat", "\n\ngfiles/\ndata/\n");
       },
       {"check"},
       false,
       2,
       {as_nobody, "error: bday.dat: its lines end in LF alone",
        "; fix: sed -i 's/$/\\r/' bday.dat, or save bday.dat with CR LF line ends\n"}},
  };
  // NOLINTEND(bugprone-suspicious-missing-comma)
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh directory for each row, so that owners, modes and logs of one row cannot reach the
    // next.
    TempDir scratch;
    // Mode 0755, because nobody must pass through this directory to reach the host. Were it
    // closed, each row judged as nobody would meet that refusal before its own, and the rows about
    // {top} would name the wrong directory.
    fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    const fs::path top = scratch / "srv";
    const fs::path host = top / "host";
    fs::create_directory(top);
    SampleForNobody(host);
    row.lay(top, host);
    // A fatal failure inside `lay` or its helpers ended only that function. Going on would judge a
    // half-made host, so the whole test stops here, later rows included.
    if (::testing::Test::HasFatalFailure()) return;
    ToolOptions options;
    options.date = "2024-07-04";
    options.unprivileged = row.unprivileged;
    const RunResult result = RunBdayctl(host, row.args, options);
    EXPECT_EQ(result.exit_status, row.status) << result;
    // Where the next piece may start. A piece of 5 characters found at 10 moves it to 15, so
    // pieces must come in order and may not overlap. A missing piece leaves it in place, and the
    // later ones are still looked for.
    std::size_t at = 0;
    for (std::string piece : row.holds) {
      // Searches from the start again after each replacement, so a piece may hold "{top}" several
      // times: "{top}/host" becomes the path of srv followed by "/host". The 5 is the length of
      // "{top}".
      for (std::size_t i; (i = piece.find("{top}")) != std::string::npos;) {
        piece.replace(i, 5, top.string());
      }
      const std::size_t found = result.standard_output.find(piece, at);
      EXPECT_NE(found, std::string::npos) << "wanted: " << piece << "\n" << result.standard_output;
      if (found != std::string::npos) at = found + piece.size();
    }
    for (const std::string& piece : row.lacks) {
      EXPECT_EQ(result.standard_output.find(piece), std::string::npos) << result.standard_output;
    }
  }
}
#endif

// A screen its owner may not write, as the host's own user checks it: on
// Windows the read-only attribute, put right with attrib -r; on Linux the
// mode, put right with chmod (root, too, is refused a file with no write
// bit).
TEST(RunUser, AReadOnlyScreenIsPutRightByTheSystemsOwnCommand) {
  namespace fs = std::filesystem;
  TempDir host;
  fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples" / "host", host.path(),
           fs::copy_options::recursive);
  // Takes away the write bits and leaves the others, so a sample file of mode 0644 becomes the
  // 0444 expected below. On Windows, losing all write bits sets the read-only attribute.
  fs::permissions(host / "gfiles" / "welcomec",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const RunResult result = RunBdayctl(host.path(), {"check"});
  // Undone before the first ASSERT, which could return early: Windows may refuse to delete a
  // read-only file when the temporary directory is cleared.
  fs::permissions(host / "gfiles" / "welcomec", fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(result.exit_status, 1) << result;
  // The finding, then the sample host's note on its users born on 02-29.
  const std::vector<std::string> lines = Lines(result.standard_output);
  // Must be fatal, as both lines are indexed below. Two lines also mean no "Checking as" line: the
  // user running the test made the copy and owns its bday.dat.
  ASSERT_EQ(lines.size(), 2U) << result.standard_output;
  EXPECT_TRUE(lines[1].starts_with("note: ")) << lines[1];
  // Windows finds the name as asked, whatever its case on disk.
  EXPECT_TRUE(lines[0].starts_with("error: gfiles/WELCOMEC (")) << lines[0];
  // Windows gets the name as bday.dat leads to it, upper-cased and with a backslash; Linux, where
  // case matters, must get the name as it is on disk or the command would miss the file.
  const std::string fix =
      kOnWindows ? "; fix: attrib -r GFILES\\WELCOMEC" : "; fix: chmod u+w gfiles/welcomec";
  EXPECT_TRUE(lines[0].ends_with(fix)) << lines[0];
  EXPECT_NE(lines[0].find(kOnWindows ? "its read-only attribute is set"
                                     : "with mode 0444, which does not let its owner write it"),
            std::string::npos)
      << lines[0];
}

}  // namespace
}  // namespace bday::testing
