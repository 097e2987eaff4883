// What bdayctl asks the system about files beyond what a run asks: when a
// file was last written, and whether an open with write access would be
// allowed. Nothing here opens, creates or changes a file, so a check or a
// preview can ask it about a host's live files.
//
// Codes are those of the system host (MakeSystemHost, system_host.h): an
// errno value on POSIX, a GetLastError code on Windows; 0 is success. That
// host's ErrorNumberFor turns them into ErrorNumbers. posix_file_facts.cc
// answers on POSIX, windows_file_facts.cc on Windows.
#ifndef BDAY_FILEIO_FILE_FACTS_H_
#define BDAY_FILEIO_FILE_FACTS_H_

#include <cstdint>
#include <string>

#include "fileio/host.h"

namespace bday::fileio {

// The code that Host::Open(path, how) of the system host would answer, for
// an OpenHow with write access, worked out from the file's type and access
// rights: 0 when the open would succeed; the file's absence (a kind that
// does not create), a missing directory on the way, a directory, a FIFO or
// a socket in the file's place, a file or directory the current user may not write, or a
// read-only file system otherwise. For a name that would be created, the
// directory that would hold it must exist and be writable.
int CheckWriteOpen(const std::string& path, OpenHow how);

// When the file or directory `path` was last modified, in seconds since
// 1970-01-01 00:00 UTC.
int LastModified(const std::string& path, std::int64_t* seconds);

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_FILE_FACTS_H_
