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
  NightJudge(fileio::Host& host, announcer::Clock& clock) : host_(host) {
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

  fileio::Host& host_;
  NightVerdict verdict_;
  std::optional<std::int64_t> user_file_changed_;
  std::optional<std::int64_t> first_rebuilt_;
};

NightVerdict NightJudge::Run() {
  verdict_.config = setup::ReadHostConfig(host_);
  verdict_.log = ReadTodaysLog();
  if (!verdict_.config_read()) return std::move(verdict_);
  // A prefix no run can use, and what bday.dat most likely is.
  verdict_.nul_prefix = setup::FindNulPrefix(host_, config());
  verdict_.other_spellings = setup::RunOtherSpellings(host_, config());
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
    verdict.missing = setup::MissingUserFile(host_, *file);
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
  JudgeEnding(screen);
  return screen;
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
  // A log older than every screen rebuilt after it is an earlier run's.
  verdict_.earlier_log = verdict_.log && first_rebuilt_ && verdict_.log->written < *first_rebuilt_;
}

void NightJudge::FindFailures() {
  NightVerdict& v = verdict_;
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
