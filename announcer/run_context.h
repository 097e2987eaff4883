// What the procedures of a run share.
#ifndef BDAY_ANNOUNCER_RUN_CONTEXT_H_
#define BDAY_ANNOUNCER_RUN_CONTEXT_H_

#include "announcer/clock.h"
#include "announcer/error_trap.h"
#include "announcer/run_state.h"
#include "fileio/file_channels.h"

namespace bday::announcer {

struct RunContext {
  fileio::FileChannels& files;
  ErrorTrap& trap;
  Clock& clock;
  RunState& state;
};

}  // namespace bday::announcer

#endif  // BDAY_ANNOUNCER_RUN_CONTEXT_H_
