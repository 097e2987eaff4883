// A list in a message, as a sentence says it: "a, b and c".
#ifndef BDAY_TEXT_JOINED_H_
#define BDAY_TEXT_JOINED_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bday::text {

// `parts` one after another with `between` between each two, and
// `before_last` instead before the last: Joined({"a", "b", "c"}, ", ",
// " and ") is "a, b and c".
inline std::string Joined(const std::vector<std::string>& parts, std::string_view between,
                          std::string_view before_last) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += i + 1 == parts.size() ? before_last : between;
    joined += parts[i];
  }
  return joined;
}

inline std::string Joined(const std::vector<std::string>& parts, std::string_view between) {
  return Joined(parts, between, between);
}

}  // namespace bday::text

#endif  // BDAY_TEXT_JOINED_H_
