// Why today's night failed, found by doing it again now: the run's own code
// through the overlay host (TonightsRun), as the user this process runs as
// (status first takes on the owner of bday.dat), with every call that
// reaches the disk noted, so that the file the failing step met, why it
// failed there and the command that puts it right can be said.
#ifndef BDAY_TONIGHT_NIGHT_CAUSE_H_
#define BDAY_TONIGHT_NIGHT_CAUSE_H_

#include <string>

#include "announcer/clock.h"
#include "fileio/host.h"
#include "setup/access_fix.h"

namespace bday::tonight {

struct NightCause {
  enum class Kind {
    kGone,              // the night done again ends normally: a run now succeeds
    kAccess,            // the user may not use a file or a directory
    kMissingDirectory,  // a directory on the way does not exist
    kDiskFull,          // a write found the disk full
    kSizeLimit,         // a write met the size limit the run was given (ulimit -f)
    kLfLineEnds,        // bday.dat's lines end in LF alone
    kConfigMissing,     // no bday.dat where the run starts
    kOther,             // it fails, and no more is known than its ending
  };
  Kind kind = Kind::kOther;
  int number = 0;      // the error the night done again ends in
  std::string file;    // the file or directory the failing step met; empty: none known
  std::string doing;   // what the run does with it: "opens for reading and writing"
  std::string why;     // "it belongs to root:root with mode 0644, ..."
  std::string fix;     // "chown bbs:bbs data/BDAY.USR"; empty: none to give
  std::string ending;  // how it ends, as TonightsRun::DescribeEnding says
};

// Does the night of `today` again on `host`, which nothing changes, and
// says why it fails; `who` names the user in words (RefusalOf).
NightCause FindNightCause(fileio::Host& host, const announcer::CalendarDate& today,
                          const std::string& who);

}  // namespace bday::tonight

#endif  // BDAY_TONIGHT_NIGHT_CAUSE_H_
