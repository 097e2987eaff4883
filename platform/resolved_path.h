// Where a name leads, for bdayctl's guard of the files a run uses: the same
// answer on every system, from the C++ library's own file system calls.
#ifndef BDAY_PLATFORM_RESOLVED_PATH_H_
#define BDAY_PLATFORM_RESOLVED_PATH_H_

#include <string>

namespace bday::platform {

// `path` made absolute, with the links, "." and ".." of the part that
// exists resolved and the rest as named; `path` made absolute when even
// that fails. Two names of one file (links aside) give the same answer.
std::string ResolvedPath(const std::string& path);

// Whether `a` and `b` both exist and are one file: one answer for two hard
// links of a file too.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace bday::platform

#endif  // BDAY_PLATFORM_RESOLVED_PATH_H_
