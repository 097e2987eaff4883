/*
 * Turns raw text into printable UTF-8 for messages, with control bytes written as escapes or drawn
 * as glyphs. UTF-8 input is decoded a character at a time, while CP437 input is converted through
 * text/cp437.h. The functions share no state, and each builds and returns a new string.
 */
#include "text/quoted.h"

#include <cstdio>
#include <optional>

#include "fileio/ascii.h"
#include "text/cp437.h"

namespace bday::text {
namespace {

using fileio::IsAsciiControl;

// Counts characters, not bytes; a malformed byte counts as one.
constexpr std::size_t kMaxShown = 40;

// Byte 1Bh becomes the four characters \x1B.
void AppendEscape(std::string& out, unsigned char byte) {
  if (byte == 0) {
    out += "\\0";
    return;
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(byte));
  out += hex;
}

}  // namespace

std::string QuotedUtf8(std::string_view text) {
  std::string out = "\"";
  std::size_t shown = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (shown == kMaxShown) {
      out += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      if (IsAsciiControl(byte)) {
        AppendEscape(out, byte);
      } else {
        if (byte == '"' || byte == '\\') out.push_back('\\');
        out.push_back(static_cast<char>(byte));
      }
      ++at;
    } else if (std::size_t next = at; const std::optional<char32_t> c = DecodeUtf8(text, &next)) {
      // C1 controls (U+0080-U+009F) act on some terminals too.
      if (*c < 0xA0) {
        // Each byte is escaped by itself: U+0085 gives \xC2\x85, yet counts once towards
        // kMaxShown.
        for (; at < next; ++at) AppendEscape(out, static_cast<unsigned char>(text[at]));
      } else {
        out.append(text.substr(at, next - at));
        at = next;
      }
    } else {
      // DecodeUtf8 consumed nothing, so one byte is escaped and decoding resumes at the next.
      AppendEscape(out, byte);
      ++at;
    }
    ++shown;
  }
  out.push_back('"');
  return out;
}

std::string QuotedCp437(std::string_view bytes, Escaping escaping) {
  const bool quotes = escaping == Escaping::kControlsAndQuotes;
  std::string out = "\"";
  for (const char raw : bytes) {
    const auto byte = static_cast<unsigned char>(raw);
    if (IsAsciiControl(byte)) {
      AppendEscape(out, byte);
    } else if (quotes && (byte == '"' || byte == '\\')) {
      out.push_back('\\');
      out.push_back(raw);
    } else if (byte < 0x80) {
      out.push_back(raw);
    } else {
      // From 80h up the Controls choice changes nothing.
      AppendCp437AsUtf8(out, std::string_view(&raw, 1), Controls::kAsIs);
    }
  }
  out.push_back('"');
  return out;
}

// Inner line ends become glyphs, so the result stays on one line; text of only blanks and line
// ends gives "".
std::string QuotedLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && (text.front() == '\n' || text.front() == '\r' || text.front() == ' ')) {
    text.remove_prefix(1);
  }
  return '"' + Cp437ToUtf8(text, Controls::kAsGlyphs) + '"';
}

std::string ControlsEscaped(std::string_view text, bool keep_line_ends) {
  std::string out;
  out.reserve(text.size());
  for (const char raw : text) {
    const auto byte = static_cast<unsigned char>(raw);
    // Even with keep_line_ends a CR is escaped, so CR LF becomes \x0D and a real LF.
    if (IsAsciiControl(byte) && !(keep_line_ends && raw == '\n')) {
      AppendEscape(out, byte);
    } else {
      out.push_back(raw);
    }
  }
  return out;
}

}  // namespace bday::text
