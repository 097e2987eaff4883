/*
 * Sorts a step's error number into one of three outcomes: a return with template_missing set, a
 * one-line log followed by RunEnded, or a console report followed by RunEnded. Fail chooses by the
 * number and by busy_, which stays set while WriteErrorLog runs. The log's own writes go back
 * through Step, so a failure among them re-enters Fail and reaches FatalReport instead of starting
 * another log.
 */
#include "announcer/error_trap.h"

#include "announcer/host_files.h"
#include "announcer/log_line.h"

namespace bday::announcer {

using fileio::ChannelMode;
using fileio::ErrorNumber;

std::string NumberText(int number) {
  std::string text(kNumberBlank);
  text += std::to_string(number);
  text += kNumberBlank;
  return text;
}

void ErrorTrap::Fail(StepLocator where, ErrorNumber error) {
  // Tested before the number, so even a 53 from opening the log ends the run here, rather than
  // returning to write on a channel that did not open.
  if (busy_) FatalReport(where, error);
  busy_ = true;
  if (error == fileio::kFileNotFound) {
    state_.template_missing = true;
    busy_ = false;
    return;
  }
  channels_.CloseAll();  // a screen being written keeps what it has
  WriteErrorLog(error);
  channels_.CloseAll();
  throw RunEnded{};
}

// Written as pieces, one write each, so a failing write is known exactly.
void ErrorTrap::WriteErrorLog(ErrorNumber error) {
  Step(StepLocator::kOpenErrorLog, channels_.OpenChannel(1, ErrorLogName(state_.config.data_prefix),
                                                         ChannelMode::kOutput, 128));
  Step(StepLocator::kWriteLogHead, channels_.WriteText(1, kLogHead));
  Step(StepLocator::kWriteLogNumber, channels_.WriteText(1, NumberText(error)));
  Step(StepLocator::kWriteLogOccurredOn, channels_.WriteText(1, kLogOccurredOn));
  Step(StepLocator::kWriteLogDate, channels_.WriteText(1, DateText(clock_.Today())));
  Step(StepLocator::kWriteLogLineEnd, channels_.WriteLine(1, ""));
}

void ErrorTrap::FatalReport(StepLocator where, ErrorNumber error) {
  std::string report(kReportHead);
  report += NumberText(error);
  report += kReportStep;
  report += NumberText(static_cast<int>(where));
  host_.WriteConsole(report);
  channels_.CloseAll();  // the log keeps the bytes it got
  throw RunEnded{};
}

}  // namespace bday::announcer
