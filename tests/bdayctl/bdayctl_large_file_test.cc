// The real bdayctl on user files of many blocks, where its loops over every
// record take their short ways: list, list --csv, export and the filters
// give what a plain reading of each record gives, byte for byte, for
// records of every shape; check names every copy of every user, however
// many and however far apart; and list --days and import hold the same
// memory whatever the size of the file or the CSV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "text/cp437.h"
#include "userfile/birthday.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

// The records of one shape each, in turn, from a seed: names of every
// length of plain ASCII, with commas, quotes and blanks in front, CP437
// letters and lines, control bytes, NUL filler, blank names; valid keys
// and keys a run never matches.
std::vector<std::string> MixedRecords(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto pick = [&random](std::string_view from) { return from[random() % from.size()]; };
  const std::string plain = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-'";
  const std::string special(",\"\x81\x94\xB0\xDB\xE1\x1B\x07\r\n\x7F\xFF\0", 14);
  const std::vector<std::string> odd_keys = {
      "7-4  ", "07/04", "13-01", "02-30", std::string("7-4\0\0", 5), "\xB0\xB1-\xB2\xB3"};
  std::vector<std::string> records;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t size = random() % 32;
    std::string name;
    const auto shape = static_cast<unsigned>(random() % 10);
    for (std::size_t at = 0; at < size; ++at) {
      name += shape < 6 ? pick(plain) : (random() % 4 == 0 ? pick(special) : pick(plain));
    }
    if (shape == 6 && !name.empty()) name[0] = ' ';
    std::string record = name;
    record.resize(31, shape == 7 ? '\0' : ' ');
    const int day = static_cast<int>(random() % userfile::kDaysOfYear);
    record += random() % 20 == 0 ? odd_keys[random() % odd_keys.size()] : userfile::KeyOfDay(day);
    records.push_back(record);
  }
  return records;
}

std::string Joined(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& record : records) bytes += record;
  return bytes;
}

// The plain reading: each byte as the character CP437 shows for it.
std::string Shown(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    text += text::Utf8Of(text::Cp437Character(static_cast<unsigned char>(c)));
  }
  return text;
}

std::string_view Trimmed(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.remove_suffix(1);
  return bytes;
}

std::string CsvField(const std::string& field) {
  const bool quote = field.find_first_of(",\"\r\n") != std::string::npos ||
                     (!field.empty() && (field.front() == ' ' || field.back() == ' ')) ||
                     field.starts_with("\xEF\xBB\xBF");
  if (!quote) return field;
  std::string quoted = "\"";
  for (const char c : field) quoted += c == '"' ? "\"\"" : std::string(1, c);
  return quoted + "\"";
}

std::string ListLine(std::size_t number, const std::string& record, std::size_t width) {
  std::string digits = std::to_string(number);
  return std::string(width - digits.size(), ' ') + digits + "  " +
         Shown(std::string_view(record).substr(31)) + "  " +
         Shown(Trimmed(std::string_view(record).substr(0, 31))) + "\n";
}

std::string CsvLine(std::size_t number, const std::string& record) {
  return std::to_string(number) + "," +
         CsvField(Shown(Trimmed(std::string_view(record).substr(31)))) + "," +
         CsvField(Shown(Trimmed(std::string_view(record).substr(0, 31)))) + "\r\n";
}

std::string ExportLine(const std::string& record) {
  return CsvField(Shown(Trimmed(std::string_view(record).substr(0, 31)))) + "," +
         CsvField(Shown(Trimmed(std::string_view(record).substr(31)))) + "\r\n";
}

bool IsValidKey(const std::string& record) {
  return userfile::KeyDay(std::string_view(record).substr(31)) >= 0;
}

TEST(LargeFile, ListAndExportSayOfEveryRecordWhatAPlainReadingSays) {
  TempDir dir;
  // 20,000 records: three blocks of the reads, and record numbers of one
  // to five digits.
  const std::vector<std::string> records = MixedRecords(20000, 20240704);
  WriteFile(dir / "users.usr", Joined(records) + "piece");
  const std::size_t width = std::to_string(records.size()).size();
  std::string list;
  std::string csv = "record,birthday,name\r\n";
  std::string exported = "name,birthday\r\n";
  std::string july_4;
  std::string july;
  for (std::size_t i = 0; i < records.size(); ++i) {
    list += ListLine(i + 1, records[i], width);
    csv += CsvLine(i + 1, records[i]);
    exported += ExportLine(records[i]);
    if (records[i].compare(31, 5, "07-04") == 0) july_4 += ListLine(i + 1, records[i], width);
    if (records[i].compare(31, 3, "07-") == 0 && IsValidKey(records[i])) {
      july += ListLine(i + 1, records[i], width);
    }
  }
  ASSERT_FALSE(july_4.empty());
  const struct {
    std::vector<std::string> args;
    const std::string& out;
  } cases[] = {
      {{"list"}, list},
      {{"list", "--csv"}, csv},
      {{"export"}, exported},
      {{"list", "--date", "07-04"}, july_4},
      {{"list", "--month", "7"}, july},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--file", (dir / "users.usr").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = RunBdayctl(dir.path(), args);
    EXPECT_EQ(result.exit_status, 0) << c.args.back() << result.standard_error;
    EXPECT_TRUE(result.standard_output == c.out) << c.args.back() << ": differs";
  }
  // What export writes to a file, import --replace turns back into the records.
  ASSERT_EQ(RunBdayctl(dir.path(), {"--file", "users.usr", "export", "users.csv"}).exit_status, 0);
  EXPECT_TRUE(ReadFile(dir / "users.csv") == exported);
}

