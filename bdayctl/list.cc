// bdayctl list: one line per record of the user file, record number,
// birthday and name, in file order; a filter keeps the records of one day,
// of today or of one month, and --days the next N days in calendar order.
// --csv and --json give the same records in those forms.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "announcer/clock.h"
#include "bdayctl/command.h"
#include "cli/tool_error.h"
#include "hosts/system_host.h"
#include "operatorfile/block_io.h"
#include "setup/host_setup.h"
#include "userfile/birthday.h"
#include "userfile/birthday_listing.h"
#include "userfile/record_lines.h"
#include "userfile/user_file.h"

namespace bday::bdayctl {
namespace {

struct ListOptions {
  std::string date;
  bool today = false;
  int days = 0;
  std::string month;
  bool csv = false;
  bool json = false;
};

// The month of --month: 1 to 12, with or without a leading zero.
std::string MonthPrefix(const std::string& month) {
  const bool digits = !month.empty() && month.size() <= 2 &&
                      month.find_first_not_of("0123456789") == std::string::npos;
  const int number = digits ? std::stoi(month) : 0;
  if (number < 1 || number > 12) {
    throw cli::ToolError("--month " + month + ": a month is 01 to 12", cli::kExitUsage);
  }
  return {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10), '-'};
}

// The days from `today` on pass 28 February of a common year: the users
// born on 02-29, whom the listing leaves out, are not greeted that year.
void NoteCommonYears(announcer::CalendarDate today, int days) {
  announcer::CalendarDate date = today;
  for (int i = 0; i < days; ++i, date = userfile::NextDay(date)) {
    if (date.month != 2 || date.day != 28 || userfile::IsLeapYear(date.year)) continue;
    std::cerr << "bdayctl: note: " << date.year
              << " has no 29 February: no run greets the users born on 02-29 that year, so the "
                 "listing passes from 02-28 to 03-01 ('bdayctl list --date 02-29' lists them)\n";
  }
}

int RunList(const ListOptions& options, const cli::GlobalOptions& global) {
  announcer::SystemClock clock;
  std::optional<std::string> key;
  if (!options.date.empty()) {
    std::string error;
    key = userfile::ParseBirthday(options.date, &error);
    if (!key) throw cli::ToolError("--date: " + error, cli::kExitUsage);
  }
  if (options.today) key = userfile::KeyOf(clock.Today());
  const std::string month = options.month.empty() ? "" : MonthPrefix(options.month);

  const auto host = hosts::MakeSystemHost();
  const setup::HostFile file = setup::LocateUserFile(*host, global.file);
  if (global.file.empty()) setup::NoteOtherSpellings(*host, file, std::cerr);
  userfile::UserFileReader reader(*host, file.on_disk);
  operatorfile::BlockOutput out(*host, host->StandardOutput(), "standard output");
  const userfile::ListingForm form = options.json  ? userfile::ListingForm::kJson
                                     : options.csv ? userfile::ListingForm::kCsv
                                                   : userfile::ListingForm::kPlain;
  userfile::RecordLines lines(out, form, reader.record_count());

  if (options.days > 0) {
    userfile::ListComingDays(reader, lines, options.days, clock.Today());
  } else {
    userfile::ListRecords(reader, lines, key, month);
  }
  lines.Finish();
  out.Flush();
  if (options.days > 0) NoteCommonYears(clock.Today(), options.days);
  return cli::kExitOk;
}

}  // namespace

CommandRunner AttachList(CLI::App& command, const cli::GlobalOptions& global) {
  auto options = std::make_shared<ListOptions>();
  CLI::Option* date =
      command.add_option("--date", options->date, "Only the users born on this day")
          ->type_name("MM-DD");
  CLI::Option* today =
      command.add_flag("--today", options->today, "Only the users whose birthday is today");
  CLI::Option* days =
      command.add_option("--days", options->days, "The next N days' birthdays, today first")
          ->type_name("N")
          ->check(CLI::Range(1, userfile::kDaysOfYear));
  CLI::Option* month =
      command.add_option("--month", options->month, "Only the users born in this month")
          ->type_name("MM");
  date->excludes(today)->excludes(days)->excludes(month);
  today->excludes(days)->excludes(month);
  days->excludes(month);
  CLI::Option* csv =
      command.add_flag("--csv", options->csv, "CSV with a header line: record,birthday,name");
  command.add_flag("--json", options->json, "One JSON document: {\"records\": [...]}")
      ->excludes(csv);
  return [options, &global] { return RunList(*options, global); };
}

}  // namespace bday::bdayctl
