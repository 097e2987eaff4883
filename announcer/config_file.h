// Reading bday.dat: four lines by the text-line rules, from the current
// directory. Lines 1 and 2 are free text, line 3 is ScreenPrefix, line 4
// DataPrefix; later lines are never read.
//
// The run and bdayctl read it with this one procedure. Each fallible step is
// handed to `step` with its locator; `step` either returns, and the reading
// goes on with the next step (the run's trap does this after a 53), or
// throws. A value is set only by a read that succeeded.
#ifndef BDAY_ANNOUNCER_CONFIG_FILE_H_
#define BDAY_ANNOUNCER_CONFIG_FILE_H_

#include <string>

#include "announcer/host_files.h"
#include "announcer/step_locator.h"
#include "fileio/file_channels.h"

namespace bday::announcer {

struct HostConfig {
  std::string screen_prefix;  // line 3
  std::string data_prefix;    // line 4
};

// The line of bday.dat (1 to 4) that the step `where` reads; 0 for the open
// and the close.
inline int ConfigLineOf(StepLocator where) {
  switch (where) {
    case StepLocator::kReadConfigLine1:
      return 1;
    case StepLocator::kReadConfigLine2:
      return 2;
    case StepLocator::kReadScreenPrefix:
      return 3;
    case StepLocator::kReadDataPrefix:
      return 4;
    default:
      return 0;
  }
}

template <typename Step>
void ReadConfigFile(fileio::FileChannels& files, HostConfig& config, Step&& step) {
  step(StepLocator::kOpenConfig,
       files.OpenChannel(1, kConfigFileName, fileio::ChannelMode::kInput, 128));
  std::string unused;
  step(StepLocator::kReadConfigLine1, files.ReadLine(1, &unused));
  step(StepLocator::kReadConfigLine2, files.ReadLine(1, &unused));
  step(StepLocator::kReadScreenPrefix, files.ReadLine(1, &config.screen_prefix));
  step(StepLocator::kReadDataPrefix, files.ReadLine(1, &config.data_prefix));
  step(StepLocator::kCloseConfig, files.CloseChannel(1));
}

}  // namespace bday::announcer

#endif  // BDAY_ANNOUNCER_CONFIG_FILE_H_
