// What an edit of the user file by the real bdayctl keeps and refuses: the
// old file's whole access (owner, group, mode bits, ACL, extended
// attributes), as root and as an unprivileged user; other names (hard
// links) only with --break-links; a new file takes, as root, its
// directory's owner; no edit leaves more records than a run reads; a long
// last name is no harder to replace than a short one; and import takes a
// pipe with a writer but no device and no FIFO without one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kNobody = 65534;

// A host whose DATA/ and files the unprivileged user may write too.
void LayHost(const fs::path& dir, const std::string& users, bool missing = false) {
  fs::create_directories(dir / "DATA");
  fs::create_directories(dir / "SCR");
  fs::permissions(dir / "DATA", fs::perms::all);
  fs::permissions(dir / "SCR", fs::perms::all);
  WriteFile(dir / "bday.dat", ConfigText("SCR/", "DATA/"));
  fs::permissions(dir / "bday.dat", fs::perms(0666));
  if (!missing) {
    WriteFile(dir / "DATA/BDAY.USR", users);
    fs::permissions(dir / "DATA/BDAY.USR", fs::perms(0666));
  }
}

// Runs a shell command of the test's own set-up; fails the test when it does.
void Shell(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The names in DATA/ that hold ".bdayctl-": new files an edit left.
std::vector<std::string> Temporaries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".bdayctl-") != std::string::npos) names.push_back(name);
  }
  return names;
}

// Everything of a file's access that an edit must keep.
struct Access {
  uid_t user = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::map<std::string, std::string> attributes;  // the ACL's among them

  bool operator==(const Access&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Access& access) {
  out << access.user << ':' << access.group << ' ' << std::oct << access.mode << std::dec;
  for (const auto& [name, value] : access.attributes)
    out << ' ' << name << '(' << value.size() << ')';
  return out;
}

Access AccessOf(const fs::path& path) {
  Access access;
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  access.user = st.st_uid;
  access.group = st.st_gid;
  access.mode = st.st_mode & 07777;
  std::string names(65536, '\0');
  const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
  EXPECT_GE(size, 0) << path;
  names.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const std::string name = names.substr(at, names.find('\0', at) - at);
    std::string value(65536, '\0');
    const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    EXPECT_GE(got, 0) << name;
    value.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    access.attributes[name] = value;
  }
  return access;
}

struct EditCase {
  std::string name;
  std::vector<std::string> args;
  std::string after;  // the user file afterwards
};

// The edits of the user file, from one that holds Ada and Bob; rows.csv
// holds Cy.
std::vector<EditCase> Edits() {
  const std::string ada = UserRecord("Ada", "07-04");
  const std::string bob = UserRecord("Bob", "01-02");
  const std::string cy = UserRecord("Cy", "03-04");
  return {
      {"add", {"add", "Cy", "03-04"}, ada + bob + cy},
      {"remove", {"remove", "Ada"}, bob},
      {"import", {"import", "rows.csv"}, ada + bob + cy},
      {"import --replace", {"import", "--replace", "rows.csv"}, cy},
  };
}

void LayEdit(const fs::path& dir) {
  LayHost(dir, UserRecord("Ada", "07-04") + UserRecord("Bob", "01-02"));
  WriteFile(dir / "rows.csv", "Cy,03-04\n");
  fs::permissions(dir / "rows.csv", fs::perms(0666));
}

