// CP437, the character set of the screens and of the names in the user
// file, to and from UTF-8, what an operator types and reads. Bytes 20h-7Eh
// are ASCII in both. The table is built in, so every build of bdayctl
// converts the same way whatever code pages its system has.
#ifndef BDAY_TEXT_CP437_H_
#define BDAY_TEXT_CP437_H_

#include <optional>
#include <string>
#include <string_view>

namespace bday::text {

// How Cp437ToUtf8 treats the control bytes 00h-1Fh and 7Fh.
enum class Controls {
  kAsIs,      // passed through unchanged, so ANSI escapes and line ends still work
  kAsGlyphs,  // shown as the pictures a CP437 screen draws for them (☺ ♥ ← ⌂)
};

// The UTF-8 text of the CP437 bytes `bytes`.
std::string Cp437ToUtf8(std::string_view bytes, Controls controls);

// Cp437ToUtf8 appended to `out`, for output of many names at a time.
void AppendCp437AsUtf8(std::string& out, std::string_view bytes, Controls controls);

// Cp437ToUtf8 written at `out`, which has room for 3 bytes per byte of
// `bytes` (no CP437 character takes more in UTF-8); returns the end.
char* WriteCp437AsUtf8(char* out, std::string_view bytes, Controls controls);

// The Unicode character CP437 shows for `byte`, taking control bytes as glyphs.
char32_t Cp437Character(unsigned char byte);

// How Utf8ToCp437 takes a character CP437 lacks.
enum class Spelling {
  kExact,    // refused
  kNearest,  // replaced by the nearest spelling CP437 holds, if it has one
};

// The CP437 bytes of the UTF-8 text `text`, with no control character in
// them. The text is composed first (Unicode NFC, as far as CP437 holds the
// result), so a decomposed e and U+0308 is 89h as the composed one is. On
// malformed UTF-8, a control character (C0, DEL or C1), or a character
// CP437 cannot hold (with kExact, or with no nearest spelling), returns
// nothing and sets *error to a message that names the character; for
// characters CP437 cannot hold, every one of them at once (up to 8, the
// rest counted): "ğ (U+011F) and ı (U+0131) have no CP437 form", with
// kNearest "... and no nearest spelling". With kNearest, *respelled (when given)
// tells whether a character was replaced or a lone combining mark left out.
std::optional<std::string> Utf8ToCp437(std::string_view text, std::string* error,
                                       Spelling spelling = Spelling::kExact,
                                       bool* respelled = nullptr);

// Decodes the UTF-8 character at text[*at] and moves *at past it; nothing,
// with *at unchanged, for a malformed sequence (overlong, a surrogate, past
// U+10FFFF, cut short).
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t* at);

// `c` as UTF-8 bytes.
std::string Utf8Of(char32_t c);

}  // namespace bday::text

#endif  // BDAY_TEXT_CP437_H_
