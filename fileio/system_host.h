// The Host of the system this build is for: the one choice of platform,
// made by which host source the build compiles.
#ifndef BDAY_FILEIO_SYSTEM_HOST_H_
#define BDAY_FILEIO_SYSTEM_HOST_H_

#include <memory>

#include "fileio/host.h"

namespace bday::fileio {

std::unique_ptr<Host> MakeSystemHost();

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_SYSTEM_HOST_H_
