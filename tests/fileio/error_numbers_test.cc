// Which number a refusal of the system becomes, wherever in the file
// services it happens: every errno of the table is injected into every kind
// of system call the channels make, on real files.
#include "fileio/error_numbers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/file_channels.h"
#include "hosts/errno_host.h"
#include "hosts/error_codes_windows.h"
#include "tests/support/fault_host.h"
#include "tests/support/test_support.h"
#include "tonight/error_log.h"

namespace {

namespace fs = std::filesystem;
using bday::fileio::ChannelMode;
using bday::fileio::FileChannels;
using bday::testing::FaultHost;
using bday::testing::HostCall;
using bday::testing::ReadFile;
using bday::testing::SystemHost;
using bday::testing::TempDir;
using bday::testing::WriteFile;

struct ErrnoRow {
  int error;
  int number;
};

// ENOENT is left out: it depends on what exists, and is tested on real
// missing files below.
const std::vector<ErrnoRow>& ErrnoTable() {
  static const std::vector<ErrnoRow> table = {
      {ENOTDIR, 76},   {EACCES, 75},      {EPERM, 75},  {EISDIR, 75},       {ETXTBSY, 75},
      {EROFS, 70},     {EMFILE, 67},      {ENFILE, 67}, {ENOMEM, 7},        {EXDEV, 74},
      {ENOSPC, 61},    {EDQUOT, 61},      {EIO, 57},    {ENXIO, 57},        {ENODEV, 57},
      {ENOMEDIUM, 71}, {EMEDIUMTYPE, 72}, {EINVAL, 51}, {EBADF, 51},        {ELOOP, 51},
      {EAGAIN, 51},    {EINTR, 51},       {EFBIG, 61},  {ENAMETOOLONG, 51}, {EOVERFLOW, 51},
  };
  return table;
}

// One failure scenario: its own directory, host and channels.
struct Scenario {
  SystemHost posix;
  FaultHost host{posix};
  FileChannels channels{host};

