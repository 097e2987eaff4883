#include "announcer/announcer_run.h"

#include <new>
#include <string>
#include <string_view>

#include "announcer/birthday_scan.h"
#include "announcer/config_file.h"
#include "announcer/error_trap.h"
#include "announcer/host_files.h"
#include "announcer/run_context.h"
#include "announcer/welcome_rebuild.h"

namespace bday::announcer {
namespace {

// The straight sequence of a run; the trap decides what follows a failure.
void RunSteps(RunContext& run) {
  RunState& state = run.state;
  ErrorTrap& trap = run.trap;

  ReadConfigFile(run.files, state.config, [&trap](StepLocator where, fileio::ErrorNumber error) {
    trap.Step(where, error);
  });

  BirthdayScan(run);

  for (const std::string_view variant : kWelcomeVariants) {
    state.template_missing = false;
    RebuildWelcome(run, variant);
  }
  run.files.CloseAll();
}

}  // namespace

void AnnouncerRun(fileio::Host& host, Clock& clock) {
  fileio::FileChannels files(host);
  RunState state;
  ErrorTrap trap(files, host, clock, state);
  RunContext run{files, trap, clock, state};
  try {
    try {
      RunSteps(run);
    } catch (const RunEnded&) {
      throw;
    } catch (const std::bad_alloc&) {
      trap.Fail(StepLocator::kUnexpected, fileio::kOutOfMemory);
    } catch (...) {
      trap.Fail(StepLocator::kUnexpected, fileio::kSystemFailure);
    }
  } catch (...) {
    // RunEnded, or a failure while reporting one: the run is over either way.
  }
  files.CloseAll();
}

}  // namespace bday::announcer
