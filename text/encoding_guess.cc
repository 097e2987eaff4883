#include "text/encoding_guess.h"

namespace bday::text {
namespace {

// A letter of Windows-1252 (and, from C0h, of Latin-1 too).
bool IsWindowsLetter(unsigned char c) {
  if (c >= 0xC0) return c != 0xD7 && c != 0xF7;  // × and ÷
  return c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F;
}

// A letter of code page 437 and of 850 alike (the two differ from 9Bh to
// 9Fh, where 437 has currency signs).
bool IsDosLetter(unsigned char c) {
  return c >= 0x80 && c <= 0xA5 && (c < 0x9B || c > 0x9F);
}

}  // namespace

std::optional<EncodingGuess> GuessEncoding(std::string_view bytes) {
  std::size_t windows = 0;
  std::size_t dos = 0;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (IsWindowsLetter(c)) ++windows;
    if (IsDosLetter(c)) ++dos;
  }
  if (windows > dos) return EncodingGuess{"Windows-1252 or Latin-1", "windows-1252"};
  if (dos > windows) return EncodingGuess{"the DOS code page 437 or 850", "cp437"};
  return std::nullopt;
}

}  // namespace bday::text
