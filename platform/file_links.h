// How many names (hard links) a file has: an edit that writes a new file
// and renames it over one name leaves the others naming the old file.
#ifndef BDAY_PLATFORM_FILE_LINKS_H_
#define BDAY_PLATFORM_FILE_LINKS_H_

#include <cstdint>
#include <string>

namespace bday::platform {

// Sets *names to the number of names of the file `path` leads to (links
// followed). Returns 0, or the system's code when it cannot be told; a
// missing file gives that code too. On Windows it always answers 1.
int NamesOfFile(const std::string& path, std::uint64_t* names);

}  // namespace bday::platform

#endif  // BDAY_PLATFORM_FILE_LINKS_H_
