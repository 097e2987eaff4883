// The system's converters to UTF-8, on Linux (iconv) and under Wine (the
// code-page calls): the same UTF-8 for each encoding by each of its names,
// whatever the pieces the input comes in, and where a bad byte is.
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bday::platform {
namespace {

struct Case {
  std::vector<std::string> names;
  std::string input;
  std::string utf8;
};

// The UTF-8 of `input` given in pieces of `piece` bytes.
std::string InPieces(TextDecoder& decoder, const std::string& input, std::size_t piece, bool* ok) {
  std::string out;
  *ok = true;
  for (std::size_t at = 0; at < input.size() && *ok; at += piece) {
    *ok = decoder.Decode(input.substr(at, piece), &out);
  }
  if (*ok) *ok = decoder.Finish(&out);
  return out;
}

TEST(TextEncoding, EachEncodingByEachNameInAnyPieces) {
  const std::vector<Case> cases = {
      {{"windows-1252", "CP1252", "Windows_1252"}, "Jos\xE9;M\xFCller;\x80\x93", "José;Müller;€“"},
      {{"iso-8859-1", "latin1", "ISO8859-1"}, "Jos\xE9 \xDF", "José ß"},
      {{"iso-8859-15", "latin9"}, "\xA4 \xBD", "€ œ"},
      {{"cp437", "IBM437"}, "M\x81ller \x82 \xE1", "Müller é ß"},
      {{"cp850"}, "M\x81ller \xD2", "Müller Ê"},
      {{"utf-16le", "UTF16LE"},
       std::string("\xFF\xFEJ\0\xE9\0\x3D\xD8\x00\xDE", 10),
       "\xEF\xBB\xBFJé\xF0\x9F\x98\x80"},
      {{"utf-16be"}, std::string("\0J\0\xE9", 4), "Jé"},
      // By its mark, little endian without one.
      {{"utf-16", "unicode"}, std::string("\xFE\xFF\0J", 4), "\xEF\xBB\xBFJ"},
      {{"utf-16"}, std::string("J\0\xE9\0", 4), "Jé"},
      {{"utf-8", "UTF8"}, "Jos\xC3\xA9", "José"},
  };
  for (const Case& c : cases) {
    for (const std::string& name : c.names) {
      for (std::size_t piece = 1; piece <= c.input.size(); ++piece) {
        const std::unique_ptr<TextDecoder> decoder = OpenTextDecoder(name);
        ASSERT_NE(decoder, nullptr) << name;
        bool ok = false;
        EXPECT_EQ(InPieces(*decoder, c.input, piece, &ok), c.utf8) << name << " by " << piece;
        EXPECT_TRUE(ok) << name << " by " << piece;
      }
    }
  }
}

TEST(TextEncoding, UnknownNamesAndWhereTheInputFails) {
  EXPECT_EQ(OpenTextDecoder("no-such-encoding"), nullptr);
  EXPECT_EQ(OpenTextDecoder(""), nullptr);
  EXPECT_EQ(EncodingDisplayName("CP1252"), "windows-1252");
  EXPECT_EQ(EncodingDisplayName("Latin1"), "iso-8859-1");

  struct Bad {
    std::string name;
    std::string input;
    std::uint64_t offset;
  };
  const std::vector<Bad> bad = {
      // A low surrogate with no high one before it.
      {"utf-16le", std::string("a\0b\0\x00\xDC", 6), 4},
      // Half a unit at the end; a high surrogate with nothing after it.
      {"utf-16le", std::string("a\0b", 3), 2},
      {"utf-16be", std::string("\0a\xD8\x3D", 4), 2},
  };
  for (const Bad& b : bad) {
    for (std::size_t piece = 1; piece <= b.input.size(); ++piece) {
      const std::unique_ptr<TextDecoder> decoder = OpenTextDecoder(b.name);
      ASSERT_NE(decoder, nullptr);
      bool ok = true;
      InPieces(*decoder, b.input, piece, &ok);
      EXPECT_FALSE(ok) << b.name << " by " << piece;
      EXPECT_EQ(decoder->failure_offset(), b.offset) << b.name << " by " << piece;
    }
  }
}

}  // namespace
}  // namespace bday::platform
