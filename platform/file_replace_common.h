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

namespace bday::platform {

inline constexpr std::string_view kTemporaryMarker = ".bdayctl-";
inline constexpr std::size_t kTemporaryUniqueLength = 6;
// The longest name a directory entry may have, in bytes, on the systems
// bdayctl runs on.
inline constexpr std::size_t kLongestName = 255;

// The part of `base` that a new file's name holds: all of it, or, where
// the name would be longer than kLongestName, as much as fits, cut before
// a UTF-8 continuation byte so that the name stays readable text.
inline std::string_view TemporaryStem(std::string_view base) {
  const std::size_t room = kLongestName - 1 - kTemporaryMarker.size() - kTemporaryUniqueLength;
  if (base.size() <= room) return base;
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0U) == 0x80U) --cut;
  return base.substr(0, cut);
}

// Fills *failure with a failure before any rename; returns false, the
// answer of the step that failed.
inline bool Fail(ReplaceFailure* failure, std::string path, std::string words) {
  failure->path = std::move(path);
  failure->words = std::move(words);
  failure->replaced = false;
  failure->held = false;
  return false;
}

// Lock's failure when it waited all the time it was given.
inline bool FailHeld(ReplaceFailure* failure, std::string directory) {
  Fail(failure, std::move(directory), "another process held the edit lock of its files");
  failure->held = true;
  return false;
}

}  // namespace bday::platform

#endif  // BDAY_PLATFORM_FILE_REPLACE_COMMON_H_
