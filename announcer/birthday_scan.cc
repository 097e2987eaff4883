#include "announcer/birthday_scan.h"

#include "announcer/host_files.h"
#include "announcer/user_record.h"

namespace bday::announcer {

using fileio::ChannelMode;
using fileio::Field;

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
  for (std::uint64_t n = 1; n <= records; ++n) {
    run.trap.Step(StepLocator::kReadUserRecord, run.files.GetRecord(1, static_cast<double>(n)));
    // Matches after the eleventh have no place in the greeting: passed over.
    if (birthday_key.Value() == state.today_key && state.birthday_count < kBirthdaySlots) {
      state.birthday_names[state.birthday_count] = std::string(user_name.Value());
      ++state.birthday_count;
    }
  }
  run.files.CloseAll();
}

}  // namespace bday::announcer
