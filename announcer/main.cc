// bday: rebuilds the host's welcome screens with today's birthdays.
// Takes no arguments, reads nothing but its files, and always exits 0.
#include "announcer/announcer_run.h"
#include "hosts/system_host.h"

int main() {
  // A screen sent to a closed pipe, or a file grown past the size limit,
  // must fail as a write, not kill the run; a device failure must fail its
  // call, not wait for an answer.
  bday::hosts::PrepareProcess();
  try {
    const auto host = bday::hosts::MakeSystemHost();
    bday::announcer::SystemClock clock;
    bday::announcer::AnnouncerRun(*host, clock);
  } catch (...) {
    // Nothing is left to tell; the exit status stays 0 all the same.
  }
  return 0;
}
