// End-to-end checks of the welcome rebuild: the real bday binary, run under
// faketime in scratch directories, and what it leaves on disk: the screens
// copied from their templates by the line rules, the greeting block after
// them, which screens are passed over, and what a failure leaves behind.
// One in-process check drives a failing host to cut a screen after any
// chosen write.

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "announcer/announcer_run.h"
#include "tests/support/fault_host.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The run date of every end-to-end run here (RunOptions' default) and the
// record key that goes with it.
constexpr std::string_view kTodayKey = "07-04";

constexpr std::array<std::string_view, 3> kVariants = {"WELCOME", "WELCOMEC", "WELCOMEG"};

constexpr std::string_view kHeading = "Happy Birthday to the following users:\r\n\r\n";
constexpr std::string_view kNoBirthdays =
    "Happy Birthday to the following users:\r\n\r\n"
    "None of our users have birthdays today.\r\n\r\n";
static_assert(kHeading.size() == 42);
static_assert(kNoBirthdays.size() == 85);

// A multi-line template that differs per variant: ESC colour codes, CP437
// shading, an empty line.
std::string TemplateFor(std::string_view variant) {
  return "\x1b[1;33m"s + std::string(variant) + " says hello\x1b[0m\r\n" +
         "\xb0\xb1\xb2\xdb box \xc9\xcd\xbb\r\n" + "\r\n" + "see you later\r\n";
}

std::string OldScreenFor(std::string_view variant) {
  return "old " + std::string(variant) + " screen, yesterday's greeting\r\n";
}

// Every path under `root`, relative and with '/' separators; directories
// end in '/'. Symbolic links are listed, not followed.
std::set<std::string> PathsUnder(const fs::path& root) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory() && !entry.is_symlink()) name += '/';
    paths.insert(name);
  }
  return paths;
}

// Runs bday in `dir` and checks what every run must show: exit status 0,
// nothing on standard output, and (no fatal report expected here) nothing
// on the console either.
void RunAndExpectQuiet(const fs::path& dir, bool unprivileged = false) {
  RunOptions options;
  options.unprivileged = unprivileged;
  const RunResult result = RunBday(dir, options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "");
}

TEST(WelcomeRebuildRun, TemplateComesThroughByTheLineRules) {
  // A template of many short CR LF lines (0 to 254 bytes, crossing many
  // 128-byte read blocks) with every byte value except CR, LF and 1Ah.
  std::string plain;
  const std::array<std::size_t, 9> lengths = {0, 1, 17, 100, 254, 128, 127, 129, 253};
  int next = 0;
  for (int round = 0; round < 4; ++round) {
    for (const std::size_t length : lengths) {
      for (std::size_t i = 0; i < length; ++i) {
        char c = static_cast<char>(next++ % 256);
        while (c == '\r' || c == '\n' || c == '\x1a') c = static_cast<char>(next++ % 256);
        plain.push_back(c);
      }
      plain.append("\r\n");
    }
  }
  const std::string a255(255, 'a');
  const std::string b300 = std::string(255, 'b') + std::string(45, 'B');

  struct Case {
    const char* name;
    std::string template_bytes;
    std::string copied;  // what must come before the greeting
  };
  const std::vector<Case> cases = {
      {"empty template", "", ""},
      {"only an end-of-file byte", "\x1a", ""},
      {"short CR LF lines come back byte for byte", plain, plain},
      {"ESC, NUL, TAB and high bytes pass", "\x1b[0;1;44m\t\xc4\xb3\x00\xff end\r\n"s,
       "\x1b[0;1;44m\t\xc4\xb3\x00\xff end\r\n"s},
      {"last line without a line end", "first\r\nlast", "first\r\nlast\r\n"},
      {"CR LF then 1Ah then junk", "kept\r\n\x1a junk that must not appear\r\n", "kept\r\n"},
      {"1Ah in the middle of a line", "half\x1a rest\r\n", "half\r\n"},
      {"300-byte line", b300 + "\r\n",
       std::string(255, 'b') + "\r\n" + std::string(45, 'B') + "\r\n"},
      {"exactly 255 bytes then CR LF", a255 + "\r\n", a255 + "\r\n\r\n"},
      {"exactly 255 bytes at the end", a255, a255 + "\r\n"},
      {"bare CR ends a line", "one\rtwo\r\n", "one\r\ntwo\r\n"},
      {"extra LFs after CR LF vanish", "one\r\n\n\n\ntwo\r\n", "one\r\ntwo\r\n"},
      {"a lone LF stays in the line", "one\ntwo\r\n", "one\ntwo\r\n"},
      {"a CR right after an LF stays in the line", "one\n\rtwo\r\n", "one\n\rtwo\r\n"},
      {"empty lines", "\r\n\r\n\r", "\r\n\r\n\r\n"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "bday.dat", ConfigText("", ""));
    WriteFile(dir / "WELCOME.ORI", c.template_bytes);
    RunAndExpectQuiet(dir.path());
    EXPECT_EQ(ReadFile(dir / "WELCOME"), c.copied + std::string(kNoBirthdays));
    EXPECT_EQ(PathsUnder(dir.path()),
              (std::set<std::string>{"bday.dat", "BDAY.USR", "WELCOME.ORI", "WELCOME"}));
  }
}

