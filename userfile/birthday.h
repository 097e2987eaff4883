// Birthdays as the user file holds them: MM-DD, two digits each, no year.
// A run compares the five bytes with today's; anything else never matches.
#ifndef BDAY_USERFILE_BIRTHDAY_H_
#define BDAY_USERFILE_BIRTHDAY_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "announcer/clock.h"
#include "announcer/user_record.h"
#include "text/byte_scan.h"
#include "userfile/record_scan.h"

namespace bday::userfile {

// Days of a leap year, the year every key belongs to: 02-29 is a day.
inline constexpr int kDaysOfYear = 366;

namespace birthday_tables {

inline constexpr std::array<int, 13> kMonthDays = {0,  31, 29, 31, 30, 31, 30,
                                                   31, 31, 30, 31, 30, 31};
// The days of a leap year before each month.
inline constexpr std::array<int, 13> kDaysBefore = [] {
  std::array<int, 13> before{};
  for (std::size_t m = 2; m < 13; ++m) before[m] = before[m - 1] + kMonthDays[m - 1];
  return before;
}();

// Of the KeyBits of a key MM-DD (byte 0 the first M), the bits that tell
// the valid keys apart: the last bit of the month's first digit (0 or 1),
// the low four of its second, the low two of the day's first (0 to 3) and
// the low four of its second. Eleven bits.
// The bits are masked, then gathered by one multiplication: its four terms
// move the day's second digit to bit 40, the day's first to 44, the
// month's second to 46 and its first to 50, and no two of its products
// meet anywhere below bit 51.
constexpr std::size_t DigitIndex(std::uint64_t key) {
  constexpr std::uint64_t kGather = (std::uint64_t{1} << 8U) | (std::uint64_t{1} << 20U) |
                                    (std::uint64_t{1} << 38U) | (std::uint64_t{1} << 50U);
  return static_cast<std::size_t>(((key & 0x0F03000F01U) * kGather) >> 40U) & 0x7FFU;
}

// The KeyBits of MM-DD.
constexpr std::uint64_t KeyBitsOfDay(int month, int day) {
  return static_cast<std::uint64_t>('0' + month / 10) |
         static_cast<std::uint64_t>('0' + month % 10) << 8U | std::uint64_t{'-'} << 16U |
         static_cast<std::uint64_t>('0' + day / 10) << 24U |
         static_cast<std::uint64_t>('0' + day % 10) << 32U;
}

// Every valid key gets the index its digits' bits make, and so one of its own.
static_assert([] {
  for (int m = 1; m <= 12; ++m) {
    for (int d = 1; d <= kMonthDays[static_cast<std::size_t>(m)]; ++d) {
      const std::size_t bits =
          static_cast<std::size_t>(m / 10 % 2) << 10U | static_cast<std::size_t>(m % 10) << 6U |
          static_cast<std::size_t>(d / 10 % 4) << 4U | static_cast<std::size_t>(d % 10);
      if (DigitIndex(KeyBitsOfDay(m, d)) != bits) return false;
    }
  }
  return true;
}());

// For each DigitIndex, the KeyBits of the valid key that has it and, from
// bit 40, its day; a value no key has where none does.
inline constexpr std::array<std::uint64_t, 2048> kKeysByDigits = [] {
  std::array<std::uint64_t, 2048> keys{};
  keys.fill(~std::uint64_t{0});
  int day = 0;
  for (int m = 1; m <= 12; ++m) {
    for (int d = 1; d <= kMonthDays[static_cast<std::size_t>(m)]; ++d, ++day) {
      const std::uint64_t key = KeyBitsOfDay(m, d);
      keys[DigitIndex(key)] = key | static_cast<std::uint64_t>(day) << 40U;
    }
  }
  return keys;
}();

}  // namespace birthday_tables

// The place of `key` in a leap year, 0 for 01-01 to 365 for 12-31, when a
// run can ever match it: exactly MM-DD, of a day that exists in some year
// (02-29 included). -1 for any other key. Inline, and without a branch on
// the bytes: every record of a large file passes through here.
inline int KeyDay(std::string_view key) {
  if (key.size() != 5) return -1;
  const auto digit = [](char c) {
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned{'0'};
  };
  const unsigned m1 = digit(key[0]);
  const unsigned m2 = digit(key[1]);
  const unsigned d1 = digit(key[3]);
  const unsigned d2 = digit(key[4]);
  const unsigned month = m1 * 10 + m2;
  const unsigned day = d1 * 10 + d2;
  const bool digits = (m1 <= 9) & (m2 <= 9) & (d1 <= 9) & (d2 <= 9) & (key[2] == '-');
  if (!digits || month - 1 > 11 ||
      day - 1 >= static_cast<unsigned>(birthday_tables::kMonthDays[month])) {
    return -1;
  }
  return birthday_tables::kDaysBefore[month] + static_cast<int>(day) - 1;
}

// KeyDay of the key whose KeyBits are `key`, with one look-up: the table's
// entry for the key's digits holds the one key with those digits that is
// valid, and its day; any other key differs from it. REQUIRES: little
// endian.
inline int KeyBitsDay(std::uint64_t key) {
  const std::uint64_t entry = birthday_tables::kKeysByDigits[birthday_tables::DigitIndex(key)];
  if ((entry & 0xFFFFFFFFFFU) != key) return -1;
  return static_cast<int>(entry >> 40U);
}

inline bool IsBirthdayKey(std::string_view key) {
  if constexpr (text::byte_scan::kLittleEndian) {
    return key.size() == announcer::kKeyWidth && KeyBitsDay(KeyBitsOf(key)) >= 0;
  } else {
    return KeyDay(key) >= 0;
  }
}

// KeyDay of the key of `record` (36 bytes), from its KeyBits, with one
// look-up: every record of a large file passes through here.
inline int RecordDay(const char* record) {
  if constexpr (!text::byte_scan::kLittleEndian) {
    return KeyDay(std::string_view(record + announcer::kKeyOffset, announcer::kKeyWidth));
  } else {
    return KeyBitsDay(KeyBits(record));
  }
}

bool IsLeapYear(int year);

// The days of `month` (1 to 12) in `year`.
int DaysInMonth(int year, int month);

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

// The date `text` stands for: MM-DD (in this year, or for 02-29 the next
// leap year) or YYYY-MM-DD; nothing for anything else or a day that does
// not exist.
std::optional<announcer::CalendarDate> ParseDate(std::string_view text,
                                                 const announcer::CalendarDate& today);

// How to write what a key that never matches probably meant: "07-04", or
// "07-04 for 4 July, or 04-07 for 7 April" when it reads both ways. Empty
// when it reads as no date at all. Blanks and NULs around it are ignored.
std::string SuggestBirthday(std::string_view text);

// "4 July" for a valid key.
std::string DayName(std::string_view key);

}  // namespace bday::userfile

#endif  // BDAY_USERFILE_BIRTHDAY_H_
