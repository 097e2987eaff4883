/*
 * Turns birthdays and dates typed by people into checked MM-DD keys or calendar dates, and turns
 * keys and places in the year back into text. ParseBirthday and ParseDate accept only fixed
 * shapes. When ParseBirthday meets another shape it asks SuggestBirthday, which reads the text
 * loosely through Readings and offers at most two keys. Keys belong to a leap year, so 02-29 is
 * valid wherever no year is given; DaysInMonth applies the real year. Nothing here keeps state
 * between calls.
 */
#include "userfile/birthday.h"

#include <array>
#include <charconv>
#include <vector>

#include "text/quoted.h"
#include "text/trimmed.h"

namespace bday::userfile {
namespace {

using birthday_tables::kMonthDays;  // of a leap year, by month from 1
constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Compares the range directly, so a byte above 0x7F, negative where char is signed, simply fails.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Checks neither digits nor overflow: callers pass at most four characters already known to be
// digits. Leading zeros vanish, so "07" gives 7.
int Number(std::string_view digits) {
  int n = 0;
  for (const char c : digits) n = n * 10 + (c - '0');
  return n;
}

// The month is tested first because it indexes the table. February has 29 days here, whatever the
// year.
bool DayExists(int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 &&
         day <= kMonthDays[static_cast<std::size_t>(month)];
}

// REQUIRES: a month and a day of two digits at most (every caller has
// checked them). Written out by hand: an import makes a million of these.
std::string Key(int month, int day) {
  return {static_cast<char>('0' + month / 10), static_cast<char>('0' + month % 10), '-',
          static_cast<char>('0' + day / 10), static_cast<char>('0' + day % 10)};
}

// True when `text` is digits, a hyphen, digits, with these counts of digits.
bool HasShape(std::string_view text, std::initializer_list<std::size_t> groups) {
  // `at` moves through the whole text once; ending exactly at its size is what refuses trailing
  // characters. "07-04" fits {2, 2}, "07-041" does not.
  std::size_t at = 0;
  bool first = true;
  for (const std::size_t count : groups) {
    if (!first) {
      if (at >= text.size() || text[at] != '-') return false;
      ++at;
    }
    first = false;
    for (std::size_t i = 0; i < count; ++i, ++at) {
      if (at >= text.size() || !IsDigit(text[at])) return false;
    }
  }
  return at == text.size();
}

// A number of exactly `digits` digits at the front of `text`.
bool TakeDigits(std::string_view* text, std::size_t digits, int* number) {
  if (text->size() < digits) return false;
  // from_chars takes a leading '-', which no date of ours has.
  if (text->front() < '0' || text->front() > '9') return false;
  // A shorter run of digits stops early: for "7-" with two digits wanted, `end` falls on the
  // hyphen and the text is refused. *number may have changed by then, so callers use it only after
  // true.
  const auto [end, error] = std::from_chars(text->data(), text->data() + digits, *number);
  if (error != std::errc() || end != text->data() + digits) return false;
  text->remove_prefix(digits);
  return true;
}

// What SuggestBirthday looks past around a date: spaces, tabs and NULs.
constexpr std::string_view kBlanksAroundDate(" \t\0", 3);

struct Reading {
  int month;
  int day;
};

// The days a date-like text can stand for, the likelier first: "7-4" is
// month first, as keys are; "7/4" and "7 4" read both ways, US first; "4.7."
// reads day first; "0704" is MMDD; a year before or after is dropped.
std::vector<Reading> Readings(std::string_view text) {
  std::vector<std::string_view> numbers;
  std::vector<char> separators;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    // An empty run of digits means a leading or doubled separator, as in "7//4", or some other
    // character: no reading.
    if (at == start) return {};
    numbers.push_back(text.substr(start, at - start));
    if (at == text.size()) break;
    const char separator = text[at];
    if (separator != '-' && separator != '/' && separator != '.' && separator != ' ') return {};
    ++at;
    // "4.7." ends in its separator.
    if (at == text.size() && separator == '.') break;
    separators.push_back(separator);
  }

  std::vector<Reading> orders;
  const auto two = [&](std::string_view a, std::string_view b, char separator) {
    // The size limit comes before Number, so long digit strings are never converted.
    if (a.size() > 2 || b.size() > 2) return;
    const int x = Number(a);
    const int y = Number(b);
    if (separator == '.') {
      orders = {{y, x}, {x, y}};
    } else if (separator == '-') {
      orders = {{x, y}};
      // The swapped order is offered only when month first is impossible: "25-12" leaves just
      // 12-25, since the filter below drops month 25.
      if (!DayExists(x, y)) orders.push_back({y, x});
    } else {
      orders = {{x, y}, {y, x}};
    }
  };
  if (numbers.size() == 1 && numbers[0].size() == 4) {
    // Split as if by a slash, so both orders are tried: "0704" gives 07-04 then 04-07, while
    // "3112" gives only 12-31.
    two(numbers[0].substr(0, 2), numbers[0].substr(2), '/');
  } else if (numbers.size() == 3 && numbers[0].size() == 4 && numbers[1].size() <= 2 &&
             numbers[2].size() <= 2) {
    orders = {{Number(numbers[1]), Number(numbers[2])}};
  } else if (numbers.size() == 2 ||
             (numbers.size() == 3 && (numbers[2].size() == 4 || numbers[2].size() == 2))) {
    // The first separator alone decides the order; a third number is taken as a year and ignored.
    two(numbers[0], numbers[1], separators[0]);
  }