TEST(WelcomeRebuildRun, MissingTemplatePassesOnlyItsScreenOver) {
  // WELCOMEC has no template. Once its old screen exists (and must keep
  // every byte), once it does not (and must not be created). The files on
  // disk use lower-case names: an existing "welcome" is rewritten in place.
  for (const bool old_screen : {true, false}) {
    SCOPED_TRACE(old_screen ? "WELCOMEC screen exists" : "no WELCOMEC screen");
    TempDir dir;
    WriteFile(dir / "bday.dat", ConfigText("", ""));
    WriteFile(dir / "welcome.ori", TemplateFor("WELCOME"));
    WriteFile(dir / "welcomeg.ori", TemplateFor("WELCOMEG"));
    WriteFile(dir / "welcome", OldScreenFor("WELCOME"));
    if (old_screen) WriteFile(dir / "welcomec", OldScreenFor("WELCOMEC"));

    RunAndExpectQuiet(dir.path());

    EXPECT_EQ(ReadFile(dir / "welcome"), TemplateFor("WELCOME") + std::string(kNoBirthdays));
    EXPECT_EQ(ReadFile(dir / "WELCOMEG"), TemplateFor("WELCOMEG") + std::string(kNoBirthdays));
    std::set<std::string> expected = {"bday.dat",     "BDAY.USR", "welcome.ori",
                                      "welcomeg.ori", "welcome",  "WELCOMEG"};
    if (old_screen) {
      EXPECT_EQ(ReadFile(dir / "welcomec"), OldScreenFor("WELCOMEC"));
      expected.insert("welcomec");
    }
    // No error log, no second "WELCOME", no WELCOMEC screen created.
    EXPECT_EQ(PathsUnder(dir.path()), expected);
  }
}

TEST(WelcomeRebuildRun, AllTemplatesMissingTouchesNoScreen) {
  TempDir dir;
  WriteFile(dir / "bday.dat", ConfigText("", ""));
  WriteFile(dir / "WELCOME", OldScreenFor("WELCOME"));
  WriteFile(dir / "welcomeg", OldScreenFor("WELCOMEG"));

  RunAndExpectQuiet(dir.path());

  EXPECT_EQ(ReadFile(dir / "WELCOME"), OldScreenFor("WELCOME"));
  EXPECT_EQ(ReadFile(dir / "welcomeg"), OldScreenFor("WELCOMEG"));
  EXPECT_EQ(ReadFile(dir / "BDAY.USR"), "");  // the scan still created it
  EXPECT_EQ(PathsUnder(dir.path()),
            (std::set<std::string>{"bday.dat", "BDAY.USR", "WELCOME", "welcomeg"}));
}

