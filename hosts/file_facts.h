// What bdayctl asks the system about files beyond what a run asks: when a
// file was last written, and whether an open with write access would be
// allowed. Nothing here opens, creates or changes a file, so a check or a
// preview can ask it about a host's live files.
//
// Codes are those of the system host (MakeSystemHost, system_host.h): an
// errno value on POSIX, a GetLastError code on Windows; 0 is success. That
// host's ErrorNumberFor turns them into ErrorNumbers. file_facts_posix.cc
// answers on POSIX, file_facts_windows.cc on Windows.
#ifndef BDAY_HOSTS_FILE_FACTS_H_
#define BDAY_HOSTS_FILE_FACTS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "fileio/host.h"

namespace bday::fileio {

// The code that Host::Open(path, how) of the system host would answer, for
// an OpenHow with write access (or, for a printer or serial unit's path,
// any OpenHow), worked out from what the system says of the file: 0 when
// the open would succeed; the file's absence (a kind that does not
// create), a missing directory on the way, a directory, pipe or socket in
// the file's place, a file or directory the current user may not write, a
// device node no driver serves, or a read-only file system otherwise. For a
// name that would be created, the directory that would hold it must exist
// and be writable; a symbolic link is followed to its target, a dangling
// one too, as the open creates through it. The file itself is never
// opened on POSIX; on Windows it is opened without being created or cut,
// and closed at once, and a unit of the device namespace is only looked up.
int CheckWriteOpen(const std::string& path, OpenHow how);

// The room the file system that holds `path` has, for writes kept in
// memory to be judged as that disk would judge them. For a name that is
// not there yet, the directory that would hold it answers.
struct DiskRoom {
  std::string file_system;         // the same for two names on one file system
  std::uint64_t block_size = 0;    // the unit files take room in; 0: not known
  std::uint64_t free_blocks = 0;   // what a write of this process may still take
  std::uint64_t free_files = 0;    // names that may still be created
  std::uint64_t blocks_taken = 0;  // what `path` itself takes now
  int full = 0;                    // the code a write answers when the room is used up
};
int RoomFor(const std::string& path, DiskRoom* room);

// When the file or directory `path` was last modified, in seconds since
// 1970-01-01 00:00 UTC.
int LastModified(const std::string& path, std::int64_t* seconds);

}  // namespace bday::fileio

#endif  // BDAY_HOSTS_FILE_FACTS_H_
