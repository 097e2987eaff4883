// Counts in messages: "1 record", "0 records", "2 lines end".
#ifndef BDAY_TEXT_PLURAL_H_
#define BDAY_TEXT_PLURAL_H_

#include <concepts>
#include <string>

namespace bday::text {

// `one` for a count of 1, `many` for any other, 0 too.
template <std::integral Number>
constexpr const char* Plural(Number n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

// `n` and the words that go with it: Counted(3, "bad row", "bad rows") is
// "3 bad rows".
template <std::integral Number>
std::string Counted(Number n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + Plural(n, one, many);
}

}  // namespace bday::text

#endif  // BDAY_TEXT_PLURAL_H_