TEST(EditAccess, EveryEditKeepsOwnerModeAclAndAttributesAsRootAndAsTheOwner) {
  // The run's user (nobody here) may write the file through a named entry
  // of the ACL, whose mask shows as the group's bits; the directory's
  // default ACL hands the new file something else, which must not stay.
  const struct {
    std::string name;
    bool unprivileged;
    unsigned owner;
    std::string acl;
    mode_t mode;
    std::string more;  // more set-up of DATA/BDAY.USR, in the shell
  } cases[] = {
      {"root, a file of another owner with a named user", false, 1234,
       "u::rw,u:nobody:rw,g::r,m::rw,o::r", 0664, "setfattr -n trusted.origin -v root-only"},
      {"root, set-group bit and a narrow mask", false, 1234, "u::rw,u:nobody:rw,g::rw,m::r,o::-",
       02640, ""},
      {"the owner, unprivileged, with a named group", true, kNobody,
       "u::rw,g::r,g:1234:rw,m::rw,o::-", 0660, ""},
      {"the owner, unprivileged, no ACL at all", true, kNobody, "", 0604, ""},
  };
  for (const auto& c : cases) {
    for (const EditCase& edit : Edits()) {
      SCOPED_TRACE(c.name + ": " + edit.name);
      TempDir dir;
      LayEdit(dir.path());
      const fs::path file = dir / "DATA/BDAY.USR";
      Shell("setfacl -d -m u::rwx,g::rx,u:1234:r,o::r " + (dir / "DATA").string());
      ASSERT_EQ(::chown(file.c_str(), c.owner, c.owner), 0);
      if (!c.acl.empty()) Shell("setfacl --set " + c.acl + " " + file.string());
      ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
      Shell("setfattr -n user.origin -v 'imported 2024' " + file.string());
      if (!c.more.empty()) Shell(c.more + " " + file.string());
      const Access before = AccessOf(file);
      ASSERT_EQ(before.mode, c.mode);
      ASSERT_EQ(before.attributes.count("system.posix_acl_access"), c.acl.empty() ? 0U : 1U);

      const RunResult run = RunBdayctl(dir.path(), edit.args, {.unprivileged = c.unprivileged});
      EXPECT_EQ(run.exit_status, 0) << run.standard_error;
      EXPECT_EQ(ReadFile(file), edit.after);
      EXPECT_EQ(AccessOf(file), before);
      EXPECT_EQ(Temporaries(dir / "DATA"), std::vector<std::string>{});
    }
  }
}

TEST(EditAccess, AnAttributeTheNewFileCannotTakeRefusesTheEditWithItsName) {
  // A file capability may be read by anyone, but only a process with
  // CAP_SETFCAP may set one: nobody cannot give it to the new file.
  TempDir dir;
  LayEdit(dir.path());
  const fs::path file = dir / "DATA/BDAY.USR";
  ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
  // What setcap cap_net_raw+p stores (revision 2, bit 13 permitted).
  Shell("setfattr -n security.capability -v 0x0100000200200000000000000000000000000000 " +
        file.string());
  const Access before = AccessOf(file);
  ASSERT_EQ(before.attributes.count("security.capability"), 1U);
  const std::string old = ReadFile(file);
  const RunResult run = RunBdayctl(dir.path(), {"add", "Cy", "03-04"}, {.unprivileged = true});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error,
            "bdayctl: DATA/BDAY.USR: cannot give the new file the extended attribute "
            "security.capability of the old one: Operation not permitted; the user file is "
            "unchanged\n");
  EXPECT_EQ(ReadFile(file), old);
  EXPECT_EQ(AccessOf(file), before);
  EXPECT_EQ(Temporaries(dir / "DATA"), std::vector<std::string>{});
}

TEST(EditAccess, AUserFileWithOtherNamesIsEditedOnlyWithBreakLinks) {
  const std::string old = UserRecord("Ada", "07-04") + UserRecord("Bob", "01-02");
  for (const EditCase& edit : Edits()) {
    SCOPED_TRACE(edit.name);
    TempDir dir;
    LayEdit(dir.path());
    const fs::path file = dir / "DATA/BDAY.USR";
    fs::create_hard_link(file, dir / "users.bak");

    const RunResult refused = RunBdayctl(dir.path(), edit.args);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.standard_output, "");
    EXPECT_EQ(refused.standard_error,
              "bdayctl: DATA/BDAY.USR: the file has 2 names (hard links), and an edit writes it "
              "anew under this one, so the other name would go on holding the old users; "
              "nothing was changed (--break-links edits it all the same)\n");
    EXPECT_EQ(ReadFile(file), old);
    EXPECT_EQ(fs::hard_link_count(file), 2U);

    std::vector<std::string> args = edit.args;
    args.emplace_back("--break-links");
    const RunResult cut = RunBdayctl(dir.path(), args);
    EXPECT_EQ(cut.exit_status, 0) << cut.standard_error;
    EXPECT_NE(cut.standard_output.find("DATA/BDAY.USR: its other name (hard link) goes on naming "
                                       "the old file, with the users it held\n"),
              std::string::npos)
        << cut.standard_output;
    EXPECT_EQ(ReadFile(file), edit.after);
    EXPECT_EQ(ReadFile(dir / "users.bak"), old);
    EXPECT_EQ(fs::hard_link_count(file), 1U);
  }
  // Three names: the count is told.
  TempDir dir;
  LayEdit(dir.path());
  fs::create_hard_link(dir / "DATA/BDAY.USR", dir / "one");
  fs::create_hard_link(dir / "DATA/BDAY.USR", dir / "two");
  const RunResult refused = RunBdayctl(dir.path(), {"remove", "Bob"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.standard_error.find("the file has 3 names (hard links)"), std::string::npos)
      << refused.standard_error;
}

