// Starting another program and waiting for its end: bdayctl run starts the
// bday installed beside it. The child gets no arguments, this process's
// environment, current directory and standard input; its standard output is
// this process's standard error (a screen sent to SCRN: goes there as it
// is), and what it writes to standard error is caught and handed back. On
// POSIX it runs in a session of its own, with no controlling terminal, so
// that a report it would put on the terminal comes to standard error
// instead, where it is caught too.
#ifndef BDAY_PLATFORM_CHILD_PROCESS_H_
#define BDAY_PLATFORM_CHILD_PROCESS_H_

#include <functional>
#include <string>
#include <string_view>

namespace bday::platform {

struct ChildEnd {
  bool started = false;
  std::string failure;   // when not started: the system's words for why
  int exit_status = -1;  // when it exited
  int signal = 0;        // POSIX: the signal that ended it, if one did
  std::string output;    // its standard output and standard error, as written
};

// Runs `program` (a path) with no arguments until it ends. `each` is given
// what the child writes to standard error as it comes, piece by piece,
// besides its being kept.
ChildEnd RunChild(const std::string& program,
                  const std::function<void(std::string_view)>& each = {});

}  // namespace bday::platform

#endif  // BDAY_PLATFORM_CHILD_PROCESS_H_
