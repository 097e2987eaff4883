// The real bdayctl importing users from where sysops keep them: the
// exports of LibreOffice Calc and Python's csv module in
// tests/data/spreadsheets/ (made by make_fixtures.sh there), and small
// files that show each option and each hint. Each import is checked by the
// records bdayctl list then shows, or by its refusal, which changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

// The users of every fixture, as list shows them.
constexpr std::string_view kFixtureUsers =
    "1  12-10  Ada Lovelace\n"
    "2  07-04  José Müller\n"
    "3  02-28  Lovelace, Ada\n"
    "4  02-29  Åsa \"Sysop\" Ekström\n"
    "5  01-13  Zoë\n";

// One import to run and what must come of it. Expect() picks its input by whether `fixture` is
// empty and the outcome it checks by whether `listed` is empty, so an import that succeeds with no
// users can't be written as a Case. `says` is read in the refused branch alone; parts given beside
// a non-empty `listed` would go unchecked.
struct Case {
  std::string what;
  std::string fixture;  // in tests/data/spreadsheets/, or empty for `bytes`
  std::string bytes;
  // Passed as separate arguments, so an option and its value are two elements: "--separator",
  // "tab".
  std::vector<std::string> options;
  std::string listed;             // what list shows after the import; empty: refused
  std::vector<std::string> says;  // parts of standard error when refused
};

