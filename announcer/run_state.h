// The values a run carries from step to step.
#ifndef BDAY_ANNOUNCER_RUN_STATE_H_
#define BDAY_ANNOUNCER_RUN_STATE_H_

#include <array>
#include <cstddef>
#include <string>

namespace bday::announcer {

// The greeting names at most this many users a day.
inline constexpr std::size_t kBirthdaySlots = 11;

struct RunState {
  std::string screen_prefix;  // line 3 of bday.dat
  std::string data_prefix;    // line 4 of bday.dat
  bool template_missing = false;
  std::string today_key;  // MM-DD, taken once at the start of the scan
  std::array<std::string, kBirthdaySlots> birthday_names;
  std::size_t birthday_count = 0;
};

}  // namespace bday::announcer

#endif  // BDAY_ANNOUNCER_RUN_STATE_H_
