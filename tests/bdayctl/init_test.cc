// bdayctl init end to end: a host made from nothing, one adopted from the
// screens it already shows (less the greeting they end in), each given to
// the user the night runs as, and a night of the real bday on it; init
// never replaces a file that is there.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Windows names a file found ignoring case as the run builds its name.
bool HoldsIgnoringCase(std::string text, std::string part) {
  for (std::string* both : {&text, &part}) {
    for (char& c : *both) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return Holds(text, part);
}

#ifndef _WIN32
std::string Corpus(const std::string& name) {
  return ReadFile(fs::path(BDAY_SOURCE_DIR) / "tests" / "data" / "corpus" / name);
}

// The owner of `path` itself (a link is not followed).
uid_t OwnerUid(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_uid;
}

void GiveTreeTo(const fs::path& root, uid_t uid) {
  ASSERT_EQ(::lchown(root.c_str(), uid, uid), 0);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
  }
}

constexpr uid_t kNobody = 65534;

TEST(Init, MakesAFreshHostInANewDirectoryForItsOwner) {
  BDAY_LINUX_ONLY("file owners");
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  TempDir dir;
  const RunResult init = RunBdayctl(dir.path(), {"init", "host", "--owner", "65534"});
  ASSERT_EQ(init.exit_status, 0) << init;
  const fs::path host = dir / "host";

  const std::string config = ReadFile(host / "bday.dat");
  const std::vector<std::string> lines = Lines(config);
  ASSERT_EQ(lines.size(), 4U) << config;
  for (const std::string& line : lines) EXPECT_TRUE(line.ends_with('\r')) << line;
  EXPECT_TRUE(config.ends_with("\r\ngfiles/\r\ndata/\r\n")) << config;
  EXPECT_EQ(ReadFile(host / "data" / "BDAY.USR"), "");
  EXPECT_EQ(PathsUnder(host),
            (std::set<std::string>{"bday.dat", "data/", "data/BDAY.USR", "gfiles/"}));
  EXPECT_EQ(OwnerUid(host), kNobody);
  for (const std::string& path : PathsUnder(host))
    EXPECT_EQ(OwnerUid(host / path), kNobody) << path;

  for (const char* screen : {"gfiles/WELCOME ", "gfiles/WELCOMEC ", "gfiles/WELCOMEG "}) {
    EXPECT_TRUE(Holds(init.standard_output, std::string("left ") + screen + "without a template"))
        << init.standard_output;
  }
  // The check that follows is nobody's.
  EXPECT_TRUE(Holds(init.standard_output, "bdayctl check --user nobody:")) << init.standard_output;
  EXPECT_TRUE(Holds(init.standard_output, "none of the three templates")) << init.standard_output;

  // Other prefixes make other directories, nested ones too.
  const RunResult other =
      RunBdayctl(dir.path(), {"init", "other", "--screens", "bbs/screens/", "--data", "bd_"});
  ASSERT_EQ(other.exit_status, 0) << other;
  EXPECT_TRUE(ReadFile(dir / "other" / "bday.dat").ends_with("\r\nbbs/screens/\r\nbd_\r\n"));
  EXPECT_EQ(PathsUnder(dir / "other"),
            (std::set<std::string>{"bbs/", "bbs/screens/", "BD_BDAY.USR", "bday.dat"}));
}

// A host that already shows its callers screens, the last run's greeting at
// the end of one: the night on the adopted host writes what a night on the
// original templates writes.
TEST(Init, AdoptsTheScreensOfAHostLessTheirGreeting) {
  BDAY_LINUX_ONLY("faketime, file owners and a run as another user");
  if (::geteuid() != 0) GTEST_SKIP() << "a host of another user needs root";
  const std::string plain = Corpus("ansi_noeol_no1a_enigma.ans");
  const std::string colour = Corpus("ansi_lf_welcome_wwiv.ans");
  const std::string users =
      UserRecord("Grace Hopper", "07-03") + UserRecord("Ada Lovelace", "07-04");

  // The templates as the sysop once had them, and last night's screens.
  TempDir original;
  LayHost(original.path(), {{"bday.dat", ConfigText("gfiles/", "data/")},
                            {"data/bday.usr", users},
                            {"data/WELCOME.ORI", plain},
                            {"data/WELCOMEC.ORI", colour},
                            {"gfiles/", ""}});
  ASSERT_EQ(RunBday(original.path(), {.date = "2024-07-03"}).exit_status, 0);
  const std::string last_night = ReadFile(original / "gfiles" / "WELCOME");
  const std::string greeting = Greeting({PaddedName("Grace Hopper")});
  ASSERT_TRUE(last_night.ends_with(greeting));

  // The host to adopt has the screens alone: one ending in a greeting, one
  // that never had one; nobody's, as a BBS's files are its user's.
  TempDir dir;
  const fs::path host = dir / "bbs";
  LayHost(host, {{"gfiles/welcome", last_night}, {"gfiles/welcomec", colour}});
  GiveTreeTo(host, kNobody);
  const RunResult init = RunBdayctl(dir.path(), {"init", "bbs"});
  ASSERT_EQ(init.exit_status, 0) << init;
  // Its lines the run cut at 255 bytes are whole again, and its greeting
  // is gone: the night below writes the screen as from the original.
  const std::string adopted = ReadFile(host / "data" / "WELCOME.ORI");
  EXPECT_FALSE(Holds(adopted, "Happy Birthday")) << adopted;
  EXPECT_LT(adopted.size(), last_night.size() - greeting.size());
  EXPECT_EQ(ReadFile(host / "data" / "WELCOMEC.ORI"), colour);
  EXPECT_TRUE(Holds(init.standard_output,
                    "made data/WELCOME.ORI from the screen gfiles/welcome, less the greeting"))
      << init.standard_output;
  EXPECT_TRUE(
      Holds(init.standard_output, "made data/WELCOMEC.ORI from the screen gfiles/welcomec\n"))
      << init.standard_output;
  EXPECT_TRUE(Holds(init.standard_output, "left gfiles/WELCOMEG without a template"))
      << init.standard_output;
  for (const std::string& path : PathsUnder(host))
    EXPECT_EQ(OwnerUid(host / path), kNobody) << path;

  // Tonight, as nobody: the same screens as from the original templates.
  WriteFile(host / "data" / "BDAY.USR", users);
  ASSERT_EQ(RunBday(original.path(), {.date = "2024-07-04"}).exit_status, 0);
  const RunResult night = RunBday(host, {.date = "2024-07-04", .unprivileged = true});
  ASSERT_EQ(night.exit_status, 0) << night;
  EXPECT_EQ(ReadFile(host / "gfiles" / "welcome"), ReadFile(original / "gfiles" / "WELCOME"));
  EXPECT_EQ(ReadFile(host / "gfiles" / "welcomec"), ReadFile(original / "gfiles" / "WELCOMEC"));
  EXPECT_TRUE(
      ReadFile(host / "gfiles" / "welcome").ends_with(Greeting({PaddedName("Ada Lovelace")})));
  EXPECT_FALSE(fs::exists(host / "gfiles" / "WELCOMEG"));
}

