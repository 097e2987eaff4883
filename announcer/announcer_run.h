// The whole program: read bday.dat, scan for today's birthdays, rebuild the
// three welcome screens. Every path returns normally; the caller exits 0.
#ifndef BDAY_ANNOUNCER_ANNOUNCER_RUN_H_
#define BDAY_ANNOUNCER_ANNOUNCER_RUN_H_

#include "announcer/clock.h"
#include "fileio/host.h"

namespace bday::announcer {

void AnnouncerRun(fileio::Host& host, Clock& clock);

}  // namespace bday::announcer

#endif  // BDAY_ANNOUNCER_ANNOUNCER_RUN_H_
