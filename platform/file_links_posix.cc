// NamesOfFile on POSIX: the link count that stat gives.
#include <sys/stat.h>

#include <cerrno>

#include "platform/file_links.h"

namespace bday::platform {

int NamesOfFile(const std::string& path, std::uint64_t* names) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  *names = st.st_nlink;
  return 0;
}

}  // namespace bday::platform