  // Makes the `k`-th system call from now answer `error`.
  void FailNext(int k, int error) { host.FailCall(host.call_count() + k, error); }
};

struct Site {
  std::string name;
  // Runs the failing operation and returns its number.
  std::function<int(Scenario&, int error)> run;
  bool channel_closed_after;        // the failure leaves channel 1 closed
  bool skip_access_denied = false;  // the rows that give 75
  bool lists_directory = false;     // only a case-sensitive system lists
};

std::vector<Site> Sites() {
  return {
      {"open, Input",
       [](Scenario& s, int error) {
         s.FailNext(1, error);
         return s.channels.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128);
       },
       true},
      {"open, Output",
       [](Scenario& s, int error) {
         s.FailNext(1, error);
         return s.channels.OpenChannel(1, "A.TXT", ChannelMode::kOutput, 128);
       },
       true},
      {"open, Random",
       [](Scenario& s, int error) {
         s.FailNext(1, error);
         return s.channels.OpenChannel(1, "A.TXT", ChannelMode::kRandom, 36);
       },
       true},
      // Only a missing file lets Random create one; any other refusal ends
      // the open there.
      {"open, Random, missing file",
       [](Scenario& s, int error) {
         s.FailNext(1, error);
         const int number = s.channels.OpenChannel(1, "NEW.DAT", ChannelMode::kRandom, 36);
         EXPECT_FALSE(fs::exists("NEW.DAT"));
         EXPECT_EQ(s.host.CountOf(HostCall::kOpen), 1U);
         // On Windows a 76 is looked into by the listing, since a directory
         // there may tell case apart; it makes nothing either.
         if (!bday::testing::kOnWindows || number != 76) {
           EXPECT_EQ(s.host.CountOf(HostCall::kListDirectory), 0U);
         }
         return number;
       },
       true},
      {"length query at open",
       [](Scenario& s, int error) {
         s.FailNext(2, error);
         return s.channels.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128);
       },
       true},
      {"length query at open, Random",
       [](Scenario& s, int error) {
         s.FailNext(2, error);
         return s.channels.OpenChannel(1, "A.TXT", ChannelMode::kRandom, 36);
       },
       true},
      {"first block at open",
       [](Scenario& s, int error) {
         s.FailNext(3, error);
         return s.channels.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128);
       },
       true},
      // The exact name is missing, so the directory is listed for a stored
      // spelling. Access denied there only means the listing is unreadable,
      // which still leaves the exact name to try; that is not this table.
      {"directory listing",
       [](Scenario& s, int error) {
         s.FailNext(2, error);
         const int number = s.channels.OpenChannel(1, "lower.txt", ChannelMode::kInput, 128);
         EXPECT_EQ(s.host.calls().back().call, HostCall::kListDirectory);
         return number;
       },
       true, true, true},
      {"block refill",
       [](Scenario& s, int error) {
         EXPECT_EQ(s.channels.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128), 0);
         std::string line;
         EXPECT_EQ(s.channels.ReadLine(1, &line), 0);
         s.FailNext(1, error);
         line = "untouched";
         const int number = s.channels.ReadLine(1, &line);
         EXPECT_EQ(line, "untouched");
         return number;
       },
       false},
      {"write of the text",
       [](Scenario& s, int error) {
         EXPECT_EQ(s.channels.OpenChannel(1, "OUT.TXT", ChannelMode::kOutput, 128), 0);
         s.FailNext(1, error);
         return s.channels.WriteLine(1, "text");
       },
       false},
      {"write of the line end",
       [](Scenario& s, int error) {
         EXPECT_EQ(s.channels.OpenChannel(1, "OUT.TXT", ChannelMode::kOutput, 128), 0);
         s.FailNext(2, error);
         const int number = s.channels.WriteLine(1, "text");
         EXPECT_EQ(ReadFile("OUT.TXT"), "text");
         return number;
       },
       false},
      {"record read",
       [](Scenario& s, int error) {
         EXPECT_EQ(s.channels.OpenChannel(1, "A.TXT", ChannelMode::kRandom, 36), 0);
         s.FailNext(1, error);
         const int number = s.channels.GetRecord(1, 1);
         bool at_end = false;
         EXPECT_EQ(s.channels.AtEnd(1, &at_end), 0);
         EXPECT_TRUE(at_end) << "a failed read is not a complete one";
         return number;
       },
       false},
      {"length query",
       [](Scenario& s, int error) {
         EXPECT_EQ(s.channels.OpenChannel(1, "A.TXT", ChannelMode::kRandom, 36), 0);
         s.FailNext(1, error);
         std::uint64_t length = 12345;
         const int number = s.channels.ChannelLength(1, &length);
         return number;
       },
       false},
      // The channel is closed even when the system reports a failure.
      {"close",
       [](Scenario& s, int error) {
         EXPECT_EQ(s.channels.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128), 0);
         s.FailNext(1, error);
         return s.channels.CloseChannel(1);
       },
       true},
  };
}

class ErrorNumbers : public ::testing::Test {
 protected:
  ErrorNumbers() : previous_(fs::current_path()) {}
  ~ErrorNumbers() override { fs::current_path(previous_); }

  fs::path previous_;
};

TEST_F(ErrorNumbers, EveryErrnoMapsToItsNumberWhereverItHappens) {
  const std::string content = "first line\r\n" + std::string(300, 'x') + "\r\n";
  for (const Site& site : Sites()) {
    for (const ErrnoRow& row : ErrnoTable()) {
      if (site.skip_access_denied && row.number == 75) continue;
      if (site.lists_directory && bday::testing::kOnWindows) continue;
      SCOPED_TRACE(site.name + ", " + std::strerror(row.error));
      TempDir dir;
      fs::current_path(dir.path());
      WriteFile("A.TXT", content);
      WriteFile("lower.txt", content);
      {
        Scenario s;
        EXPECT_EQ(site.run(s, row.error), row.number);
        if (site.channel_closed_after) {
          // Closed, and no handle is left behind.
          std::uint64_t length = 0;
          EXPECT_EQ(s.channels.ChannelLength(1, &length), 52);
          EXPECT_EQ(s.host.open_handles(), 0U);
          // The number may be opened again at once.
          EXPECT_EQ(s.channels.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128), 0);
        }
        s.channels.CloseAll();
        EXPECT_EQ(s.host.open_handles(), 0U);
      }
      // No refusal changed the files that were there.
      EXPECT_EQ(ReadFile("A.TXT"), content);
      EXPECT_EQ(ReadFile("lower.txt"), content);
      fs::current_path(previous_);
    }
  }
}