TEST(EditAccess, ANewUserFileTakesTheOwnerOfItsDirectoryAsRootAndSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  const std::string cy = UserRecord("Cy", "03-04");
  const struct {
    std::string name;
    std::vector<std::string> args;
    unsigned owner;  // of DATA/
    bool unprivileged;
    std::string first_line;  // of standard output
  } cases[] = {
      {"add, DATA/ of nobody",
       {"add", "Cy", "03-04"},
       kNobody,
       false,
       "DATA/BDAY.USR is new: it takes the owner of its directory, user nobody (65534), group "
       "nogroup (65534), not bdayctl's, so that the run's user can use it\n"},
      {"import, DATA/ of 1234",
       {"import", "rows.csv"},
       1234,
       false,
       "DATA/BDAY.USR is new: it takes the owner of its directory, user 1234, group 1234, not "
       "bdayctl's, so that the run's user can use it\n"},
      {"add, DATA/ of root", {"add", "Cy", "03-04"}, 0, false, "record 1: 03-04  Cy\n"},
      {"add by nobody, DATA/ of root", {"add", "Cy", "03-04"}, 0, true, "record 1: 03-04  Cy\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    LayHost(dir.path(), "", /*missing=*/true);
    WriteFile(dir / "rows.csv", "Cy,03-04\n");
    ASSERT_EQ(::chown((dir / "DATA").c_str(), c.owner, c.owner), 0);
    const RunResult run = RunBdayctl(dir.path(), c.args, {.unprivileged = c.unprivileged});
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(run.standard_output.substr(0, run.standard_output.find('\n') + 1), c.first_line);
    const Access made = AccessOf(dir / "DATA/BDAY.USR");
    const unsigned expected = c.unprivileged ? kNobody : c.owner;
    EXPECT_EQ(made.user, expected);
    EXPECT_EQ(made.group, expected);
    EXPECT_EQ(ReadFile(dir / "DATA/BDAY.USR"), cy);
  }
}

TEST(EditAccess, ANewUserFileTakesWhatAFileCreatedInItsDirectoryTakes) {
  // The directory's default ACL, as touch would give it, not the bare
  // mode of bdayctl's umask.
  TempDir dir;
  LayHost(dir.path(), "", /*missing=*/true);
  Shell("setfacl -d -m u::rw,u:nobody:rw,g::r,m::rw,o::r " + (dir / "DATA").string());
  ASSERT_EQ(RunBdayctl(dir.path(), {"add", "Cy", "03-04"}).exit_status, 0);
  WriteFile(dir / "DATA/touched", "");
  Access made = AccessOf(dir / "DATA/BDAY.USR");
  Access touched = AccessOf(dir / "DATA/touched");
  EXPECT_EQ(made, touched);
  EXPECT_EQ(made.attributes.count("system.posix_acl_access"), 1U);
}

// Seconds after which a run that should have ended at once is stopped.
constexpr int kPatience = 20;

TEST(EditAccess, NoEditLeavesMoreRecordsThanARunReads) {
  // A run reads no record that ends past byte 2^32 - 1: 119,304,647 records
  // of 36 bytes. A sparse file of exactly that many takes no room.
  constexpr std::uint64_t kMost = 0xFFFFFFFFULL / 36;
  ASSERT_EQ(kMost, 119'304'647U);
  for (const EditCase& edit : Edits()) {
    if (edit.name == "remove" || edit.name == "import --replace") continue;
    SCOPED_TRACE(edit.name);
    TempDir dir;
    LayEdit(dir.path());
    const fs::path file = dir / "DATA/BDAY.USR";
    fs::resize_file(file, kMost * 36);
    const RunResult run = RunBdayctl(dir.path(), edit.args, {.time_limit = kPatience});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error,
              "bdayctl: DATA/BDAY.USR: the file holds 119,304,647 records, and 119,304,647 is the "
              "most a run reads (it reads no record that ends past byte 4,294,967,295); nothing "
              "was changed\n");
    EXPECT_EQ(fs::file_size(file), kMost * 36);
    EXPECT_EQ(Temporaries(dir / "DATA"), std::vector<std::string>{});
  }
}