// Only root gives files away: a user who makes a host in another's
// directory keeps what init makes, and is told so.
TEST(Init, WithoutRootWhatItMakesStaysTheMakers) {
  BDAY_LINUX_ONLY("file owners and a run as another user");
  if (::geteuid() != 0) GTEST_SKIP() << "a run as another user needs root";
  TempDir dir;
  OpenToEveryone(dir.path());
  fs::permissions(dir.path(), fs::perms::all);
  const RunResult init = RunBdayctl(dir.path(), {"init"}, {.unprivileged = true});
  ASSERT_EQ(init.exit_status, 0) << init;
  EXPECT_TRUE(Holds(init.standard_output, "note: what init makes stays yours")) << init;
  EXPECT_TRUE(Holds(init.standard_output, "\nbdayctl check:\n")) << init;
  EXPECT_EQ(OwnerUid(dir / "bday.dat"), kNobody);
  EXPECT_EQ(OwnerUid(dir / "data" / "BDAY.USR"), kNobody);
}

#endif  // _WIN32

struct Existing {
  const char* name;
  HostFiles files;                // there before init
  std::vector<std::string> args;  // after "init"
  std::vector<std::string> says;  // parts of what init prints
  int status = 0;
};

TEST(Init, NeverReplacesAFileThatIsThere) {
  const std::string lf_config = "one\ntwo\ngfiles/\ndata/\n";
  const std::vector<Existing> cases = {
      {"bday.dat with its own prefixes",
       {{"bday.dat", ConfigText("scr/", "dat/")}},
       {"--screens", "gfiles/"},
       {"kept bday.dat", "--screens gfiles/ is not used", "made scr/", "made dat/"}},
      {"a user file with users",
       {{"bday.dat", ConfigText("gfiles/", "data/")},
        {"data/bday.usr", UserRecord("Ada", "07-04")}},
       {},
       {"kept data/bday.usr"}},
      {"a template in lower case beside its screen",
       {{"data/welcome.ori", "template\r\n"}, {"gfiles/WELCOME", "screen\r\n"}},
       {},
       {"kept data/welcome.ori", "made bday.dat"}},
      {"every file already there",
       {{"bday.dat", ConfigText("gfiles/", "data/")},
        {"data/BDAY.USR", ""},
        {"data/WELCOME.ORI", "a\r\n"},
        {"data/WELCOMEC.ORI", "b\r\n"},
        {"data/WELCOMEG.ORI", "c\r\n"}},
       {},
       {"kept bday.dat", "kept data/BDAY.USR", "kept data/WELCOMEG.ORI"}},
      {"bday.dat with LF ends, which a run cannot read",
       {{"bday.dat", lf_config}, {"gfiles/WELCOME", "screen\r\n"}},
       {},
       {},
       1},
  };
  for (const Existing& existing : cases) {
    SCOPED_TRACE(existing.name);
    TempDir dir;
    LayHost(dir.path(), existing.files);
    const std::set<std::string> before = PathsUnder(dir.path());
    std::vector<std::string> args = {"init"};
    args.insert(args.end(), existing.args.begin(), existing.args.end());
    const RunResult init = RunBdayctl(dir.path(), args);
    EXPECT_EQ(init.exit_status, existing.status) << init;
    for (const auto& [path, bytes] : existing.files) {
      if (!path.ends_with('/')) {
        EXPECT_EQ(ReadFile(dir / path), bytes) << path;
      }
    }
    for (const std::string& part : existing.says) {
      EXPECT_TRUE(HoldsIgnoringCase(init.standard_output, part)) << part << "\n"
                                                                 << init.standard_output;
    }
    if (existing.status != 0) {
      EXPECT_EQ(PathsUnder(dir.path()), before);
      EXPECT_TRUE(Holds(init.standard_error, "bday.dat")) << init;
    }
  }
}

TEST(Init, RefusesAnOwnerThatIsNoUser) {
  BDAY_LINUX_ONLY("users by name");
  TempDir dir;
  const RunResult init = RunBdayctl(dir.path(), {"init", "host", "--owner", "no-such-user-here"});
  EXPECT_EQ(init.exit_status, 2) << init;
  EXPECT_TRUE(Holds(init.standard_error, "--owner no-such-user-here: no such user")) << init;
  EXPECT_TRUE(PathsUnder(dir.path()).empty());
}

}  // namespace
}  // namespace bday::testing
