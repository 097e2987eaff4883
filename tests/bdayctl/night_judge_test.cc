// status's judge of the night, asked through an in-memory host on a fixed
// day: the verdict it gives there is the one it gives for the same files on
// disk, so that it can be tested without a disk or a clock set from outside.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#undef WriteConsole  // windows.h's name for its console function
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "announcer/announcer_run.h"
#include "announcer/greeting.h"
#include "bdayctl/command.h"
#include "hosts/mem_host.h"
#include "tests/support/laid_night.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

// Judge fixes its clock at 4 July, so a run made on kJuly4 counts as tonight's and one made on
// kJuly3 as yesterday's.
constexpr announcer::CalendarDate kJuly3 = {2024, 7, 3};
constexpr announcer::CalendarDate kJuly4 = {2024, 7, 4};

// One row of the table that the in-memory test and the on-disk tests share. The same files are
// laid in either place and the run is made on run_on, but the verdict is asked for 4 July whatever
// run_on says.
struct Night {
  const char* name;
  std::vector<LaidFile> files;
  announcer::CalendarDate run_on;  // the night the run had
  int status;                      // what the judge says of 4 July
  std::string verdict;             // the start of its last line
};

// screen_prefix changes only what bday.dat says. The old screen is laid in gfiles/ either way, so
// Board("nowhere/") gives a configuration whose screen directory holds no laid file. Of the two
// users only Ada has her birthday on 4 July.
std::vector<LaidFile> Board(const std::string& screen_prefix) {
  return {{"bday.dat", ConfigText(screen_prefix, "data/")},
          {"data/WELCOME.ORI", "Welcome\r\n"},
          {"data/WELCOMEC.ORI", "\x1b[1mWelcome\r\n"},
          {"data/BDAY.USR", UserRecord("Ada", "07-04") + UserRecord("Bob", "01-01")},
          {"gfiles/WELCOME", "an old screen\r\n"}};
}

std::vector<Night> Nights() {
  std::vector<LaidFile> fifo_users = Board("gfiles/");
  // Index 3 is the BDAY.USR entry of Board, so a file added before it there would make this line
  // replace the wrong one.
  fifo_users[3] = {"data/BDAY.USR", "", LaidFile::Kind::kFifo};
  return {
      {"tonight's run rebuilt every screen", Board("gfiles/"), kJuly4, 0,
       "Today's run (07-04-2024) succeeded"},
      {"the last run was yesterday's", Board("gfiles/"), kJuly3, 1,
       "Today's run (07-04-2024) failed: no screen was rebuilt today"},
      {"tonight's run logged a missing directory", Board("nowhere/"), kJuly4, 1,
       "Today's run (07-04-2024) failed"},
      {"the user file is a FIFO", fifo_users, kJuly4, 1, "Today's run (07-04-2024) failed"},
  };
}

struct Verdict {
  int status = 0;
  std::string out;
  std::string err;
};

// Takes any host, so the same call serves MemHost and SystemHost and their results can be compared
// field by field. Only the date comes from the fixed clock; the times of the files are the host's
// own.
Verdict Judge(fileio::Host& host) {
  FixedClock clock(kJuly4);
  std::ostringstream out;
  std::ostringstream err;
  Verdict verdict;
  verdict.status = bdayctl::ReportNight(host, clock, out, err);
  verdict.out = out.str();
  verdict.err = err.str();
  return verdict;
}

