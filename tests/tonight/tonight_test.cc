// The pieces that status and preview build on: the lines a failed run
// leaves, and the greeting a run writes, which status compares screens
// against and must therefore be the run's own.
#include "tonight/tonight.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "announcer/announcer_run.h"
#include "announcer/greeting.h"
#include "hosts/mem_host.h"
#include "tests/support/test_support.h"
#include "tonight/error_log.h"

namespace bday::testing {
namespace {

TEST(Tonight, TheLogLineAndTheConsoleReportAreReadBackAsTheRunWritesThem) {
  const auto log = tonight::ParseErrorLog("ERROR # 76 OCCURRED ON 07-04-2024\r\n");
  ASSERT_TRUE(log);
  EXPECT_EQ(log->number, 76);
  EXPECT_EQ(log->date, "07-04-2024");
  EXPECT_TRUE(tonight::ParseErrorLog("ERROR # 5 OCCURRED ON 07-04-2024"));  // cut before CR LF
  for (const char* bad :
       {"", "ERROR # 76 OCCURRED ON 07-04-24\r\n", "ERROR #76 OCCURRED ON 07-04-2024\r\n",
        "ERROR # 76 OCCURRED ON 07-04-2024\r\nmore", "ERROR # 1234 OCCURRED ON 07-04-2024\r\n"}) {
    EXPECT_FALSE(tonight::ParseErrorLog(bad)) << bad;
  }
  const auto report = tonight::ParseFatalReport("\nError 76  at pgm-ctr: 50 ");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->number, 76);
  EXPECT_EQ(report->step, 50);
  EXPECT_FALSE(tonight::ParseFatalReport("Error 76  at pgm-ctr: 50 "));
}

// A template of 0 bytes leaves a screen that is the greeting alone.
TEST(Tonight, TheGreetingBlockIsWhatTheRunWritesBehindATemplate) {
  for (const int users : {0, 1, 11, 12}) {
    SCOPED_TRACE(users);
    MemHost host;
    host.AddFile("bday.dat", ConfigText("", ""));
    host.AddFile("WELCOME.ORI", "");
    std::string records;
    std::vector<std::string> names;
    for (int i = 0; i < users; ++i) {
      const std::string name = "User " + std::to_string(i);
      records += UserRecord(name, "07-04") + UserRecord("Not today", "07-05");
      if (i < 11) names.push_back(PaddedName(name));
    }
    host.AddFile("BDAY.USR", records);
    FixedClock clock({2024, 7, 4});
    announcer::AnnouncerRun(host, clock);

    std::string why;
    const auto greeted = tonight::GreetedOn(host, {"", ""}, {2024, 7, 4}, &why);
    ASSERT_TRUE(greeted) << why;
    EXPECT_EQ(*greeted, names);
    EXPECT_EQ(tonight::GreetingBlock(*greeted), host.FileBytes("WELCOME"));
  }
}

// status reads this many bytes off a screen's end to find its greeting.
TEST(Tonight, TheMostAGreetingTakesIsItsSizeWithEveryPlaceFilled) {
  for (const int users : {0, 11, 12}) {
    SCOPED_TRACE(users);
    MemHost host;
    host.AddFile("bday.dat", ConfigText("", ""));
    host.AddFile("WELCOME.ORI", "");
    std::string records;
    for (int i = 0; i < users; ++i) records += UserRecord("User " + std::to_string(i), "07-04");
    host.AddFile("BDAY.USR", records);
    FixedClock clock({2024, 7, 4});
    announcer::AnnouncerRun(host, clock);
    const std::size_t size = host.FileBytes("WELCOME").value_or("").size();
    if (users == 0) {
      EXPECT_LT(size, announcer::kGreetingMost);
    } else {
      EXPECT_EQ(size, announcer::kGreetingMost);
    }
  }
}

TEST(Tonight, AScanThatFailsSaysWhyAndChangesNothing) {
  MemHost host;
  host.AddDirectory("BDAY.USR");  // a directory where the user file should be
  std::string why;
  const auto greeted = tonight::GreetedOn(host, {"", ""}, {2024, 7, 4}, &why);
  EXPECT_FALSE(greeted);
  EXPECT_EQ(why, tonight::ErrorWords(fileio::kAccessDenied));
  EXPECT_EQ(host.Files().size(), 0U);
}

}  // namespace
}  // namespace bday::testing
