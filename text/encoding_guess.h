// What text that is not UTF-8 most likely is, told from its bytes from 80h
// up: letters of Windows-1252 and Latin-1 (C0h to FFh, Š, Œ, Ž), or of the
// DOS code pages 437 and 850 (80h to A5h: Ç, ü, é, ... ñ, Ñ), whichever
// holds more of them.
#ifndef BDAY_TEXT_ENCODING_GUESS_H_
#define BDAY_TEXT_ENCODING_GUESS_H_

#include <optional>
#include <string_view>

namespace bday::text {

struct EncodingGuess {
  std::string_view words;  // "Windows-1252 or Latin-1"
  std::string_view name;   // the name to give: "windows-1252"
};

// The likelier of the two for `bytes`; nothing when neither holds more of
// its bytes (no byte from 80h up, or as many of each).
std::optional<EncodingGuess> GuessEncoding(std::string_view bytes);

}  // namespace bday::text

#endif  // BDAY_TEXT_ENCODING_GUESS_H_
