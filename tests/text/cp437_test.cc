// CP437 to UTF-8 and back: every byte a name may hold comes back as it was,
// and what CP437 cannot hold, or what would act on a terminal, is refused
// with a message that names it.
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace bday::text {
namespace {

std::string NameBytes() {
  std::string bytes;
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b != 0x7F) bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

TEST(Cp437, EveryPrintableByteRoundTrips) {
  const std::string bytes = NameBytes();
  std::string error;
  const auto back = Utf8ToCp437(Cp437ToUtf8(bytes, Controls::kAsIs), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, bytes);
}

TEST(Cp437, KnownCharacters) {
  EXPECT_EQ(Cp437ToUtf8("\x80\xE1\xDB\xFF", Controls::kAsIs), "Çß█\u00A0");
  EXPECT_EQ(Cp437ToUtf8("\x1B[1m\r\n", Controls::kAsIs), "\x1B[1m\r\n");
  EXPECT_EQ(Cp437ToUtf8("\x01\x1B\x7F", Controls::kAsGlyphs), "☺←⌂");
  std::string error;
  EXPECT_EQ(Utf8ToCp437("Zoë Müller", &error), std::string("Zo\x89 M\x81ller"));
}

TEST(Cp437, RefusesWithTheReason) {
  const struct {
    std::string text;
    std::string says;
  } cases[] = {
      {"price €5", "€ (U+20AC) has no CP437 form"},
      {"日本", "日 (U+65E5) and 本 (U+672C) have no CP437 form"},
      {"a\x1B[2Jb", "control character U+001B"},
      {"tab\there", "control character U+0009"},
      {"del\x7F", "control character U+007F"},
      {"c1\xC2\x85", "control character U+0085"},
      {"cut \xC3", "malformed UTF-8 at byte 5"},
      {"over\xC0\xAF", "malformed UTF-8 at byte 5"},
      {"surrogate\xED\xA0\x80", "malformed UTF-8 at byte 10"},
      {"☺", "☺ (U+263A) stands for the control byte 01h"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Utf8ToCp437(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
  }
}

}  // namespace
}  // namespace bday::text