  std::vector<Reading> readings;
  for (const Reading& r : orders) {
    if (!DayExists(r.month, r.day)) continue;
    bool seen = false;
    for (const Reading& known : readings)
      seen = seen || (known.month == r.month && known.day == r.day);
    // Both orders of "5/5" are the same day, which must not be offered twice.
    if (!seen) readings.push_back(r);
  }
  return readings;
}

std::string MonthName(int month) {
  return kMonthNames[static_cast<std::size_t>(month - 1)];
}

}  // namespace

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  // The table is a leap year's, so February of a common year is the one month to correct.
  if (month == 2 && !IsLeapYear(year)) return 28;
  return kMonthDays[static_cast<std::size_t>(month)];
}

std::string KeyOfDay(int day_of_year) {
  int month = 1;
  // Takes off whole months until the rest falls inside one: place 59 less January's 31 leaves 28,
  // below 29, so 02-29; place 60 leaves 0 in March, so 03-01. Places above 365 would run past the
  // table.
  while (day_of_year >= kMonthDays[static_cast<std::size_t>(month)]) {
    day_of_year -= kMonthDays[static_cast<std::size_t>(month)];
    ++month;
  }
  return Key(month, day_of_year + 1);
}

std::string KeyOf(const announcer::CalendarDate& date) {
  return Key(date.month, date.day);
}

announcer::CalendarDate NextDay(const announcer::CalendarDate& date) {
  announcer::CalendarDate next = date;
  // The length of the month depends on the year: after 28 February comes the 29th in 2024 but 1
  // March in 2023.
  if (++next.day > DaysInMonth(next.year, next.month)) {
    next.day = 1;
    if (++next.month > 12) {
      next.month = 1;
      ++next.year;
    }
  }
  return next;
}

std::string DayName(std::string_view key) {
  const int month = Number(key.substr(0, 2));
  return std::to_string(Number(key.substr(3, 2))) + " " + MonthName(month);
}

std::string SuggestBirthday(std::string_view text) {
  const std::vector<Reading> readings = Readings(text::Trimmed(text, kBlanksAroundDate));
  if (readings.empty()) return {};
  std::string first = Key(readings[0].month, readings[0].day);
  if (readings.size() == 1) return first;
  const std::string second = Key(readings[1].month, readings[1].day);
  return first + " for " + DayName(first) + ", or " + second + " for " + DayName(second);
}

std::optional<std::string> ParseBirthday(std::string_view text, std::string* error) {
  // Once a shape matches, the size tells which: 5 characters or 10. It also guarantees digits at
  // the fixed offsets Number reads below.
  if (HasShape(text, {2, 2}) || HasShape(text, {4, 2, 2})) {
    const bool with_year = text.size() == 10;
    const std::string_view month_day = with_year ? text.substr(5) : text;
    const int month = Number(month_day.substr(0, 2));
    const int day = Number(month_day.substr(3, 2));
    const int year = with_year ? Number(text.substr(0, 4)) : 2000;  // a leap year
    if (month < 1 || month > 12) {
      *error = "there is no month " + std::string(month_day.substr(0, 2)) + " in " +
               text::QuotedUtf8(text) + "; a birthday is MM-DD, month first";
      // Perhaps the day came first.
      const int swapped_month = day;
      // For "13-04" the message adds "for 13 April write 04-13".
      const int swapped_day = month;
      if (DayExists(swapped_month, swapped_day)) {
        *error += ": for " + std::to_string(swapped_day) + " " + MonthName(swapped_month) +
                  " write " + Key(swapped_month, swapped_day);
      }
      return std::nullopt;
    }
    if (day < 1 || day > DaysInMonth(year, month)) {
      *error = "there is no " + std::string(text);
      if (day == 29 && month == 2) {
        *error += ": " + std::to_string(year) + " is not a leap year";
      } else {
        *error +=
            ": " + MonthName(month) + " has " + std::to_string(DaysInMonth(year, month)) + " days";
      }
      return std::nullopt;
    }
    return Key(month, day);
  }
  const std::string suggestion = SuggestBirthday(text);
  if (!suggestion.empty()) {
    *error = "birthday " + text::QuotedUtf8(text) + " is not MM-DD: write it as " + suggestion;
  } else {
    *error = "birthday " + text::QuotedUtf8(text) +
             " is not a date: write it as MM-DD, month first and two digits each (07-04 for "
             "4 July)";
  }
  return std::nullopt;
}

std::optional<announcer::CalendarDate> ParseDate(std::string_view text,
                                                 const announcer::CalendarDate& today) {
  announcer::CalendarDate date{today.year, 0, 0};
  // Must be settled before TakeDigits shortens `text`.
  const bool with_year = text.size() == 10;
  if (with_year) {
    if (!TakeDigits(&text, 4, &date.year) || text.empty() || text.front() != '-') {
      return std::nullopt;
    }
    text.remove_prefix(1);
  }
  if (!TakeDigits(&text, 2, &date.month) || text.empty() || text.front() != '-') {
    return std::nullopt;
  }
  text.remove_prefix(1);
  if (!TakeDigits(&text, 2, &date.day) || !text.empty()) return std::nullopt;
  // The month's range has to be known before DaysInMonth indexes with it; the day's upper limit
  // waits until the year is final.
  if (date.month < 1 || date.month > 12 || date.day < 1) return std::nullopt;
  // With today in 2025, "02-29" becomes 2028-02-29. A typed year is never moved, so "2025-02-29"
  // fails the check below.
  if (!with_year && date.month == 2 && date.day == 29) {
    while (!IsLeapYear(date.year)) ++date.year;
  }
  if (date.day > DaysInMonth(date.year, date.month)) return std::nullopt;
  return date;
}

}  // namespace bday::userfile
