// bdayctl list: one line per record of the user file, record number,
// birthday and name, in file order; a filter keeps the records of one day,
// of today or of one month, and --days the next N days in calendar order.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "announcer/clock.h"
#include "bdayctl/command.h"
#include "hosts/system_host.h"
#include "platform/large_buffer.h"
#include "setup/host_setup.h"
#include "text/byte_scan.h"
#include "text/cp437.h"
#include "text/csv.h"
#include "text/tool_error.h"
#include "userfile/birthday.h"
#include "userfile/block_io.h"
#include "userfile/user_file.h"
#include "userfile/user_name.h"

namespace bday::bdayctl {
namespace {

using announcer::kRecordLength;

struct ListOptions {
  std::string date;
  bool today = false;
  int days = 0;
  std::string month;
  bool csv = false;
};

// A record number as the text of a column `width` wide, counted up one at
// a time in a register: the digits' values, last digit in the lowest byte,
// zero above the number's own digits. A copy of the text made byte by byte
// in memory costs a store per digit, and a wide load of those stores waits
// for them to land. Up to 8 digits.
class CountedNumber {
 public:
  static constexpr std::uint64_t kLimit = 100'000'000;

  // REQUIRES: number < kLimit.
  explicit CountedNumber(std::uint64_t number) : number_(number) {
    for (std::uint64_t n = number; n > 0 || digit_count_ == 0; n /= 10) {
      digits_ |= (n % 10) << (8 * digit_count_);
      text_ |= std::uint64_t{0x10} << (8 * digit_count_);
      ++digit_count_;
      next_power_ *= 10;
    }
    text_ |= byte_scan::kBlanks;
  }

  [[nodiscard]] std::uint64_t number() const { return number_; }

  // REQUIRES: number() + 1 < kLimit.
  void Increment() {
    // Adding F6h to each byte makes a 9 FFh, so the carry of the 1 runs
    // through the nines; those come out as 00h, the others lose the F6h
    // again. Bytes above the number's digits are 0 and stay 0 unless the
    // carry reaches them.
    const std::uint64_t sum = digits_ + 0xF6F6F6F6F6F6F6F7U;
    const std::uint64_t high = sum & byte_scan::kHighBits;
    const std::uint64_t kept = (high << 1U) - (high >> 7U);
    digits_ = (sum & kept) - (0xF6F6F6F6F6F6F6F6U & kept);
    if (++number_ == next_power_) {
      text_ |= std::uint64_t{0x10} << (8 * digit_count_);
      ++digit_count_;
      next_power_ *= 10;
    }
  }

  // The text right-aligned in `width` columns (at least the number's
  // digits, at most 8), in the low `width` bytes of a little-endian word.
  [[nodiscard]] std::uint64_t Text(std::size_t width) const {
    return __builtin_bswap64(digits_ | text_) >> (64 - 8 * width);
  }

 private:
  std::uint64_t number_;
  std::uint64_t digits_ = 0;
  std::uint64_t text_ = 0;  // blanks, with 10h more in the bytes of digits (30h)
  unsigned digit_count_ = 0;
  std::uint64_t next_power_ = 1;
};

// Lines of the list, plain or CSV.
class Lines {
 public:
  Lines(BlockOutput& out, bool csv, std::uint64_t records) : out_(out), csv_(csv) {
    for (std::uint64_t n = records; n >= 10; n /= 10) ++width_;
    if (csv_) out_.Append("record,birthday,name\r\n");
  }

  // Every record of `records`, numbered from `first` on.
  void AddAll(std::uint64_t first, std::string_view records) {
    const std::uint64_t count = records.size() / kRecordLength;
#ifdef BDAY_BYTE_SCAN_SSE2
    if constexpr (byte_scan::kLittleEndian) {
      if (!csv_ && width_ <= 8 && first + count < CountedNumber::kLimit) {
        AddPlainRun(first, records);
        return;
      }
    }
#endif
    for (std::uint64_t i = 0; i < count; ++i) {
      Add(first + i, records.substr(i * kRecordLength, kRecordLength));
    }
  }

  void Add(std::uint64_t number, std::string_view record) {
    if (!csv_) {
      out_.Wrote(WriteLine(out_.Room(kLongestLine), number, record));
      return;
    }
    std::array<char, 24> digits{};
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    line_.assign(digits.data(), static_cast<std::size_t>(end - digits.data())).push_back(',');
    field_.clear();
    AppendCp437AsUtf8(field_, TrimmedKey(RecordKey(record)), Controls::kAsGlyphs);
    AppendCsvField(line_, field_);
    line_.push_back(',');
    field_.clear();
    AppendCp437AsUtf8(field_, TrimmedName(RecordName(record)), Controls::kAsGlyphs);
    AppendCsvField(line_, field_);
    line_ += "\r\n";
    out_.Append(line_);
  }

 private:
  // Number, key and name, each byte at most 3 in UTF-8.
  static constexpr std::size_t kLongestLine = 24 + 2 + 3 * kRecordLength + 2 + 1;

