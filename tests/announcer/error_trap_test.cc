// The error trap, in process: where a run goes on after a "file not found"
// (53), how it ends on any other number, and what is left when writing the
// error log itself fails. Failures are injected into chosen host calls; the
// call to fail is looked up in the calls of a clean run of the same files.
#include "announcer/error_trap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "announcer/announcer_run.h"
#include "announcer/step_locator.h"
#include "tests/support/fault_host.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;
using announcer::CalendarDate;
using announcer::NumberText;
using announcer::StepLocator;
using Calls = std::vector<CallRecord>;
// Every file and directory under a root ("dir/" for a directory, mapped to
// ""), with its bytes.
using Snapshot = std::map<std::string, std::string>;

constexpr CalendarDate kJuly4{2024, 7, 4};     // two users match
constexpr CalendarDate kJanuary2{2024, 1, 2};  // nobody matches

Snapshot Take(const fs::path& root) {
  Snapshot files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      files[name + "/"] = "";
    } else {
      files[name] = ReadFile(entry.path());
    }
  }
  return files;
}

// Fourteen 10-byte lines: the 128-byte block runs out inside line 13.
std::string TemplateLines(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "LINE%04d\r\n", i);
    text += line;
  }
  return text;
}
const std::string kWelcomeTemplate = TemplateLines(1, 14);

// A host with all three templates and a user file whose first and third
// records match 4 July.
void MakeHost(const fs::path& dir, const std::string& config) {
  fs::create_directory(dir / "data");
  fs::create_directory(dir / "scr");
  WriteFile(dir / "bday.dat", config);
  WriteFile(dir / "data" / "WELCOME.ORI", kWelcomeTemplate);
  WriteFile(dir / "data" / "WELCOMEC.ORI", "C\r\n");
  WriteFile(dir / "data" / "WELCOMEG.ORI", "G\r\n");
  WriteFile(dir / "data" / "BDAY.USR",
            UserRecord("Ann", "07-04") + UserRecord("Ben", "01-01") + UserRecord("Cid", "07-04"));
}

struct Outcome {
  Snapshot files;
  std::string console;
  Calls calls;
};

// One in-process run in `dir`; call `fail_at` (1-based, 0 for none) answers
// `error`, or stores half its bytes when `shorten` is set.
Outcome RunIn(const fs::path& dir, CalendarDate date, int fail_at = 0, int error = 0,
              bool shorten = false) {
  SystemHost posix;
  FaultHost host(posix);
  if (shorten) {
    host.ShortenWrite(fail_at);
  } else if (fail_at > 0) {
    host.FailCall(fail_at, error);
  }
  FixedClock clock(date);
  {
    InDirectory in(dir);
    announcer::AnnouncerRun(host, clock);
  }
  EXPECT_EQ(host.open_handles(), 0U) << "every handle is given back however the run ends";
  return {Take(dir), host.console(), host.calls()};
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  text.remove_prefix(text.size() - tail.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(tail[i]))) {
      return false;
    }
  }
  return true;
}

// 1-based index of the first Open that succeeded for a path ending in `name`.
int SuccessfulOpen(const Calls& calls, std::string_view name) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].call == HostCall::kOpen && calls[i].error == 0 &&
        EndsWithIgnoringCase(calls[i].path, name)) {
      return static_cast<int>(i + 1);
    }
  }
  return 0;
}

// 1-based index of the n-th call of `kind` on the handle that call `open`
// gave, up to and including that handle's close; 0 when there is none. An
// open is always followed by the length query on its new handle.
int NthOnHandle(const Calls& calls, int open, HostCall kind, int n) {
  if (open <= 0 || static_cast<std::size_t>(open) >= calls.size()) return 0;
  const fileio::Handle handle = calls[static_cast<std::size_t>(open)].handle;
  for (auto i = static_cast<std::size_t>(open); i < calls.size(); ++i) {
    if (calls[i].handle != handle) continue;
    if (calls[i].call == kind && --n == 0) return static_cast<int>(i + 1);
    if (calls[i].call == HostCall::kClose) break;
  }
  return 0;
}