// list --json: a document that any JSON reader takes, whose records say
// what the words and CSV say, for names of every shape (control bytes,
// quotes, CP437 letters, NULs); and with a filter, the records the words
// list.
TEST(LargeFile, ListJsonGivesEveryRecordAsAPlainReadingDoes) {
  TempDir dir;
  const std::vector<std::string> records = MixedRecords(20000, 20270102);
  WriteFile(dir / "users.usr", Joined(records) + "piece");
  for (const std::vector<std::string>& filter :
       {std::vector<std::string>{}, {"--date", "07-04"}, {"--month", "12"}}) {
    std::vector<std::string> args = {"--file", "users.usr", "list", "--json"};
    args.insert(args.end(), filter.begin(), filter.end());
    const RunResult result = RunBdayctl(dir.path(), args);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    ASSERT_TRUE(result.standard_output.ends_with("]}\n"));
    ASSERT_EQ(result.standard_output.find('\n'), result.standard_output.size() - 1);
    const nlohmann::json listed = nlohmann::json::parse(result.standard_output);
    std::vector<std::string> plain = {"--file", "users.usr", "list"};
    plain.insert(plain.end(), filter.begin(), filter.end());
    const std::vector<std::string> lines = Lines(RunBdayctl(dir.path(), plain).standard_output);
    ASSERT_EQ(listed["records"].size(), lines.size());
    if (filter.empty()) {
      ASSERT_EQ(lines.size(), records.size());
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto& element = listed["records"][i];
      const std::size_t number = element["number"];
      ASSERT_GE(number, 1U);
      ASSERT_LE(number, records.size());
      const std::string& record = records[number - 1];
      EXPECT_EQ(element["birthday"], Shown(Trimmed(std::string_view(record).substr(31))));
      EXPECT_EQ(element["name"], Shown(Trimmed(std::string_view(record).substr(0, 31))));
      EXPECT_EQ(lines[i] + "\n", ListLine(number, record, std::to_string(records.size()).size()));
    }
  }
  // A missing user file lists nothing, as the words do.
  const RunResult none = RunBdayctl(dir.path(), {"--file", "none.usr", "list", "--json"});
  EXPECT_EQ(none.exit_status, 0);
  EXPECT_EQ(none.standard_output, "{\"records\":[]}\n");
  // --csv and --json exclude each other.
  EXPECT_EQ(RunBdayctl(dir.path(), {"--file", "users.usr", "list", "--csv", "--json"}).exit_status,
            2);
}

// "record N: the same name and birthday as record M": each N with its M.
std::map<std::uint64_t, std::uint64_t> DuplicatesReported(const std::string& out) {
  std::map<std::uint64_t, std::uint64_t> found;
  constexpr std::string_view kSame = ": the same name and birthday as record ";
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t same = line.find(kSame);
    const std::size_t record = line.rfind(": record ", same);
    if (same == std::string::npos || record == std::string::npos) continue;
    found[std::stoull(line.substr(record + 9))] = std::stoull(line.substr(same + kSame.size()));
  }
  return found;
}

// How a name looks on a screen: blanks, no-break spaces (FFh) and NULs
// alike, a run of them as one blank, none at either end.
std::string LooksOf(std::string_view name) {
  std::string looks;
  bool blank = false;
  for (const char c : name) {
    if (c == ' ' || c == '\xFF' || c == '\0') {
      blank = true;
      continue;
    }
    if (blank && !looks.empty()) looks += ' ';
    blank = false;
    looks += c;
  }
  return looks;
}

