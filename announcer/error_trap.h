// The one place where a run's failures are handled.
//
// Every fallible step hands its result to Step(). Success and 53 (file not
// found) return, so the run goes on with the next line of its procedure;
// 53 also sets TemplateMissing. Any other number closes every channel,
// writes the one-line error log (DataPrefix + "BDERROR") and ends the run by
// throwing RunEnded, which only AnnouncerRun catches. A failure while the
// trap is writing the log writes the fatal report to the console instead.
#ifndef BDAY_ANNOUNCER_ERROR_TRAP_H_
#define BDAY_ANNOUNCER_ERROR_TRAP_H_

#include <string>

#include "announcer/clock.h"
#include "announcer/run_state.h"
#include "announcer/step_locator.h"
#include "fileio/error_numbers.h"
#include "fileio/file_channels.h"
#include "fileio/host.h"

namespace bday::announcer {

// Thrown once the run has ended through the error log or the fatal report.
struct RunEnded {};

// " 52 ": the decimal digits between two blanks (kNumberBlank).
std::string NumberText(int number);

class ErrorTrap {
 public:
  ErrorTrap(fileio::FileChannels& channels, fileio::Host& host, Clock& clock, RunState& state)
      : channels_(channels), host_(host), clock_(clock), state_(state) {}

  // Hands one step's result to the trap; returns unless the run is over.
  void Step(StepLocator where, fileio::ErrorNumber error) {
    if (error != fileio::kOk) Fail(where, error);
  }

  // Takes the failure `error` of step `where`.
  void Fail(StepLocator where, fileio::ErrorNumber error);

 private:
  void WriteErrorLog(fileio::ErrorNumber error);
  [[noreturn]] void FatalReport(StepLocator where, fileio::ErrorNumber error);

  fileio::FileChannels& channels_;
  fileio::Host& host_;
  Clock& clock_;
  RunState& state_;
  bool busy_ = false;
};

}  // namespace bday::announcer

#endif  // BDAY_ANNOUNCER_ERROR_TRAP_H_
