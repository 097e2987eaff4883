#include "announcer/clock.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace bday::announcer {

CalendarDate SystemClock::Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return {1970, 1, 1};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string DateText(const CalendarDate& date) {
  // Room for three full ints and two hyphens, so nothing is ever cut.
  char text[40];
  const int length =
      std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
  return {text, std::clamp<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), 0,
                                        sizeof text - 1)};
}

}  // namespace bday::announcer
