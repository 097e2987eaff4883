// ASCII letters and control bytes, the same in the run and in bdayctl: the
// run matches DOS names without regard to case, and bdayctl escapes the
// bytes a terminal would act on. Unlike <cctype>, no locale: a byte from
// 80h up is never a letter and never a control byte here, whatever the
// system thinks of it.
#ifndef BDAY_FILEIO_ASCII_H_
#define BDAY_FILEIO_ASCII_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace bday::fileio {

constexpr char AsciiToUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char AsciiToLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// 00h-1Fh and DEL (7Fh): the bytes a terminal acts on instead of showing.
constexpr bool IsAsciiControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

constexpr void AsciiStrToUpper(std::string* text) {
  for (char& c : *text) c = AsciiToUpper(c);
}

inline std::string AsciiStrToUpper(std::string_view text) {
  std::string upper(text);
  AsciiStrToUpper(&upper);
  return upper;
}

// `a` and `b` the same but for the case of their ASCII letters.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiToUpper(a[i]) != AsciiToUpper(b[i])) return false;
  }
  return true;
}

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_ASCII_H_
