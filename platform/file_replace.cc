// What FileReplace does the same way on every system.
#include "platform/file_replace.h"

#include "platform/file_replace_common.h"

namespace bday::fileio {

bool FileReplace::IsTemporaryName(std::string_view name, std::string_view base) {
  const std::size_t length = 1 + base.size() + kTemporaryMarker.size() + kTemporaryUniqueLength;
  return name.size() == length && name.front() == '.' && name.substr(1, base.size()) == base &&
         name.substr(1 + base.size(), kTemporaryMarker.size()) == kTemporaryMarker;
}

}  // namespace bday::fileio