TEST(WelcomeRebuildRun, GreetingNamesTodaysUsersInFileOrderOnEveryScreen) {
  // A 31-byte name with trailing zero bytes instead of blanks.
  std::string zero_filled = "Zoe Zero";
  zero_filled.resize(31, '\0');
  std::string cp437 = "J\x81rgen M\x94ller";  // stays as stored
  cp437.resize(31, ' ');

  struct Case {
    const char* name;
    std::string user_file;
    std::vector<std::string> names;  // the greeting's names, in order
    std::size_t greeting_size;
  };
  std::vector<Case> cases;
  cases.push_back({"nobody today", UserRecord("Nora Later", "07-05"), {}, 85});
  {
    Case two{"two of five records", "", {}, 108};
    two.user_file = UserRecord("Ann Early", std::string(kTodayKey)) +
                    UserRecord("Bob Tomorrow", "07-05") + zero_filled + std::string(kTodayKey) +
                    UserRecord("Cal Short Key", "7-4  ") + UserRecord("Dee Slash", "07/04");
    two.names = {UserRecord("Ann Early", "").substr(0, 31), zero_filled};
    cases.push_back(two);
  }
  {
    Case eleven{"eleven", "", {}, 42 + 33 * 11};
    for (int i = 0; i < 11; ++i) {
      std::string name = "User number " + std::to_string(i);
      if (i == 4) name = cp437;
      const std::string record = UserRecord(name, std::string(kTodayKey));
      eleven.user_file += record + UserRecord("Not today " + std::to_string(i), "12-25");
      eleven.names.push_back(record.substr(0, 31));
    }
    cases.push_back(eleven);
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "bday.dat", ConfigText("", ""));
    WriteFile(dir / "bday.usr", c.user_file);
    for (const std::string_view variant : kVariants) {
      WriteFile(dir / (std::string(variant) + ".ORI"), TemplateFor(variant));
    }

    RunAndExpectQuiet(dir.path());

    const std::string greeting = Greeting(c.names);
    ASSERT_EQ(greeting.size(), c.greeting_size);
    for (const std::string_view variant : kVariants) {
      SCOPED_TRACE(variant);
      EXPECT_EQ(ReadFile(dir / std::string(variant)), TemplateFor(variant) + greeting);
    }
    EXPECT_EQ(ReadFile(dir / "bday.usr"), c.user_file);
    EXPECT_FALSE(fs::exists(dir / "BDERROR"));
  }
}

