// The calendar date, behind a seam so tests can choose the day.
#ifndef BDAY_ANNOUNCER_CLOCK_H_
#define BDAY_ANNOUNCER_CLOCK_H_

#include <string>

namespace bday::announcer {

struct CalendarDate {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual CalendarDate Today() = 0;
};

// The host's local date, read at each call.
class SystemClock final : public Clock {
 public:
  CalendarDate Today() override;
};

// A clock that always says the date it was given: the tests' clock, and the
// date bdayctl preview runs a night for.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(CalendarDate date) : date_(date) {}
  CalendarDate Today() override { return date_; }
  void Set(CalendarDate date) { date_ = date; }

 private:
  CalendarDate date_;
};

// MM-DD-YYYY, with leading zeros: 25 December 2023 is "12-25-2023".
std::string DateText(const CalendarDate& date);

}  // namespace bday::announcer

#endif  // BDAY_ANNOUNCER_CLOCK_H_