TEST(EditAccess, ATargetWithALongLastNameIsReplacedAndItsLeftoversRemoved) {
  // The new file's name is 16 bytes longer than the target's; where that
  // would pass 255 bytes the target's part is cut, at a character's start.
  const std::string e_acute = "\xC3\xA9";
  std::string accents;
  for (int i = 0; i < 127; ++i) accents += e_acute;  // 254 bytes
  std::string accents_cut;
  for (int i = 0; i < 119; ++i) accents_cut += e_acute;  // 238 bytes
  const struct {
    std::string name;
    std::string left;  // what an edit killed before its end would have left
  } cases[] = {
      {std::string(239, 'u'), "." + std::string(239, 'u') + ".bdayctl-Ab12Cd"},
      {std::string(240, 'u'), "." + std::string(239, 'u') + ".bdayctl-Ab12Cd"},
      {std::string(255, 'u'), "." + std::string(239, 'u') + ".bdayctl-Ab12Cd"},
      {accents, "." + accents_cut + ".bdayctl-Ab12Cd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.name.size()) + " bytes");
    TempDir dir;
    LayEdit(dir.path());
    const std::string target = "DATA/" + c.name;
    WriteFile(dir / target, UserRecord("Ada", "07-04"));
    WriteFile(dir / "DATA" / c.left, "left by a killed edit");
    const RunResult added = RunBdayctl(dir.path(), {"--file", target, "add", "Cy", "03-04"});
    EXPECT_EQ(added.exit_status, 0) << added.standard_error;
    EXPECT_EQ(ReadFile(dir / target), UserRecord("Ada", "07-04") + UserRecord("Cy", "03-04"));
    EXPECT_FALSE(fs::exists(dir / "DATA" / c.left));
    const RunResult exported = RunBdayctl(dir.path(), {"export", c.name});
    EXPECT_EQ(exported.exit_status, 0) << exported.standard_error;
    EXPECT_EQ(ReadFile(dir / c.name), "name,birthday\r\nAda,07-04\r\nBob,01-02\r\n");
    EXPECT_EQ(Temporaries(dir / "DATA"), std::vector<std::string>{});
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
  }
}

TEST(EditAccess, ImportRefusesADeviceAtOnceAndReadsAPipeToItsWritersEnd) {
  for (const std::string device : {"/dev/zero", "/dev/null"}) {
    SCOPED_TRACE(device);
    TempDir dir;
    LayEdit(dir.path());
    const std::string old = ReadFile(dir / "DATA/BDAY.USR");
    const RunResult run = RunBdayctl(dir.path(), {"import", device}, {.time_limit = kPatience});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_error,
              "bdayctl: " + device + ": a character device, not a file; nothing was imported\n");
    EXPECT_EQ(ReadFile(dir / "DATA/BDAY.USR"), old);
  }
  // import <(cmd): the pipe is empty when bdayctl opens it, and its writer
  // is still at work; every row it writes, before and after a pause, is read.
  TempDir dir;
  LayEdit(dir.path());
  const RunResult run =
      RunBdayctl(dir.path(), {"import"},
                 {.wrapper = {"bash", "-c",
                              "exec \"$0\" \"$@\" <(sleep 0.2; printf 'Cy,03-04\\n'; sleep 0.2; "
                              "printf 'Di,05-06\\n')"},
                  .time_limit = kPatience});
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_output,
            "imported 2 users into DATA/BDAY.USR, which now holds 4 records\n");
  EXPECT_EQ(ReadFile(dir / "DATA/BDAY.USR"),
            UserRecord("Ada", "07-04") + UserRecord("Bob", "01-02") + UserRecord("Cy", "03-04") +
                UserRecord("Di", "05-06"));
  // One whose writer is done and gone, with nothing written: no rows. The
  // shell holds the pipe open and waits for the writer's end first.
  const RunResult empty = RunBdayctl(
      dir.path(), {"import"},
      {.wrapper = {"bash", "-c", R"(exec 3< <(true); wait $!; exec "$0" "$@" /dev/fd/3)"},
       .time_limit = kPatience});
  EXPECT_EQ(empty.exit_status, 1);
  EXPECT_NE(empty.standard_error.find("that no process writes"), std::string::npos)
      << empty.standard_error;
}

}  // namespace
}  // namespace bday::testing
