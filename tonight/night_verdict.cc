#include "tonight/night_verdict.h"

#include <algorithm>
#include <ctime>

#include "announcer/greeting.h"
#include "announcer/host_files.h"
#include "fileio/file_channels.h"
#include "setup/host_reads.h"
#include "tonight/error_log.h"
#include "tonight/tonight.h"

namespace bday::tonight {
namespace {

using announcer::CalendarDate;

bool SameDay(const CalendarDate& a, const CalendarDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

class NightJudge {
 public:
  NightJudge(fileio::Host& host, announcer::Clock& clock, const RunWitness* witness = nullptr)
      : host_(host), witness_(witness) {
    verdict_.today = clock.Today();
  }

  NightVerdict Run();

 private:
  [[nodiscard]] const announcer::HostConfig& config() const { return verdict_.config.config; }
  std::optional<TodaysLog> ReadTodaysLog();
  void JudgeUserFile();
  ScreenVerdict JudgeScreen(std::string_view variant);
  void JudgeEnding(ScreenVerdict& screen);
  void JudgeGreeting(ScreenVerdict& screen, const std::optional<std::vector<std::string>>& greeted);
  void SumScreens();
  void FindFailures();

  [[nodiscard]] bool WrittenBeforeRun(const ScreenVerdict& screen) const;
  [[nodiscard]] bool LogOfThisRun() const;

  fileio::Host& host_;
  const RunWitness* witness_;  // JudgeRun's; null for a night
  NightVerdict verdict_;
  std::optional<std::int64_t> user_file_changed_;
  std::optional<std::int64_t> first_rebuilt_;
};

NightVerdict NightJudge::Run() {
  verdict_.config = setup::ReadHostConfig(host_);
  verdict_.log = ReadTodaysLog();
  if (witness_ != nullptr) {
    verdict_.this_run = true;
    verdict_.console = witness_->console;
    verdict_.console_report = ParseFatalReport(witness_->console);
    verdict_.exit_status = witness_->exit_status;
    verdict_.signal = witness_->signal;
  }
  if (!verdict_.config_read()) return std::move(verdict_);
  // A prefix no run can use, and what bday.dat most likely is.
  verdict_.nul_prefix = setup::FindNulPrefix(host_, config());
  JudgeUserFile();
  verdict_.greeted_today = GreetedOn(host_, config(), verdict_.today, &verdict_.why_unread);
  verdict_.screens.reserve(announcer::kWelcomeVariants.size());
  for (const std::string_view variant : announcer::kWelcomeVariants) {
    verdict_.screens.push_back(JudgeScreen(variant));
  }
  SumScreens();
  FindFailures();
  return std::move(verdict_);
}

std::optional<TodaysLog> NightJudge::ReadTodaysLog() {
  fileio::ErrorNumber error = fileio::kOk;
  const std::optional<setup::HostFile> log =
      setup::LocateHostFile(host_, announcer::ErrorLogName(config().data_prefix), &error);
  if (!log || !log->exists) return std::nullopt;
  TodaysLog found;
  found.on_disk = log->on_disk;
  found.shown = setup::ShownName(host_, *log);
  if (setup::ReadHead(host_, log->on_disk, 256, &found.text) != fileio::kOk) return std::nullopt;
  const std::optional<LoggedError> logged = ParseErrorLog(found.text);
  if (!logged || logged->date != announcer::DateText(verdict_.today)) return std::nullopt;
  found.number = logged->number;
  if (host_.LastModified(log->on_disk, &found.written) != 0) found.written = 0;
  return found;
}

void NightJudge::JudgeUserFile() {
  UserFileVerdict& verdict = verdict_.user_file;
  fileio::ErrorNumber error = fileio::kOk;
  const std::optional<setup::HostFile> file =
      setup::LocateHostFile(host_, announcer::UserFileName(config().data_prefix), &error);
  if (!file || error != fileio::kOk) return;
  verdict.on_disk = file->on_disk;
  verdict.shown = setup::ShownName(host_, *file);
  std::int64_t changed = 0;
  if (!file->exists || host_.LastModified(file->on_disk, &changed) != 0) {
    verdict.state = UserFileState::kMissing;
    return;
  }
  user_file_changed_ = changed;
  if (const setup::FileKindOf kind = setup::KindOf(host_, file->on_disk); kind.device()) {
    verdict.device_kind = kind.words;
    verdict.state = UserFileState::kDevice;
    return;
  }
  std::string head;
  if (setup::ReadHead(host_, file->on_disk, 1, &head) == fileio::kOk && head.empty()) {
    verdict.state = UserFileState::kEmpty;
  }
}

ScreenVerdict NightJudge::JudgeScreen(std::string_view variant) {
  ScreenVerdict screen;
  screen.named = announcer::ScreenName(config().screen_prefix, variant);
  screen.template_name = announcer::TemplateName(config().data_prefix, variant);
  // The run's own open says whether it finds the template, as it would.
  {
    fileio::FileChannels files(host_);
    screen.has_template = files.OpenChannel(1, screen.template_name, fileio::ChannelMode::kInput,
                                            128) != fileio::kFileNotFound;
    files.CloseAll();
  }
  fileio::ErrorNumber error = fileio::kOk;
  const std::optional<setup::HostFile> file = setup::LocateHostFile(host_, screen.named, &error);
  if (!file) {
    screen.state = ScreenState::kDevice;
    screen.has_template = false;  // nothing to judge
    return screen;
  }
  screen.on_disk = file->on_disk;
  screen.shown = setup::ShownName(host_, *file);
  if (error != fileio::kOk || !file->exists ||
      host_.LastModified(file->on_disk, &screen.written) != 0) {
    screen.state = ScreenState::kNotThere;
    return screen;
  }
  const std::optional<LocalTime> written = ToLocal(screen.written);
  screen.written_today = written && SameDay(written->date, verdict_.today);
  // A screen JudgeRun's run wrote is of the run's day, the day it took at
  // its start, even when it was written past midnight.
  if (witness_ != nullptr && !WrittenBeforeRun(screen)) screen.written_today = true;
  JudgeEnding(screen);
  if (screen.written_today && WrittenBeforeRun(screen)) {
    screen.before_run = true;
    screen.rebuilt = false;
  }
  return screen;
}

// A screen of JudgeRun's that its run did not write: as it was before, or
// older than the run.
bool NightJudge::WrittenBeforeRun(const ScreenVerdict& screen) const {
  if (witness_ == nullptr) return false;
  if (screen.written < witness_->started) return true;
  return std::any_of(witness_->screens.begin(), witness_->screens.end(),
                     [&](const FileStamp& before) {
                       return before.on_disk == screen.on_disk && before.written == screen.written;
                     });
}

// Whether the error log there now is one JudgeRun's run wrote: there, and
// not as it was before the run, in time or bytes.
bool NightJudge::LogOfThisRun() const {
  if (!verdict_.log) return false;
  if (!witness_->log) return verdict_.log->written >= witness_->started;
  const FileStamp& before = *witness_->log;
  return before.on_disk != verdict_.log->on_disk || before.written != verdict_.log->written ||
         before.head != verdict_.log->text;
}

void NightJudge::JudgeEnding(ScreenVerdict& screen) {
  std::string tail;
  if (setup::ReadTail(host_, screen.on_disk, announcer::kGreetingMost, &tail) != fileio::kOk) {
    screen.state = ScreenState::kUnreadable;
    return;
  }
  const std::optional<std::vector<std::string>> greeted = GreetingAtEnd(tail);
  if (!verdict_.greeted_today) {
    screen.state = ScreenState::kWhoseUnknown;
    screen.rebuilt = screen.written_today && greeted.has_value();
  } else if (greeted) {
    JudgeGreeting(screen, greeted);
  } else if (tail.find(announcer::kGreetingHead) != std::string::npos) {
    screen.state = ScreenState::kCutGreeting;
  } else {
    screen.state = ScreenState::kNoGreeting;
  }
}

// A screen that ends in a whole greeting, with today's users known.
void NightJudge::JudgeGreeting(ScreenVerdict& screen,
                               const std::optional<std::vector<std::string>>& greeted) {
  const std::vector<std::string>& today = *verdict_.greeted_today;
  // The user file changed after the screen was written: the run read it
  // as it was then, and a greeting of other names may be that one's.
  const bool changed_since = user_file_changed_ && *user_file_changed_ >= screen.written;
  if (*greeted == today) {
    screen.state = ScreenState::kTodaysGreeting;
    screen.rebuilt = screen.written_today;
  } else if (screen.written_today && changed_since) {
    screen.state = ScreenState::kAsRunRead;
    screen.rebuilt = true;
    screen.greeted = *greeted;
    for (const std::string& user : today) {
      if (std::find(greeted->begin(), greeted->end(), user) == greeted->end()) {
        screen.added.push_back(user);
      }
    }
  } else {
    screen.state = ScreenState::kOtherGreeting;
  }
}

void NightJudge::SumScreens() {
  for (const ScreenVerdict& screen : verdict_.screens) {
    if (screen.state == ScreenState::kDevice) verdict_.device_screens = true;
    if (!screen.has_template) continue;
    ++verdict_.judged;
    if (!screen.rebuilt) {
      verdict_.missed.push_back(screen.shown);
      continue;
    }
    first_rebuilt_ = std::min(first_rebuilt_.value_or(screen.written), screen.written);
    verdict_.last_rebuilt =
        std::max(verdict_.last_rebuilt.value_or(screen.written), screen.written);
  }
  // A log older than every screen rebuilt after it is an earlier run's; for
  // JudgeRun, one this run did not write.
  verdict_.earlier_log = witness_ != nullptr ? verdict_.log && !LogOfThisRun()
                                             : verdict_.log && first_rebuilt_ &&
                                                   verdict_.log->written < *first_rebuilt_;
}

void NightJudge::FindFailures() {
  NightVerdict& v = verdict_;
  if (v.this_run && !v.console.empty()) v.failures.push_back(NightFailure::kConsoleReport);
  if (v.this_run && (v.exit_status != 0 || v.signal != 0)) {
    v.failures.push_back(NightFailure::kRunEnded);
  }
  if (v.judged == 0 && !v.device_screens) {
    v.failures.push_back(NightFailure::kNoTemplate);
  } else if (v.judged > 0 && v.missed.size() == v.judged) {
    v.failures.push_back(NightFailure::kNoneRebuilt);
  } else if (!v.missed.empty()) {
    v.failures.push_back(NightFailure::kSomeNotRebuilt);
  }
  if (v.log && !v.log_over()) {
    v.failures.push_back(v.earlier_log ? NightFailure::kEarlierLogged : NightFailure::kLogged);
  }
}

}  // namespace

std::optional<LocalTime> ToLocal(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return std::nullopt;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return LocalTime{{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, text, text + 11};
}

NightVerdict JudgeNight(fileio::Host& host, announcer::Clock& clock) {
  return NightJudge(host, clock).Run();
}

RunWitness WitnessBeforeRun(fileio::Host& host) {
  RunWitness witness;
  const setup::ConfigReading config = setup::ReadHostConfig(host);
  if (config.error != fileio::kOk) return witness;
  const auto stamp = [&](const std::string& name) -> std::optional<FileStamp> {
    fileio::ErrorNumber error = fileio::kOk;
    const std::optional<setup::HostFile> file = setup::LocateHostFile(host, name, &error);
    if (!file || !file->exists || error != fileio::kOk) return std::nullopt;
    FileStamp found{file->on_disk, 0, {}};
    if (host.LastModified(file->on_disk, &found.written) != 0) return std::nullopt;
    return found;
  };
  for (const std::string_view variant : announcer::kWelcomeVariants) {
    if (std::optional<FileStamp> screen =
            stamp(announcer::ScreenName(config.config.screen_prefix, variant))) {
      witness.screens.push_back(std::move(*screen));
    }
  }
  witness.log = stamp(announcer::ErrorLogName(config.config.data_prefix));
  // The bytes status reads of it, to be compared with those after the run.
  if (witness.log &&
      setup::ReadHead(host, witness.log->on_disk, 256, &witness.log->head) != fileio::kOk) {
    witness.log->head.clear();
  }
  return witness;
}

std::int64_t NewestStamp(const RunWitness& witness) {
  std::int64_t newest = witness.log ? witness.log->written : 0;
  for (const FileStamp& screen : witness.screens) newest = std::max(newest, screen.written);
  return newest;
}

NightVerdict JudgeRun(fileio::Host& host, announcer::Clock& clock, const RunWitness& witness) {
  return NightJudge(host, clock, &witness).Run();
}

// The names are taken by their lines' width, and the block the run writes
// for them must be the tail's end, byte for byte.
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

}  // namespace bday::tonight
