/*
 * Turns UTF-8 or CP437 bytes into double-quoted text for messages, with quotes and backslashes
 * escaped. The UTF-8 side steps by whole sequences and limits the length; the CP437 side converts
 * byte by byte. Both share the same escapes for control bytes.
 */
#include "bdayctl/quoted.h"

#include <cstdio>

#include "bdayctl/cp437.h"

namespace bday::bdayctl {
namespace {

// Counts passes of the loop, not bytes: a multibyte character or an escaped byte is one. Exactly
// 40 are shown whole; a 41st becomes "...".
constexpr std::size_t kMaxShown = 40;

void AppendEscape(std::string& out, unsigned char byte) {
  if (byte == 0) {
    out += "\\0";
    return;
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(byte));
  out += hex;
}

bool IsControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

// The length of the UTF-8 sequence at `text[at]`, or 0 when it is not one.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 lie past U+10FFFF, so none
  // of them gets a length.
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 0 || text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0U) != 0x80U) return 0;
  }
  return length;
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
      if (IsControl(byte)) {
        AppendEscape(out, byte);
      } else {
        // The backslash is escaped too, so a typed \x1B shows as \\x1B and differs from a real
        // escape byte.
        if (byte == '"' || byte == '\\') out.push_back('\\');
        out.push_back(static_cast<char>(byte));
      }
      ++at;
    } else if (const std::size_t length = SequenceLength(text, at); length > 0) {
      // C1 controls (U+0080-U+009F) act on some terminals too.
      if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
        AppendEscape(out, byte);
        AppendEscape(out, static_cast<unsigned char>(text[at + 1]));
      } else {
        out.append(text.substr(at, length));
      }
      at += length;
    } else {
      // Only one byte is passed over, so good text after a bad byte survives: C3 41 shows as
      // \xC3A.
      AppendEscape(out, byte);
      ++at;
    }
    ++shown;
  }
  out.push_back('"');
  return out;
}

std::string QuotedCp437(std::string_view bytes) {
  std::string out = "\"";
  for (const char raw : bytes) {
    const auto byte = static_cast<unsigned char>(raw);
    if (IsControl(byte)) {
      AppendEscape(out, byte);
    } else if (byte == '"' || byte == '\\') {
      out.push_back('\\');
      out.push_back(raw);
    } else if (byte < 0x80) {
      out.push_back(raw);
    } else {
      AppendCp437AsUtf8(out, std::string_view(&raw, 1), Controls::kAsIs);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace bday::bdayctl
