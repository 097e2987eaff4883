#include "platform/resolved_path.h"

#include <filesystem>
#include <system_error>

#include "platform/console_text.h"

namespace bday::platform {

std::string ResolvedPath(const std::string& path) {
  std::error_code error;
  // Absolute first: of a relative name with no part that exists, the
  // library would give back the name as it is.
  const std::filesystem::path named =
      std::filesystem::absolute(PathFromUtf8(path), error).lexically_normal();
  std::filesystem::path resolved = std::filesystem::weakly_canonical(named, error);
  return Utf8FromPath(error ? named : resolved);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(PathFromUtf8(a), PathFromUtf8(b), error) && !error;
}

}  // namespace bday::platform
