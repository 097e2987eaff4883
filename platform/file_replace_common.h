// What FileReplace shares on every system, private to its sources: the
// names Create gives new files (a dot, the target's last part, ".bdayctl-"
// and six characters that make the name unique), and how a step that fails
// says so.
#ifndef BDAY_PLATFORM_FILE_REPLACE_COMMON_H_
#define BDAY_PLATFORM_FILE_REPLACE_COMMON_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_replace.h"

namespace bday::fileio {

inline constexpr std::string_view kTemporaryMarker = ".bdayctl-";
inline constexpr std::size_t kTemporaryUniqueLength = 6;

// Fills *failure with a failure before any rename; returns false, the
// answer of the step that failed.
inline bool Fail(ReplaceFailure* failure, std::string path, std::string words) {
  failure->path = std::move(path);
  failure->words = std::move(words);
  failure->replaced = false;
  return false;
}

}  // namespace bday::fileio

#endif  // BDAY_PLATFORM_FILE_REPLACE_COMMON_H_