TEST_F(ErrorNumbers, CloseAllReportsNoCloseFailureAndClosesEverything) {
  TempDir dir;
  fs::current_path(dir.path());
  WriteFile("A.TXT", "a\r\n");
  Scenario s;
  ASSERT_EQ(s.channels.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128), 0);
  ASSERT_EQ(s.channels.OpenChannel(2, "B.TXT", ChannelMode::kOutput, 128), 0);
  ASSERT_EQ(s.channels.OpenChannel(3, "C.DAT", ChannelMode::kRandom, 36), 0);
  // The first close fails; the other two still happen.
  s.FailNext(1, EIO);
  s.channels.CloseAll();
  EXPECT_EQ(s.host.CountOf(HostCall::kClose), 3U);
  EXPECT_EQ(s.host.open_handles(), 0U);
  // Nothing of the failure is left over for a later operation.
  ASSERT_EQ(s.channels.OpenChannel(1, "A.TXT", ChannelMode::kInput, 128), 0);
  std::string line;
  EXPECT_EQ(s.channels.ReadLine(1, &line), 0);
  EXPECT_EQ(line, "a");
}

TEST_F(ErrorNumbers, MissingNamesGive53Or76) {
  TempDir dir;
  fs::current_path(dir.path());
  fs::create_directory("DATA");
  struct Case {
    std::string name;
    ChannelMode mode;
    int number;
  };
  const std::vector<Case> cases = {
      {"MISSING.TXT", ChannelMode::kInput, 53},
      {"DATA/MISSING.TXT", ChannelMode::kInput, 53},
      {"NODIR/MISSING.TXT", ChannelMode::kInput, 76},
      {"NODIR/MISSING.TXT", ChannelMode::kOutput, 76},
      {"NODIR/MISSING.TXT", ChannelMode::kRandom, 76},
      {"DATA/NODIR/MISSING.TXT", ChannelMode::kRandom, 76},
  };
  Scenario s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.channels.OpenChannel(1, c.name, c.mode, 36), c.number);
    EXPECT_EQ(s.host.open_handles(), 0U);
  }
  EXPECT_TRUE(fs::is_empty("DATA"));
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

// --- One account of the numbers --------------------------------------------

// Text as a reader sees it: no markup, one blank between words.
std::string Plain(std::string text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '`') continue;
    if (c == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == 'f' && i + 2 < text.size()) {  // \fB, \fP, \fI
        i += 2;
        continue;
      }
      if (next == '~') {
        plain.push_back(' ');
        ++i;
        continue;
      }
      if (next == '-') {
        plain.push_back('-');
        ++i;
        continue;
      }
    }
    if (c == ' ' || c == '\n' || c == '\t') {
      if (!plain.empty() && plain.back() != ' ') plain.push_back(' ');
      continue;
    }
    plain.push_back(c);
  }
  while (!plain.empty() && plain.back() == ' ') plain.pop_back();
  return plain;
}

// The words of a roff line: a macro line (".B x", ".BR a ,") gives its
// arguments, those of .BR and .RB joined without blanks.
std::string RoffLine(const std::string& line) {
  if (line.empty() || line[0] != '.') return line;
  const std::size_t blank = line.find(' ');
  if (blank == std::string::npos) return "";
  const std::string macro = line.substr(1, blank - 1);
  std::vector<std::string> args;
  std::string arg;
  bool quoted = false;
  for (std::size_t i = blank + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!arg.empty()) args.push_back(arg);
      arg.clear();
    } else {
      arg.push_back(c);
    }
  }
  if (!arg.empty()) args.push_back(arg);
  const bool alternating = macro.size() == 2;
  std::string words;
  for (const std::string& a : args) words += (words.empty() || alternating ? "" : " ") + a;
  return words;
}

// The numbers of README.md's table of the error log, with their meanings.
std::map<int, std::string> ReadmeNumbers() {
  std::map<int, std::string> numbers;
  std::istringstream in(ReadFile(fs::path(BDAY_SOURCE_DIR) / "README.md"));
  bool table = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "| Number | Meaning |") {
      table = true;
      continue;
    }
    if (!table) continue;
    if (!line.starts_with("|")) break;
    if (line.starts_with("|---")) continue;
    const std::size_t bar = line.find('|', 1);
    numbers[std::stoi(line.substr(1, bar - 1))] =
        Plain(line.substr(bar + 1, line.rfind('|') - bar - 1));
  }
  return numbers;
}

