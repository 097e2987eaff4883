/*
 * Converts text between CP437 bytes and UTF-8. Toward UTF-8, a byte is looked up through two glyph
 * arrays, and a table built from them on first use holds the encoded bytes. The way back decodes
 * all of the text, joins letters with their marks, and then finds a byte for each character,
 * failing with a message when one has none. Texts that are wholly printable ASCII are the same in
 * both encodings and skip all this. The lookups by binary search rely on the order of the tables
 * in unicode_tables.
 */
#include "text/cp437.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fileio/ascii.h"
#include "text/byte_scan.h"
#include "text/joined.h"
#include "text/unicode_tables.h"

namespace bday::text {
namespace {

// What a CP437 screen draws for 00h-1Fh.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};
constexpr char32_t kDeleteGlyph = 0x2302;  // 7F

// 80h-FFh.
constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Tests code points, not CP437 bytes: 80h to 9Fh are controls in Unicode, while CP437 has letters
// there, such as U+00C7 at byte 80h.
bool IsControl(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

// The CP437 byte for `c`, which is neither ASCII nor a control character.
std::optional<unsigned char> HighByteFor(char32_t c) {
  // The index is the byte less 80h: U+00E9 is found at index 2 and gives 82h.
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
  }
  return std::nullopt;
}

// The control byte whose picture is `c`, if it is one.
std::optional<unsigned char> ControlByteFor(char32_t c) {
  if (c == kDeleteGlyph) return 0x7F;
  // Starts at 1 because entry 0 is the ordinary blank, which must not be taken for a picture of
  // the NUL byte. U+2665 is found at 3 and gives 03h.
  for (std::size_t i = 1; i < kLowGlyphs.size(); ++i) {
    if (kLowGlyphs[i] == c) return static_cast<unsigned char>(i);
  }
  return std::nullopt;
}

std::string CodePoint(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

}  // namespace

// Encodes whatever it is given, without a test for surrogates or values above U+10FFFF. U+20AC
// takes the three-byte branch and becomes E2 82 AC.
std::string Utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0U | (c >> 6U)));
    out.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0U | (c >> 12U)));
    out.push_back(static_cast<char>(0x80U | ((c >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
  } else {
    out.push_back(static_cast<char>(0xF0U | (c >> 18U)));
    out.push_back(static_cast<char>(0x80U | ((c >> 12U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | ((c >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
  }
  return out;
}

char32_t Cp437Character(unsigned char byte) {
  if (byte < 0x20) return kLowGlyphs[byte];
  if (byte == 0x7F) return kDeleteGlyph;
  if (byte < 0x80) return byte;
  return kHigh[byte - 0x80U];
}

namespace {

// The UTF-8 bytes of every CP437 byte, controls as glyphs.
struct Utf8Table {
  // The entries are not NUL-terminated, so `length` must be read with them. All the characters of
  // both glyph arrays lie below U+10000, so no length is above 3; AppendCp437AsUtf8 sizes its
  // buffer by that.
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<unsigned char, 256> length{};
  Utf8Table() {
    for (std::size_t b = 0; b < 256; ++b) {
      const std::string utf8 = Utf8Of(Cp437Character(static_cast<unsigned char>(b)));
      for (std::size_t i = 0; i < utf8.size(); ++i) bytes[b][i] = utf8[i];
      length[b] = static_cast<unsigned char>(utf8.size());
    }
  }
};

// The table is built on the first call and kept. The language makes that first construction happen
// once even when several threads arrive together.
const Utf8Table& Table() {
  static const Utf8Table table;
  return table;
}

}  // namespace

// The caller must provide room for three bytes per byte of `bytes`; nothing here checks it.
// Returns the position after the last byte written and adds no NUL.
char* WriteCp437AsUtf8(char* out, std::string_view bytes, Controls controls) {
  // Most names are plain ASCII: one test of all their bytes, one copy.
  if (AllPrintableAscii(bytes)) {
    std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
  }
  const Utf8Table& table = Table();
  for (const char raw : bytes) {
    const auto byte = static_cast<unsigned char>(raw);
    // Bytes from 80h up take the table whatever `controls` says, since a raw one would not be
    // valid UTF-8. Below 80h only a control can differ, and kAsIs passes it through unchanged.
    if (byte < 0x80 && (controls == Controls::kAsIs || !fileio::IsAsciiControl(byte))) {
      *out++ = raw;
    } else {
      std::memcpy(out, table.bytes[byte].data(), table.length[byte]);
      out += table.length[byte];
    }
  }
  return out;
}

void AppendCp437AsUtf8(std::string& out, std::string_view bytes, Controls controls) {
  const std::size_t start = out.size();
  // Grows for the worst case of three bytes each and is cut back below. Appending byte 82h to "ab"
  // grows it to 5, writes C3 A9 and ends at 4. `bytes` must not view `out` itself, since the
  // resize may move the buffer.
  out.resize(start + 3 * bytes.size());
  char* end = WriteCp437AsUtf8(out.data() + start, bytes, controls);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string Cp437ToUtf8(std::string_view bytes, Controls controls) {
  if (AllPrintableAscii(bytes)) return std::string(bytes);
  std::string out;
  AppendCp437AsUtf8(out, bytes, controls);
  return out;
}

// Requires *at to be below text.size(). On success *at moves past the character; on failure it
// stays at the lead byte, so a caller has to stop or step on by itself.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t* at) {
  const auto lead = static_cast<unsigned char>(text[*at]);
  std::size_t length = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++*at;
    return lead;
  }
  // C0h and C1h could only begin overlong forms of ASCII, so two-byte leads start at C2h and need
  // no overlong test later.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0FU;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07U;
  } else {
    return std::nullopt;
  }
  // The subtraction cannot wrap, as *at is within the text. It also keeps the loop below from
  // reading past the end of a cut-off sequence.
  if (text.size() - *at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[*at + i]);
    if ((next & 0xC0U) != 0x80U) return std::nullopt;
    // Each following byte adds six bits: for C3 A9 the lead leaves 3, and 3 shifted by six with
    // 29h gives E9h.
    c = (c << 6U) | (next & 0x3FU);
  }
  // Refuses what the lead byte alone lets through: E0 80 80 would decode to 0, ED A0 80 to the
  // surrogate D800h, and F4 90 80 80 to 110000h.
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  *at += length;
  return c;
}

namespace {

// Gives the replacement for `c`, or `c` itself when the table has none. The search needs the table
// sorted by `from`.
char32_t Composed(char32_t c) {
  const auto& table = unicode_tables::kSingletons;
  const auto at =
      std::lower_bound(table.begin(), table.end(), c,
                       [](const auto& entry, char32_t key) { return entry.from < key; });
  return at != table.end() && at->from == c ? at->to : c;
}

// The character `letter` and `mark` compose into, or 0.
char32_t Composition(char32_t letter, char32_t mark) {
  // Must be sorted by letter and then by mark, the order in which pairs compare.
  const auto& table = unicode_tables::kCompositions;
  const auto at = std::lower_bound(table.begin(), table.end(), std::pair{letter, mark},
                                   [](const auto& entry, const std::pair<char32_t, char32_t>& key) {
                                     return std::pair{entry.letter, entry.mark} < key;
                                   });
  return at != table.end() && at->letter == letter && at->mark == mark ? at->composed : 0;
}

// Returns null when there is no spelling. The table must be sorted by `from`.
const char* NearestSpelling(char32_t c) {
  const auto& table = unicode_tables::kNearest;
  const auto at =
      std::lower_bound(table.begin(), table.end(), c,
                       [](const auto& entry, char32_t key) { return entry.from < key; });
  return at != table.end() && at->from == c ? at->cp437 : nullptr;
}

bool IsCombiningMark(char32_t c) {
  const auto& table = unicode_tables::kMarks;
  // Finds the first range that starts after `c`; with sorted, separate ranges only the one before
  // it can hold `c`. When that is the first range of all, `c` lies below every range.
  const auto at =
      std::upper_bound(table.begin(), table.end(), c,
                       [](char32_t key, const auto& range) { return key < range.first; });
  return at != table.begin() && c <= (at - 1)->last;
}

// "€ (U+20AC)".
std::string Named(char32_t c) {
  return Utf8Of(c) + " (" + CodePoint(c) + ")";
}

}  // namespace

// `error` must not be null, as each failure writes through it; `respelled` may be. Read
// `respelled` only after success: malformed input returns before it is set, and a later failure
// can leave it true.
std::optional<std::string> Utf8ToCp437(std::string_view text, std::string* error, Spelling spelling,
                                       bool* respelled) {
  // Printable ASCII, as most names are, is its own CP437 and composes with
  // nothing: no mark is ASCII.
  if (AllPrintableAscii(text)) {
    if (respelled != nullptr) *respelled = false;
    return std::string(text);
  }
  // Decoded and composed: each character after a letter composes with it
  // when the two make one CP437 holds. Every such character is one letter
  // and one mark, so one step makes each.
  std::vector<char32_t> characters;
  // Each character takes at least one byte of the text, so this is enough for all of them.
  characters.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const std::optional<char32_t> c = DecodeUtf8(text, &at);
    if (!c) {
      char byte[8];
      // Without the cast to unsigned char, a byte from 80h up could be sign-extended and print as
      // FFFFFFC3 rather than C3.
      std::snprintf(byte, sizeof byte, "%02X",
                    static_cast<unsigned>(static_cast<unsigned char>(text[start])));
      *error = "malformed UTF-8 at byte " + std::to_string(start + 1) + " (" + byte + "h)";
      return std::nullopt;
    }
    // Replaced before the composition, so that the lookup sees the replacement and not the
    // character as typed.
    const char32_t composed = Composed(*c);
    if (!characters.empty()) {
      if (const char32_t both = Composition(characters.back(), composed); both != 0) {
        characters.back() = both;
        continue;
      }
    }
    characters.push_back(composed);
  }

  std::string out;
  out.reserve(characters.size());
  if (respelled != nullptr) *respelled = false;
  // Every character CP437 lacks is named at once, each once, so that one
  // message tells all that a name needs.
  constexpr std::size_t kLackingNamed = 8;
  std::vector<char32_t> lacking;
  std::size_t lacking_more = 0;
  for (const char32_t c : characters) {
    // Has to come before the ASCII branch, which would otherwise copy tabs, line ends and other
    // controls into the result. No spelling mode lets them pass.
    if (IsControl(c)) {
      *error = "the control character " + CodePoint(c) + " is not allowed";
      return std::nullopt;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    const std::optional<unsigned char> byte = HighByteFor(c);
    // Only a character without a byte from 80h up is refused here, and kNearest does not rescue
    // it: U+00A7 would be byte 15h.
    if (const std::optional<unsigned char> control = ControlByteFor(c); !byte && control) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(*control));
      *error = Named(c) + " stands for the control byte " + hex + "h, which a terminal acts on";
      return std::nullopt;
    }
    if (byte) {
      out.push_back(static_cast<char>(*byte));
      continue;
    }
    const char* const nearest = NearestSpelling(c);
    if (spelling == Spelling::kNearest && (nearest != nullptr || IsCombiningMark(c))) {
      // A mark that composes with nothing is left out.
      if (nearest != nullptr) out += nearest;
      // Also set when a mark was dropped, since the result then differs from what was given.
      if (respelled != nullptr) *respelled = true;
      continue;
    }
    // Goes on after the first lacking character, so that the message can cover the rest; `out` is
    // then incomplete and is not returned.
    if (std::find(lacking.begin(), lacking.end(), c) != lacking.end()) continue;
    if (lacking.size() < kLackingNamed) {
      lacking.push_back(c);
    } else {
      ++lacking_more;
    }
  }
  if (!lacking.empty()) {
    std::vector<std::string> names;
    names.reserve(lacking.size() + 1);
    for (const char32_t c : lacking) names.push_back(Named(c));
    // With ten different lacking characters, each occurring once, eight are named and the last
    // entry reads "2 more". That entry exists only beside eight names, so the singular wording is
    // used for one named character alone.
    if (lacking_more > 0) names.push_back(std::to_string(lacking_more) + " more");
    *error = Joined(names, ", ", " and ") +
             (names.size() == 1 ? " has no CP437 form" : " have no CP437 form");
    if (spelling == Spelling::kNearest) *error += " and no nearest spelling";
    return std::nullopt;
  }
  return out;
}

}  // namespace bday::text
