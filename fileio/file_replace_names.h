// The names FileReplace::Create gives new files, the same on every system:
// a dot, the target's last part, ".bdayctl-" and six characters that make
// the name unique. Private to the FileReplace sources.
#ifndef BDAY_FILEIO_FILE_REPLACE_NAMES_H_
#define BDAY_FILEIO_FILE_REPLACE_NAMES_H_

#include <cstddef>
#include <string_view>

namespace bday::fileio {

inline constexpr std::string_view kTemporaryMarker = ".bdayctl-";
inline constexpr std::size_t kTemporaryUniqueLength = 6;

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_FILE_REPLACE_NAMES_H_
