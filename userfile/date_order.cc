/*
 * Turns a numeric birthday into an MM-DD key, given the order in which day, month and year are
 * written. For a stated order ParseBirthdayInOrder hands the text to Read, which splits it with
 * Numbers, assigns the runs of digits to day, month and year, and checks them against the
 * calendar. For DateOrder::kKeys it relies on ParseBirthday, and when that fails it tries Read in
 * the other orders merely to add a hint to the error. The year serves only to check the day and is
 * not part of the key.
 */
#include "userfile/date_order.h"

#include <array>
#include <vector>

#include "text/quoted.h"
#include "userfile/birthday.h"

namespace bday::userfile {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsSeparator(char c) {
  return c == '-' || c == '/' || c == '.' || c == ' ';
}

// The runs of digits of `text`, when it is nothing but digits and
// separators and starts with a digit; a separator may end it ("4.7.").
std::vector<std::string_view> Numbers(std::string_view text) {
  // The views point into `text` and must not outlive it. "4.7." gives 4 and 7, while "/4/7" and "4
  // July" give an empty list, as an empty text does.
  std::vector<std::string_view> numbers;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    // Can be true only on the first pass, since later passes start at a digit.
    if (at == start) return {};
    numbers.push_back(text.substr(start, at - start));
    while (at < text.size() && IsSeparator(text[at])) ++at;
    if (at < text.size() && !IsDigit(text[at])) return {};
  }
  return numbers;
}

// Has no overflow check of its own; Read tests the lengths first, so at most four digits arrive
// here.
int Number(std::string_view digits) {
  int n = 0;
  for (const char c : digits) n = n * 10 + (c - '0');
  return n;
}

const char* OrderWords(DateOrder order) {
  switch (order) {
    case DateOrder::kDayFirst:
      return "day, month, year (--date-order dmy)";
    case DateOrder::kMonthFirst:
      return "month, day, year (--date-order mdy)";
    case DateOrder::kYearFirst:
    case DateOrder::kKeys:
      break;
  }
  return "year, month, day (--date-order ymd)";
}

const char* OrderName(DateOrder order) {
  switch (order) {
    case DateOrder::kDayFirst:
      return "dmy";
    case DateOrder::kMonthFirst:
      return "mdy";
    case DateOrder::kYearFirst:
    case DateOrder::kKeys:
      break;
  }
  return "ymd";
}

// For 0 to 99; a larger n would give a character past '9'.
std::string TwoDigits(int n) {
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

// The key of `text` read in `order`; nothing, and *error says why, when
// it is no date so read.
std::optional<std::string> Read(std::string_view text, DateOrder order, std::string* error) {
  const std::vector<std::string_view> numbers = Numbers(text);
  const auto refuse = [&](const std::string& why) {
    *error = "birthday " + text::QuotedUtf8(text) + why;
    return std::nullopt;
  };
  // Four leading digits are taken as a year whatever the order, so 1990-07-04 is 4 July under dmy
  // too.
  const bool year_first = !numbers.empty() && numbers[0].size() == 4;
  std::string_view day;
  std::string_view month;
  std::string_view year;
  if (numbers.size() == 3) {
    if (year_first || order == DateOrder::kYearFirst) {
      year = numbers[0];
      month = numbers[1];
      day = numbers[2];
    } else if (order == DateOrder::kDayFirst) {
      day = numbers[0];
      month = numbers[1];
      year = numbers[2];
    } else {
      month = numbers[0];
      day = numbers[1];
      year = numbers[2];
    }
  } else if (numbers.size() == 2 && !year_first) {
    // Without its year, ymd leaves month and day and so reads like mdy: 4/7 is 7 April in both,
    // and 4 July under dmy.
    const bool day_first = order == DateOrder::kDayFirst;
    day = numbers[day_first ? 0 : 1];
    month = numbers[day_first ? 1 : 0];
  }
  // An empty day also stands for numbers that no branch above assigned, such as a single one or
  // 2000-07. Day and month are set together, so one test for empty covers both.
  if (day.empty() || day.size() > 2 || month.size() > 2 ||
      (!year.empty() && year.size() != 2 && year.size() != 4)) {
    return refuse(std::string(" is not a date written ") + OrderWords(order));
  }
  const int m = Number(month);
  const int d = Number(day);
  if (m < 1 || m > 12) {
    return refuse(" has no month " + std::string(month) + " read as " + OrderWords(order));
  }
  // Two digits of a year are this century's or the last; either is a leap
  // year when they are a multiple of 4.
  const int y = year.empty() ? 2000 : year.size() == 2 ? 2000 + Number(year) : Number(year);
  // A date without a year is checked against 2000, a leap year, so 29 February is accepted;
  // 29.2.1990 is refused.
  if (d < 1 || d > DaysInMonth(y, m)) {
    if (m == 2 && d == 29)
      return refuse(" is no day: " + std::string(year) + " is not a leap year");
    // "1 July" less its day.
    const std::string month_name = DayName(TwoDigits(m) + "-01").substr(2);
    return refuse(" has no day " + std::string(day) + " of " + month_name + " read as " +
                  OrderWords(order));
  }
  return TwoDigits(m) + "-" + TwoDigits(d);
}

}  // namespace

std::optional<DateOrder> DateOrderNamed(std::string_view name) {
  if (name == "dmy") return DateOrder::kDayFirst;
  if (name == "mdy") return DateOrder::kMonthFirst;
  if (name == "ymd") return DateOrder::kYearFirst;
  return std::nullopt;
}

std::optional<std::string> ParseBirthdayInOrder(std::string_view text, DateOrder order,
                                                std::string* error) {
  if (order != DateOrder::kKeys) return Read(text, order, error);
  std::optional<std::string> key = ParseBirthday(text, error);
  if (key) return key;
  // What each order would make of it, for the hint: "--date-order dmy
  // reads it as 7 April, mdy as 4 July".
  const std::vector<std::string_view> numbers = Numbers(text);
  const bool year_first = !numbers.empty() && numbers[0].size() == 4;
  std::string readings;
  std::vector<std::string> seen;
  for (const DateOrder each :
       {DateOrder::kDayFirst, DateOrder::kMonthFirst, DateOrder::kYearFirst}) {
    // Read ignores the order for these, so the other two attempts would only repeat this one.
    if (year_first && each != DateOrder::kYearFirst) continue;
    // Failed attempts stay silent: the message from ParseBirthday remains, and only orders that
    // yield a date are added to it.
    std::string ignored;
    const std::optional<std::string> read = Read(text, each, &ignored);
    bool again = false;
    // Orders that agree are named once. For "7.4." dmy gives 04-07, mdy gives 07-04, and ymd gives
    // 07-04 again and is left out.
    for (const std::string& s : seen) again = again || (read && s == *read);
    if (!read || again) continue;
    readings += seen.empty() ? std::string("; --date-order ") : std::string(", ");
    readings +=
        std::string(OrderName(each)) + (seen.empty() ? " reads it as " : " as ") + DayName(*read);
    seen.push_back(*read);
  }
  *error += readings;
  return std::nullopt;
}

}  // namespace bday::userfile
