// Finds the users whose birthday is today in DataPrefix + "bday.usr".
#ifndef BDAY_ANNOUNCER_BIRTHDAY_SCAN_H_
#define BDAY_ANNOUNCER_BIRTHDAY_SCAN_H_

#include "announcer/run_context.h"

namespace bday::announcer {

// Sets TodayKey, then reads every complete 36-byte record in file order and
// keeps a copy of the 31-byte name of each whose MM-DD key equals TodayKey:
// the first 11 of them, since the greeting has 11 places. A missing user
// file is created empty. Leaves no channel open.
void BirthdayScan(RunContext& run);

}  // namespace bday::announcer

#endif  // BDAY_ANNOUNCER_BIRTHDAY_SCAN_H_