// A finder that picks the call to fail in the calls of the clean run.
using Finder = std::function<int(const Calls&)>;

Finder OnOpened(const std::string& name, HostCall kind, int n) {
  return
      [=](const Calls& calls) { return NthOnHandle(calls, SuccessfulOpen(calls, name), kind, n); };
}

Finder OpenOf(const std::string& name) {
  return [=](const Calls& calls) { return SuccessfulOpen(calls, name); };
}

// The k-th write of the screen "scr/WELCOME", counted after the copy of its
// 14 template lines (one write for the text, one for the line end each).
Finder ScreenWriteAfterCopy(int k) {
  return OnOpened("scr/WELCOME", HostCall::kWrite, 28 + k);
}

struct ResumeCase {
  std::string name;
  Finder finder;
  int error;
  CalendarDate date;
  // Edits the clean run's files into what the failing run must leave.
  std::function<void(Snapshot&)> expect;
  std::string config = ConfigText("scr/", "data/");
};

void Unchanged(Snapshot& /*unused*/) {}

TEST(ErrorTrap, RunGoesOnAfterA53AtTheNextStepOfItsProcedure) {
  const std::string ann = PaddedName("Ann");
  const std::string cid = PaddedName("Cid");
  const std::string copied = kWelcomeTemplate;
  const auto screen = [](Snapshot& files, const std::string& bytes) {
    files["scr/WELCOME"] = bytes;
  };
  const auto ends_through_log = [](const std::string& log_path, const std::string& number) {
    return [=](Snapshot& files) {
      for (const char* name : {"scr/WELCOME", "scr/WELCOMEC", "scr/WELCOMEG"}) files.erase(name);
      files[log_path] = LogLine(number);
    };
  };
  // The fourth line of this config runs past byte 127, so its read needs
  // the second block.
  const std::string long_config = std::string(110, 'a') + "\r\n\r\nscr/\r\n./././data/\r\n";

  const std::vector<ResumeCase> cases = {
      // AnnouncerRun
      {"config open: its first block cannot be read; the first ReadLine then "
       "finds channel 1 closed (52)",
       OnOpened("bday.dat", HostCall::kRead, 1), ENOENT, kJuly4, ends_through_log("BDERROR", "52")},
      {"fourth ReadLine: DataPrefix stays empty and the run goes on with the "
       "close and the scan",
       OnOpened("bday.dat", HostCall::kRead, 2), ENOENT, kJuly4,
       [](Snapshot& files) {
         for (const char* name : {"scr/WELCOME", "scr/WELCOMEC", "scr/WELCOMEG"}) {
           files.erase(name);
         }
         files["BDAY.USR"] = "";  // created here; no template here
       },
       long_config},
      {"close of bday.dat: the scan follows", OnOpened("bday.dat", HostCall::kClose, 1), ENOENT,
       kJuly4, Unchanged},
      {"close of bday.dat, any other number: the log under DataPrefix",
       OnOpened("bday.dat", HostCall::kClose, 1), EIO, kJuly4,
       ends_through_log("data/BDERROR", "57")},

      // Birthday scan
      {"user file open (its length query): FieldLayout finds channel 1 "
       "closed (52)",
       OnOpened("data/BDAY.USR", HostCall::kLength, 1), ENOENT, kJuly4,
       ends_through_log("data/BDERROR", "52")},
      {"ChannelLength: no record is read, the count stays 0",
       OnOpened("data/BDAY.USR", HostCall::kLength, 2), ENOENT, kJuly4,
       [](Snapshot& files) {
         files["scr/WELCOME"] = kWelcomeTemplate + Greeting({});
         files["scr/WELCOMEC"] = "C\r\n" + Greeting({});
         files["scr/WELCOMEG"] = "G\r\n" + Greeting({});
       }},
      {"GetRecord of record 2: the comparison sees record 1 again",
       OnOpened("data/BDAY.USR", HostCall::kReadAt, 2), ENOENT, kJuly4,
       [&](Snapshot& files) {
         files["scr/WELCOME"] = kWelcomeTemplate + Greeting({ann, ann, cid});
         files["scr/WELCOMEC"] = "C\r\n" + Greeting({ann, ann, cid});
         files["scr/WELCOMEG"] = "G\r\n" + Greeting({ann, ann, cid});
       }},

      // RebuildWelcome
      {"screen open: the copy's first WriteLine finds channel 2 closed (52)", OpenOf("scr/WELCOME"),
       ENOENT, kJuly4, ends_through_log("data/BDERROR", "52")},
      {"WriteLine of a copied line, the text: that line is left out",
       OnOpened("scr/WELCOME", HostCall::kWrite, 3), ENOENT, kJuly4,
       [&](Snapshot& files) {
         screen(files, TemplateLines(1, 1) + TemplateLines(3, 14) + Greeting({ann, cid}));
       }},
      {"WriteLine of a copied line, the line end: the next line runs on",
       OnOpened("scr/WELCOME", HostCall::kWrite, 4), ENOENT, kJuly4,
       [&](Snapshot& files) {
         screen(files,
                TemplateLines(1, 1) + "LINE0002" + TemplateLines(3, 14) + Greeting({ann, cid}));
       }},
      {"close of the template: the greeting follows",
       OnOpened("data/WELCOME.ORI", HostCall::kClose, 1), ENOENT, kJuly4, Unchanged},
      {"greeting line: the test of BirthdayCount follows", ScreenWriteAfterCopy(1), ENOENT, kJuly4,
       [&](Snapshot& files) { screen(files, copied + "\r\n" + ann + "\r\n" + cid + "\r\n"); }},
      {"empty line before the names: the first name follows", ScreenWriteAfterCopy(3), ENOENT,
       kJuly4,
       [&](Snapshot& files) {
         screen(files, copied + "Happy Birthday to the following users:\r\n" + ann + "\r\n" + cid +
                           "\r\n");
       }},
      {"a name line: the next name follows", ScreenWriteAfterCopy(4), ENOENT, kJuly4,
       [&](Snapshot& files) {
         screen(files, copied + "Happy Birthday to the following users:\r\n\r\n" + cid + "\r\n");
       }},
      {"the line end of a name: the next name runs on", ScreenWriteAfterCopy(5), ENOENT, kJuly4,
       [&](Snapshot& files) {
         screen(files,
                copied + "Happy Birthday to the following users:\r\n\r\n" + ann + cid + "\r\n");
       }},
      {"first empty line of the no-birthday text", ScreenWriteAfterCopy(3), ENOENT, kJanuary2,
       [&](Snapshot& files) {
         screen(files, copied +
                           "Happy Birthday to the following users:\r\n"
                           "None of our users have birthdays today.\r\n\r\n");
       }},
      {"the no-birthday text", ScreenWriteAfterCopy(4), ENOENT, kJanuary2,
       [&](Snapshot& files) {
         screen(files, copied + "Happy Birthday to the following users:\r\n\r\n\r\n");
       }},
      {"second empty line of the no-birthday text", ScreenWriteAfterCopy(6), ENOENT, kJanuary2,
       [&](Snapshot& files) {
         screen(files, copied +
                           "Happy Birthday to the following users:\r\n\r\n"
                           "None of our users have birthdays today.\r\n");
       }},
      {"close of the screen: the next variant follows",
       OnOpened("scr/WELCOME", HostCall::kClose, 1), ENOENT, kJuly4, Unchanged},
      {"close of the screen, any other number: the later variants are not "
       "rebuilt",
       OnOpened("scr/WELCOME", HostCall::kClose, 1), EIO, kJuly4,
       [](Snapshot& files) {
         files.erase("scr/WELCOMEC");
         files.erase("scr/WELCOMEG");
         files["data/BDERROR"] = LogLine("57");
       }},
  };

  for (const ResumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir clean_dir;
    MakeHost(clean_dir.path(), c.config);
    const Outcome clean = RunIn(clean_dir.path(), c.date);
    const int fail_at = c.finder(clean.calls);
    ASSERT_GT(fail_at, 0) << "the call to fail was not found in the clean run";

    TempDir dir;
    MakeHost(dir.path(), c.config);
    const Outcome failed = RunIn(dir.path(), c.date, fail_at, c.error);
    ASSERT_EQ(failed.calls.at(static_cast<std::size_t>(fail_at - 1)).error, c.error);
    Snapshot expected = clean.files;
    c.expect(expected);
    EXPECT_EQ(failed.files, expected);
    EXPECT_EQ(failed.console, "");
  }
}

