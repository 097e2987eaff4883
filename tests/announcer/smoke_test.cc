/*
 * Runs bday in an empty directory; the failure shows in BDERROR, not in exit status or standard
 * output.
 */
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

TEST(EndToEndSmoke, MissingConfigLeavesOnlyTheLogFor52) {
  TempDir dir;
  const RunResult result = RunBday(dir.path(), {.date = "2023-12-25"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, "");
  // The log puts the year last: 2023-12-25 becomes 12-25-2023.
  EXPECT_EQ(ReadFile(dir / "BDERROR"), "ERROR # 52 OCCURRED ON 12-25-2023\r\n");
}

}  // namespace
}  // namespace bday::testing