  // Writes the plain line of a record at `at`, which has room for
  // kLongestLine bytes; returns its end.
  char* WriteLine(char* at, std::uint64_t number, std::string_view record) const {
    std::array<char, 24> digits{};
    const auto length = static_cast<std::size_t>(
        std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr - digits.data());
    std::memset(at, ' ', digits.size());
    at += width_ > length ? width_ - length : 0;
    std::memcpy(at, digits.data(), length);
    at += length;
    *at++ = ' ';
    *at++ = ' ';
    at = WriteCp437AsUtf8(at, RecordKey(record), Controls::kAsGlyphs);
    *at++ = ' ';
    *at++ = ' ';
    at = WriteCp437AsUtf8(at, TrimmedName(RecordName(record)), Controls::kAsGlyphs);
    *at++ = '\n';
    return at;
  }

#ifdef BDAY_BYTE_SCAN_SSE2
  // Records one after another, mostly printable ASCII, which is its own
  // UTF-8: each such line is a few stores of fixed size, each followed by
  // what overwrites its excess; the rest are written by WriteLine. The
  // number and the place in the output stay in locals, which the stores of
  // the lines cannot change.
  void AddPlainRun(std::uint64_t first, std::string_view records) {
    CountedNumber counted(first);
    if (counted_ && counted_->number() + 1 == first) {
      counted = *counted_;
      counted.Increment();
    }
    const std::size_t width = width_;
    constexpr std::size_t kChunk = kBlockSize / kLongestLine * kRecordLength;
    for (std::size_t chunk = 0; chunk < records.size(); chunk += kChunk) {
      const std::size_t end = std::min(records.size(), chunk + kChunk);
      char* line = out_.Room((end - chunk) / kRecordLength * kLongestLine);
      for (std::size_t at = chunk; at < end; at += kRecordLength) {
        if (at > 0) counted.Increment();
        const char* record = records.data() + at;
        if (!IsPlainRecord(record)) {
          line = WriteLine(line, counted.number(), std::string_view(record, kRecordLength));
          continue;
        }
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record));
        const __m128i middle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 16));
        const std::size_t name_size = PlainNameSize(record);

        const std::uint64_t number = counted.Text(width);
        std::memcpy(line, &number, 8);
        line += width;
        // "  MM-DD  ": two blanks, the key, two blanks.
        const std::uint64_t key = 0x2020U | KeyBits(record) << 16U | std::uint64_t{0x20} << 56U;
        std::memcpy(line, &key, 8);
        line[8] = ' ';
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 9), head);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 25), middle);
        line += 9 + name_size;
        *line++ = '\n';
      }
      out_.Wrote(line);
    }
    counted_ = counted;
  }

  std::optional<CountedNumber> counted_;
#endif

  BlockOutput& out_;
  bool csv_;
  std::size_t width_ = 1;
  std::string line_;
  std::string field_;
};

// The month of --month: 1 to 12, with or without a leading zero.
std::string MonthPrefix(const std::string& month) {
  const bool digits = !month.empty() && month.size() <= 2 &&
                      month.find_first_not_of("0123456789") == std::string::npos;
  const int number = digits ? std::stoi(month) : 0;
  if (number < 1 || number > 12) {
    throw ToolError("--month " + month + ": a month is 01 to 12", kExitUsage);
  }
  return {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10), '-'};
}

// The records a pass of --days holds at most, with their numbers: 8 MiB,
// whatever the size of the file.
constexpr std::size_t kDaysEntry = sizeof(std::uint64_t) + kRecordLength;
constexpr std::uint64_t kDaysPassRecords = (std::uint64_t{8} << 20) / kDaysEntry;