// Returns the last line that holds text, without its newline. For "a\nbc\n", end is 3 and start is
// 1, so two characters are taken from index 2: "bc". With no earlier newline start is npos, and
// the unsigned end - start wraps to end + 1: "ok\n" has end 1 and gives the two characters "ok".
// Empty text gives an empty string.
std::string LastLine(const std::string& text) {
  const std::size_t end = text.find_last_not_of('\n');
  const std::size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// The night laid in memory, the run done there at 00:05 of its day.
void RunInMemory(MemHost& host, const Night& night) {
  // The files are laid a day (86400 seconds) before the run, so a screen the run does not rewrite
  // keeps an older date than one it does.
  host.SetTime(LocalSeconds(night.run_on, 0, 5) - 86400);
  Lay(host, night.files);
  // The host's time and the clock's date are set apart from each other and must name the same day:
  // the first dates what the run writes, the second tells the run which birthdays to look for.
  host.SetTime(LocalSeconds(night.run_on, 0, 5));
  FixedClock clock(night.run_on);
  announcer::AnnouncerRun(host, clock);
}

TEST(NightJudge, InMemoryOnAFixedDay) {
  for (const Night& night : Nights()) {
    SCOPED_TRACE(night.name);
    MemHost host;
    RunInMemory(host, night);
    const Verdict verdict = Judge(host);
    EXPECT_EQ(verdict.status, night.status) << verdict.out << verdict.err;
    // Only the start is compared, since the table leaves out the reasons that may follow the
    // verdict on that line.
    EXPECT_TRUE(LastLine(verdict.out).starts_with(night.verdict)) << verdict.out;
  }
}

// The sysop's nights, in words: each row lays a host, runs bday at 00:05
// on 4 July and changes the host after; status at noon must say these
// lines, and never the words the row forbids.
struct SaidNight {
  const char* name;
  std::vector<std::string> templates;    // under data/
  std::string users;                     // data/BDAY.USR
  std::function<void(MemHost&)> before;  // before the run
  std::function<void(MemHost&)> after;   // after it
  int status;
  // Each entry must equal a whole line of the output, not just a part of one; the order of the
  // lines is not checked.
  std::vector<std::string> said;
  // Each entry is looked for as a substring anywhere in the output, so a short word here rules out
  // every line that holds it.
  std::vector<std::string> never;
};

// One template for each of the screens WELCOME, WELCOMEC and WELCOMEG; the "1 of 3 screens"
// expected below counts these.
const std::vector<std::string> kThree = {"WELCOME.ORI", "WELCOMEC.ORI", "WELCOMEG.ORI"};

// A full disk's end of the screen at `path`: its greeting stops after the
// first name's line.
void CutAfterAName(MemHost& host, const std::string& path) {
  // The file must exist and already end in a greeting, so this belongs after the run.
  const std::string bytes = *host.FileBytes(path);
  // The search goes from the end, so the greeting cut is the last one in the file. What stays is
  // everything before it, its opening and one name's line.
  const std::size_t at = bytes.rfind(announcer::kGreetingHead);
  host.AddFile(path, bytes.substr(0, at + announcer::kGreetingOpening + announcer::kGreetedLine));
}

// Leaves the host's time at the given hour, so whatever is added later carries that hour too. The
// record goes at the end of the file, and the records before it keep their numbers.
void AddAt(MemHost& host, int hour, const std::string& record) {
  host.SetTime(LocalSeconds(kJuly4, hour, 0));
  host.AddFile("data/BDAY.USR", *host.FileBytes("data/BDAY.USR") + record);
}

// Names count from 1 in file order, so a user's number is also the record number: record 12 is
// User 12, as the thirteen-user row expects.
std::string Users(int count, const std::string& key) {
  std::string users;
  for (int i = 1; i <= count; ++i) users += UserRecord("User " + std::to_string(i), key);
  return users;
}

// Ada and Cy share 4 July, with Bob of the 3rd between them. A greeting cut after one name
// therefore still greets Ada and lacks Cy.
const std::string kTwoToday =
    UserRecord("Ada", "07-04") + UserRecord("Bob", "07-03") + UserRecord("Cy", "07-04");

std::vector<SaidNight> SaidNights() {
  // The test calls before and after on every row, and calling an empty std::function throws, so a
  // row with nothing to do needs this stand-by.
  const auto nothing = [](MemHost&) {};
  return {
      {"a full disk cut the last screen, then an unrelated user was added",
       kThree,
       kTwoToday,
       nothing,
       [](MemHost& host) {
         // The cut comes first, while the host's time is still the run's 00:05, which the expected
         // line reports. AddAt then moves it to 09:00, so the user file is newer than the screens.
         CutAfterAName(host, "gfiles/WELCOMEG");
         AddAt(host, 9, UserRecord("Dee", "01-01"));
       },
       1,
       {"gfiles/WELCOMEG: written 2024-07-04 00:05 (today), ends in a greeting cut short after 1 "
        "name of the run's 2, as a full disk stops the run",
        "Today's run (07-04-2024) failed: 1 of 3 screens were not rebuilt (gfiles/WELCOMEG)."},
       {"added since", "succeeded"}},
      {"the only screen cut after a name, then an unrelated user was added",
       {"WELCOMEG.ORI"},
       kTwoToday,
       nothing,
       [](MemHost& host) {
         // No other screen of this run is left to compare with. A greeting of Ada alone could be a
         // cut one, or a whole one from before Cy was added, so the row expects "may have failed"
         // and still status 1.
         CutAfterAName(host, "gfiles/WELCOMEG");
         AddAt(host, 9, UserRecord("Dee", "01-01"));
       },
       1,
       {"gfiles/WELCOMEG: written 2024-07-04 00:05 (today), ends in a greeting of the first 1 of "
        "today's users (greets 1 user; a run today greets 2 users); the user file changed after "
        "it, so status cannot tell whether Cy was added since or the greeting was cut short after "
        "its last name, as a full disk stops the run",
        "Today's run (07-04-2024) may have failed: status cannot tell whether gfiles/WELCOMEG "
        "holds the whole greeting the run wrote."},
       {"added since:", "succeeded"}},
      {"a screen that is a link to the null device",
       kThree,
       kTwoToday,
       [](MemHost& host) {
         // Done before the run, so that the run itself writes through the link. The screen then
         // keeps no greeting to read back, yet the night is expected to count as a success.
         host.AddSpecial("dev/null", fileio::FileKind::kCharacterDevice);
         host.AddLink("gfiles/WELCOMEG", "/dev/null");
       },
       nothing,
       0,
       {"gfiles/WELCOMEG: a character device, or a link to one: the run writes the screen into "
        "it as into a file, so its output goes to that device",
        "Today's run (07-04-2024) succeeded: every screen that has a template was rebuilt."},
       {"not rebuilt"}},
      {"a template moved away after yesterday's run",
       {"WELCOME.ORI", "WELCOMEG.ORI"},
       kTwoToday,
       [](MemHost& host) {
         // The host's time is still 3 July here, so the screen looks like the work of yesterday's
         // run, greeting Bob of 07-03. This row lays no WELCOMEC.ORI, and tonight's run leaves the
         // screen as it is.
         host.AddFile("gfiles/WELCOMEC",
                      "Welcome\r\n" + Greeting({PaddedName("Bob")}));  // the 3rd's
       },
       nothing,
       0,
       {"warning: gfiles/WELCOMEC: there without its template data/WELCOMEC.ORI: no run "
        "rebuilds it, so callers see on it for ever the greeting of 07-03, its users' birthday; "
        "fix: put data/WELCOMEC.ORI back; 'bdayctl init' makes it from gfiles/WELCOMEC less its "
        "greeting; or remove gfiles/WELCOMEC",
        "Today's run (07-04-2024) succeeded: every screen that has a template was rebuilt."},
       {}},
      {"a user born today added after the run",
       kThree,
       kTwoToday,
       nothing,
       [](MemHost& host) { AddAt(host, 9, UserRecord("Late", "07-04")); },
       0,
       {"gfiles/WELCOME: written 2024-07-04 00:05 (today), ends in the greeting of the user file "
        "as the run read it (greets 2 users); the user file changed after it (added since: Late: "
        "today's screens do not greet them; the next scheduled run is tomorrow's, for tomorrow's "
        "date, and a run today would), and a run today greets 3 users"},
       {"whom tonight's run greets"}},
      {"thirteen users born today",
       kThree,
       Users(13, "07-04"),
       nothing,
       nothing,
       0,
       {"data/BDAY.USR: 13 users share the birthday 07-04, and the greeting has room for 11: the "
        "run greets the first 11 in file order, so the file's order decides, and passes over "
        "record 12 (User 12), record 13 (User 13)",
        "gfiles/WELCOME: written 2024-07-04 00:05 (today), ends in today's greeting (greets 11 "
        "users)"},
       {}},
  };
}

// The order of the steps is what each row rests on: set-up and before happen at 00:05 on 3 July,
// the run at 00:05 on 4 July, and after starts from the run's time unless it moves it.
TEST(NightJudge, EachNightIsToldAsItWas) {
  for (const SaidNight& night : SaidNights()) {
    SCOPED_TRACE(night.name);
    MemHost host;
    host.SetTime(LocalSeconds(kJuly3, 0, 5));
    host.AddFile("bday.dat", ConfigText("gfiles/", "data/"));
    for (const std::string& name : night.templates) host.AddFile("data/" + name, "Welcome\r\n");
    host.AddFile("data/BDAY.USR", night.users);
    // No screen is laid at the start, so the directory bday.dat names for them is made by itself.
    host.AddDirectory("gfiles");
    night.before(host);
    host.SetTime(LocalSeconds(kJuly4, 0, 5));
    FixedClock clock(kJuly4);
    announcer::AnnouncerRun(host, clock);
    night.after(host);
    const Verdict verdict = Judge(host);
    EXPECT_EQ(verdict.status, night.status) << verdict.out << verdict.err;
    const std::vector<std::string> lines = Lines(verdict.out);
    for (const std::string& said : night.said) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), said), lines.end())
          << verdict.out << "\nlacks " << said;
    }
    for (const std::string& never : night.never) {
      EXPECT_EQ(verdict.out.find(never), std::string::npos) << verdict.out;
    }
  }
}

