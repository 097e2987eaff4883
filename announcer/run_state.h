// The values a run carries from step to step.
#ifndef BDAY_ANNOUNCER_RUN_STATE_H_
#define BDAY_ANNOUNCER_RUN_STATE_H_

#include <array>
#include <cstddef>
#include <string>

#include "announcer/config_file.h"
#include "announcer/greeting.h"

namespace bday::announcer {

struct RunState {
  HostConfig config;  // the prefixes from bday.dat
  bool template_missing = false;
  std::string today_key;  // MM-DD, taken once at the start of the scan
  std::array<std::string, kBirthdaySlots> birthday_names;
  std::size_t birthday_count = 0;
  // The one line variable of the copy, for the whole run: each ReadLine of a
  // template overwrites it, and a ReadLine that fails leaves it as it was,
  // so the WriteLine after it writes the last line read, from whichever
  // template that came.
  std::string line;
};

}  // namespace bday::announcer

#endif  // BDAY_ANNOUNCER_RUN_STATE_H_
