// Small reads of a host's files for the commands that look at them: the
// start of a file (bday.dat, the error log) or its end (a screen's greeting).
#ifndef BDAY_SETUP_HOST_READS_H_
#define BDAY_SETUP_HOST_READS_H_

#include <cstddef>
#include <string>

#include "fileio/error_numbers.h"
#include "fileio/host.h"

namespace bday::setup {

// Up to `limit` bytes from the start of the stored file `path`.
fileio::ErrorNumber ReadHead(fileio::Host& host, const std::string& path, std::size_t limit,
                             std::string* bytes);

// The last `limit` bytes of the stored file `path`, or all of a shorter one.
fileio::ErrorNumber ReadTail(fileio::Host& host, const std::string& path, std::size_t limit,
                             std::string* bytes);

}  // namespace bday::setup

#endif  // BDAY_SETUP_HOST_READS_H_