#ifndef _WIN32
TEST(NightJudge, TheVerdictInMemoryIsTheVerdictOnDisk) {
  for (const Night& night : Nights()) {
    SCOPED_TRACE(night.name);
    MemHost memory;
    RunInMemory(memory, night);
    const Verdict in_memory = Judge(memory);

    TempDir dir;
    Lay(dir.path(), night.files);
    {
      // bday.dat and the paths in it are relative, so the run and the judge must each work from
      // inside the laid directory.
      const InDirectory in(dir.path());
      SystemHost system;
      FixedClock clock(night.run_on);
      announcer::AnnouncerRun(system, clock);
    }
    // The real run stamps its files with the machine's present time, while the judge looks for 4
    // July 2024. The times are copied after the run, since the run's writes would replace them.
    CopyTimes(memory, dir.path());
    const InDirectory in(dir.path());
    SystemHost system;
    const Verdict on_disk = Judge(system);

    EXPECT_EQ(in_memory.out, on_disk.out);
    EXPECT_EQ(in_memory.err, on_disk.err);
    EXPECT_EQ(in_memory.status, on_disk.status);
  }
}
#endif

#ifdef _WIN32
// Gives every file under `root` the time its twin in `memory` has.
void CopyTimesTo(MemHost& memory, const std::filesystem::path& root) {
  for (const auto& [name, bytes] : FilesUnder(root)) {
    std::string twin = name;
    // FilesUnder gives names with Windows's separator; the in-memory host was laid with forward
    // slashes.
    std::replace(twin.begin(), twin.end(), '\\', '/');
    std::int64_t seconds = 0;
    // A failed ASSERT leaves this helper only; the test that called it goes on.
    ASSERT_EQ(memory.LastModified(twin, &seconds), 0) << twin;
    // 100-nanosecond steps since 1601.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(seconds) + 11'644'473'600ULL) * 10'000'000ULL;
    // FILETIME holds the 64-bit count as two 32-bit halves. For seconds = 0 the count is
    // 116444736000000000, which splits into high 0x019DB1DE and low 0xD53E8000.
    const FILETIME when{static_cast<DWORD>(ticks & 0xFFFFFFFFU), static_cast<DWORD>(ticks >> 32U)};
    HANDLE file = ::CreateFileW((root / name).wstring().c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    // Only the last-write time is set; the null pointers leave the creation and access times
    // alone. EXPECT rather than ASSERT lets the handle be closed after a failure.
    EXPECT_NE(::SetFileTime(file, nullptr, nullptr, &when), 0) << name;
    ::CloseHandle(file);
  }
}

TEST(NightJudge, WindowsShowsNamesAsBdayDatSpellsThem) {
  // Rests on Wine: the run asks for GFILES\WELCOME, the disk ignores case,
  // and status names each file as bday.dat spells it, with Windows's
  // separator; the words are otherwise those of the same night in memory.
  for (const Night& night : {Nights()[0], Nights()[1]}) {
    SCOPED_TRACE(night.name);
    MemHost memory;
    RunInMemory(memory, night);
    const Verdict in_memory = Judge(memory);

    TempDir dir;
    // Writes each file's bytes and ignores its kind, which suits the two rows used here but not
    // the FIFO row.
    for (const LaidFile& file : night.files) {
      std::filesystem::create_directories((dir / file.path).parent_path());
      WriteFile(dir / file.path, file.bytes);
    }
    {
      const InDirectory in(dir.path());
      SystemHost system;
      FixedClock clock(night.run_on);
      announcer::AnnouncerRun(system, clock);
    }
    CopyTimesTo(memory, dir.path());
    const InDirectory in(dir.path());
    SystemHost system;
    const Verdict on_disk = Judge(system);

    std::string expected = in_memory.out;
    // In "gfiles/" the slash is at offset 6. Only the screens' paths are changed; those under
    // data/ stay as the in-memory run gave them.
    for (std::size_t at = 0; (at = expected.find("gfiles/", at)) != std::string::npos; ++at) {
      expected[at + 6] = '\\';
    }
    // Makes sure a screen's line is there at all, so that the comparison below cannot pass on two
    // outputs that both lack it.
    EXPECT_NE(on_disk.out.find("gfiles\\WELCOME: written"), std::string::npos) << on_disk.out;
    EXPECT_EQ(on_disk.out, expected);
    EXPECT_EQ(on_disk.err, in_memory.err);
    EXPECT_EQ(on_disk.status, in_memory.status);
  }
}
#endif

}  // namespace
}  // namespace bday::testing
