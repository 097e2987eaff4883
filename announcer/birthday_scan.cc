#include "announcer/birthday_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "announcer/greeting.h"
#include "announcer/host_files.h"
#include "announcer/user_record.h"

namespace bday::announcer {

using fileio::ChannelMode;
using fileio::Field;

namespace {

using Key = std::array<char, kKeyWidth>;

// Byte for byte, as `key == today` would, but with the width known to the
// compiler, so no library call is made per record.
bool KeyIsToday(std::string_view key, const Key& today) {
  return key.size() == kKeyWidth && std::memcmp(key.data(), today.data(), kKeyWidth) == 0;
}

}  // namespace

void BirthdayScan(RunContext& run) {
  RunState& state = run.state;
  state.today_key = DateText(run.clock.Today()).substr(0, kKeyWidth);
  state.birthday_count = 0;

  run.trap.Step(StepLocator::kOpenUserFile,
                run.files.OpenChannel(1, UserFileName(state.config.data_prefix),
                                      ChannelMode::kRandom, static_cast<int>(kRecordLength)));
  Field user_name;
  Field birthday_key;
  run.trap.Step(StepLocator::kLayUserFields,
                run.files.FieldLayout(1, {{kNameWidth, &user_name}, {kKeyWidth, &birthday_key}}));
  std::uint64_t length = 0;
  run.trap.Step(StepLocator::kMeasureUserFile, run.files.ChannelLength(1, &length));

  // A trailing piece shorter than a record is not a record.
  const std::uint64_t records = length / kRecordLength;
  Key today{};
  std::copy_n(state.today_key.begin(), std::min(state.today_key.size(), today.size()),
              today.begin());
  ErrorTrap& trap = run.trap;
  fileio::FileChannels::RecordReader reader = run.files.ReadRecords(1);
  for (std::uint64_t n = 1; n <= records; ++n) {
    trap.Step(StepLocator::kReadUserRecord, reader.Get(static_cast<std::int64_t>(n)));
    // Matches after the eleventh have no place in the greeting: passed over.
    if (KeyIsToday(birthday_key.Value(), today) && state.birthday_count < kBirthdaySlots) {
      state.birthday_names[state.birthday_count] = std::string(user_name.Value());
      ++state.birthday_count;
    }
  }
  run.files.CloseAll();
}

}  // namespace bday::announcer