// The numbers of bday(5)'s section "Error numbers", with their meanings.
std::map<int, std::string> ManualNumbers() {
  std::map<int, std::string> numbers;
  std::istringstream in(ReadFile(fs::path(BDAY_SOURCE_DIR) / "man" / "bday.5"));
  bool section = false;
  int number = -1;
  for (std::string line; std::getline(in, line);) {
    if (line == ".SS Error numbers") {
      section = true;
      continue;
    }
    if (!section) continue;
    if (line.starts_with(".SS") || line.starts_with(".SH") || line.starts_with(".PP")) break;
    if (line.starts_with(".TP")) {
      number = -2;  // the next line names the number
    } else if (number == -2) {
      number = std::stoi(RoffLine(line));
      numbers[number] = "";
    } else if (number >= 0) {
      numbers[number] += " " + RoffLine(line);
    }
  }
  for (auto& [n, meaning] : numbers) meaning = Plain(meaning);
  return numbers;
}

// What an operator is told of `number`, as the documents start it.
std::string Told(int number) {
  std::string words(bday::fileio::ErrorMeaning(number));
  return words;
}

bool StartsWithIgnoringFirstCase(const std::string& text, const std::string& start) {
  if (text.size() < start.size() || start.empty()) return false;
  return std::tolower(static_cast<unsigned char>(text[0])) ==
             std::tolower(static_cast<unsigned char>(start[0])) &&
         text.compare(1, start.size() - 1, start, 1) == 0;
}

TEST(ErrorNumberAccount, TheReadmeTheManualAndBdayctlSayTheSameOfEachNumber) {
  const std::map<int, std::string> readme = ReadmeNumbers();
  const std::map<int, std::string> manual = ManualNumbers();
  ASSERT_FALSE(readme.empty());
  std::vector<int> readme_numbers;
  std::vector<int> manual_numbers;
  readme_numbers.reserve(readme.size());
  manual_numbers.reserve(manual.size());
  for (const auto& [n, meaning] : readme) readme_numbers.push_back(n);
  for (const auto& [n, meaning] : manual) manual_numbers.push_back(n);
  EXPECT_EQ(readme_numbers, manual_numbers);

  // Every number a host can give a run, and every one the channels raise
  // but 53 (never logged) and the internal ones, is in both.
  std::set<int> given = {52, 54, 62, 63};  // the channels' and the run's own
  for (int code = 0; code < 4096; ++code) {
    given.insert(bday::hosts::ErrorNumberForErrno(code));
    given.insert(bday::hosts::ErrorNumberForWindowsCode(code));
  }
  given.insert(bday::hosts::ErrorNumberForErrno(ENOMEDIUM));
  given.insert(bday::hosts::ErrorNumberForErrno(EMEDIUMTYPE));
  given.insert(bday::hosts::ErrorNumberForErrno(EDQUOT));
  for (const int n : given) {
    if (n == bday::fileio::kOk || n == bday::fileio::kFileNotFound) continue;
    EXPECT_TRUE(readme.contains(n)) << n << " is not in README.md";
  }
  for (const int n : {5, 6, 55}) {
    EXPECT_FALSE(readme.contains(n)) << n;
    EXPECT_NE(Told(n).find("internal"), std::string::npos) << n;
  }
  const std::string internal = "Numbers 5, 6 and 55 stand for internal faults";
  EXPECT_NE(Plain(ReadFile(fs::path(BDAY_SOURCE_DIR) / "README.md")).find(internal),
            std::string::npos);
  EXPECT_NE(Plain(ReadFile(fs::path(BDAY_SOURCE_DIR) / "man" / "bday.5")).find(internal),
            std::string::npos);

  // Each document's words for a number begin with bdayctl's, which check,
  // status and preview print (ErrorWords).
  for (const auto& [n, meaning] : readme) {
    SCOPED_TRACE(n);
    EXPECT_NE(Told(n), "unknown error");
    EXPECT_TRUE(StartsWithIgnoringFirstCase(meaning, Told(n))) << "README.md: " << meaning;
    EXPECT_EQ(bday::tonight::ErrorWords(n), Told(n) + " (error " + std::to_string(n) + ")");
  }
  for (const auto& [n, meaning] : manual) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(StartsWithIgnoringFirstCase(meaning, Told(n))) << "bday(5): " << meaning;
  }
}

}  // namespace
