#include "announcer/clock.h"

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
  char text[32];
  const int length =
      std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
  return {text, length > 0 ? static_cast<std::size_t>(length) : 0};
}

}  // namespace bday::announcer