TEST(WelcomeRebuildRun, PrefixesAreJoinedToTheNamesAsTheyStand) {
  struct Case {
    const char* name;
    std::string screen_prefix;
    std::string data_prefix;
    std::vector<std::string> directories;
    std::vector<std::string> templates;  // paths written with TemplateFor(the variant)
    // Each rebuilt screen's path, by variant; empty when passed over.
    std::array<std::string, 3> screens;
    std::set<std::string> paths_after;  // everything on disk after the run
  };
  const std::vector<Case> cases = {
      {"empty prefixes: the current directory",
       "",
       "",
       {},
       {"WELCOME.ORI"},
       {"WELCOME", "", ""},
       {"bday.dat", "BDAY.USR", "WELCOME.ORI", "WELCOME"}},
      {"both prefixes are subdirectories",
       "screens/",
       "data/",
       {"screens", "data"},
       {"data/WELCOME.ORI", "data/WELCOMEG.ORI"},
       {"screens/WELCOME", "", "screens/WELCOMEG"},
       {"bday.dat", "screens/", "data/", "data/BDAY.USR", "data/WELCOME.ORI", "data/WELCOMEG.ORI",
        "screens/WELCOME", "screens/WELCOMEG"}},
      {"a data prefix without its '/' runs into the names",
       "screens/",
       "data",
       {"screens", "data"},
       // The one in the directory is never looked for; the joined name is.
       {"data/WELCOME.ORI", "DATAWELCOMEG.ORI"},
       {"", "", "screens/WELCOMEG"},
       {"bday.dat", "screens/", "data/", "data/WELCOME.ORI", "DATAWELCOMEG.ORI", "DATABDAY.USR",
        "screens/WELCOMEG"}},
      {"a screen prefix without its '/' runs into the names",
       "screens",
       "",
       {"screens"},
       {"WELCOME.ORI"},
       {"SCREENSWELCOME", "", ""},
       {"bday.dat", "screens/", "BDAY.USR", "WELCOME.ORI", "SCREENSWELCOME"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "bday.dat", ConfigText(c.screen_prefix, c.data_prefix));
    for (const std::string& d : c.directories) fs::create_directory(dir / d);
    for (const std::string& t : c.templates) {
      // The variant is the file name up to ".ORI", minus any "DATA" joined
      // in front of it.
      std::string base = fs::path(t).filename().string();
      base = base.substr(0, base.size() - 4);
      if (base.rfind("DATA", 0) == 0) base = base.substr(4);
      WriteFile(dir / t, TemplateFor(base));
    }

    RunAndExpectQuiet(dir.path());

    for (std::size_t v = 0; v < kVariants.size(); ++v) {
      if (c.screens[v].empty()) continue;
      SCOPED_TRACE(kVariants[v]);
      EXPECT_EQ(ReadFile(dir / c.screens[v]),
                TemplateFor(kVariants[v]) + std::string(kNoBirthdays));
    }
    EXPECT_EQ(PathsUnder(dir.path()), c.paths_after);
  }
}

// What a screen file must look like after a run that failed.
enum class Screen {
  kRebuilt,     // its template, then the greeting
  kOld,         // the old screen the test put there, every byte
  kAbsent,      // no such file
  kLinkToFull,  // still a symbolic link to /dev/full
};

TEST(WelcomeRebuildRun, FailureEndsTheRunAndLeavesScreensAsTheyWere) {
  struct Case {
    const char* name;
    std::string screen_prefix;
    bool unprivileged;
    // Run after the three templates and bday.dat are in place.
    std::function<void(const fs::path&)> prepare;
    int error;
    std::array<Screen, 3> screens;
    const char* linux_only = nullptr;  // why the case rests on Linux alone
  };
  const auto old_screens = [](const fs::path& dir) {
    for (const std::string_view variant : kVariants) {
      const fs::path screen = dir / std::string(variant);
      WriteFile(screen, OldScreenFor(variant));
      // Writable by the unprivileged user, so only the rule protects it.
      fs::permissions(screen, fs::perms(0666));
    }
  };
  const std::vector<Case> cases = {
      {"a template that cannot be opened is refused before its screen is cut",
       "",
       true,
       [&](const fs::path& dir) {
         old_screens(dir);
         fs::permissions(dir / "WELCOMEC.ORI", fs::perms::none);
       },
       75,
       {Screen::kRebuilt, Screen::kOld, Screen::kOld},
       "a file its owner may not read"},
      {"a read-only screen is refused",
       "",
       true,
       [&](const fs::path& dir) {
         old_screens(dir);
         fs::permissions(dir / "WELCOMEC", fs::perms(0444));
       },
       75,
       {Screen::kRebuilt, Screen::kOld, Screen::kOld}},
      {"the screen prefix names a missing directory",
       "missing/",
       false,
       [](const fs::path&) {},
       76,
       {Screen::kAbsent, Screen::kAbsent, Screen::kAbsent}},
      {"the screen is a link to a full disk",
       "",
       false,
       [](const fs::path& dir) {
         fs::create_symlink("/dev/full", dir / "WELCOME");
         WriteFile(dir / "WELCOMEG", OldScreenFor("WELCOMEG"));
       },
       61,
       {Screen::kLinkToFull, Screen::kAbsent, Screen::kOld},
       "symlinks and /dev/full"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (kOnWindows && c.linux_only != nullptr) continue;
    TempDir dir;
    WriteFile(dir / "bday.dat", ConfigText(c.screen_prefix, ""));
    std::set<std::string> expected_paths = {"bday.dat", "BDAY.USR", "BDERROR"};
    for (const std::string_view variant : kVariants) {
      const std::string name = std::string(variant) + ".ORI";
      WriteFile(dir / name, TemplateFor(variant));
      expected_paths.insert(name);
    }
    c.prepare(dir.path());

    RunAndExpectQuiet(dir.path(), c.unprivileged);

    EXPECT_EQ(ReadFile(dir / "BDERROR"), LogLine(c.error));
    for (std::size_t v = 0; v < kVariants.size(); ++v) {
      SCOPED_TRACE(kVariants[v]);
      const std::string relative = c.screen_prefix + std::string(kVariants[v]);
      const fs::path screen = dir / relative;
      switch (c.screens[v]) {
        case Screen::kRebuilt:
          EXPECT_EQ(ReadFile(screen), TemplateFor(kVariants[v]) + std::string(kNoBirthdays));
          break;
        case Screen::kOld:
          EXPECT_EQ(ReadFile(screen), OldScreenFor(kVariants[v]));
          break;
        case Screen::kAbsent:
          break;
        case Screen::kLinkToFull:
          ASSERT_TRUE(fs::is_symlink(screen));
          EXPECT_EQ(fs::read_symlink(screen), fs::path("/dev/full"));
          break;
      }
      if (c.screens[v] != Screen::kAbsent) expected_paths.insert(relative);
    }
    // Nothing else was created: no screen passed over, no directory.
    EXPECT_EQ(PathsUnder(dir.path()), expected_paths);
  }
}

TEST(WelcomeRebuildInProcess, ScreenKeepsExactlyTheWritesBeforeAFailure) {
  // Two screens, WELCOME and WELCOMEG, two names: many writes to fail.
  const std::string template_bytes =
      "\x1b[1mTitle\x1b[0m\r\n\r\n" + std::string(300, '=') + "\r\n\xc9\xcd\xcd\xbb\r\nno end";
  const std::string users = UserRecord("Ann Early", std::string(kTodayKey)) +
                            UserRecord("Bea Later", "07-05") +
                            UserRecord("Cy Also", std::string(kTodayKey));
  const auto prepare = [&](const fs::path& dir) {
    WriteFile(dir / "bday.dat", ConfigText("", ""));
    WriteFile(dir / "BDAY.USR", users);
    WriteFile(dir / "WELCOME.ORI", template_bytes);
    WriteFile(dir / "WELCOMEG.ORI", TemplateFor("WELCOMEG"));
  };
  const announcer::CalendarDate today{2024, 7, 4};

  // A run with nothing failing: every write of it goes to one of the two
  // screens, WELCOME's first, so the writes laid end to end are the bytes of
  // both screens.
  struct Write {
    int call;  // 1-based number among all host calls
    std::size_t size;
  };
  std::vector<Write> writes;
  std::string first;   // WELCOME as the good run left it
  std::string second;  // WELCOMEG
  {
    TempDir dir;
    prepare(dir.path());
    InDirectory cwd(dir.path());
    SystemHost posix;
    FaultHost host(posix);
    FixedClock clock(today);
    announcer::AnnouncerRun(host, clock);
    first = ReadFile(dir / "WELCOME");
    second = ReadFile(dir / "WELCOMEG");
    const std::string greeting = Greeting(
        {UserRecord("Ann Early", "").substr(0, 31), UserRecord("Cy Also", "").substr(0, 31)});
    ASSERT_EQ(greeting.size(), 108U);
    ASSERT_EQ(first, "\x1b[1mTitle\x1b[0m\r\n\r\n" + std::string(255, '=') + "\r\n" +
                         std::string(45, '=') + "\r\n\xc9\xcd\xcd\xbb\r\nno end\r\n" + greeting);
    ASSERT_EQ(second, TemplateFor("WELCOMEG") + greeting);
    EXPECT_FALSE(fs::exists(dir / "BDERROR"));
    EXPECT_EQ(host.open_handles(), 0U);
    std::size_t written = 0;
    for (std::size_t i = 0; i < host.calls().size(); ++i) {
      const CallRecord& call = host.calls()[i];
      if (call.call != HostCall::kWrite) continue;
      ASSERT_NE(call.size, 0U) << "an empty write reached the host";
      writes.push_back({static_cast<int>(i + 1), call.size});
      written += call.size;
    }
    ASSERT_EQ(written, first.size() + second.size());
  }
  const std::string both = first + second;

  std::size_t before = 0;  // bytes of both screens written before write k
  for (std::size_t k = 0; k < writes.size(); ++k) {
    const std::string_view bytes = std::string_view(both).substr(before, writes[k].size);
    for (const bool shortened : {false, true}) {
      SCOPED_TRACE("write " + std::to_string(k + 1) + " of " + std::to_string(writes.size()) +
                   (shortened ? ", half stored" : ", refused with ENOSPC"));
      TempDir dir;
      prepare(dir.path());
      {
        InDirectory cwd(dir.path());
        SystemHost posix;
        FaultHost host(posix);
        if (shortened) {
          host.ShortenWrite(writes[k].call);
        } else {
          host.FailCall(writes[k].call, ENOSPC);
        }
        FixedClock clock(today);
        announcer::AnnouncerRun(host, clock);
        EXPECT_EQ(host.open_handles(), 0U);
        EXPECT_EQ(host.console(), "");
      }
      // What reached the disk: every earlier write whole, of this one the
      // half that was stored, nothing after it.
      const std::string kept =
          both.substr(0, before) + std::string(shortened ? bytes.substr(0, bytes.size() / 2) : "");
      if (before < first.size()) {
        EXPECT_EQ(ReadFile(dir / "WELCOME"), kept);
        EXPECT_FALSE(fs::exists(dir / "WELCOMEG")) << "a later screen was rebuilt";
      } else {
        EXPECT_EQ(ReadFile(dir / "WELCOME"), first);
        EXPECT_EQ(ReadFile(dir / "WELCOMEG"), kept.substr(first.size()));
      }
      EXPECT_EQ(ReadFile(dir / "BDERROR"), LogLine(61));
    }
    before += writes[k].size;
  }
}

}  // namespace
}  // namespace bday::testing
