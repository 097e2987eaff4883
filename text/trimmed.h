// Blanks taken off both ends of what the operator typed (a field of a CSV
// row, a birthday), each caller saying which bytes are blanks.
#ifndef BDAY_TEXT_TRIMMED_H_
#define BDAY_TEXT_TRIMMED_H_

#include <string_view>

namespace bday::text {

// A space or a tab: what a CSV field may carry around its text.
inline constexpr std::string_view kSpaceAndTab = " \t";

// `text` without the bytes of `blanks` at its front and at its back.
constexpr std::string_view Trimmed(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace bday::text

#endif  // BDAY_TEXT_TRIMMED_H_