// --days: the days of the window in calendar order, each day's records in
// file order. A first pass over the file counts the records of each day;
// then each further pass collects the records of as many days in a row as
// fit kDaysPassRecords and lists them, and a day with more than that is
// listed as its pass meets its records.
void ListDays(UserFileReader& reader, Lines& lines, int days) {
  std::array<int, kDaysOfYear> slot{};
  slot.fill(-1);
  announcer::CalendarDate date = announcer::SystemClock().Today();
  std::size_t slots = 0;
  for (int i = 0; i < days; ++i, date = NextDay(date)) {
    int& s = slot[static_cast<std::size_t>(KeyDay(KeyOf(date)))];
    if (s < 0) s = static_cast<int>(slots++);  // a window of 366 days may meet one day twice
  }
  const auto slot_of = [&slot](const char* record) {
    const int day = RecordDay(record);
    return day < 0 ? -1 : slot[static_cast<std::size_t>(day)];
  };
  // Calls `take` with the number and the bytes of each record whose day is
  // a slot from `first` to before `end`, in file order.
  const auto pass = [&](std::size_t first, std::size_t end, auto&& take) {
    std::uint64_t number = 0;
    for (std::string_view records = reader.Next(); !records.empty(); records = reader.Next()) {
      for (std::size_t at = 0; at < records.size(); at += kRecordLength) {
        ++number;
        const int s = slot_of(records.data() + at);
        if (s >= static_cast<int>(first) && s < static_cast<int>(end)) {
          take(number, static_cast<std::size_t>(s), records.data() + at);
        }
      }
    }
    reader.Rewind();
  };

  std::vector<std::uint64_t> counts(slots);
  pass(0, slots, [&counts](std::uint64_t, std::size_t s, const char*) { ++counts[s]; });
  for (std::size_t first = 0; first < slots;) {
    if (counts[first] > kDaysPassRecords) {
      pass(first, first + 1, [&lines](std::uint64_t number, std::size_t, const char* record) {
        lines.Add(number, std::string_view(record, kRecordLength));
      });
      ++first;
      continue;
    }
    std::size_t end = first;
    std::uint64_t total = 0;
    while (end < slots && total + counts[end] <= kDaysPassRecords) total += counts[end++];
    if (total > 0) {
      // Each day's entries, the record number then the record, in a stretch
      // of its own. (The file is the one open, so the pass meets what the
      // count met; a day that would have more is cut at its count.)
      fileio::LargeBuffer entries(total * kDaysEntry);
      char* const base = static_cast<char*>(entries.data());
      std::vector<std::uint64_t> start(end - first + 1);
      for (std::size_t s = first; s < end; ++s) {
        start[s - first + 1] = start[s - first] + counts[s];
      }
      std::vector<std::uint64_t> next(start.begin(), start.end() - 1);
      pass(first, end, [&](std::uint64_t number, std::size_t s, const char* record) {
        std::uint64_t& at = next[s - first];
        if (at == start[s - first + 1]) return;
        char* entry = base + at++ * kDaysEntry;
        std::memcpy(entry, &number, sizeof number);
        std::memcpy(entry + sizeof number, record, kRecordLength);
      });
      for (std::size_t s = first; s < end; ++s) {
        for (std::uint64_t i = start[s - first]; i < next[s - first]; ++i) {
          const char* entry = base + i * kDaysEntry;
          std::uint64_t number = 0;
          std::memcpy(&number, entry, sizeof number);
          lines.Add(number, std::string_view(entry + sizeof number, kRecordLength));
        }
      }
    }
    first = end;
  }
}

int RunList(const ListOptions& options, const GlobalOptions& global) {
  std::optional<std::string> key;
  if (!options.date.empty()) {
    std::string error;
    key = ParseBirthday(options.date, &error);
    if (!key) throw ToolError("--date: " + error, kExitUsage);
  }
  if (options.today) key = KeyOf(announcer::SystemClock().Today());
  const std::string month = options.month.empty() ? "" : MonthPrefix(options.month);

  const auto host = fileio::MakeSystemHost();
  const HostFile file = LocateUserFile(*host, global);
  UserFileReader reader(*host, file.on_disk);
  BlockOutput out(*host, host->StandardOutput(), "standard output");
  Lines lines(out, options.csv, reader.record_count());

  if (options.days > 0) {
    ListDays(reader, lines, options.days);
  } else {
    // Keys compared as numbers: the month's as its first three bytes.
    const bool all = !key && month.empty();
    const std::uint64_t mask =
        key ? ~std::uint64_t{0} : KeyBitsOf(std::string_view("\xFF\xFF\xFF\0\0", 5));
    const std::uint64_t wanted = all ? 0 : KeyBitsOf(key ? *key : month + "00") & mask;
    std::uint64_t number = 0;
    for (std::string_view records = reader.Next(); !records.empty(); records = reader.Next()) {
      if (all) {
        lines.AddAll(number + 1, records);
        number += records.size() / kRecordLength;
        continue;
      }
      for (std::size_t at = 0; at < records.size(); at += kRecordLength) {
        ++number;
        const char* record = records.data() + at;
        if ((KeyBits(record) & mask) != wanted) continue;
        const std::string_view bytes(record, kRecordLength);
        if (!key && !IsBirthdayKey(RecordKey(bytes))) continue;
        lines.Add(number, bytes);
      }
    }
  }
  out.Flush();
  return kExitOk;
}

}  // namespace

CommandRunner AttachList(CLI::App& command, const GlobalOptions& global) {
  auto options = std::make_shared<ListOptions>();
  CLI::Option* date =
      command.add_option("--date", options->date, "Only the users born on this day")
          ->type_name("MM-DD");
  CLI::Option* today =
      command.add_flag("--today", options->today, "Only the users whose birthday is today");
  CLI::Option* days =
      command
          .add_option("--days", options->days,
                      "The users whose birthday is in the next N days, today first, by day")
          ->type_name("N")
          ->check(CLI::Range(1, kDaysOfYear));
  CLI::Option* month =
      command.add_option("--month", options->month, "Only the users born in this month")
          ->type_name("MM");
  date->excludes(today)->excludes(days)->excludes(month);
  today->excludes(days)->excludes(month);
  days->excludes(month);
  command.add_flag("--csv", options->csv, "CSV with a header line: record,birthday,name");
  command.footer(
      "Lists the user file, one line per record: the record number, the birthday as stored and "
      "the name, in UTF-8 (the file holds CP437; control bytes show as the glyphs a CP437 "
      "screen draws). Records are listed in file order, which is the order of the greeting; "
      "--days lists the coming days in calendar order. A missing user file lists nothing.");
  return [options, &global] { return RunList(*options, global); };
}

}  // namespace bday::bdayctl
