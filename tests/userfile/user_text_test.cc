// What an operator types and what the user file holds: birthdays as MM-DD
// (and what a wrong one probably meant), the dates preview takes, names in
// UTF-8 and CP437, and the word-wide scans of a record that list and check
// lean on, each against a plain byte-by-byte reading of the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "text/byte_scan.h"
#include "text/quoted.h"
#include "userfile/birthday.h"
#include "userfile/record_scan.h"
#include "userfile/user_file.h"
#include "userfile/user_index.h"
#include "userfile/user_name.h"

namespace bday::userfile {
namespace {

TEST(Birthday, TakesMonthDayAndFullDatesOfRealDays) {
  const struct {
    std::string typed;
    std::string key;
  } cases[] = {
      {"07-04", "07-04"},      {"01-01", "01-01"},      {"12-31", "12-31"},      {"02-29", "02-29"},
      {"2024-02-29", "02-29"}, {"1990-07-04", "07-04"}, {"2023-12-31", "12-31"}, {"04-30", "04-30"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(ParseBirthday(c.typed, &error), c.key) << c.typed << ": " << error;
  }
}

TEST(Birthday, RefusesWithHowToWriteIt) {
  const struct {
    std::string typed;
    std::vector<std::string> says;
  } cases[] = {
      {"7/4", {"\"7/4\" is not MM-DD", "07-04 for 4 July, or 04-07 for 7 April"}},
      {"07/04", {"07-04 for 4 July, or 04-07 for 7 April"}},
      {"7-4", {"\"7-4\" is not MM-DD: write it as 07-04"}},
      {"4.7.", {"07-04 for 4 July, or 04-07 for 7 April"}},  // day first
      {"25/12", {"write it as 12-25"}},
      {"02-30", {"there is no 02-30", "February has 29 days"}},
      {"04-31", {"there is no 04-31", "April has 30 days"}},
      {"13-01", {"there is no month 13", "for 13 January write 01-13"}},
      {"00-10", {"there is no month 00"}},
      {"07-00", {"there is no 07-00"}},
      {"2023-02-29", {"there is no 2023-02-29", "2023 is not a leap year"}},
      {"1900-02-29", {"1900 is not a leap year"}},
      {"2024-13-01", {"there is no month 13"}},
      {"", {"is not a date", "MM-DD"}},
      {"tomorrow", {"\"tomorrow\" is not a date", "07-04 for 4 July"}},
      {" 07-04", {"is not MM-DD: write it as 07-04"}},
      {"07-04\x1b[2J", {"\\x1B[2J"}},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseBirthday(c.typed, &error)) << c.typed;
    for (const std::string& part : c.says) {
      EXPECT_NE(error.find(part), std::string::npos) << c.typed << ": " << error;
    }
  }
}

TEST(Birthday, KeysOfEveryDayAndNothingElse) {
  // Every day of a leap year has its own place, in calendar order.
  announcer::CalendarDate date{2024, 1, 1};
  for (int day = 0; day < kDaysOfYear; ++day, date = NextDay(date)) {
    const std::string key = KeyOf(date);
    EXPECT_EQ(KeyDay(key), day) << key;
    EXPECT_EQ(KeyOfDay(day), key);
  }
  EXPECT_EQ(KeyOf(date), "01-01");
  EXPECT_EQ(KeyOf(NextDay({2023, 2, 28})), "03-01");
  const std::vector<std::string> never = {"7-4  ",
                                          "07/04",
                                          "13-01",
                                          "00-01",
                                          "02-30",
                                          "06-31",
                                          "07-4 ",
                                          " 7-04",
                                          "0704 ",
                                          "07-04 ",
                                          std::string(5, '\0'),
                                          "ab-cd",
                                          "12-32",
                                          "1a-01",
                                          "07--4",
                                          "07-0",
                                          ""};
  for (const std::string& key : never) EXPECT_EQ(KeyDay(key), -1) << text::QuotedCp437(key);
}

// RecordDay, the look-up the loops over every record use, says what KeyDay
// says of every key made of bytes that resemble, or share bits with, those
// of valid keys: "27-04" and "0;-04" have the bits of "07-04" that the
// look-up goes by, "11-31" those of a day that does not exist.
TEST(Birthday, RecordDayAgreesWithKeyDayOnEveryKeyOfLikelyBytes) {
  const std::string alphabet("0123479-/ \0:;p\xB0\xB1", 16);
  const std::size_t letters = alphabet.size();
  std::string record = MakeRecord("Ada", "");
  std::size_t valid = 0;
  for (std::size_t i = 0; i < letters * letters * letters * letters * letters; ++i) {
    std::size_t n = i;
    for (std::size_t at = 31; at < 36; ++at, n /= letters) record[at] = alphabet[n % letters];
    const int day = KeyDay(RecordKey(record));
    ASSERT_EQ(RecordDay(record.data()), day) << text::QuotedCp437(RecordKey(record));
    if (day >= 0) ++valid;
  }
  // The days whose digits are all in the alphabet.
  EXPECT_EQ(valid, 193U);
}

TEST(Birthday, SuggestsWhatAStoredKeyMeant) {
  const struct {
    std::string stored;
    std::string suggestion;
  } cases[] = {
      {"7-4  ", "07-04"}, {"07/04", "07-04 for 4 July, or 04-07 for 7 April"},
      {"13-01", "01-13"}, {"0704 ", "07-04 for 4 July, or 04-07 for 7 April"},
      {"31/12", "12-31"}, {std::string("7-4\0\0", 5), "07-04"},
      {"xx-yy", ""},      {"     ", ""},
      {"99-99", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SuggestBirthday(c.stored), c.suggestion) << c.stored;
}

bool Same(const std::optional<announcer::CalendarDate>& a,
          const std::optional<announcer::CalendarDate>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->year == b->year && a->month == b->month && a->day == b->day;
}

TEST(Birthday, DatesAreMonthDayOrAFullDateThatExists) {
  using announcer::CalendarDate;
  const CalendarDate today{2025, 3, 15};
  const struct {
    const char* text;
    std::optional<CalendarDate> date;
  } cases[] = {
      {"07-04", CalendarDate{2025, 7, 4}},
      {"2024-12-31", CalendarDate{2024, 12, 31}},
      {"2024-02-29", CalendarDate{2024, 2, 29}},
      {"02-29", CalendarDate{2028, 2, 29}},  // the next year that has one
      {"2025-02-29", std::nullopt},
      {"04-31", std::nullopt},
      {"13-01", std::nullopt},
      {"00-10", std::nullopt},
      {"07-00", std::nullopt},
      {"7-4", std::nullopt},
      {"07/04", std::nullopt},
      {"07-04-2024", std::nullopt},
      {"2024-7-04", std::nullopt},
      {"+7-04", std::nullopt},
      {"-123-07-04", std::nullopt},  // a sign is no digit: no year before 1
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(Same(ParseDate(c.text, today), c.date)) << c.text;
  }
}

TEST(UserName, StoredInCp437WithinThirtyOneBytes) {
  const struct {
    std::string typed;
    std::string stored;
  } cases[] = {
      {"Ada Lovelace", "Ada Lovelace"},
      {"Zoë Müller", "Zo\x89 M\x81ller"},
      {"Ada   ", "Ada"},  // the filler is blanks anyway
      {"  Ada", "  Ada"},
      {std::string(31, 'x'), std::string(31, 'x')},
      {[] {
         std::string e;
         for (int i = 0; i < 31; ++i) e += "é";  // 62 bytes of UTF-8, 31 of CP437
         return e;
       }(),
       std::string(31, '\x82')},
      {"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥",
       "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C"
       "\x8D\x8E\x8F\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99"
       "\x9A\x9B\x9C\x9D"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(NameFromUtf8(c.typed, &error), c.stored) << c.typed << ": " << error;
  }
}

TEST(UserName, RefusedWithTheReason) {
  const struct {
    std::string typed;
    std::string says;
  } cases[] = {
      {"", "the name is empty"},
      {"    ", "is blank"},
      {std::string(32, 'x'), "is 32 bytes in CP437, 1 more than the 31"},
      {std::string(30, 'x') + "ÿÿ", "is 32 bytes in CP437"},
      {"Euro €", "€ (U+20AC) has no CP437 form"},
      {"a\x1b[2Jb", "control character U+001B"},
      {"a\x1b[2Jb", "would act on every caller's screen"},
      {"line\nbreak", "control character U+000A"},
      {"bad \xff", "malformed UTF-8"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(NameFromUtf8(c.typed, &error)) << c.typed;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.typed << ": " << error;
  }
  // A lookup takes what a record may hold: nothing, or more than fits.
  std::string error;
  EXPECT_EQ(LookupName("", &error), "");
  EXPECT_EQ(LookupName(std::string(40, 'x'), &error), std::string(40, 'x'));
  EXPECT_FALSE(LookupName("a\x1b", &error));
}

// Typed decomposed, as some systems type it, a name is stored as typed
// composed; a character CP437 lacks is refused with the nearest spelling
// it holds, which Spelling::kNearest stores instead; a name of blanks of
// any kind is no name.
TEST(UserName, ComposedFirstAndTheNearestSpellingNamedOrStored) {
  const struct {
    std::string typed;
    std::string stored;   // with Spelling::kExact; empty: refused
    std::string says;     // what the refusal says
    std::string nearest;  // with Spelling::kNearest; empty: refused
  } cases[] = {
      {"Zoe\u0308", "Zo\x89", "", "Zo\x89"},
      {"Zoe\u0308 Mu\u0308ller", "Zo\x89 M\x81ller", "", "Zo\x89 M\x81ller"},
      {"Ren\u00E9 Rene\u0301 Rene\u0341", "Ren\x82 Ren\x82 Ren\x82", "", "Ren\x82 Ren\x82 Ren\x82"},
      {"\u212Bngstr\u00F6m", "\x8Fngstr\x94m", "", "\x8Fngstr\x94m"},  // the Angstrom sign
      {"N\u0303u\u00F1ez",
       "\xA5u\xA4"
       "ez",
       "",
       "\xA5u\xA4"
       "ez"},
      {"\u00C1ngel \u00D8rsted", "",
       "\u00C1 (U+00C1) and \u00D8 (U+00D8) have no CP437 form; the nearest spelling CP437 holds "
       "is \"Angel Orsted\" "
       "(--nearest stores it)",
       "Angel Orsted"},
      {"O\u2019Brien", "", "the nearest spelling CP437 holds is \"O'Brien\"", "O'Brien"},
      {"\u201EQ\u201C \u2014 x", "", R"(is "\"Q\" - x")", "\"Q\" - x"},
      {"\u0141ukasz \u0110uri\u0107", "", "\"Lukasz Duric\"", "Lukasz Duric"},
      {"a\u030A\u0301", "", "U+0301", "\x86"},  // the mark CP437 lacks left out
      {"k\u0301x", "", "U+0301", "kx"},
      {"\uFB01ne", "", "\"fine\"", "fine"},
      {"Euro \u20AC", "", "\u20AC (U+20AC) has no CP437 form", ""},  // no nearest spelling
      {"\u00A0", "", "is blank", ""},
      {" \u00A0 \u00A0", "", "is blank", ""},
      {"\u2002", "", "has no CP437 form", ""},  // an en space: a blank at best
      // A hint is never a name that would be refused: blank, or too long.
      {"\u2007", "", "has no CP437 form", ""},
      {"\u2007\u00A0", "", "has no CP437 form", ""},
      {std::string(31, 'x') + "\u00C1", "", "has no CP437 form", ""},
      {"Ada\u00A0Byron",
       "Ada\xFF"
       "Byron",
       "",
       "Ada\xFF"
       "Byron"},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<std::string> stored = NameFromUtf8(c.typed, &error);
    if (c.stored.empty()) {
      EXPECT_FALSE(stored) << c.typed;
      EXPECT_NE(error.find(c.says), std::string::npos) << c.typed << ": " << error;
      // A nearest spelling is named exactly when it would be stored.
      EXPECT_EQ(error.find("nearest spelling") != std::string::npos, !c.nearest.empty())
          << c.typed << ": " << error;
    } else {
      EXPECT_EQ(stored, c.stored) << c.typed << ": " << error;
    }
    bool respelled = true;
    const std::optional<std::string> nearest =
        NameFromUtf8(c.typed, &error, text::Spelling::kNearest, &respelled);
    if (c.nearest.empty()) {
      EXPECT_FALSE(nearest) << c.typed;
    } else {
      EXPECT_EQ(nearest, c.nearest) << c.typed << ": " << error;
      EXPECT_EQ(respelled, c.stored.empty()) << c.typed;
    }
  }
  EXPECT_TRUE(IsBlankName(std::string(" \xFF\0\xFF", 4)));
  EXPECT_FALSE(
      IsBlankName("\xFF"
                  "a"));
}

TEST(Quoted, ShowsEveryByteAndActsOnNothing) {
  EXPECT_EQ(text::QuotedCp437(std::string("7-4\0\0", 5)), "\"7-4\\0\\0\"");
  EXPECT_EQ(text::QuotedCp437("Eve\x1b[2J\x7f"), "\"Eve\\x1B[2J\\x7F\"");
  EXPECT_EQ(text::QuotedCp437("M\x81ller \"x\""), "\"Müller \\\"x\\\"\"");
  EXPECT_EQ(text::QuotedUtf8("a\x1b\xff\xc2\x85Zoë"), "\"a\\x1B\\xFF\\xC2\\x85Zoë\"");
  EXPECT_EQ(text::QuotedUtf8(std::string(50, 'y')), "\"" + std::string(40, 'y') + "...\"");
}

// A path keeps its backslashes and quotes as the operator wrote them: a
// Windows prefix shown as "C:\\BBS\\" would name another directory.
TEST(Quoted, PathsKeepTheirBackslashes) {
  const std::string prefix = "C:\\BBS\\\x82\"\n";
  EXPECT_EQ(text::QuotedCp437(prefix, text::Escaping::kControlsOnly), "\"C:\\BBS\\\u00E9\"\\x0A\"");
  EXPECT_EQ(text::QuotedCp437(prefix), "\"C:\\\\BBS\\\\\u00E9\\\"\\x0A\"");
}

// A record as the plain byte-by-byte reading sees it.
RecordBytes ReferenceScan(std::string_view record) {
  RecordBytes facts{0, true, false};
  std::string_view name = record.substr(0, 31);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);
  facts.name_size = static_cast<std::uint32_t>(name.size());
  for (const char c : record) {
    const auto byte = static_cast<unsigned char>(c);
    const bool control = byte < 0x20 || byte == 0x7F;
    facts.control = facts.control || control;
    facts.plain = facts.plain && !control && byte < 0x80;
  }
  return facts;
}

// Records made of the bytes that matter to the scans: filler, controls,
// the borders of printable ASCII, high bytes.
std::vector<std::string> ScanRecords() {
  const std::string alphabet(
      "\x00\x1f\x20\x21\x7e\x7f\x80\x9f\xa0\xff"
      "A\r\n\x1b",
      14);
  std::vector<std::string> records;
  std::mt19937 random(20240704);
  for (int n = 0; n < 20000; ++n) {
    std::string record(36, ' ');
    const std::size_t name = random() % 32;
    for (std::size_t i = 0; i < 36; ++i) {
      if (i < name || i >= 31) {
        record[i] = random() % 4 == 0 ? alphabet[random() % alphabet.size()] : 'a';
      } else {
        record[i] = random() % 3 == 0 ? '\0' : ' ';
      }
    }
    records.push_back(record);
  }
  records.emplace_back(36, ' ');
  records.emplace_back(36, '\0');
  records.push_back(std::string(31, 'x') + "07-04");
  return records;
}

TEST(RecordScan, WordWideScansAgreeWithByteByByte) {
  for (const std::string& record : ScanRecords()) {
    const RecordBytes expected = ReferenceScan(record);
    const RecordBytes got = ScanRecord(record.data());
    ASSERT_EQ(got.name_size, expected.name_size) << text::QuotedCp437(record);
    ASSERT_EQ(got.plain, expected.plain) << text::QuotedCp437(record);
    ASSERT_EQ(got.control, expected.control) << text::QuotedCp437(record);
    ASSERT_EQ(TrimmedName(RecordName(record)).size(), expected.name_size);
    ASSERT_EQ(text::AnyControl(record), expected.control);
    ASSERT_EQ(text::AllPrintableAscii(record), expected.plain);
    ASSERT_EQ(IsPlainRecord(record.data()), expected.plain) << text::QuotedCp437(record);
    ASSERT_EQ(IsPlainName(record.data()), ReferenceScan(record.substr(0, 32) + "0000").plain)
        << text::QuotedCp437(record);
    if (expected.plain) {
      ASSERT_EQ(PlainNameSize(record.data()), expected.name_size) << text::QuotedCp437(record);
      ASSERT_EQ(HasBlankName(record.data()), expected.name_size == 0) << text::QuotedCp437(record);
    }
    // Every length, for the texts shorter than a word and the overlaps.
    for (std::size_t n = 0; n <= record.size(); ++n) {
      const std::string_view part = std::string_view(record).substr(0, n);
      ASSERT_EQ(text::AnyControl(part),
                ReferenceScan(std::string(part) + std::string(36, 'A')).control);
    }
  }
}

TEST(UserIdentity, NameKeyIsTheNameWithEachRunOfBlanksOneBlankAndNoneAtTheEnds) {
  const struct {
    std::string name;
    std::string key;
  } cases[] = {
      {"Ada", "Ada"},
      {"", ""},
      {std::string(" \xFF\0 ", 4), ""},
      {"  Ada  Lovelace  ", "Ada Lovelace"},
      {"Ada\xFF"
       "Lovelace\xFF",
       "Ada Lovelace"},
      {std::string("\0Ada\0\0B", 7), "Ada B"},
      {"\xFE"
       "Ada\x7F",
       "\xFE"
       "Ada\x7F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameKey(c.name), c.key) << text::QuotedCp437(c.name);
    EXPECT_TRUE(SameName(c.name, c.key)) << text::QuotedCp437(c.name);
    EXPECT_FALSE(SameName(c.name, c.key + "x")) << text::QuotedCp437(c.name);
    EXPECT_FALSE(SameName("x" + c.name, c.key)) << text::QuotedCp437(c.name);
  }
}

TEST(UserIdentity, SameUserWhenNamesDifferOnlyInBlanks) {
  const std::string ada = MakeRecord("Ada", "07-04");
  EXPECT_EQ(ada, "Ada                            07-04");
  const struct {
    std::string other;
    bool same;
  } cases[] = {
      {MakeRecord("Ada", "07-04"), true},
      {std::string("Ada") + std::string(28, '\0') + "07-04", true},
      {std::string("Ada \0 ", 6) + std::string(25, ' ') + "07-04", true},
      {MakeRecord("ada", "07-04"), false},
      // Blanks at the start, and no-break spaces (FFh) anywhere, look
      // alike on a screen.
      {MakeRecord(" Ada", "07-04"), true},
      {MakeRecord("\xFF \xFF"
                  "Ada\xFF",
                  "07-04"),
       true},
      {std::string("\0Ada", 4) + std::string(27, '\xFF') + "07-04", true},
      {MakeRecord("A da", "07-04"), false},
      {MakeRecord("Ada", "07-05"), false},
      {std::string("Ada\0x", 5) + std::string(26, ' ') + "07-04", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameUser(ada, c.other), c.same) << text::QuotedCp437(c.other);
    if (c.same) {
      EXPECT_EQ(UserHash(ada), UserHash(c.other)) << text::QuotedCp437(c.other);
    }
  }
  // Different users have different hashes (a collision would only cost a
  // comparison, but the grouping relies on them being spread).
  std::set<std::string> users;
  std::set<std::uint64_t> hashes;
  for (const std::string& record : ScanRecords()) {
    users.insert(NameKey(RecordName(record)) + '|' + std::string(RecordKey(record)));
    hashes.insert(UserHash(record));
    // The quick test of whether a name is its own NameKey agrees with it.
    const std::string_view trimmed = TrimmedName(RecordName(record));
    ASSERT_EQ(HasLookAlikeBlanks(record.data(), trimmed.size()), NameKey(trimmed) != trimmed)
        << text::QuotedCp437(record);
    // What check hashes most records with, without trimming them.
    if (IsPlainRecord(record.data())) {
      ASSERT_EQ(PlainUserHash(record.data()), UserHash(record)) << text::QuotedCp437(record);
      if (!trimmed.empty()) {
        ASSERT_EQ(PlainNameHasLookAlikeBlanks(record.data()),
                  HasLookAlikeBlanks(record.data(), trimmed.size()))
            << text::QuotedCp437(record);
      }
    }
  }
  EXPECT_EQ(hashes.size(), users.size());
  // The filler of a full name: the key's first byte is never part of it.
  const std::string full(31, 'n');
  EXPECT_NE(UserHash(full + "07-04"), UserHash(full + "17-04"));
}

TEST(UserIdentity, RecordNameMatchIsSameName) {
  std::vector<std::string> records = ScanRecords();
  for (const std::string& name :
       {std::string("Ada"), std::string(" Ada  Lovelace "), std::string(31, 'x'),
        std::string(32, 'x'), std::string(), std::string(" \xFF\0", 3)}) {
    records.push_back(MakeRecord(name, "07-04"));
    records.push_back(name.substr(0, 31) +
                      std::string(31 - std::min<std::size_t>(31, name.size()), '\0') + "07-04");
  }
  // Each record's own name, its key and look-alikes of it, and names that
  // differ a little.
  std::vector<std::string> names = {
      "", " ", "Ada", "Ada Lovelace", "a", std::string(31, 'x'), std::string(32, 'x'), "\xFF"};
  for (std::size_t i = 0; i < records.size(); i += std::max<std::size_t>(1, records.size() / 50)) {
    const std::string_view name = RecordName(records[i]);
    names.emplace_back(name);
    names.push_back(NameKey(name));
    names.push_back(" " + NameKey(name) + "\xFF");
    names.push_back(NameKey(name) + "a");
  }
  for (const std::string& name : names) {
    const RecordNameMatch match(name);
    for (const std::string& record : records) {
      ASSERT_EQ(match.Matches(record.data()), SameName(RecordName(record), name))
          << text::QuotedCp437(name) << " and " << text::QuotedCp437(record);
    }
  }
}

}  // namespace
}  // namespace bday::userfile
