// The night's verdict, worked out on an in-memory host that the run itself
// has written, with the day set by the clock and the file times by the
// test: which screens were rebuilt, whether the error log counts, and why
// a night failed. The words status makes of it are status_test's.
#include "tonight/night_verdict.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "announcer/announcer_run.h"
#include "announcer/greeting.h"
#include "hosts/forwarding_host.h"
#include "hosts/mem_host.h"
#include "tests/support/test_support.h"
#include "tonight/error_log.h"

namespace bday::testing {
namespace {

using announcer::CalendarDate;
using tonight::NightFailure;
using tonight::NightVerdict;
using tonight::ScreenState;
using tonight::UserFileState;

// Seconds since 1970 of a local time on this machine, as a file time.
std::int64_t LocalSeconds(CalendarDate date, int hour, int minute) {
  std::tm local{};
  local.tm_year = date.year - 1900;
  local.tm_mon = date.month - 1;
  local.tm_mday = date.day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

constexpr CalendarDate kThird{2024, 7, 3};
constexpr CalendarDate kFourth{2024, 7, 4};

const std::vector<std::string> kAllTemplates = {"WELCOME.ORI", "WELCOMEC.ORI", "WELCOMEG.ORI"};

// The in-memory host with the file times a test gives it: a file with no
// time here answers as one whose time cannot be read.
class TimedHost final : public hosts::ForwardingHost {
 public:
  TimedHost(fileio::Host& base, const std::map<std::string, std::int64_t>& times)
      : ForwardingHost(base), times_(times) {}
  int LastModified(const std::string& path, std::int64_t* seconds) override {
    const auto found = times_.find(path);
    if (found == times_.end()) return ENOENT;
    *seconds = found->second;
    return 0;
  }
  int CheckWrite(const std::string& /*path*/, fileio::OpenHow /*how*/) override { return 0; }

 private:
  const std::map<std::string, std::int64_t>& times_;
};

// A host of the templates given and a user file of one user on each of
// the 3rd and the 4th, last changed at noon on the 3rd (or a directory in
// its place); runs of the real announcer on it give the files they write
// the time of the run.
struct Night {
  explicit Night(const std::vector<std::string>& templates, bool user_file = true) {
    host.AddFile("bday.dat", ConfigText("", ""));
    for (const std::string& name : templates) host.AddFile(name, "Welcome\r\n");
    if (user_file) {
      WriteUsers(UserRecord("Ann", "07-04") + UserRecord("Bob", "07-03"), kThird, 12, 0);
    } else {
      host.AddDirectory("BDAY.USR");
    }
  }

  void WriteUsers(const std::string& records, CalendarDate date, int hour, int minute) {
    Write("BDAY.USR", records, date, hour, minute);
  }
  void Write(const std::string& path, const std::string& bytes, CalendarDate date, int hour,
             int minute) {
    host.AddFile(path, bytes);
    times[path] = LocalSeconds(date, hour, minute);
  }

  // Runs bday on `date` at `hour`:`minute`.
  void RunOn(CalendarDate date, int hour, int minute) {
    const std::map<std::string, std::string> before = host.Files();
    FixedClock clock(date);
    announcer::AnnouncerRun(host, clock);
    for (const auto& [path, bytes] : host.Files()) {
      const auto was = before.find(path);
      if (was == before.end() || was->second != bytes) {
        times[path] = LocalSeconds(date, hour, minute);
      }
    }
  }

  // The verdict on the 4th.
  NightVerdict Judge() {
    FixedClock clock(kFourth);
    TimedHost timed(host, times);
    return tonight::JudgeNight(timed, clock);
  }

  MemHost host;
  std::map<std::string, std::int64_t> times;  // when each file was last written
};

using S = ScreenState;
using F = NightFailure;

struct NightCase {
  const char* name;
  std::vector<std::string> templates;
  std::function<void(Night&)> lay;
  std::vector<ScreenState> screens;  // WELCOME, WELCOMEC, WELCOMEG
  std::vector<bool> rebuilt;
  std::vector<NightFailure> failures;
  std::vector<std::string> missed;
  bool log_counts = false;   // today's log is found
  bool earlier_log = false;  // ... and is an earlier run's
  std::vector<std::string> unsure = {};
};

void RunOnTheFourth(Night& night) {
  night.RunOn(kFourth, 0, 5);
}

// Two users born on the 4th, one on the 3rd; the file last changed at
// noon on the 3rd.
void TwoToday(Night& night) {
  night.WriteUsers(
      UserRecord("Ann", "07-04") + UserRecord("Cy", "07-04") + UserRecord("Bob", "07-03"), kThird,
      12, 0);
}

// What a full disk leaves of `screen`: its greeting ends after the first
// name's line, which looks like a whole greeting of that one name.
void CutAfterAName(Night& night, const std::string& screen) {
  const std::string bytes = *night.host.FileBytes(screen);
  const std::size_t at = bytes.rfind(announcer::kGreetingHead);
  night.Write(screen, bytes.substr(0, at + announcer::kGreetingOpening + announcer::kGreetedLine),
              kFourth, 0, 5);
}

// An operator's later edit that greets nobody new today.
void AddUnrelatedAtNine(Night& night) {
  night.WriteUsers(*night.host.FileBytes("BDAY.USR") + UserRecord("Dee", "01-01"), kFourth, 9, 0);
}

const std::vector<NightCase> kNights = {
    {"a good night",
     kAllTemplates,
     RunOnTheFourth,
     {S::kTodaysGreeting, S::kTodaysGreeting, S::kTodaysGreeting},
     {true, true, true},
     {},
     {}},
    {"no run yet today",
     kAllTemplates,
     [](Night& n) { n.RunOn(kThird, 0, 5); },
     {S::kOtherGreeting, S::kOtherGreeting, S::kOtherGreeting},
     {false, false, false},
     {F::kNoneRebuilt},
     {"WELCOME", "WELCOMEC", "WELCOMEG"}},
    {"today's run logged an error at the last screen",
     {"WELCOME.ORI", "WELCOMEC.ORI"},
     [](Night& n) {
       n.host.AddDirectory("WELCOMEG.ORI");  // refused: error 75
       n.RunOn(kFourth, 0, 5);
     },
     {S::kTodaysGreeting, S::kTodaysGreeting, S::kNotThere},
     {true, true, false},
     {F::kSomeNotRebuilt, F::kLogged},
     {"WELCOMEG"},
     true},
    {"an error logged today, and no screen rebuilt",
     kAllTemplates,
     [](Night& n) {
       n.RunOn(kThird, 0, 5);
       n.Write("BDERROR", "ERROR # 76 OCCURRED ON 07-04-2024\r\n", kFourth, 0, 5);
     },
     {S::kOtherGreeting, S::kOtherGreeting, S::kOtherGreeting},
     {false, false, false},
     {F::kNoneRebuilt, F::kLogged},
     {"WELCOME", "WELCOMEC", "WELCOMEG"},
     true},
    {"an earlier run's error, every screen rebuilt after it",
     kAllTemplates,
     [](Night& n) {
       n.Write("BDERROR", "ERROR # 75 OCCURRED ON 07-04-2024\r\n", kFourth, 0, 5);
       n.RunOn(kFourth, 0, 10);
     },
     {S::kTodaysGreeting, S::kTodaysGreeting, S::kTodaysGreeting},
     {true, true, true},
     {},
     {},
     true,
     true},
    {"an earlier run's error, a screen not rebuilt after it",
     kAllTemplates,
     [](Night& n) {
       n.Write("BDERROR", "ERROR # 75 OCCURRED ON 07-04-2024\r\n", kFourth, 0, 5);
       n.RunOn(kFourth, 0, 10);
       n.Write("WELCOMEC", "Welcome\r\n", kFourth, 0, 10);  // its greeting gone
     },
     {S::kTodaysGreeting, S::kNoGreeting, S::kTodaysGreeting},
     {true, false, true},
     {F::kSomeNotRebuilt, F::kEarlierLogged},
     {"WELCOMEC"},
     true,
     true},
    {"yesterday's error log",
     kAllTemplates,
     [](Night& n) {
       n.Write("BDERROR", "ERROR # 75 OCCURRED ON 07-03-2024\r\n", kThird, 0, 5);
       n.RunOn(kFourth, 0, 5);
     },
     {S::kTodaysGreeting, S::kTodaysGreeting, S::kTodaysGreeting},
     {true, true, true},
     {},
     {}},
    {"a screen not there",
     kAllTemplates,
     [](Night& n) {
       n.RunOn(kFourth, 0, 5);
       n.times.erase("WELCOMEC");  // its time cannot be read, as for a file that is not there
     },
     {S::kTodaysGreeting, S::kNotThere, S::kTodaysGreeting},
     {true, false, true},
     {F::kSomeNotRebuilt},
     {"WELCOMEC"}},
    {"a template missing: its screen is left alone",
     {"WELCOME.ORI", "WELCOMEC.ORI"},
     [](Night& n) {
       n.Write("WELCOMEG", "old\r\n", kThird, 0, 5);
       n.RunOn(kFourth, 0, 5);
     },
     {S::kTodaysGreeting, S::kTodaysGreeting, S::kNoGreeting},
     {true, true, false},
     {},
     {}},
    {"no template at all",
     {},
     RunOnTheFourth,
     {S::kNotThere, S::kNotThere, S::kNotThere},
     {false, false, false},
     {F::kNoTemplate},
     {}},
    {"a screen cut short in its greeting",
     kAllTemplates,
     [](Night& n) {
       n.RunOn(kFourth, 0, 5);
       const std::string screen = *n.host.FileBytes("WELCOME");
       n.Write("WELCOME", screen.substr(0, screen.size() - 3), kFourth, 0, 5);
     },
     {S::kCutGreeting, S::kTodaysGreeting, S::kTodaysGreeting},
     {false, true, true},
     {F::kSomeNotRebuilt},
     {"WELCOME"}},
    // The screens of one run hold one greeting: the last one's is a part
    // of the others', cut short.
    {"a full disk cut the last screen after a name",
     kAllTemplates,
     [](Night& n) {
       TwoToday(n);
       n.RunOn(kFourth, 0, 5);
       CutAfterAName(n, "WELCOMEG");
     },
     {S::kTodaysGreeting, S::kTodaysGreeting, S::kCutGreeting},
     {true, true, false},
     {F::kSomeNotRebuilt},
     {"WELCOMEG"}},
    {"a full disk cut the last screen, then an unrelated user was added",
     kAllTemplates,
     [](Night& n) {
       TwoToday(n);
       n.RunOn(kFourth, 0, 5);
       CutAfterAName(n, "WELCOMEG");
       AddUnrelatedAtNine(n);
     },
     {S::kTodaysGreeting, S::kTodaysGreeting, S::kCutGreeting},
     {true, true, false},
     {F::kSomeNotRebuilt},
     {"WELCOMEG"}},
    // One screen alone: the user file, unchanged since, is what the run read.
    {"the only screen cut after a name",
     {"WELCOMEG.ORI"},
     [](Night& n) {
       TwoToday(n);
       n.RunOn(kFourth, 0, 5);
       CutAfterAName(n, "WELCOMEG");
     },
     {S::kNotThere, S::kNotThere, S::kCutGreeting},
     {false, false, false},
     {F::kNoneRebuilt},
     {"WELCOMEG"}},
    // ... and once the file changed, a cut and a late addition look alike.
    {"the only screen cut after a name, then an unrelated user was added",
     {"WELCOMEG.ORI"},
     [](Night& n) {
       TwoToday(n);
       n.RunOn(kFourth, 0, 5);
       CutAfterAName(n, "WELCOMEG");
       AddUnrelatedAtNine(n);
     },
     {S::kNotThere, S::kNotThere, S::kCutOrAdded},
     {false, false, false},
     {F::kCannotTell},
     {},
     false,
     false,
     {"WELCOMEG"}},
    {"the only screen whole, then a second user of today added",
     {"WELCOMEG.ORI"},
     [](Night& n) {
       n.RunOn(kFourth, 0, 5);
       TwoToday(n);
       n.times["BDAY.USR"] = LocalSeconds(kFourth, 9, 0);
     },
     {S::kNotThere, S::kNotThere, S::kCutOrAdded},
     {false, false, false},
     {F::kCannotTell},
     {},
     false,
     false,
     {"WELCOMEG"}},
    // The run writes into a device as into a file.
    {"a screen that is a link to a device",
     kAllTemplates,
     [](Night& n) {
       n.host.AddSpecial("dev/null", fileio::FileKind::kCharacterDevice);
       n.host.AddLink("WELCOMEG", "/dev/null");
       n.times["WELCOMEG"] = LocalSeconds({2020, 1, 1}, 0, 0);
       n.RunOn(kFourth, 0, 5);
     },
     {S::kTodaysGreeting, S::kTodaysGreeting, S::kDeviceFile},
     {true, true, true},
     {},
     {}},
    {"a user added after the run",
     kAllTemplates,
     [](Night& n) {
       n.RunOn(kFourth, 0, 5);
       n.WriteUsers(UserRecord("Ann", "07-04") + UserRecord("Cy", "07-04"), kFourth, 9, 0);
     },
     {S::kAsRunRead, S::kAsRunRead, S::kAsRunRead},
     {true, true, true},
     {},
     {}},
};

TEST(NightVerdict, EachScreenIsJudgedAndTheFailuresOfTheNightFollow) {
  for (const NightCase& c : kNights) {
    SCOPED_TRACE(c.name);
    Night night(c.templates);
    c.lay(night);
    const NightVerdict verdict = night.Judge();
    ASSERT_TRUE(verdict.config_read());
    ASSERT_EQ(verdict.screens.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(verdict.screens[i].named);
      EXPECT_EQ(verdict.screens[i].state, c.screens[i]);
      EXPECT_EQ(verdict.screens[i].rebuilt, c.rebuilt[i]);
    }
    EXPECT_EQ(verdict.failures, c.failures);
    EXPECT_EQ(verdict.succeeded(), c.failures.empty());
    EXPECT_EQ(verdict.missed, c.missed);
    EXPECT_EQ(verdict.log.has_value(), c.log_counts);
    EXPECT_EQ(verdict.earlier_log, c.earlier_log);
    EXPECT_EQ(verdict.unsure, c.unsure);
  }
}

// A cut greeting keeps the names it holds and the size of the run's; an
// unsure one leaves out the users it may have lost, never calling them new.
TEST(NightVerdict, ACutGreetingSaysHowMuchOfTheRunsItHolds) {
  {
    Night night(kAllTemplates);
    TwoToday(night);
    night.RunOn(kFourth, 0, 5);
    CutAfterAName(night, "WELCOMEG");
    AddUnrelatedAtNine(night);
    const NightVerdict verdict = night.Judge();
    const tonight::ScreenVerdict& screen = verdict.screens[2];
    EXPECT_EQ(screen.greeted, std::vector{PaddedName("Ann")});
    EXPECT_EQ(screen.cut_from, 2U);
    EXPECT_TRUE(screen.added.empty());
  }
  Night night({"WELCOMEG.ORI"});
  TwoToday(night);
  night.RunOn(kFourth, 0, 5);
  CutAfterAName(night, "WELCOMEG");
  AddUnrelatedAtNine(night);
  const NightVerdict verdict = night.Judge();
  EXPECT_FALSE(verdict.succeeded());
  const tonight::ScreenVerdict& screen = verdict.screens[2];
  EXPECT_TRUE(screen.added.empty());
  EXPECT_EQ(screen.left_out, std::vector{PaddedName("Cy")});
}

// Twelve born on the 4th: the run greets eleven. With one of them removed
// after the run, the twelfth is greeted now, but it was in the file all
// along: passed over, not added since.
TEST(NightVerdict, AUserPassedOverIsNeverCalledAddedSince) {
  Night night(kAllTemplates);
  std::string users;
  for (int i = 1; i <= 13; ++i) users += UserRecord("User " + std::to_string(i), "07-04");
  night.WriteUsers(users, kThird, 12, 0);
  {
    const NightVerdict before = night.Judge();
    ASSERT_TRUE(before.greeted_today);
    EXPECT_EQ(before.greeted_today->size(), 11U);
    EXPECT_EQ(before.passed_over.count, 2U);
    ASSERT_EQ(before.passed_over.named.size(), 2U);
    EXPECT_EQ(before.passed_over.named[0].record, 12U);
    EXPECT_EQ(before.passed_over.named[1].name, PaddedName("User 13"));
  }
  night.RunOn(kFourth, 0, 5);
  night.WriteUsers(users.substr(announcer::kRecordLength), kFourth, 9, 0);  // User 1 removed
  const NightVerdict verdict = night.Judge();
  EXPECT_TRUE(verdict.succeeded());
  for (const tonight::ScreenVerdict& screen : verdict.screens) {
    EXPECT_EQ(screen.state, S::kAsRunRead);
    EXPECT_TRUE(screen.added.empty());
    EXPECT_EQ(screen.left_out, std::vector{PaddedName("User 12")});
  }
  EXPECT_EQ(verdict.passed_over.count, 1U);
}

// A screen there without its template: the day of its greeting is its
// users' birthday when the user file gives one, else its file date.
TEST(NightVerdict, AScreenWithoutItsTemplateSaysTheDayOfItsGreeting) {
  Night night({"WELCOME.ORI", "WELCOMEC.ORI"});
  night.Write("WELCOMEG", "Welcome\r\n" + Greeting({PaddedName("Bob")}), kThird, 0, 5);
  night.Write("WELCOMEC", "Welcome\r\n" + Greeting({}), kThird, 0, 5);
  night.RunOn(kFourth, 0, 5);
  const NightVerdict verdict = night.Judge();
  EXPECT_EQ(verdict.screens[2].stale_day, "the greeting of 07-03, its users' birthday");
  EXPECT_TRUE(verdict.screens[0].stale_day.empty());
  EXPECT_TRUE(verdict.succeeded());

  Night alone({"WELCOME.ORI"});
  alone.Write("WELCOMEG", "Welcome\r\n" + Greeting({}), kThird, 0, 5);
  EXPECT_EQ(alone.Judge().screens[2].stale_day,
            "the greeting of 2024-07-03, the day it was written");
}

TEST(NightVerdict, AGreetingOfTheUserFileAsTheRunReadItNamesWhoWasAddedSince) {
  Night night(kAllTemplates);
  night.RunOn(kFourth, 0, 5);
  night.WriteUsers(UserRecord("Ann", "07-04") + UserRecord("Cy", "07-04"), kFourth, 9, 0);
  const NightVerdict verdict = night.Judge();
  ASSERT_TRUE(verdict.greeted_today);
  EXPECT_EQ(*verdict.greeted_today, (std::vector{PaddedName("Ann"), PaddedName("Cy")}));
  const tonight::ScreenVerdict& screen = verdict.screens[0];
  EXPECT_EQ(screen.greeted, std::vector{PaddedName("Ann")});
  EXPECT_EQ(screen.added, std::vector{PaddedName("Cy")});
  EXPECT_TRUE(screen.written_today);
}

// Whose greeting a screen ends in cannot be told: one written today that
// ends in a whole greeting is taken for rebuilt, as the run wrote it.
TEST(NightVerdict, WithTheUserFileUnreadAScreenOfTodayEndingInAGreetingCounts) {
  Night night(kAllTemplates, false);
  night.Write("WELCOME", "Welcome\r\n" + Greeting({PaddedName("Ann")}), kFourth, 0, 5);
  night.Write("WELCOMEC", "Welcome\r\n" + Greeting({PaddedName("Ann")}), kThird, 0, 5);
  night.Write("WELCOMEG", "Welcome\r\n", kFourth, 0, 5);
  const NightVerdict verdict = night.Judge();
  EXPECT_FALSE(verdict.greeted_today);
  EXPECT_EQ(verdict.why_unread, tonight::ErrorWords(fileio::kAccessDenied));
  for (const tonight::ScreenVerdict& screen : verdict.screens) {
    EXPECT_EQ(screen.state, S::kWhoseUnknown) << screen.named;
  }
  EXPECT_EQ(verdict.missed, (std::vector<std::string>{"WELCOMEC", "WELCOMEG"}));
  EXPECT_EQ(verdict.failures, std::vector{F::kSomeNotRebuilt});
}

TEST(NightVerdict, TheLogAndTheLastRebuildGiveTheirTimes) {
  Night night(kAllTemplates);
  night.Write("BDERROR", "ERROR # 75 OCCURRED ON 07-04-2024\r\n", kFourth, 0, 5);
  night.RunOn(kFourth, 0, 10);
  const NightVerdict verdict = night.Judge();
  ASSERT_TRUE(verdict.log);
  EXPECT_EQ(verdict.log->number, 75);
  EXPECT_EQ(verdict.log->on_disk, "BDERROR");
  EXPECT_EQ(verdict.log->written, LocalSeconds(kFourth, 0, 5));
  EXPECT_EQ(verdict.last_rebuilt, LocalSeconds(kFourth, 0, 10));
  EXPECT_TRUE(verdict.log_over());
}

TEST(NightVerdict, TheUserFileIsSaidWhenMissingOrEmpty) {
  {
    Night night(kAllTemplates);
    night.times.erase("BDAY.USR");
    EXPECT_EQ(night.Judge().user_file.state, UserFileState::kMissing);
  }
  {
    Night night(kAllTemplates);
    night.WriteUsers("", kThird, 12, 0);
    const NightVerdict verdict = night.Judge();
    EXPECT_EQ(verdict.user_file.state, UserFileState::kEmpty);
    EXPECT_EQ(verdict.user_file.on_disk, "BDAY.USR");
  }
  Night night(kAllTemplates);
  EXPECT_EQ(night.Judge().user_file.state, UserFileState::kFine);
}

TEST(NightVerdict, ScreensSentToADeviceAreNotJudgedAndTheNightSucceeds) {
  Night night(kAllTemplates);
  night.host.AddFile("bday.dat", ConfigText("NULL:", ""));
  const NightVerdict verdict = night.Judge();
  EXPECT_TRUE(verdict.device_screens);
  EXPECT_EQ(verdict.judged, 0U);
  EXPECT_TRUE(verdict.succeeded());
  EXPECT_EQ(verdict.screens[0].named, "NULL:WELCOME");
  for (const tonight::ScreenVerdict& screen : verdict.screens) {
    EXPECT_EQ(screen.state, S::kDevice);
    EXPECT_FALSE(screen.has_template);  // a template there or not, nothing to judge
  }
  EXPECT_FALSE(verdict.nul_prefix);
}

TEST(NightVerdict, APrefixHoldingANulIsFound) {
  Night night(kAllTemplates);
  night.host.AddFile("bday.dat", ConfigText(std::string("gf\0iles/", 8), ""));
  EXPECT_TRUE(night.Judge().nul_prefix);
}

// Without bday.dat nothing else is judged, but today's log is still read.
TEST(NightVerdict, WithoutBdayDatOnlyTodaysLogIsRead) {
  MemHost host;
  host.AddFile("BDERROR", "ERROR # 52 OCCURRED ON 07-04-2024\r\n");
  FixedClock clock(kFourth);
  const std::map<std::string, std::int64_t> no_times;
  TimedHost timed(host, no_times);
  const NightVerdict verdict = tonight::JudgeNight(timed, clock);
  EXPECT_FALSE(verdict.config_read());
  EXPECT_FALSE(verdict.succeeded());
  ASSERT_TRUE(verdict.log);
  EXPECT_EQ(verdict.log->number, 52);
  EXPECT_TRUE(verdict.screens.empty());
}

}  // namespace
}  // namespace bday::testing
