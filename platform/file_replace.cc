// What FileReplace does the same way on every system.
#include "platform/file_replace.h"

#include "platform/file_replace_common.h"

namespace bday::platform {

bool FileReplace::IsTemporaryName(std::string_view name, std::string_view base) {
  const std::string_view stem = TemporaryStem(base);
  const std::size_t length = 1 + stem.size() + kTemporaryMarker.size() + kTemporaryUniqueLength;
  return name.size() == length && name.front() == '.' && name.substr(1, stem.size()) == stem &&
         name.substr(1 + stem.size(), kTemporaryMarker.size()) == kTemporaryMarker;
}

}  // namespace bday::platform
