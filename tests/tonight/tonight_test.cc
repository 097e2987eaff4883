// The pieces that status and preview build on: the dates an operator may
// give, the lines a failed run leaves, and the greeting a run writes, which
// status compares screens against and must therefore be the run's own.
#include "tonight/tonight.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "announcer/announcer_run.h"
#include "announcer/greeting.h"
#include "tests/support/mem_host.h"
#include "tests/support/test_support.h"
#include "tonight/error_log.h"

namespace bday::testing {
namespace {

using announcer::CalendarDate;

bool Same(const std::optional<CalendarDate>& a, const std::optional<CalendarDate>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->year == b->year && a->month == b->month && a->day == b->day;
}

TEST(Tonight, DatesAreMonthDayOrAFullDateThatExists) {
  const CalendarDate today{2025, 3, 15};
  const struct {
    const char* text;
    std::optional<CalendarDate> date;
  } cases[] = {
      {"07-04", CalendarDate{2025, 7, 4}},
      {"2024-12-31", CalendarDate{2024, 12, 31}},
      {"2024-02-29", CalendarDate{2024, 2, 29}},
      {"02-29", CalendarDate{2028, 2, 29}},  // the next year that has one
      {"2025-02-29", std::nullopt},
      {"04-31", std::nullopt},
      {"13-01", std::nullopt},
      {"00-10", std::nullopt},
      {"07-00", std::nullopt},
      {"7-4", std::nullopt},
      {"07/04", std::nullopt},
      {"07-04-2024", std::nullopt},
      {"2024-7-04", std::nullopt},
      {"+7-04", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Same(bdayctl::ParseDate(c.text, today), c.date)) << c.text;
  }
}

TEST(Tonight, TheLogLineAndTheConsoleReportAreReadBackAsTheRunWritesThem) {
  const auto log = bdayctl::ParseErrorLog("ERROR # 76 OCCURRED ON 07-04-2024\r\n");
  ASSERT_TRUE(log);
  EXPECT_EQ(log->number, 76);
  EXPECT_EQ(log->date, "07-04-2024");
  EXPECT_TRUE(bdayctl::ParseErrorLog("ERROR # 5 OCCURRED ON 07-04-2024"));  // cut before CR LF
  for (const char* bad :
       {"", "ERROR # 76 OCCURRED ON 07-04-24\r\n", "ERROR #76 OCCURRED ON 07-04-2024\r\n",
        "ERROR # 76 OCCURRED ON 07-04-2024\r\nmore", "ERROR # 1234 OCCURRED ON 07-04-2024\r\n"}) {
    EXPECT_FALSE(bdayctl::ParseErrorLog(bad)) << bad;
  }
  const auto report = bdayctl::ParseFatalReport("\nError 76  at pgm-ctr: 50 ");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->number, 76);
  EXPECT_EQ(report->step, 50);
  EXPECT_FALSE(bdayctl::ParseFatalReport("Error 76  at pgm-ctr: 50 "));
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
    const auto greeted = bdayctl::GreetedOn(
        host, [](const std::string&, fileio::OpenHow) { return 0; }, {"", ""}, {2024, 7, 4}, &why);
    ASSERT_TRUE(greeted) << why;
    EXPECT_EQ(*greeted, names);
    EXPECT_EQ(bdayctl::GreetingBlock(*greeted), host.FileBytes("WELCOME"));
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
  const auto greeted = bdayctl::GreetedOn(
      host, [](const std::string&, fileio::OpenHow) { return 0; }, {"", ""}, {2024, 7, 4}, &why);
  EXPECT_FALSE(greeted);
  EXPECT_EQ(why, bdayctl::ErrorWords(fileio::kAccessDenied));
  EXPECT_EQ(host.Files().size(), 0U);
}

}  // namespace
}  // namespace bday::testing
