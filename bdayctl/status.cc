// bdayctl status: the night's verdict. Each screen that has a template is
// judged: rebuilt today, ending in the greeting of the user file as the run
// read it, or not. The error log counts when it is dated today and no later
// run rebuilt every screen after it. A missing or empty user file is said.
// The last line gives the verdict in words; exit 1 for a failed night, so
// that a scheduler shows it as a failed job and mails or logs the words.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>

#include "announcer/greeting.h"
#include "announcer/host_files.h"
#include "announcer/user_record.h"
#include "bdayctl/command.h"
#include "fileio/error_numbers.h"
#include "fileio/file_channels.h"
#include "hosts/system_host.h"
#include "setup/host_reads.h"
#include "setup/host_setup.h"
#include "text/plural.h"
#include "text/quoted.h"
#include "text/tool_error.h"
#include "tonight/error_log.h"
#include "tonight/tonight.h"
#include "userfile/user_name.h"

namespace bday::bdayctl {
namespace {

using announcer::CalendarDate;

struct StatusOptions {
  bool quiet = false;
};

struct LocalTime {
  CalendarDate date;
  std::string text;   // 2024-07-04 00:05
  std::string clock;  // 00:05
};

std::optional<LocalTime> ToLocal(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return std::nullopt;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return LocalTime{{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, text, text + 11};
}

bool SameDay(const CalendarDate& a, const CalendarDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

std::string Greets(std::size_t users) {
  if (users == 0) return "nobody has a birthday";
  return "greets " + Counted(users, "user", "users");
}

// The names of the greeting block that ends `tail`; nothing when it does
// not end in a whole one. The names are taken by their lines' width, and
// the block the run writes for them must be the tail's end, byte for byte.
std::optional<std::vector<std::string>> GreetingAtEnd(std::string_view tail) {
  const std::size_t at = tail.rfind(announcer::kGreetingHead);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view block = tail.substr(at);
  std::vector<std::string> names;
  if (block.size() > announcer::kGreetingOpening) {
    std::string_view rest = block.substr(announcer::kGreetingOpening);
    if (rest.size() % announcer::kGreetedLine == 0 &&
        rest.size() / announcer::kGreetedLine <= announcer::kBirthdaySlots) {
      for (; !rest.empty(); rest.remove_prefix(announcer::kGreetedLine)) {
        names.emplace_back(rest.substr(0, announcer::kNameWidth));
      }
    }
  }
  if (GreetingBlock(names) != block) return std::nullopt;
  return names;
}

// What today's night left, judged: the screens, the error log and the user
// file, and the verdict they make.
class NightJudge {
 public:
  NightJudge(fileio::Host& host, announcer::Clock& clock) : host_(host), today_(clock.Today()) {}

  int Run(std::ostream& out, std::ostream& err);

 private:
  struct Screen {
    std::string line;      // what is said of it
    bool judged = false;   // it has a template, so the run rebuilds it
    bool rebuilt = false;  // today, with the greeting of the user file as the run read it
    std::string name;
    std::int64_t written = 0;
  };
  struct Log {
    std::string on_disk;
    std::string text;
    int number = 0;
    std::int64_t written = 0;
  };

  void UserFile(std::ostream& out);
  Screen Judge(std::string_view variant);
  std::optional<Log> TodaysLog();

  fileio::Host& host_;
  const CalendarDate today_;
  ConfigReading reading_;
  std::optional<std::vector<std::string>> names_;  // whom a run today greets
  std::string why_unread_;
  std::optional<std::int64_t> user_file_changed_;
};

int NightJudge::Run(std::ostream& out, std::ostream& err) {
  const std::string date = announcer::DateText(today_);
  reading_ = ReadHostConfig(host_);
  const std::optional<Log> log = TodaysLog();
  if (reading_.error != fileio::kOk) {
    if (log) {
      out << ControlsEscaped(log->on_disk) << ": " << QuotedLine(log->text)
          << ": today's run failed: " << ErrorWords(log->number) << '\n';
    }
    err << "bdayctl: " << ConfigProblem(reading_) << '\n';
    return kExitFailed;
  }
  // A prefix no run can use, and what bday.dat most likely is.
  if (const std::optional<NulPrefix> nul = FindNulPrefix(host_, reading_.config)) {
    err << "bdayctl: " << announcer::kConfigFileName << ": " << nul->what << "; " << nul->fix
        << '\n';
  }
  UserFile(out);
  names_ = GreetedOn(host_, reading_.config, today_, &why_unread_);

  std::vector<Screen> screens;
  screens.reserve(announcer::kWelcomeVariants.size());
  for (const std::string_view variant : announcer::kWelcomeVariants) {
    screens.push_back(Judge(variant));
  }
  std::size_t judged = 0;
  std::vector<std::string> missed;
  std::optional<std::int64_t> first_rebuilt;
  std::optional<std::int64_t> last_rebuilt;
  for (const Screen& screen : screens) {
    if (!screen.judged) continue;
    ++judged;
    if (!screen.rebuilt) {
      missed.push_back(screen.name);
      continue;
    }
    first_rebuilt = std::min(first_rebuilt.value_or(screen.written), screen.written);
    last_rebuilt = std::max(last_rebuilt.value_or(screen.written), screen.written);
  }

  // A log older than every screen rebuilt after it is an earlier run's.
  const bool earlier_log = log && first_rebuilt && log->written < *first_rebuilt;
  const bool log_fails = log && !(earlier_log && missed.empty());
  if (log) {
    out << ControlsEscaped(log->on_disk) << ": " << QuotedLine(log->text) << ": ";
    const std::optional<LocalTime> when = ToLocal(log->written);
    if (earlier_log) {
      out << "an earlier run today" << (when ? " (" + when->clock + ")" : std::string())
          << " failed: " << ErrorWords(log->number);
      if (missed.empty()) {
        const std::optional<LocalTime> later = ToLocal(*last_rebuilt);
        out << "; the run" << (later ? " at " + later->clock : std::string())
            << " rebuilt every screen after it, so that failure is over and the log can be "
               "deleted";
      }
    } else {
      out << "today's run failed: " << ErrorWords(log->number);
    }
    out << '\n';
  }
  const bool device_screens = std::any_of(screens.begin(), screens.end(), [](const Screen& s) {
    return s.line.find("names a device") != std::string::npos;
  });
  for (const Screen& screen : screens) out << screen.line << '\n';

  std::vector<std::string> reasons;
  if (judged == 0 && !device_screens) {
    reasons.emplace_back("no screen has a template, so no run rebuilds any");
  } else if (judged > 0 && missed.size() == judged) {
    reasons.emplace_back("no screen was rebuilt today");
  } else if (!missed.empty()) {
    std::string list;
    for (const std::string& name : missed) {
      list += (list.empty() ? "" : ", ") + ControlsEscaped(name);
    }
    reasons.push_back(std::to_string(missed.size()) + " of " + std::to_string(judged) +
                      Plural(judged, " screen was", " screens were") + " not rebuilt (" + list +
                      ")");
  }
  if (log_fails && !earlier_log) {
    reasons.push_back("it logged error " + std::to_string(log->number) + ": " +
                      std::string(fileio::ErrorMeaning(log->number)));
  }
  if (log_fails && earlier_log)
    reasons.push_back("an earlier run logged error " + std::to_string(log->number));
  if (reasons.empty()) {
    out << "Today's run (" << date << ") succeeded: "
        << (device_screens ? "its screens go to a device, and it logged no error"
                           : "every screen that has a template was rebuilt")
        << (earlier_log ? "; the error log of an earlier run can be deleted" : "") << ".\n";
    return kExitOk;
  }
  out << "Today's run (" << date << ") failed: ";
  for (std::size_t i = 0; i < reasons.size(); ++i) out << (i == 0 ? "" : "; ") << reasons[i];
  out << ".\n";
  return kExitFailed;
}

std::optional<NightJudge::Log> NightJudge::TodaysLog() {
  fileio::ErrorNumber error = fileio::kOk;
  const std::optional<HostFile> log =
      LocateHostFile(host_, announcer::ErrorLogName(reading_.config.data_prefix), &error);
  if (!log || !log->exists) return std::nullopt;
  Log found;
  found.on_disk = log->on_disk;
  if (ReadHead(host_, log->on_disk, 256, &found.text) != fileio::kOk) return std::nullopt;
  const std::optional<LoggedError> logged = ParseErrorLog(found.text);
  if (!logged || logged->date != announcer::DateText(today_)) return std::nullopt;
  found.number = logged->number;
  if (host_.LastModified(log->on_disk, &found.written) != 0) found.written = 0;
  return found;
}

void NightJudge::UserFile(std::ostream& out) {
  fileio::ErrorNumber error = fileio::kOk;
  const std::optional<HostFile> file =
      LocateHostFile(host_, announcer::UserFileName(reading_.config.data_prefix), &error);
  if (!file || error != fileio::kOk) return;
  std::int64_t changed = 0;
  if (!file->exists || host_.LastModified(file->on_disk, &changed) != 0) {
    out << ControlsEscaped(file->on_disk)
        << ": missing: a run creates it empty and greets nobody, ever\n";
    return;
  }
  user_file_changed_ = changed;
  if (const FileKindOf kind = KindOf(host_, file->on_disk); kind.device()) {
    out << ControlsEscaped(file->on_disk) << ": " << kind.words
        << ", not a file: " << kDeviceUserFile << '\n';
    return;
  }
  std::string head;
  if (ReadHead(host_, file->on_disk, 1, &head) == fileio::kOk && head.empty()) {
    out << ControlsEscaped(file->on_disk) << ": empty: every run greets nobody, ever\n";
  }
}

NightJudge::Screen NightJudge::Judge(std::string_view variant) {
  Screen screen;
  const std::string name = announcer::ScreenName(reading_.config.screen_prefix, variant);
  screen.name = name;
  const std::string template_name = announcer::TemplateName(reading_.config.data_prefix, variant);
  // The run's own open says whether it finds the template, as it would.
  {
    fileio::FileChannels files(host_);
    screen.judged = files.OpenChannel(1, template_name, fileio::ChannelMode::kInput, 128) !=
                    fileio::kFileNotFound;
    files.CloseAll();
  }
  fileio::ErrorNumber error = fileio::kOk;
  const std::optional<HostFile> file = LocateHostFile(host_, name, &error);
  if (!file) {
    screen.line = ControlsEscaped(name) +
                  ": the screen prefix names a device, so there is no screen file to look at";
    screen.judged = false;
    return screen;
  }
  screen.name = file->on_disk;
  const std::string no_template =
      screen.judged
          ? ""
          : " (no template " + ControlsEscaped(template_name) + ", so no run rebuilds it)";
  if (error != fileio::kOk || !file->exists ||
      host_.LastModified(file->on_disk, &screen.written) != 0) {
    // Names from bday.dat may hold any byte, a NUL or an LF too: shown escaped.
    screen.line =
        ControlsEscaped(file->on_disk.empty() ? name : file->on_disk) + ": not there" + no_template;
    return screen;
  }
  const std::optional<LocalTime> written = ToLocal(screen.written);
  const bool today = written && SameDay(written->date, today_);
  std::string line = ControlsEscaped(file->on_disk) + ": written " +
                     (written ? written->text : std::string("at an unknown time")) +
                     (today ? " (today)" : "");

  std::string tail;
  const bool readable =
      ReadTail(host_, file->on_disk, announcer::kGreetingMost, &tail) == fileio::kOk;
  const std::optional<std::vector<std::string>> greeted =
      readable ? GreetingAtEnd(tail) : std::nullopt;
  const std::string todays = names_ ? Greets(names_->size()) : std::string();
  // The user file changed after the screen was written: the run read it
  // as it was then, and a greeting of other names may be that one's.
  const bool changed_since = user_file_changed_ && *user_file_changed_ >= screen.written;
  if (!readable) {
    line += ", cannot be read";
  } else if (!names_) {
    line += ", cannot tell whose greeting it ends in: the user file cannot be read: " + why_unread_;
    screen.rebuilt = today && greeted.has_value();
  } else if (greeted && *greeted == *names_) {
    line += ", ends in today's greeting (" + todays + ")";
    screen.rebuilt = today;
  } else if (greeted && today && changed_since) {
    std::vector<std::string> added;
    for (const std::string& user : *names_) {
      if (std::find(greeted->begin(), greeted->end(), user) == greeted->end()) {
        added.push_back(NameForDisplay(user));
      }
    }
    line += ", ends in the greeting of the user file as the run read it (" +
            Greets(greeted->size()) + "); the user file changed after it";
    if (!added.empty()) {
      std::string list;
      for (const std::string& user : added) list += (list.empty() ? "" : ", ") + user;
      line += " (added since: " + list + ", whom tonight's run greets)";
    }
    line += ", and tonight's run " + todays;
    screen.rebuilt = true;
  } else if (greeted) {
    line += ", ends in a greeting that is not today's (today's " + todays + ")";
  } else if (tail.find(announcer::kGreetingHead) != std::string::npos) {
    line += ", ends in a greeting cut short";
  } else {
    line += ", does not end in a greeting";
  }
  screen.line = line + no_template;
  if (!today) screen.rebuilt = false;
  return screen;
}

int RunStatus(const StatusOptions& options) {
  const auto host = fileio::MakeSystemHost();
  announcer::SystemClock clock;
  std::ostringstream report;
  const int status = JudgeNight(*host, clock, report, std::cerr);
  if (!options.quiet) std::cout << report.str();
  return status;
}

}  // namespace

int JudgeNight(fileio::Host& host, announcer::Clock& clock, std::ostream& out, std::ostream& err) {
  return NightJudge(host, clock).Run(out, err);
}

CommandRunner AttachStatus(CLI::App& command, const GlobalOptions& global) {
  static_cast<void>(global);
  auto options = std::make_shared<StatusOptions>();
  command.add_flag("-q,--quiet", options->quiet,
                   "Print nothing on standard output; the exit status tells");
  command.footer(
      "For each screen that has a template: whether today's run rebuilt it, ending in the "
      "greeting of the user file as the run read it; the error log when it is dated today and "
      "no later run rebuilt every screen after it; a missing or empty user file. The last line "
      "gives the verdict. Exit status 1 for a failed night (a screen not rebuilt, or today's "
      "error log), else 0. With cron, which mails what a job prints: "
      "bday; bdayctl status -q || bdayctl status (MAILTO= says who gets the mail)");
  return [options] { return RunStatus(*options); };
}

}  // namespace bday::bdayctl