TEST(ErrorTrap, FailedTemplateReadWritesTheLineVariableOfTheRunAgain) {
  // The refill of a template's block fails inside a ReadLine with a 53: no
  // line is stored, so the WriteLine of that pass writes the run's one line
  // variable as the last successful ReadLine left it, in this template or
  // in the one before. The copy then goes on with the bytes the refill did
  // not deliver.
  const std::string greeting = Greeting({PaddedName("Ann"), PaddedName("Cid")});
  struct Case {
    std::string name;
    std::string welcome;   // WELCOME.ORI
    std::string welcomec;  // WELCOMEC.ORI
    std::string failing;   // the template whose second read fails
    std::map<std::string, std::string> screens;
  };
  const std::vector<Case> cases = {
      {"inside line 13, after its last text byte: line 12 again, then the CR of line 13 "
       "is an empty line",
       kWelcomeTemplate,
       "C\r\n",
       "data/WELCOME.ORI",
       {{"scr/WELCOME", TemplateLines(1, 12) + TemplateLines(12, 12) + "\r\n" +
                            TemplateLines(14, 14) + greeting}}},
      {"the first line of the second template: the last line of the first",
       kWelcomeTemplate,
       std::string(200, 'c') + "\r\nC\r\n",
       "data/WELCOMEC.ORI",
       {{"scr/WELCOME", kWelcomeTemplate + greeting},
        {"scr/WELCOMEC", TemplateLines(14, 14) + std::string(72, 'c') + "\r\nC\r\n" + greeting}}},
      {"the first line of the run: the variable is still empty",
       std::string(200, 'w') + "\r\nW\r\n",
       "C\r\n",
       "data/WELCOME.ORI",
       {{"scr/WELCOME", "\r\n" + std::string(72, 'w') + "\r\nW\r\n" + greeting},
        {"scr/WELCOMEC", "C\r\n" + greeting}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto make = [&](const fs::path& dir) {
      MakeHost(dir, ConfigText("scr/", "data/"));
      WriteFile(dir / "data" / "WELCOME.ORI", c.welcome);
      WriteFile(dir / "data" / "WELCOMEC.ORI", c.welcomec);
    };
    TempDir clean_dir;
    make(clean_dir.path());
    const Outcome clean = RunIn(clean_dir.path(), kJuly4);
    const int fail_at = OnOpened(c.failing, HostCall::kRead, 2)(clean.calls);
    ASSERT_GT(fail_at, 0);

    TempDir dir;
    make(dir.path());
    const Outcome failed = RunIn(dir.path(), kJuly4, fail_at, ENOENT);
    Snapshot expected = clean.files;
    for (const auto& [path, bytes] : c.screens) expected[path] = bytes;
    EXPECT_EQ(failed.files, expected);
    EXPECT_EQ(failed.console, "");
  }
}

TEST(ErrorTrap, FailedTemplateReadWithAnyOtherNumberEndsTheRun) {
  TempDir clean_dir;
  MakeHost(clean_dir.path(), ConfigText("scr/", "data/"));
  const Outcome clean = RunIn(clean_dir.path(), kJuly4);
  const int fail_at = OnOpened("data/WELCOME.ORI", HostCall::kRead, 2)(clean.calls);
  ASSERT_GT(fail_at, 0);

  // Any other number ends the run there: the screen keeps the lines copied
  // so far and gets no greeting.
  TempDir eio_dir;
  MakeHost(eio_dir.path(), ConfigText("scr/", "data/"));
  const Outcome ended = RunIn(eio_dir.path(), kJuly4, fail_at, EIO);
  EXPECT_EQ(ended.files.at("scr/WELCOME"), TemplateLines(1, 12));
  EXPECT_EQ(ended.files.at("data/BDERROR"), LogLine("57"));
  EXPECT_EQ(ended.files.count("scr/WELCOMEC"), 0U);
}

TEST(ErrorTrap, ReadingGoesOnAfterAFailedRefill) {
  // A read that fails takes no byte of the file away: the channel's read
  // position stays at the first byte not yet delivered, and that byte is
  // neither the end of the file nor 1Ah, so the next ReadLine goes on there
  // (for templates, see the line variable's test above). bday.dat: the
  // first ReadLine takes bytes 0 to 127 of a 200-byte line and fails on the
  // refill. The second takes the other 72 bytes, so the file's second and
  // third lines become the prefixes.
  const std::string config = std::string(200, 'a') + "\r\nscr/\r\ndata/\r\nother/\r\n";
  TempDir clean_dir;
  MakeHost(clean_dir.path(), config);
  const Outcome clean = RunIn(clean_dir.path(), kJuly4);
  const int fail_at = OnOpened("bday.dat", HostCall::kRead, 2)(clean.calls);
  ASSERT_GT(fail_at, 0);
  TempDir dir;
  MakeHost(dir.path(), config);
  const Outcome failed = RunIn(dir.path(), kJuly4, fail_at, ENOENT);
  EXPECT_EQ(failed.files.count("BDERROR"), 0U);
  // Without the failure the prefixes are "data/" and "other/", which is missing.
  EXPECT_EQ(clean.files.count("scr/WELCOME"), 0U);
  EXPECT_EQ(failed.files.at("scr/WELCOMEC"),
            "C\r\n" + Greeting({PaddedName("Ann"), PaddedName("Cid")}));
}

TEST(ErrorTrap, TemplateMissingIsClearedBeforeEachVariant) {
  struct Case {
    std::string name;
    std::vector<std::string> missing;  // templates removed
  };
  const std::vector<Case> cases = {
      {"WELCOMEC missing", {"WELCOMEC"}},
      {"WELCOME missing", {"WELCOME"}},
      {"WELCOME and WELCOMEC missing", {"WELCOME", "WELCOMEC"}},
      {"all missing", {"WELCOME", "WELCOMEC", "WELCOMEG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeHost(dir.path(), ConfigText("scr/", "data/"));
    for (const std::string& variant : c.missing) {
      fs::remove(dir / "data" / (variant + ".ORI"));
      WriteFile(dir / "scr" / variant, "old screen\r\n");
    }
    const Outcome outcome = RunIn(dir.path(), kJuly4);
    const std::string greeting = Greeting({PaddedName("Ann"), PaddedName("Cid")});
    const std::map<std::string, std::string> rebuilt = {
        {"WELCOME", kWelcomeTemplate + greeting},
        {"WELCOMEC", "C\r\n" + greeting},
        {"WELCOMEG", "G\r\n" + greeting},
    };
    for (const auto& [variant, bytes] : rebuilt) {
      const bool is_missing =
          std::find(c.missing.begin(), c.missing.end(), variant) != c.missing.end();
      EXPECT_EQ(outcome.files.at("scr/" + variant), is_missing ? "old screen\r\n" : bytes)
          << variant;
    }
    EXPECT_EQ(outcome.files.count("data/BDERROR"), 0U);
    EXPECT_EQ(outcome.files.count("BDERROR"), 0U);
  }
}

TEST(ErrorTrap, FailureWhileWritingTheLogGivesTheFatalReport) {
  // bday.dat is missing, so the run ends through the log for 52 in the
  // current directory; one of the log's writes then fails.
  const std::vector<std::string> pieces = {"ERROR #", " 52 ", "OCCURRED ON ", "07-04-2024", "\r\n"};
  const std::vector<StepLocator> locators = {
      StepLocator::kWriteLogHead, StepLocator::kWriteLogNumber, StepLocator::kWriteLogOccurredOn,
      StepLocator::kWriteLogDate, StepLocator::kWriteLogLineEnd};
  TempDir clean_dir;
  const Outcome clean = RunIn(clean_dir.path(), kJuly4);
  ASSERT_EQ(clean.files.at("BDERROR"), LogLine("52"));

  for (std::size_t k = 0; k < pieces.size(); ++k) {
    SCOPED_TRACE("write " + std::to_string(k + 1));
    const int fail_at = OnOpened("BDERROR", HostCall::kWrite, static_cast<int>(k + 1))(clean.calls);
    ASSERT_GT(fail_at, 0);
    std::string accepted;
    for (std::size_t i = 0; i < k; ++i) accepted += pieces[i];
    const std::string report =
        "\nError 61  at pgm-ctr:" + NumberText(static_cast<int>(locators[k]));

    {
      TempDir dir;
      const Outcome failed = RunIn(dir.path(), kJuly4, fail_at, ENOSPC);
      EXPECT_EQ(failed.console, report);
      EXPECT_EQ(failed.files, (Snapshot{{"BDERROR", accepted}}));
    }
    {
      // A write that stores only part of its bytes is a full disk too.
      TempDir dir;
      const Outcome shortened = RunIn(dir.path(), kJuly4, fail_at, 0, /*shorten=*/true);
      EXPECT_EQ(shortened.console, report);
      EXPECT_EQ(shortened.files,
                (Snapshot{{"BDERROR", accepted + pieces[k].substr(0, pieces[k].size() / 2)}}));
    }
  }
  EXPECT_EQ(NumberText(static_cast<int>(StepLocator::kWriteLogNumber)), " 52 ");
}

TEST(ErrorTrap, RefusedLogOpenLeavesTheOldLogAsItWas) {
  // Three config lines: 62, logged in the current directory over an old log.
  const auto make = [](const fs::path& dir) {
    WriteFile(dir / "bday.dat", "free\r\nfree\r\nscr/\r\n");
    WriteFile(dir / "BDERROR", "old log\r\n");
  };
  TempDir clean_dir;
  make(clean_dir.path());
  const Outcome clean = RunIn(clean_dir.path(), kJuly4);
  ASSERT_EQ(clean.files.at("BDERROR"), LogLine("62"));
  const int fail_at = OpenOf("BDERROR")(clean.calls);
  ASSERT_GT(fail_at, 0);

  struct Case {
    int error;
    std::string number;
  };
  for (const Case& c : std::vector<Case>{{EROFS, "70"}, {EACCES, "75"}, {ENOTDIR, "76"}}) {
    SCOPED_TRACE(c.number);
    TempDir dir;
    make(dir.path());
    const Outcome failed = RunIn(dir.path(), kJuly4, fail_at, c.error);
    EXPECT_EQ(failed.console, "\nError " + c.number + "  at pgm-ctr: 50 ");
    EXPECT_EQ(failed.files.at("BDERROR"), "old log\r\n");
  }
}

TEST(ErrorTrap, NumberTextIsTheDigitsBetweenTwoBlanks) {
  EXPECT_EQ(NumberText(5), " 5 ");
  EXPECT_EQ(NumberText(52), " 52 ");
  EXPECT_EQ(NumberText(123), " 123 ");
  EXPECT_EQ(NumberText(0), " 0 ");
}

}  // namespace
}  // namespace bday::testing
