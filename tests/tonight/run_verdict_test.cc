// The verdict on one run (JudgeRun, for bdayctl run), on an in-memory host
// the run itself writes at a time the test sets: the host as a good run of
// 00:05 left it, then witnessed, then a second run at 00:07 that does what
// the row says. Only what that second run did counts; an earlier run's
// screens and log neither make it good nor fail it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "announcer/announcer_run.h"
#include "hosts/mem_host.h"
#include "tests/support/laid_night.h"
#include "tests/support/test_support.h"
#include "tonight/night_verdict.h"

namespace bday::testing {
namespace {

using tonight::NightFailure;

constexpr announcer::CalendarDate kJuly4 = {2024, 7, 4};

std::vector<LaidFile> Board() {
  return {{"bday.dat", ConfigText("gfiles/", "data/")},
          {"data/WELCOME.ORI", "Welcome\r\n"},
          {"data/WELCOMEC.ORI", "\x1b[1mWelcome\r\n"},
          {"data/WELCOMEG.ORI", "Welcome, graphics\r\n"},
          {"data/BDAY.USR", UserRecord("Ada", "07-04") + UserRecord("Bob", "01-01")},
          {"gfiles/WELCOME", "yesterday's screen\r\n"}};
}

void RunAt(MemHost& host, int minute) {
  host.SetTime(LocalSeconds(kJuly4, 0, minute));
  FixedClock clock(kJuly4);
  announcer::AnnouncerRun(host, clock);
}

struct SecondRun {
  const char* name;
  std::function<void(MemHost&)> before;  // the host before the first run
  std::function<void(MemHost&, tonight::RunWitness&)> run;
  std::vector<NightFailure> failures;
  bool earlier_log = false;
  bool past_midnight = false;  // its screens are dated the next day
};

TEST(RunVerdict, OnlyWhatThisRunDidCounts) {
  const auto rerun = [](MemHost& host, tonight::RunWitness&) { RunAt(host, 7); };
  const std::vector<SecondRun> runs = {
      {"it rebuilt every screen", {}, rerun, {}},
      {"it wrote nothing, after a good run today",
       {},
       [](MemHost&, tonight::RunWitness&) {},
       {NightFailure::kNoneRebuilt}},
      {"it reported on its console and wrote nothing",
       {},
       [](MemHost&, tonight::RunWitness& witness) {
         witness.console = "\nError 70  at pgm-ctr: 50 ";
       },
       {NightFailure::kConsoleReport, NightFailure::kNoneRebuilt}},
      {"it started on 4 July and wrote its screens past midnight",
       {},
       [](MemHost& host, tonight::RunWitness&) {
         host.SetTime(LocalSeconds({2024, 7, 5}, 0, 0));
         FixedClock clock(kJuly4);  // the day bday took at its start
         announcer::AnnouncerRun(host, clock);
       },
       {},
       false,
       true},
      {"it was killed after rebuilding every screen",
       {},
       [](MemHost& host, tonight::RunWitness& witness) {
         RunAt(host, 7);
         witness.signal = 9;
       },
       {NightFailure::kRunEnded}},
      {"it rebuilt every screen after an earlier run's log of today",
       [](MemHost& host) { host.AddFile("data/BDERROR", LogLine(75)); },
       rerun,
       {},
       true},
      {"it wrote nothing, an earlier run's log of today there",
       [](MemHost& host) { host.AddFile("data/BDERROR", LogLine(75)); },
       [](MemHost&, tonight::RunWitness&) {},
       {NightFailure::kNoneRebuilt, NightFailure::kEarlierLogged},
       true},
      {"it logged an error of its own over an earlier one",
       [](MemHost& host) { host.AddFile("data/BDERROR", LogLine(75)); },
       [](MemHost& host, tonight::RunWitness&) {
         host.SetTime(LocalSeconds(kJuly4, 0, 7));
         host.AddFile("data/BDERROR", LogLine(76));
       },
       {NightFailure::kNoneRebuilt, NightFailure::kLogged}},
  };
  for (const SecondRun& second : runs) {
    SCOPED_TRACE(second.name);
    MemHost host;
    host.SetTime(LocalSeconds(kJuly4, 0, 0));
    Lay(host, Board());
    if (second.before) second.before(host);
    RunAt(host, 5);
    tonight::RunWitness witness = tonight::WitnessBeforeRun(host);
    ASSERT_EQ(witness.screens.size(), 3U);
    witness.started = LocalSeconds(kJuly4, 0, 6);
    second.run(host, witness);
    FixedClock clock(kJuly4);
    const tonight::NightVerdict verdict = tonight::JudgeRun(host, clock, witness);
    EXPECT_TRUE(verdict.this_run);
    EXPECT_EQ(verdict.failures, second.failures);
    EXPECT_EQ(verdict.earlier_log, second.earlier_log);
    const bool rebuilt = second.failures.empty() ||
                         second.failures == std::vector<NightFailure>{NightFailure::kRunEnded};
    for (const tonight::ScreenVerdict& screen : verdict.screens) {
      EXPECT_EQ(screen.rebuilt, rebuilt) << screen.named;
      EXPECT_EQ(screen.before_run, !rebuilt) << screen.named;
    }
    // What status says of the same host is the day's verdict: the earlier
    // run's screens are today's, so it cannot see a second run that wrote
    // nothing.
    const tonight::NightVerdict day = tonight::JudgeNight(host, clock);
    EXPECT_FALSE(day.this_run);
    for (const tonight::ScreenVerdict& screen : day.screens) {
      EXPECT_EQ(screen.rebuilt, !second.past_midnight);
    }
  }
}

TEST(RunVerdict, TheConsoleReportIsReadForItsError) {
  MemHost host;
  host.SetTime(LocalSeconds(kJuly4, 0, 0));
  Lay(host, Board());
  tonight::RunWitness witness = tonight::WitnessBeforeRun(host);
  witness.console = "\nError 70  at pgm-ctr: 50 ";
  FixedClock clock(kJuly4);
  const tonight::NightVerdict verdict = tonight::JudgeRun(host, clock, witness);
  ASSERT_TRUE(verdict.console_report.has_value());
  EXPECT_EQ(verdict.console_report->number, 70);
  EXPECT_EQ(verdict.console_report->step, 50);
  EXPECT_FALSE(verdict.succeeded());
}

}  // namespace
}  // namespace bday::testing
