// Birthdays as a file other than ours writes them: --date-order dmy, mdy or
// ymd says which number is the day, which the month and which the year
// (04.07.1990, 7/4/1990, 1990/07/04), any of - / . and blanks between them,
// the year (two or four digits) left out or not. A date that starts with a
// four-digit year is year, month, day whatever the order. Without an order
// a birthday is MM-DD or YYYY-MM-DD (ParseBirthday), and a date that some
// order would read gets a hint naming it.
#ifndef BDAY_USERFILE_DATE_ORDER_H_
#define BDAY_USERFILE_DATE_ORDER_H_

#include <optional>
#include <string>
#include <string_view>

namespace bday::userfile {

enum class DateOrder {
  kKeys,        // MM-DD or YYYY-MM-DD only
  kDayFirst,    // dmy
  kMonthFirst,  // mdy
  kYearFirst,   // ymd
};

// The option's words, "dmy", "mdy" and "ymd".
std::optional<DateOrder> DateOrderNamed(std::string_view name);

// The key of `text`, a birthday written in `order`; nothing, and *error
// says why, when it is no date in that order.
std::optional<std::string> ParseBirthdayInOrder(std::string_view text, DateOrder order,
                                                std::string* error);

}  // namespace bday::userfile

#endif  // BDAY_USERFILE_DATE_ORDER_H_
