// bdayctl status: what the last run did. For each screen, when it was last
// written and whether it ends in the greeting a run today writes; the error
// log when its line is dated today. Exit 1 when today's run logged an error
// or no screen was rebuilt today, so that `bday && bdayctl status -q` in a
// scheduler shows a failed night as a failed job.
#include <CLI/CLI.hpp>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>

#include "announcer/greeting.h"
#include "announcer/host_files.h"
#include "bdayctl/command.h"
#include "bdayctl/error_log.h"
#include "bdayctl/host_reads.h"
#include "bdayctl/host_setup.h"
#include "bdayctl/quoted.h"
#include "bdayctl/tonight.h"
#include "bdayctl/tool_error.h"
#include "fileio/file_facts.h"
#include "fileio/system_host.h"

namespace bday::bdayctl {
namespace {

using announcer::CalendarDate;

struct StatusOptions {
  bool quiet = false;
};

struct LocalTime {
  CalendarDate date;
  std::string text;  // 2024-07-04 00:05
};

std::optional<LocalTime> ToLocal(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return std::nullopt;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return LocalTime{{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, text};
}

bool SameDay(const CalendarDate& a, const CalendarDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

std::string Greets(const std::vector<std::string>& names) {
  if (names.empty()) return "nobody has a birthday";
  return "greets " + std::to_string(names.size()) + (names.size() == 1 ? " user" : " users");
}

// The room the greeting takes at most: the head, a blank line, 11 names.
constexpr std::size_t kGreetingTail = 42 + 33 * 11;

class Status {
 public:
  explicit Status(fileio::Host& host) : host_(host) {}

  int Run(std::ostream& out);
  // Why bday.dat cannot be used, after a Run that found it so.
  [[nodiscard]] const std::string& config_problem() const { return config_problem_; }

 private:
  void ErrorLog(const std::string& data_prefix, std::ostream& out);
  // Whether the screen of `variant` was rebuilt today.
  bool Screen(std::string_view variant, std::ostream& out);

  fileio::Host& host_;
  const CalendarDate today_ = announcer::SystemClock().Today();
  ConfigReading reading_;
  std::optional<std::string> greeting_;
  std::string greeting_words_;
  bool log_today_ = false;
  std::string config_problem_;
};

int Status::Run(std::ostream& out) {
  reading_ = ReadHostConfig(host_);
  ErrorLog(reading_.config.data_prefix, out);
  if (reading_.error != fileio::kOk) {
    config_problem_ = ConfigProblem(reading_);
    return kExitFailed;
  }
  std::string why;
  const std::optional<std::vector<std::string>> names =
      GreetedOn(host_, IgnoringRights(host_), reading_.config, today_, &why);
  if (names) {
    greeting_ = GreetingBlock(*names);
    greeting_words_ = Greets(*names);
  } else {
    greeting_words_ = "the user file cannot be read: " + why;
  }
  bool rebuilt = false;
  for (const std::string_view variant : announcer::kWelcomeVariants) {
    rebuilt = Screen(variant, out) || rebuilt;
  }
  if (!rebuilt) out << "No screen was rebuilt today (" << announcer::DateText(today_) << ").\n";
  return log_today_ || !rebuilt ? kExitFailed : kExitOk;
}

void Status::ErrorLog(const std::string& data_prefix, std::ostream& out) {
  fileio::ErrorNumber error = fileio::kOk;
  const std::optional<HostFile> log =
      LocateHostFile(host_, announcer::ErrorLogName(data_prefix), &error);
  if (!log || !log->exists) return;
  std::string text;
  if (ReadHead(host_, log->on_disk, 256, &text) != fileio::kOk) return;
  const std::optional<LoggedError> logged = ParseErrorLog(text);
  if (!logged || logged->date != announcer::DateText(today_)) return;
  log_today_ = true;
  out << ControlsEscaped(log->on_disk) << ": \"" << QuoteLine(text)
      << "\": today's run failed: " << ErrorWords(logged->number) << '\n';
}

bool Status::Screen(std::string_view variant, std::ostream& out) {
  const std::string name = announcer::ScreenName(reading_.config.screen_prefix, variant);
  fileio::ErrorNumber error = fileio::kOk;
  const std::optional<HostFile> screen = LocateHostFile(host_, name, &error);
  if (!screen) {
    out << ControlsEscaped(name)
        << ": the screen prefix names a device, so there is no screen file to look at\n";
    return false;
  }
  fileio::ErrorNumber template_error = fileio::kOk;
  const std::optional<HostFile> source = LocateHostFile(
      host_, announcer::TemplateName(reading_.config.data_prefix, variant), &template_error);
  const std::string no_template =
      source && !source->exists
          ? " (no template " + ControlsEscaped(source->named) + ", so no run rebuilds it)"
          : "";
  std::int64_t seconds = 0;
  if (error != fileio::kOk || !screen->exists ||
      fileio::LastModified(screen->on_disk, &seconds) != 0) {
    // Names from bday.dat may hold any byte, a NUL or an LF too: shown escaped.
    out << ControlsEscaped(screen->on_disk.empty() ? name : screen->on_disk) << ": not there"
        << no_template << '\n';
    return false;
  }
  const std::optional<LocalTime> written = ToLocal(seconds);
  const bool today = written && SameDay(written->date, today_);
  out << ControlsEscaped(screen->on_disk) << ": written "
      << (written ? written->text : "at an unknown time") << (today ? " (today)" : "");

  std::string tail;
  const bool readable = ReadTail(host_, screen->on_disk, kGreetingTail, &tail) == fileio::kOk;
  const bool greets_today = readable && greeting_ && tail.ends_with(*greeting_);
  if (greets_today) {
    out << ", ends in today's greeting (" << greeting_words_ << ")";
  } else if (!greeting_) {
    out << ", cannot tell whose greeting it ends in: " << greeting_words_;
  } else if (!readable) {
    out << ", cannot be read";
  } else if (tail.find(announcer::kGreetingHead) != std::string::npos) {
    out << ", ends in a greeting that is not today's (today's " << greeting_words_ << ")";
  } else {
    out << ", does not end in a greeting";
  }
  out << no_template << '\n';
  return today && greets_today;
}

}  // namespace

CommandRunner AttachStatus(CLI::App& command, const GlobalOptions& global) {
  static_cast<void>(global);
  auto options = std::make_shared<StatusOptions>();
  command.add_flag("-q,--quiet", options->quiet, "Print nothing; only the exit status tells");
  command.footer(
      "For each screen: when it was last written and whether it ends in the greeting a run "
      "today writes; the error log when its line is dated today. Exit status 1 when today's "
      "run logged an error or no screen was rebuilt today, else 0. Made to follow bday in a "
      "scheduler: bday && bdayctl status -q");
  return [options] {
    const auto host = fileio::MakeSystemHost();
    std::ostringstream report;
    Status status(*host);
    const int verdict = status.Run(report);
    if (!options->quiet) std::cout << report.str();
    // An error, on standard error as every command's (unless -q), with 1: a
    // failed night.
    if (!status.config_problem().empty()) {
      if (options->quiet) return kExitFailed;
      throw ToolError(status.config_problem(), kExitFailed);
    }
    return verdict;
  };
}

}  // namespace bday::bdayctl