TEST(LargeFile, CheckNamesTheFirstCopiesWithTheirFirstsAndCountsTheRest) {
  TempDir dir;
  // Users repeated next to each other, a few apart and blocks apart, with
  // NUL filler where the first has blanks, three times and more; and one
  // user 70,000 times, more than a share of the numbers check sorts them
  // by holds, and more than its quick way takes at once.
  const std::size_t many = kSanitizerBuild ? 20000 : 70000;
  const std::vector<std::string> base = MixedRecords(30000, 7);
  std::mt19937 random(11);
  // The copies, each to go in front of a record of `base`.
  std::vector<std::pair<std::size_t, std::string>> copies;
  for (std::size_t n = 0; n < 3000; ++n) {
    const std::size_t from = random() % base.size();
    const std::size_t distance = n % 3 == 0 ? 1 : n % 3 == 1 ? random() % 50 + 1 : random() % 20000;
    std::string copy = base[from];
    if (n % 7 == 0) {
      const std::size_t size = Trimmed(std::string_view(copy).substr(0, 31)).size();
      std::fill(copy.begin() + static_cast<std::ptrdiff_t>(size), copy.begin() + 31, '\0');
    }
    copies.emplace_back(std::min(base.size(), from + distance), copy);
  }
  for (std::size_t n = 0; n < many; ++n) {
    copies.emplace_back(random() % base.size(), UserRecord("Crowd", "05-05"));
  }
  std::stable_sort(copies.begin(), copies.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> records;
  auto copy = copies.begin();
  for (std::size_t i = 0; i <= base.size(); ++i) {
    for (; copy != copies.end() && copy->first == i; ++copy) records.push_back(copy->second);
    if (i < base.size()) records.push_back(base[i]);
  }
  WriteFile(dir / "users.usr", Joined(records));

  std::map<std::uint64_t, std::uint64_t> expected;
  std::map<std::string, std::uint64_t> first;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string user = LooksOf(records[i].substr(0, 31)) + '|' + records[i].substr(31);
    const auto [at, added] = first.emplace(user, i + 1);
    if (!added) expected[i + 1] = at->second;
  }
  ASSERT_GT(expected.size(), many);
  const RunResult result = RunBdayctl(dir.path(), {"--file", "users.usr", "check"});
  EXPECT_EQ(result.exit_status, 1) << result.standard_error;
  // The first 50 copies in file order are named with their firsts, the
  // rest counted in one line.
  std::map<std::uint64_t, std::uint64_t> named;
  for (auto it = expected.begin(); named.size() < 50; ++it) named.insert(*it);
  EXPECT_EQ(DuplicatesReported(result.standard_output), named);
  const auto unnamed = std::next(expected.begin(), 50);
  EXPECT_NE(result.standard_output.find(
                ": record " + std::to_string(unnamed->first) + ": " +
                std::to_string(expected.size() - 50) +
                " more records with the same name and birthday as an earlier record (" +
                std::to_string(expected.size()) + " in all; the first 50 are named above)"),
            std::string::npos)
      << result.standard_output;
}

// A run of bdayctl with `args` in `dir`, and its peak resident memory in
// KiB (0 where /usr/bin/time is missing, and on Windows, where a path of
// Linux may name a file that Wine cannot start).
std::pair<RunResult, std::uint64_t> RunMeasured(const fs::path& dir,
                                                const std::vector<std::string>& args,
                                                const ToolOptions& options = {}) {
  const TempDir scratch;
  ToolOptions measured = options;
  const bool have_time = !kOnWindows && fs::exists("/usr/bin/time");
  if (have_time) {
    measured.wrapper = {"/usr/bin/time", "-f", "%M", "-o", (scratch / "rss").string()};
  }
  RunResult result = RunBdayctl(dir, args, measured);
  if (!have_time) return {result, 0};
  // The last line: a command that fails has "Command exited with ..." before it.
  std::string rss = ReadFile(scratch / "rss");
  while (!rss.empty() && rss.back() == '\n') rss.pop_back();
  return {result, std::stoull(rss.substr(rss.rfind('\n') + 1))};
}

// Records spread over the year, `count` of them, some with keys that
// never match; names of 31 bytes, which a pass holds in about as many, so
// that the smaller of the files compared already fills its passes.
std::string SpreadRecords(std::size_t count) {
  std::string bytes;
  bytes.reserve(count * 36);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string key =
        i % 97 == 0 ? "7-4  " : userfile::KeyOfDay(static_cast<int>(i * 7919 % 366));
    std::string name = "User " + std::to_string(i) + " ";
    name.resize(31, 'y');
    bytes += UserRecord(name, key);
  }
  return bytes;
}

