// Birthdays as the user file holds them: MM-DD, two digits each, no year.
// A run compares the five bytes with today's; anything else never matches.
#ifndef BDAY_BDAYCTL_BIRTHDAY_H_
#define BDAY_BDAYCTL_BIRTHDAY_H_

#include <optional>
#include <string>
#include <string_view>

#include "announcer/clock.h"

namespace bday::bdayctl {

// Days of a leap year, the year every key belongs to: 02-29 is a day.
inline constexpr int kDaysOfYear = 366;

// The place of `key` in a leap year, 0 for 01-01 to 365 for 12-31, when a
// run can ever match it: exactly MM-DD, of a day that exists in some year
// (02-29 included). -1 for any other key.
int KeyDay(std::string_view key);

inline bool IsBirthdayKey(std::string_view key) {
  return KeyDay(key) >= 0;
}

// The key of a place in a leap year, 0 to 365.
std::string KeyOfDay(int day_of_year);

// MM-DD of `date`.
std::string KeyOf(const announcer::CalendarDate& date);

// The date after `date`.
announcer::CalendarDate NextDay(const announcer::CalendarDate& date);

// The key for a birthday as an operator types it: MM-DD, or YYYY-MM-DD of a
// real date, whose year is dropped. Anything else gives nothing and sets
// *error to what is wrong and how to write it:
// "7/4" is not MM-DD: write it as 07-04 for 4 July, or 04-07 for 7 April.
std::optional<std::string> ParseBirthday(std::string_view text, std::string* error);

// How to write what a key that never matches probably meant: "07-04", or
// "07-04 for 4 July, or 04-07 for 7 April" when it reads both ways. Empty
// when it reads as no date at all. Blanks and NULs around it are ignored.
std::string SuggestBirthday(std::string_view text);

// "4 July" for a valid key.
std::string DayName(std::string_view key);

}  // namespace bday::bdayctl

#endif  // BDAY_BDAYCTL_BIRTHDAY_H_
