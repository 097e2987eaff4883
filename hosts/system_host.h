// The Host of the system this build is for: the one choice of platform,
// made by which host source the build compiles.
#ifndef BDAY_HOSTS_SYSTEM_HOST_H_
#define BDAY_HOSTS_SYSTEM_HOST_H_

#include <memory>

#include "fileio/host.h"

namespace bday::hosts {

// Sets the process up the way bday's calls expect, once, before the first
// of them: on POSIX a write to a closed pipe or past the file-size limit
// fails as a write instead of killing the process. (The Windows host sets
// itself up: device and medium failures are reported instead of asked
// about, and names pass through the OEM code page.)
void PrepareProcess();

std::unique_ptr<fileio::Host> MakeSystemHost();

}  // namespace bday::hosts

#endif  // BDAY_HOSTS_SYSTEM_HOST_H_