// list --days collects each day's records in passes of a bounded size:
// the same output as a sort of the records by day, and the same memory
// for a file four times as large. (Not under the sanitizers, whose memory
// is their own.)
TEST(LargeFile, ListDaysTakesTheDaysInPassesOfBoundedMemory) {
  BDAY_LINUX_ONLY("the date bdayctl takes as today, set by faketime");
  const std::size_t small = kSanitizerBuild ? 50000 : 300000;
  std::vector<std::uint64_t> peaks;
  // The spread records; then one day with more records than a pass holds,
  // listed as its pass meets them, between days that fit.
  std::string crowded;
  for (std::size_t i = 0; i < 230000; ++i) {
    crowded += UserRecord("User " + std::to_string(i), i % 1000 == 0 ? "03-02" : "03-03");
  }
  // The same with names of 31 bytes, whose entries a pass holds fewer of.
  std::string crowded_long;
  for (std::size_t i = 0; i < 300000; ++i) {
    std::string name = "User " + std::to_string(i);
    name.resize(31, 'x');
    crowded_long += UserRecord(name, i % 1000 == 0 ? "03-02" : "03-03");
  }
  // Names of every kind spread over passes: plain ones, whose lines are
  // written from the entries, between CP437 letters, control bytes, NUL
  // filler and leading blanks, which are listed as their records.
  std::string mixed;
  for (std::size_t i = 0; i < 2 * small; ++i) {
    static const char* const kKinds[] = {"User ", "Gr\x81n ", "Ctl\x01 ", " Lead ", "Comma, "};
    std::string name = kKinds[i % 5] + std::to_string(i);
    name.resize(i % 3 == 0 ? 31 : name.size() + 2, i % 4 == 0 ? '\0' : ' ');
    name.resize(31, ' ');
    const std::string key =
        i % 89 == 0 ? "02-30" : userfile::KeyOfDay(static_cast<int>(i * 7919 % 366));
    mixed += UserRecord(name, key);
  }
  for (const std::string& bytes :
       {SpreadRecords(small), SpreadRecords(4 * small), crowded, crowded_long, mixed}) {
    TempDir dir;
    const std::size_t count = bytes.size() / 36;
    WriteFile(dir / "users.usr", bytes);
    // From 1 March 2023: the window runs to 29 February 2024, so it ends
    // with the days of January and February.
    std::vector<std::pair<int, std::size_t>> order;  // day in the window, record
    for (std::size_t i = 0; i < count; ++i) {
      const int day = userfile::KeyDay(std::string_view(bytes).substr(i * 36 + 31, 5));
      if (day >= 0) order.emplace_back((day - 60 + 366) % 366, i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string expected;
    const std::size_t width = std::to_string(count).size();
    for (const auto& [day, i] : order) expected += ListLine(i + 1, bytes.substr(i * 36, 36), width);

    const auto [result, peak] = RunMeasured(
        dir.path(), {"--file", "users.usr", "list", "--days", "366"}, {.date = "2023-03-01"});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_TRUE(result.standard_output == expected) << count << ": differs";
    peaks.push_back(peak);
  }
  if (kSanitizerBuild || peaks[0] == 0) return;
  EXPECT_LT(peaks[1], peaks[0] + 2048) << "KiB";
  EXPECT_LT(std::max(peaks[1], peaks[2]), 32U * 1024) << "KiB";
  EXPECT_LT(peaks[3], 32U * 1024) << "KiB";
}

// list --json writes its array a record at a time: the same memory for a
// file four times as large, and the records all there.
TEST(LargeFile, ListJsonHoldsNoRecord) {
  const std::size_t small = kSanitizerBuild ? 50000 : 300000;
  std::vector<std::uint64_t> peaks;
  // Windows measures no memory here (RunMeasured): the larger file would
  // only cost Wine time.
  const std::vector<std::size_t> counts =
      kOnWindows ? std::vector<std::size_t>{small} : std::vector<std::size_t>{small, 4 * small};
  for (const std::size_t count : counts) {
    TempDir dir;
    WriteFile(dir / "users.usr", SpreadRecords(count));
    const auto [result, peak] = RunMeasured(dir.path(), {"--file", "users.usr", "list", "--json"});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    // SpreadRecords' first and last: record 1 with a key that never
    // matches, as written; the last with the key of its day.
    const std::size_t last = count - 1;
    const std::string last_key =
        last % 97 == 0 ? "7-4" : userfile::KeyOfDay(static_cast<int>(last * 7919 % 366));
    // Names as SpreadRecords pads them.
    const auto name = [](std::size_t i) {
      std::string padded = "User " + std::to_string(i) + " ";
      padded.resize(31, 'y');
      return padded;
    };
    EXPECT_TRUE(result.standard_output.starts_with(
        R"({"records":[{"number":1,"birthday":"7-4","name":")" + name(0) + R"("},{"number":2,)"));
    EXPECT_TRUE(result.standard_output.ends_with(",{\"number\":" + std::to_string(count) +
                                                 ",\"birthday\":\"" + last_key + "\",\"name\":\"" +
                                                 name(last) + "\"}]}\n"));
    peaks.push_back(peak);
  }
  if (kSanitizerBuild || peaks[0] == 0) return;
  EXPECT_LT(peaks[1], peaks[0] + 2048) << "KiB";
  EXPECT_LT(peaks[1], 32U * 1024) << "KiB";
}

// import checks each row and writes it into the new file as it goes: the
// same memory for four times the rows, and a bad row at the very end, or a
// row already in the file, leaves the user file as it was and nothing
// beside it.
TEST(LargeFile, ImportHoldsNoRowAndGivesUpTheNewFileOnABadOne) {
  const std::size_t small = kSanitizerBuild ? 5000 : 100000;
  std::vector<std::uint64_t> peaks;
  // Windows measures no memory here (RunMeasured): the larger CSV would
  // only cost Wine time.
  const std::vector<std::size_t> counts =
      kOnWindows ? std::vector<std::size_t>{small} : std::vector<std::size_t>{small, 4 * small};
  for (const std::size_t count : counts) {
    TempDir dir;
    std::string csv = "name,birthday\r\n";
    for (std::size_t i = 0; i < count; ++i) {
      csv += "User " + std::to_string(i) + "," + userfile::KeyOfDay(static_cast<int>(i % 366)) +
             "\r\n";
    }
    WriteFile(dir / "users.csv", csv);
    const auto [result, peak] =
        RunMeasured(dir.path(), {"--file", "users.usr", "import", "--replace", "users.csv"});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(fs::file_size(dir / "users.usr"), count * 36);
    EXPECT_EQ(ReadFile(dir / "users.usr").substr((count - 1) * 36),
              UserRecord("User " + std::to_string(count - 1),
                         userfile::KeyOfDay(static_cast<int>((count - 1) % 366))));
    peaks.push_back(peak);

    const std::string before = ReadFile(dir / "users.usr");
    const auto refused = [&](const std::vector<std::string>& args, const std::string& says) {
      const RunResult run = RunBdayctl(dir.path(), args);
      EXPECT_EQ(run.exit_status, 1) << says;
      EXPECT_EQ(run.standard_output, "");
      EXPECT_NE(run.standard_error.find(says), std::string::npos) << run.standard_error;
      EXPECT_TRUE(ReadFile(dir / "users.usr") == before) << says;
      EXPECT_EQ(PathsUnder(dir.path()),
                (std::set<std::string>{"users.csv", "users.usr", "more.csv"}));
    };
    WriteFile(dir / "more.csv", csv + "Last,13-13\r\n");
    refused({"--file", "users.usr", "import", "--replace", "more.csv"},
            "more.csv:" + std::to_string(count + 2) + ": there is no month 13");
    // A new row, a row already there and a bad one: each is reported.
    WriteFile(dir / "more.csv", "New,01-01\nUser 7,01-08\nBad,7/4\n");
    refused({"--file", "users.usr", "import", "more.csv"},
            "more.csv:2: User 7, 01-08 is already in the user file as record 8");
    refused({"--file", "users.usr", "import", "more.csv"},
            "more.csv: 1 bad row and 1 row already in the user file; nothing was imported");
  }
  if (kSanitizerBuild || peaks[0] == 0) return;
  EXPECT_LT(peaks[1], peaks[0] + 2048) << "KiB";
}

// Rows repeating rows blocks before them, one a look-alike of its first
// (two blanks for one), and one in the last block, which is not yet
// written when the rows end: each is named with its line and its first's,
// after an empty line that shifts the lines, whether the rows replace the
// file or follow the records that were there (which fill part of the first
// block of the new file).
TEST(LargeFile, ImportNamesRowsRepeatingRowsBlocksBefore) {
  const int rows = kSanitizerBuild ? 16000 : 24000;  // a block holds 7281 records
  std::string csv = "name,birthday\r\n";
  std::vector<int> lines;  // of each row "User i"
  const auto key = [](int i) { return userfile::KeyOfDay(i % 366); };
  int line = 2;
  for (int i = 0; i < rows; ++i, ++line) {
    if (i == 9000) {
      csv += "\r\n";
      ++line;
    }
    csv += "User " + std::to_string(i) + "," + key(i) + "\r\n";
    lines.push_back(line);
  }
  const std::vector<std::pair<std::string, int>> repeats = {
      {"User 3," + key(3), lines[3]},
      {"User  7000," + key(7000), lines[7000]},
      {"User " + std::to_string(rows - 2) + "," + key(rows - 2), lines[rows - 2]}};
  for (const auto& [row, first] : repeats) csv += row + "\r\n";
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "--replace" : "appended");
    TempDir dir;
    std::string old;
    for (int i = 0; i < 1000; ++i) old += UserRecord("Old " + std::to_string(i), "01-01");
    WriteFile(dir / "users.usr", old);
    WriteFile(dir / "users.csv", csv);
    std::vector<std::string> args = {"--file", "users.usr", "import", "users.csv"};
    if (replace) args.insert(args.begin() + 3, "--replace");
    const RunResult run = RunBdayctl(dir.path(), args);
    EXPECT_EQ(run.exit_status, 1);
    std::istringstream said(run.standard_error);
    std::vector<std::string> said_lines;
    for (std::string text; std::getline(said, text);) said_lines.push_back(text);
    ASSERT_EQ(said_lines.size(), repeats.size() + 1) << run.standard_error;
    for (std::size_t i = 0; i < repeats.size(); ++i) {
      const std::string at =
          "bdayctl: users.csv:" + std::to_string(line + static_cast<int>(i)) + ": ";
      EXPECT_EQ(said_lines[i].rfind(at, 0), 0U) << said_lines[i];
      EXPECT_NE(said_lines[i].find(" repeats line " + std::to_string(repeats[i].second) + " "),
                std::string::npos)
          << said_lines[i];
    }
    EXPECT_EQ(said_lines.back(),
              "bdayctl: users.csv: 3 rows repeat an earlier row; nothing was imported");
    EXPECT_TRUE(ReadFile(dir / "users.usr") == old);
  }
}

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Duplicates are named up to 50 and counted past them, in the memory a file
// of as many unique users takes: whether the copies are of one user or in
// many groups, with look-alike names among them.
TEST(LargeFile, CheckNamesFiftyDuplicatesCountsTheRestInFlatMemory) {
  const std::size_t count = kSanitizerBuild || kOnWindows ? 100000 : 1000000;
  TempDir dir;
  std::string unique;
  std::string one_user;
  std::string groups;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string day = "0" + std::to_string(i % 9 + 1) + "-1" + std::to_string(i % 10);
    unique += UserRecord("User " + std::to_string(i), day);
    // Every third copy of Ada's a look-alike of her.
    one_user += UserRecord(i % 3 == 2 ? "Ada\xFF"
                                        "Lovelace"
                                      : "Ada Lovelace",
                           "12-10");
    groups += UserRecord((i % 2 == 0 ? "Group " : "Group  ") + std::to_string(i % 5000), "12-10");
  }
  WriteFile(dir / "unique.usr", unique);
  WriteFile(dir / "one.usr", one_user);
  WriteFile(dir / "groups.usr", groups);
  std::vector<std::uint64_t> peaks;
  for (const char* file : {"unique.usr", "one.usr", "groups.usr"}) {
    // --strict: duplicates are warnings, which fail check only so.
    const auto [result, peak] = RunMeasured(dir.path(), {"--file", file, "check", "--strict"});
    peaks.push_back(peak);
    if (std::string_view(file) == "unique.usr") continue;
    EXPECT_EQ(result.exit_status, 1) << file << result.standard_error;
    const std::map<std::uint64_t, std::uint64_t> named = DuplicatesReported(result.standard_output);
    ASSERT_EQ(named.size(), 50U) << file;
    std::uint64_t record = 0;
    for (const auto& [copy, first] : named) {
      ++record;
      if (std::string_view(file) == "one.usr") {
        // Every record after the first is a copy of it.
        EXPECT_EQ(copy, record + 1);
        EXPECT_EQ(first, 1U);
      } else {
        // Record n repeats the user of record n - 5000, whatever its blanks.
        EXPECT_EQ(copy, 5000 + record);
        EXPECT_EQ(first, record);
      }
    }
    const std::uint64_t users = std::string_view(file) == "one.usr" ? 1 : 5000;
    const std::uint64_t copies = count - users;
    EXPECT_NE(result.standard_output.find(std::to_string(copies - 50) +
                                          " more records with the same name and birthday as an "
                                          "earlier record (" +
                                          std::to_string(copies) +
                                          " in all; the first 50 are named above)"),
              std::string::npos)
        << file << "\n"
        << result.standard_output.substr(0, 3000);
    EXPECT_LE(Lines(result.standard_output), 100U) << file;
  }
  if (kSanitizerBuild || peaks[0] == 0) return;
  // The finder takes about 8 bytes a record in each; copies take no more.
  EXPECT_LT(peaks[1], peaks[0] + 4096) << "KiB";
  EXPECT_LT(peaks[2], peaks[0] + 4096) << "KiB";
}

