// NamesOfFile on Windows: not asked of the system yet, so every file is
// taken to have the one name.
#include "platform/file_links.h"

namespace bday::platform {

int NamesOfFile(const std::string& path, std::uint64_t* names) {
  static_cast<void>(path);
  *names = 1;
  return 0;
}

}  // namespace bday::platform
