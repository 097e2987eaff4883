// bdayctl list: one line per record of the user file, record number,
// birthday and name, in file order; a filter keeps the records of one day,
// of today or of one month, and --days the next N days in calendar order.
#include <CLI/CLI.hpp>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "announcer/clock.h"
#include "bdayctl/birthday.h"
#include "bdayctl/block_io.h"
#include "bdayctl/byte_scan.h"
#include "bdayctl/command.h"
#include "bdayctl/cp437.h"
#include "bdayctl/csv.h"
#include "bdayctl/host_setup.h"
#include "bdayctl/tool_error.h"
#include "bdayctl/user_file.h"
#include "bdayctl/user_name.h"
#include "fileio/system_host.h"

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

// Lines of the list, plain or CSV.
class Lines {
 public:
  Lines(BlockOutput& out, bool csv, std::uint64_t records) : out_(out), csv_(csv) {
    for (std::uint64_t n = records; n >= 10; n /= 10) ++width_;
    if (csv_) out_.Append("record,birthday,name\r\n");
  }

  void Add(std::uint64_t number, std::string_view record) {
    // Records are mostly listed one after another: the number's digits are
    // counted up, not converted afresh.
    if (number == number_ + 1 && length_ > 0) {
      std::size_t at = length_;
      while (at > 0 && digits_[at - 1] == '9') digits_[--at] = '0';
      if (at == 0) {
        std::memmove(digits_.data() + 1, digits_.data(), length_++);
        digits_[0] = '1';
      } else {
        ++digits_[at - 1];
      }
    } else {
      const char* end = std::to_chars(digits_.data(), digits_.data() + digits_.size(), number).ptr;
      length_ = static_cast<std::size_t>(end - digits_.data());
    }
    number_ = number;
    const std::array<char, 24>& digits = digits_;
    const std::size_t length = length_;
    if (csv_) {
      line_.assign(digits.data(), length).push_back(',');
      field_.clear();
      AppendCp437AsUtf8(field_, TrimmedKey(RecordKey(record)), Controls::kAsGlyphs);
      AppendCsvField(line_, field_);
      line_.push_back(',');
      field_.clear();
      AppendCp437AsUtf8(field_, TrimmedName(RecordName(record)), Controls::kAsGlyphs);
      AppendCsvField(line_, field_);
      line_ += "\r\n";
      out_.Append(line_);
      return;
    }
    // Number, key and name, each byte at most 3 in UTF-8.
    // Copies of fixed sizes, each followed by what overwrites its excess.
    char* at = out_.Room(2 * digits.size() + 2 + 3 * kRecordLength + 2 + 1);
    static constexpr std::array<char, 24> kBlanks = [] {
      std::array<char, 24> blanks{};
      blanks.fill(' ');
      return blanks;
    }();
    std::memcpy(at, kBlanks.data(), kBlanks.size());
    at += width_ > length ? width_ - length : 0;
    // Byte by byte: the digits were just counted up a byte at a time, and
    // a wide load of them would wait for those stores to land.
    for (std::size_t i = 0; i < length; ++i) *at++ = digits[i];
    *at++ = ' ';
    *at++ = ' ';
    const RecordBytes bytes = ScanRecord(record.data());
    const std::size_t name_size = bytes.name_size;
    if (bytes.plain) {
      std::memcpy(at, record.data() + announcer::kNameWidth, announcer::kKeyWidth);
      at += announcer::kKeyWidth;
      *at++ = ' ';
      *at++ = ' ';
      std::memcpy(at, record.data(), announcer::kNameWidth);
      at += name_size;
    } else {
      at = WriteCp437AsUtf8(at, RecordKey(record), Controls::kAsGlyphs);
      *at++ = ' ';
      *at++ = ' ';
      at = WriteCp437AsUtf8(at, RecordName(record).substr(0, name_size), Controls::kAsGlyphs);
    }
    *at++ = '\n';
    out_.Wrote(at);
  }

 private:
  BlockOutput& out_;
  bool csv_;
  std::size_t width_ = 1;
  std::array<char, 24> digits_{};  // of number_
  std::size_t length_ = 0;
  std::uint64_t number_ = 0;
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

// --days: each record in the window goes to the bucket of its day, so the
// days come out in calendar order and each day's users in file order.
void ListDays(UserFileReader& reader, Lines& lines, int days) {
  std::array<int, kDaysOfYear> slot{};
  slot.fill(-1);
  announcer::CalendarDate date = announcer::SystemClock().Today();
  int slots = 0;
  for (int i = 0; i < days; ++i, date = NextDay(date)) {
    int& s = slot[static_cast<std::size_t>(KeyDay(KeyOf(date)))];
    if (s < 0) s = slots++;  // a window of 366 days may meet one day twice
  }
  // Each entry: the record number, then the record.
  std::vector<std::string> buckets(static_cast<std::size_t>(slots));
  std::uint64_t number = 0;
  for (std::string_view records = reader.Next(); !records.empty(); records = reader.Next()) {
    for (std::size_t at = 0; at < records.size(); at += kRecordLength) {
      ++number;
      const std::string_view record = records.substr(at, kRecordLength);
      const int day = KeyDay(RecordKey(record));
      if (day < 0) continue;
      const int s = slot[static_cast<std::size_t>(day)];
      if (s < 0) continue;
      std::string& bucket = buckets[static_cast<std::size_t>(s)];
      bucket.append(reinterpret_cast<const char*>(&number), sizeof number).append(record);
    }
  }
  constexpr std::size_t kEntry = sizeof(std::uint64_t) + kRecordLength;
  for (const std::string& bucket : buckets) {
    for (std::size_t at = 0; at < bucket.size(); at += kEntry) {
      std::uint64_t n = 0;
      bucket.copy(reinterpret_cast<char*>(&n), sizeof n, at);
      lines.Add(n, std::string_view(bucket).substr(at + sizeof n, kRecordLength));
    }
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
    std::uint64_t number = 0;
    for (std::string_view records = reader.Next(); !records.empty(); records = reader.Next()) {
      for (std::size_t at = 0; at < records.size(); at += kRecordLength) {
        ++number;
        const std::string_view record = records.substr(at, kRecordLength);
        const std::string_view stored = RecordKey(record);
        if (key && stored != *key) continue;
        if (!month.empty() && (!stored.starts_with(month) || !IsBirthdayKey(stored))) continue;
        lines.Add(number, record);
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