// A user file of zero bytes, as a crash or a bad copy leaves one, is told
// in a line with its stretches and a count, in little memory; users among
// the zeros are checked as ever, and the zeros are no blank names and no
// duplicates of one another.
TEST(LargeFile, CheckTellsOfZeroFilledRecordsInALineAndLittleMemory) {
  const std::size_t count = kSanitizerBuild || kOnWindows ? 100000 : 1000000;
  TempDir dir;
  WriteFile(dir / "zero.usr", std::string(count * 36, '\0'));
  const auto [result, peak] = RunMeasured(dir.path(), {"--file", "zero.usr", "check"});
  EXPECT_EQ(result.exit_status, 1) << result.standard_error;
  EXPECT_EQ(result.standard_error, "");
  EXPECT_LE(Lines(result.standard_output), 100U) << result.standard_output.substr(0, 2000);
  EXPECT_NE(result.standard_output.find(": record 1: " + std::to_string(count) + " of the " +
                                        std::to_string(count) +
                                        " records are nothing but zero bytes (records 1-" +
                                        std::to_string(count) + "), as a crash or a bad copy"),
            std::string::npos)
      << result.standard_output;
  if (!kSanitizerBuild && peak != 0) {
    EXPECT_LT(peak, 64U * 1024) << "KiB";
  }

  const std::string zero(36, '\0');
  std::string mixed = UserRecord("Ada", "07-04");
  for (const std::size_t stretch : {3U, 1U, 2U, 1U, 1U, 1U, 1U}) {
    for (std::size_t i = 0; i < stretch; ++i) mixed += zero;
    mixed += UserRecord("Bob", "7-4");
  }
  WriteFile(dir / "mixed.usr", mixed + zero + UserRecord("Ada", "07-04"));
  const RunResult mixed_check = RunBdayctl(dir.path(), {"--file", "mixed.usr", "check"});
  const std::string& out = mixed_check.standard_output;
  EXPECT_NE(out.find(": record 2: 11 of the 20 records are nothing but zero bytes (records 2-4, "
                     "6, 8-9, 11, 13 and 3 more stretches)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("'bdayctl remove \"\"' removes these records"), std::string::npos);
  EXPECT_NE(out.find(": record 5: birthday \"7-4  \" of Bob never matches"), std::string::npos);
  EXPECT_NE(out.find(": record 20: the same name and birthday as record 1"), std::string::npos);
  EXPECT_EQ(out.find("blank"), out.find("blank name"));  // only in the fix
  EXPECT_EQ(Lines(out), 1 + 7 + 6 + 1U) << out;          // zeros, bad keys, Bob's repeats, Ada's
}

// The whole-host check takes the user file's findings from the records
// the replay of tonight's run reads, reading the file once: they are those
// of check --file, byte for byte, for records of every shape across the
// replay's block bounds, a trailing piece and copies near and far.
#ifndef _WIN32
TEST(LargeFile, CheckOfTheHostReadsTheUserFileOnceAndFindsWhatCheckFileFinds) {
  TempDir dir;
  // Users apart, with a record of every shape among them, and copies: one
  // across the end of the replay's first block of 1 MiB (record 29128),
  // one far from its first.
  const std::vector<std::string> mixed = MixedRecords(2000, 30);
  std::vector<std::string> records;
  records.reserve(90000);
  for (int i = 0; i < 90000; ++i) {
    records.push_back(i % 50 == 7 ? mixed[static_cast<std::size_t>(i / 50)]
                                  : UserRecord("User " + std::to_string(i),
                                               userfile::KeyOfDay(i % userfile::kDaysOfYear)));
  }
  records[29127] = records[29126];
  records[80000] = records[12];
  const std::string users = Joined(records) + "piece";
  LayHost(dir.path(),
          {{"BDAY.DAT", ConfigText("", "")}, {"BDAY.USR", users}, {"WELCOME.ORI", "Welcome\r\n"}});
  const fs::path trace = dir / "trace";
  const RunResult host = RunBdayctl(
      dir.path(), {"check", "--json"},
      {.wrapper = {"strace", "-f", "-y", "-e", "trace=read,pread64", "-o", trace.string()}});
  ASSERT_EQ(WrapperFailure({"strace"}, host), "");
  const RunResult file = RunBdayctl(dir.path(), {"--file", "BDAY.USR", "check", "--json"});
  EXPECT_EQ(host.exit_status, 1) << host.standard_error;
  EXPECT_EQ(file.exit_status, 1) << file.standard_error;

  // The user file's findings, without the names of the file.
  const auto user_findings = [](const std::string& out, bool whole_host) {
    std::vector<nlohmann::json> found;
    const nlohmann::json document = nlohmann::json::parse(out);
    for (nlohmann::json finding : document.at("findings")) {
      if (whole_host && finding.at("file") != "bday.usr") continue;
      finding.erase("file");
      finding.erase("on_disk");
      // The cut that fixes a trailing piece names the file too.
      if (finding.at("problem") == "trailing-piece") finding.erase("fix");
      found.push_back(finding);
    }
    return found;
  };
  const std::vector<nlohmann::json> from_host = user_findings(host.standard_output, true);
  EXPECT_EQ(from_host, user_findings(file.standard_output, false));
  EXPECT_GT(from_host.size(), 50U);
  EXPECT_NE(host.standard_output.find("the file ends in a piece of 5 bytes"), std::string::npos);
  EXPECT_NE(host.standard_output.find(
                R"("where":"record 29128","cause":"the same name and birthday as record 29127)"),
            std::string::npos)
      << host.standard_output.substr(0, 3000);

  // What was read of the user file: the replay's blocks, and the records
  // the duplicates are told from.
  std::uint64_t read = 0;
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("BDAY.USR>") == std::string::npos) continue;
    const std::size_t equals = line.rfind("= ");
    if (equals != std::string::npos) read += std::stoull(line.substr(equals + 2));
  }
  EXPECT_GE(read, users.size());
  constexpr std::uint64_t kCopiesRead = std::uint64_t{64} * 36 * 10;  // a few stretches of records
  EXPECT_LT(read, users.size() + kCopiesRead) << "bytes of the user file read";
}
#endif

