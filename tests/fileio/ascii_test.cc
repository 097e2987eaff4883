// The ASCII helpers at the edges of their ranges: the bytes beside the
// letters and the control bytes, and the bytes from 80h up, which a locale
// might call letters (E9h is é in Latin-1) but DOS names and CP437 do not.
#include "fileio/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace bday::fileio {
namespace {

TEST(Ascii, ChangesOnlyTheCaseOfAsciiLetters) {
  struct Case {
    char c;
    char upper;
    char lower;
    bool control;
  };
  const std::vector<Case> cases = {
      {'\0', '\0', '\0', true},        {'\x1F', '\x1F', '\x1F', true},
      {' ', ' ', ' ', false},          {'@', '@', '@', false},
      {'A', 'A', 'a', false},          {'Z', 'Z', 'z', false},
      {'[', '[', '[', false},          {'`', '`', '`', false},
      {'a', 'A', 'a', false},          {'z', 'Z', 'z', false},
      {'{', '{', '{', false},          {'~', '~', '~', false},
      {'\x7F', '\x7F', '\x7F', true},  {'\x80', '\x80', '\x80', false},
      {'\xC9', '\xC9', '\xC9', false}, {'\xE9', '\xE9', '\xE9', false},
      {'\xFF', '\xFF', '\xFF', false},
  };
  for (const Case& c : cases) {
    const auto byte = static_cast<unsigned char>(c.c);
    SCOPED_TRACE(static_cast<int>(byte));
    EXPECT_EQ(AsciiToUpper(c.c), c.upper);
    EXPECT_EQ(AsciiToLower(c.c), c.lower);
    EXPECT_EQ(IsAsciiControl(byte), c.control);
  }
  EXPECT_EQ(AsciiStrToUpper(std::string_view("bday.dat\xE9\0x", 11)),
            std::string("BDAY.DAT\xE9\0X", 11));
}

TEST(Ascii, EqualsIgnoringAsciiCase) {
  EXPECT_TRUE(EqualsIgnoringAsciiCase("com1", "COM1"));
  EXPECT_TRUE(EqualsIgnoringAsciiCase("GlobalRoot", "GLOBALROOT"));
  EXPECT_TRUE(EqualsIgnoringAsciiCase("", ""));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("COM", "COM1"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\xE9", "\xC9"));  // é and É in Latin-1
  EXPECT_FALSE(EqualsIgnoringAsciiCase("[", "{"));        // 20h apart, not letters
  EXPECT_FALSE(EqualsIgnoringAsciiCase("@", "`"));
}

}  // namespace
}  // namespace bday::fileio