// `ascii` as UTF-16, little or big endian.
std::string Utf16(std::string_view ascii, bool big) {
  // Each char becomes one two-byte unit with a zero high byte, which holds for ASCII alone: 'A' is
  // 41 00 little endian and 00 41 big endian.
  std::string out;
  for (const char c : ascii) {
    // The braces build a string of exactly two chars, zero byte included; a "\0" literal passed as
    // a C string would end at its zero.
    out += big ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

// BDAY.USR is left to the caller, since the import cases start from an empty one and the export
// test from records of its own.
void LayHostIn(const fs::path& dir) {
  LayHost(dir, {{"SCR/", ""}, {"DATA/", ""}, {"bday.dat", ConfigText("SCR/", "DATA/")}});
}

// Each case gets a directory of its own, so no case sees the users or files of another, and their
// order in a table doesn't matter.
void Expect(const Case& c) {
  TempDir dir;
  LayHostIn(dir.path());
  WriteFile(dir / "DATA/BDAY.USR", "");
  // A fixture keeps its own name in the copy because the refusals quote it, as in
  // "calc_de_windows1252.csv:3:"; given bytes are quoted as "users.csv".
  const std::string file = c.fixture.empty() ? "users.csv" : c.fixture;
  WriteFile(dir / file, c.fixture.empty() ? c.bytes
                                          : ReadFile(fs::path(BDAY_SOURCE_DIR) /
                                                     "tests/data/spreadsheets" / c.fixture));
  std::vector<std::string> args = {"import", "--replace"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(file);
  // Run from inside the directory with a bare file name, so the messages expected don't depend on
  // where the temporary directory lies.
  const RunResult imported = RunBdayctl(dir.path(), args);
  if (c.listed.empty()) {
    EXPECT_NE(imported.exit_status, 0) << c.what;
    EXPECT_EQ(imported.standard_output, "") << c.what;
    // Each part may stand anywhere in standard error, so neither their order nor further text
    // around them is checked.
    for (const std::string& part : c.says) {
      EXPECT_NE(imported.standard_error.find(part), std::string::npos)
          << c.what << "\n  wanted: " << part << "\n  got: " << imported.standard_error;
    }
    // The file was written empty above, so a single record left by the good rows of a refused
    // import would show here.
    EXPECT_EQ(ReadFile(dir / "DATA/BDAY.USR"), "") << c.what;
    return;
  }
  // A failed ASSERT returns from this function, not from the test, so the loop over the cases goes
  // on with the next one.
  ASSERT_EQ(imported.exit_status, 0) << c.what << ": " << imported.standard_error;
  const RunResult listed = RunBdayctl(dir.path(), {"list"});
  EXPECT_EQ(listed.standard_output, c.listed) << c.what;
}

TEST(ImportSpreadsheets, EachPeersExportGivesItsUsers) {
  const std::string users(kFixtureUsers);
  // calc_en_us.csv is here twice. With mdy, 12/10/1815 is Ada's 12-10. Without an order it is
  // refused with both readings, but 01/13/1970 is offered as mdy alone, since 13 is no month. In
  // the Windows-1252 refusal bytes count from one, so the é of "José" is byte 4, and the 3 bad
  // rows are the three names with letters outside ASCII.
  const std::vector<Case> cases = {
      {"Calc, English (US): commas, month-first dates",
       "calc_en_us.csv",
       "",
       {"--date-order", "mdy"},
       users,
       {}},
      {"Calc, German: an address book of semicolons, its header German, a blank row",
       "calc_de.csv",
       "",
       {"--date-order", "dmy"},
       users,
       {}},
      {"Calc, German, saved as Windows-1252",
       "calc_de_windows1252.csv",
       "",
       {"--date-order", "dmy", "--encoding", "windows-1252"},
       users,
       {}},
      {"Calc, German, Windows-1252 without --encoding",
       "calc_de_windows1252.csv",
       "",
       {"--date-order", "dmy"},
       "",
       {"calc_de_windows1252.csv:3: the name \"Jos\\xE9 M\\xFCller\": malformed UTF-8 at byte 4 "
        "(E9h); it looks like Windows-1252 or Latin-1: try --encoding windows-1252",
        "3 bad rows; nothing was imported"}},
      {"Calc's Unicode text: UTF-16 LE with a byte-order mark, tabs",
       "calc_unicode.txt",
       "",
       {},
       users,
       {}},
      {"Python's excel dialect", "python_excel.csv", "", {}, users, {}},
      {"Python's excel-tab dialect, its header Alias, Email, DOB",
       "python_excel_tab.txt",
       "",
       {},
       users,
       {}},
      {"Calc, English, without --date-order: each order's reading named",
       "calc_en_us.csv",
       "",
       {},
       "",
       {"calc_en_us.csv:2: birthday \"12/10/1815\" is not MM-DD",
        "--date-order dmy reads it as 12 October, mdy as 10 December",
        "calc_en_us.csv:6: birthday \"01/13/1970\" is not MM-DD: write it as 01-13; --date-order "
        "mdy reads it as 13 January"}},
  };
  for (const Case& c : cases) Expect(c);
}

// Column numbers count from one: in "7;x;Ada;07-04;y" the name is column 3 and the birthday column
// 4. A column given by its header matches whatever the case, as "rufname" finds "Rufname".
TEST(ImportSpreadsheets, SeparatorsColumnsEncodingsAndDateOrders) {
  const std::vector<Case> cases = {
      {"semicolons, no header",
       "",
       "Ada;07-04\r\nLovelace, Ada;1815-12-10\r\n",
       {},
       "1  07-04  Ada\n2  12-10  Lovelace, Ada\n",
       {}},
      {"tabs, no header", "", "Ada\t07-04\nBob\t01-02\n", {}, "1  07-04  Ada\n2  01-02  Bob\n", {}},
      {"a header of other words",
       "",
       "Nom;Date de naissance\nRenée;03-04\n",
       {},
       "1  03-04  Renée\n",
       {}},
      {"a header once refused, now a header",
       "",
       "name,date of birth\nAda,07-04\n",
       {},
       "1  07-04  Ada\n",
       {}},
      {"Spanish, columns the other way round",
       "",
       "Cumpleaños,Nombre\n07-04,Ada\n",
       {},
       "1  07-04  Ada\n",
       {}},
      {"--separator given and wrong: the hint names the one used",
       "",
       "Ada;07-04\n",
       {"--separator", ","},
       "",
       {"users.csv:1: a row is name,birthday, and this one has 1 field (the rows seem to be "
        "separated by semicolons: --separator \";\")"}},
      {"--separator tab",
       "",
       "Ada, the first\t07-04\n",
       {"--separator", "tab"},
       "1  07-04  Ada, the first\n",
       {}},
      {"columns by number, no header",
       "",
       "7;x;Ada;07-04;y\n8;x;Bob;01-02;y\n",
       {"--name-column", "3", "--birthday-column", "4"},
       "1  07-04  Ada\n2  01-02  Bob\n",
       {}},
      {"columns by number, a header of other words",
       "",
       "Nr;Wer;Wann\n1;Ada;07-04\n",
       {"--name-column", "2", "--birthday-column", "3"},
       "1  07-04  Ada\n",
       {}},
      {"a column by its header, the other by the words",
       "",
       "Name,Rufname,Geburtstag\nAugusta Ada King,Ada,07-04\n",
       {"--name-column", "rufname"},
       "1  07-04  Ada\n",
       {}},
      {"a column named that the header lacks",
       "",
       "Name,Birthday\nAda,07-04\n",
       {"--birthday-column", "Born on"},
       "",
       {"users.csv: no column \"Born on\" in the header (its columns: \"Name\", \"Birthday\"); "
        "nothing was imported"}},
      {"a header of many columns naming only the name",
       "",
       "Name,Email,City\nAda,ada@example.org,London\n",
       {},
       "",
       {"users.csv: the header names a name column, \"Name\", and no birthday column: "
        "--birthday-column says which"}},
      {"a row too short for the columns",
       "",
       "Nr;Name;Mail;Birthday\n1;Ada;a@b;07-04\n2;Bob\n",
       {},
       "",
       {"users.csv:3: the name is column 2 and the birthday column 4, and this row has 2 fields"}},
      {"--date-order dmy: dots, slashes, no year, a two-digit year, and ISO still year first",
       "",
       "A,04.07.1990\nB,4/7/1990\nC,4.7.\nD,29.02.00\nE,1990-07-04\nF,07-04\n",
       {"--date-order", "dmy"},
       "1  07-04  A\n2  07-04  B\n3  07-04  C\n4  02-29  D\n5  07-04  E\n6  04-07  F\n",
       {}},
      {"--date-order mdy and ymd",
       "",
       "A,7/4/1990\nB,12-31\n",
       {"--date-order", "mdy"},
       "1  07-04  A\n2  12-31  B\n",
       {}},
      {"--date-order ymd",
       "",
       "A,1990/07/04\nB,90.7.4\n",
       {"--date-order", "ymd"},
       "1  07-04  A\n2  07-04  B\n",
       {}},
      {"--date-order dmy: no such day",
       "",
       "A,31.04.1990\nB,29.02.1990\n",
       {"--date-order", "dmy"},
       "",
       {"users.csv:1: birthday \"31.04.1990\" has no day 31 of April read as day, month, year "
        "(--date-order dmy)",
        "users.csv:2: birthday \"29.02.1990\" is no day: 1990 is not a leap year"}},
      {"DOS bytes: the hint names cp437",
       "",
       "M\x81ller,07-04\n",
       {},
       "",
       {"malformed UTF-8 at byte 2 (81h); it looks like the DOS code page 437 or 850: try "
        "--encoding cp437"}},
      {"--encoding cp437",
       "",
       "M\x81ller,07-04\n",
       {"--encoding", "cp437"},
       "1  07-04  Müller\n",
       {}},
      {"--encoding latin1",
       "",
       "Ren\xE9"
       "e,07-04\n",
       {"--encoding", "Latin1"},
       "1  07-04  Renée\n",
       {}},
      {"an encoding the system does not know",
       "",
       "Ada,07-04\n",
       {"--encoding", "no-such-encoding"},
       "",
       {"--encoding \"no-such-encoding\": the system knows no such encoding"}},
      {"UTF-16 cut inside a character",
       "",
       Utf16("A,07-04\nB", false).substr(0, 17),
       {"--encoding", "utf-16le"},
       "",
       {"users.csv:2: the file ends inside a character: byte 17 is no character in utf-16le"}},
      {"UTF-16 BE with its mark, no option",
       "",
       "\xFE\xFF" + Utf16("Ada,07-04\r\n", true),
       {},
       "1  07-04  Ada\n",
       {}},
      {"UTF-16 LE without a mark, no option",
       "",
       Utf16("Bob\t01-02\n", false),
       {},
       "1  01-02  Bob\n",
       {}},
  };
  for (const Case& c : cases) Expect(c);
}

// What export --bom writes is UTF-8 with a byte-order mark and CR LF line
// ends, and import reads it back into the same user file.
TEST(ImportSpreadsheets, ExportWithAByteOrderMarkGoesBackIntoTheSameFile) {
  TempDir dir;
  LayHostIn(dir.path());
  // The names are stored in DOS code page bytes, 82h for é and 89h for ë, so the trip converts
  // them both ways; the comma in the second name makes export quote it.
  const std::string users = UserRecord("Jos\x82", "07-04") + UserRecord("Lovelace, Ada", "12-10") +
                            UserRecord("Zo\x89", "02-29");
  WriteFile(dir / "DATA/BDAY.USR", users);
  const RunResult exported = RunBdayctl(dir.path(), {"export", "--bom"});
  ASSERT_EQ(exported.exit_status, 0) << exported.standard_error;
  EXPECT_EQ(exported.standard_output,
            "\xEF\xBB\xBFname,birthday\r\nJosé,07-04\r\n\"Lovelace, Ada\",12-10\r\nZoë,02-29\r\n");
  // Given a file name, export must write the same bytes it printed above.
  ASSERT_EQ(RunBdayctl(dir.path(), {"export", "--bom", "users.csv"}).exit_status, 0);
  EXPECT_EQ(ReadFile(dir / "users.csv"), exported.standard_output);
  // Emptied first, or an import that did nothing would still leave the old records for the last
  // check to find.
  WriteFile(dir / "DATA/BDAY.USR", "");
  // Neither encoding nor separator nor date order is given: what export writes must be readable
  // without options.
  const RunResult imported = RunBdayctl(dir.path(), {"import", "--replace", "users.csv"});
  ASSERT_EQ(imported.exit_status, 0) << imported.standard_error;
  // Compared as raw bytes, which holds the order of the records and the code page of the names as
  // well as the users themselves.
  EXPECT_EQ(ReadFile(dir / "DATA/BDAY.USR"), users);
}

}  // namespace
}  // namespace bday::testing