// A file of damaged records (garbage copied over the user file, say) is
// reported in a page: the first 50 of each kind of damage by number, the
// rest counted in one line.
TEST(LargeFile, CheckNamesTheFirstDamagedRecordsOfEachKindAndCountsTheRest) {
  TempDir dir;
  std::string users;
  for (int i = 0; i < 20000; ++i) {
    users += UserRecord("Bad" + std::to_string(i), "7-4  ");
    users += UserRecord(std::string("Bell") + '\x07' + std::to_string(i), "07-04");
  }
  WriteFile(dir / "damaged.usr", users);
  const RunResult result = RunBdayctl(dir.path(), {"--file", "damaged.usr", "check"});
  EXPECT_EQ(result.exit_status, 1);
  const std::string& out = result.standard_output;
  EXPECT_LT(Lines(out), 200U) << out.substr(0, 2000);
  EXPECT_NE(out.find(": record 99: birthday \"7-4  \" of Bad49 never matches"), std::string::npos);
  EXPECT_EQ(out.find("of Bad50 "), std::string::npos);
  EXPECT_NE(out.find(": record 101: 19950 more records with a birthday that never matches (20000 "
                     "in all; the first 50 are named above)"),
            std::string::npos)
      << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  EXPECT_NE(out.find(": record 102: 19950 more records with control bytes in the name"),
            std::string::npos);
}

