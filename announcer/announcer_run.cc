#include "announcer/announcer_run.h"

#include <array>
#include <new>
#include <string>
#include <string_view>

#include "announcer/birthday_scan.h"
#include "announcer/error_trap.h"
#include "announcer/run_context.h"
#include "announcer/welcome_rebuild.h"

namespace bday::announcer {
namespace {

using fileio::ChannelMode;

constexpr std::array<std::string_view, 3> kWelcomeVariants = {"WELCOME", "WELCOMEC", "WELCOMEG"};

// The straight sequence of a run; the trap decides what follows a failure.
void RunSteps(RunContext& run) {
  RunState& state = run.state;
  ErrorTrap& trap = run.trap;

  trap.Step(StepLocator::kOpenConfig,
            run.files.OpenChannel(1, "bday.dat", ChannelMode::kInput, 128));
  std::string unused;  // lines 1 and 2 are free text
  trap.Step(StepLocator::kReadConfigLine1, run.files.ReadLine(1, &unused));
  trap.Step(StepLocator::kReadConfigLine2, run.files.ReadLine(1, &unused));
  trap.Step(StepLocator::kReadScreenPrefix, run.files.ReadLine(1, &state.screen_prefix));
  trap.Step(StepLocator::kReadDataPrefix, run.files.ReadLine(1, &state.data_prefix));
  trap.Step(StepLocator::kCloseConfig, run.files.CloseChannel(1));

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