// A line of 100 MB in a CSV is refused as FILE:LINE with its size, in the
// memory of a short one, and the rows after it are still read.
TEST(LargeFile, ImportRefusesALineLongerThanAnyRowInLittleMemory) {
  const std::size_t size = kOnWindows ? 4000000 : kSanitizerBuild ? 20000000 : 100000000;
  TempDir dir;
  WriteFile(dir / "long.csv",
            "name,birthday\r\n\"" + std::string(size, 'A') + "\",07-04\r\nBob,7/4\r\n");
  const auto [result, peak] =
      RunMeasured(dir.path(), {"--file", "users.usr", "import", "--replace", "long.csv"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error,
            "bdayctl: long.csv:2: the row is " + std::to_string(size + 8) +
                " bytes long, more than the 1024 that any name and birthday take; nothing of it "
                "is read\n"
                "bdayctl: long.csv:3: birthday \"7/4\" is not MM-DD: write it as 07-04 for 4 July, "
                "or 04-07 for 7 April; --date-order dmy reads it as 7 April, mdy as 4 July\n"
                "bdayctl: long.csv: 2 bad rows; nothing was imported\n");
  EXPECT_FALSE(fs::exists(dir / "users.usr"));
  if (!kSanitizerBuild && peak != 0) {
    EXPECT_LT(peak, 64U * 1024) << "KiB";
  }
}

// Out of memory, a command says so with the file it was at, not in the
// library's words alone: check of a user file of 4 GiB, whose duplicates
// need more memory than the limit gives.
TEST(LargeFile, OutOfMemoryIsSaidWithTheFile) {
  BDAY_LINUX_ONLY("a limit of the address space, set with prlimit");
  if (kSanitizerBuild) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit";
  TempDir dir;
  {
    std::ofstream sparse(dir / "big.usr", std::ios::binary);
    sparse.seekp(std::streamoff{0xFFFFFFFC} - 1);
    sparse.put('\0');
  }
  const RunResult result = RunBdayctl(dir.path(), {"--file", "big.usr", "check"},
                                      {.wrapper = {"/usr/bin/prlimit", "--as=268435456", "--"}});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error,
            "bdayctl: " + (dir / "big.usr").string() +
                ": the system has no more memory to give, so the command ends here\n");
}

}  // namespace
}  // namespace bday::testing
