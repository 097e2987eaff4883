#include "tonight/night_verdict.h"

#include <algorithm>
#include <ctime>

#include "announcer/greeting.h"
#include "announcer/host_files.h"
#include "cli/tool_error.h"
#include "fileio/file_channels.h"
#include "fileio/file_names.h"
#include "setup/host_reads.h"
#include "tonight/error_log.h"
#include "tonight/tonight.h"
#include "userfile/each_record.h"
#include "userfile/user_file.h"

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
  [[nodiscard]] std::optional<std::string> ScreenInAnotherSpelling(const std::string& on_disk);
  void JudgeEnding(ScreenVerdict& screen, std::size_t index);
  void JudgeGreetings();
  void JudgeGreeting(ScreenVerdict& screen, std::size_t index);
  [[nodiscard]] std::optional<std::size_t> CutFrom(std::size_t index, bool* whole) const;
  void SumScreens();
  void FindFailures();

  [[nodiscard]] bool WrittenBeforeRun(const ScreenVerdict& screen) const;
  [[nodiscard]] bool LogOfThisRun() const;

  fileio::Host& host_;
  const RunWitness* witness_;  // JudgeRun's; null for a night
  NightVerdict verdict_;
  std::optional<std::int64_t> user_file_changed_;
  std::optional<std::int64_t> first_rebuilt_;
  // The whole greeting each screen ends in, by variant.
  std::vector<std::optional<std::vector<std::string>>> endings_;
};

// Screens written this close together are taken as one run's: a run writes
// all of its screens within moments of its one read of the user file.
constexpr std::int64_t kOneRun = 60;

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
  verdict_.other_spellings = setup::RunOtherSpellings(host_, config());
  JudgeUserFile();
  // Whom the run passes over is found in the blocks its scan reads.
  PassedOverFinder passed(verdict_.today);
  verdict_.greeted_today =
      GreetedOn(host_, config(), verdict_.today, &verdict_.why_unread, &passed);
  if (verdict_.greeted_today) {
    verdict_.passed_over =
        PassedOverOn(host_, config(), verdict_.today, verdict_.greeted_today->size(), &passed);
  }
  verdict_.screens.reserve(announcer::kWelcomeVariants.size());
  endings_.resize(announcer::kWelcomeVariants.size());
  for (const std::string_view variant : announcer::kWelcomeVariants) {
    verdict_.screens.push_back(JudgeScreen(variant));
  }
  JudgeGreetings();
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
  bool there = error == fileio::kOk && file->exists &&
               host_.LastModified(file->on_disk, &screen.written) == 0;
  // A directory spelled otherwise made after today's run (mkdir GFILES
  // beside gfiles/): the next run writes there, but today's wrote the
  // screen where it was, and that one is judged.
  const std::optional<LocalTime> found_written =
      there ? ToLocal(screen.written) : std::optional<LocalTime>();
  if (witness_ == nullptr && (!found_written || !SameDay(found_written->date, verdict_.today))) {
    if (const std::optional<std::string> other = ScreenInAnotherSpelling(file->on_disk)) {
      std::int64_t written = 0;
      const std::optional<LocalTime> local =
          host_.LastModified(*other, &written) == 0 ? ToLocal(written) : std::nullopt;
      if (local && SameDay(local->date, verdict_.today)) {
        screen.on_disk = *other;
        screen.shown = *other;
        screen.written = written;
        there = true;
      }
    }
  }
  if (!there) {
    screen.state = ScreenState::kNotThere;
    return screen;
  }
  if (const setup::FileKindOf kind = setup::KindOf(host_, file->on_disk); kind.device()) {
    // gfiles/WELCOMEG -> /dev/null: the run opens it and writes into it as
    // into a file; nothing is read back from a device.
    screen.state = ScreenState::kDeviceFile;
    screen.device_kind = kind.words;
    screen.rebuilt = screen.has_template;
    return screen;
  }
  const std::optional<LocalTime> written = ToLocal(screen.written);
  screen.written_today = written && SameDay(written->date, verdict_.today);
  // A screen JudgeRun's run wrote is of the run's day, the day it took at
  // its start, even when it was written past midnight.
  if (witness_ != nullptr && !WrittenBeforeRun(screen)) screen.written_today = true;
  JudgeEnding(screen, verdict_.screens.size());
  if (!screen.has_template) screen.stale_day = GreetingDay(host_, config(), screen.on_disk);
  return screen;
}

// The screen `on_disk` in a directory of another spelling that the run's
// lookup now passes over ("gfiles/welcome" for "GFILES/WELCOME"), when it
// is there; only for a screen whose directory is the one spelled twice.
std::optional<std::string> NightJudge::ScreenInAnotherSpelling(const std::string& on_disk) {
  for (const setup::OtherSpelling& spelling : verdict_.other_spellings) {
    if (!spelling.directory || !on_disk.starts_with(spelling.taken)) continue;
    const std::string rest = on_disk.substr(spelling.taken.size());
    if (rest.empty() || rest.find_first_of(fileio::kDirectoryEnds) != std::string::npos) continue;
    for (const std::string& left : spelling.left) {
      std::vector<std::string> names;
      if (host_.ListDirectory(left, &names) != 0) continue;
      if (const std::optional<std::string> stored = fileio::PickStoredName(names, rest)) {
        return left + *stored;
      }
    }
  }
  return std::nullopt;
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

void NightJudge::JudgeEnding(ScreenVerdict& screen, std::size_t index) {
  std::string tail;
  if (setup::ReadTail(host_, screen.on_disk, announcer::kGreetingMost, &tail) != fileio::kOk) {
    screen.state = ScreenState::kUnreadable;
    return;
  }
  endings_[index] = GreetingAtEnd(tail);
  if (endings_[index]) {
    screen.greeted = *endings_[index];
    // Judged once every screen is read: the others of its run tell.
    screen.state =
        verdict_.greeted_today ? ScreenState::kOtherGreeting : ScreenState::kWhoseUnknown;
  } else if (!verdict_.greeted_today) {
    screen.state = ScreenState::kWhoseUnknown;
  } else if (tail.find(announcer::kGreetingHead) != std::string::npos) {
    screen.state = ScreenState::kCutGreeting;
  } else {
    screen.state = ScreenState::kNoGreeting;
  }
}

bool IsStrictPrefix(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  return part.size() < whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// What the other screens of the same run say of screen `index`'s greeting:
// a screen the run wrote before it holds the run's whole greeting, and a
// screen it wrote after it shows that the run went on past it, so that its
// greeting is whole (*whole). The size of the greeting it was cut from,
// when it is a part of one such screen's.
std::optional<std::size_t> NightJudge::CutFrom(std::size_t index, bool* whole) const {
  const ScreenVerdict& screen = verdict_.screens[index];
  const std::vector<std::string>& names = *endings_[index];
  *whole = names.empty();  // a cut never leaves the none-today block whole
  std::optional<std::size_t> cut;
  for (std::size_t other = 0; other < verdict_.screens.size(); ++other) {
    const ScreenVerdict& them = verdict_.screens[other];
    if (other == index || !endings_[other] || !them.written_today) continue;
    const std::int64_t apart = screen.written - them.written;
    if (apart > kOneRun || apart < -kOneRun) continue;
    if (other > index || *endings_[other] == names) {
      *whole = true;
    } else if (IsStrictPrefix(names, *endings_[other])) {
      cut = endings_[other]->size();
    }
  }
  return cut;
}

void NightJudge::JudgeGreetings() {
  for (std::size_t i = 0; i < verdict_.screens.size(); ++i) {
    ScreenVerdict& screen = verdict_.screens[i];
    if (!endings_[i]) continue;
    bool whole = false;
    if (const std::optional<std::size_t> cut = CutFrom(i, &whole); cut && screen.written_today) {
      screen.state = ScreenState::kCutGreeting;
      screen.cut_from = *cut;
      continue;
    }
    if (!verdict_.greeted_today) {
      // Whose greeting it is cannot be told: one written today that ends in
      // a whole greeting is taken for rebuilt, as the run wrote it.
      screen.rebuilt = screen.written_today;
      continue;
    }
    JudgeGreeting(screen, i);
  }
}

// A screen that ends in a whole greeting, with today's users known.
void NightJudge::JudgeGreeting(ScreenVerdict& screen, std::size_t index) {
  const std::vector<std::string>& today = *verdict_.greeted_today;
  const std::vector<std::string>& greeted = screen.greeted;
  // The user file changed after the screen was written: the run read it
  // as it was then, and a greeting of other names may be that one's.
  const bool changed_since = user_file_changed_ && *user_file_changed_ >= screen.written;
  bool whole = false;
  static_cast<void>(CutFrom(index, &whole));
  if (greeted == today) {
    screen.state = ScreenState::kTodaysGreeting;
    screen.rebuilt = screen.written_today;
    return;
  }
  if (!screen.written_today) {
    screen.state = ScreenState::kOtherGreeting;
    return;
  }
  if (!changed_since) {
    // The run read the file as it is: its greeting is today's, and a part
    // of it was cut short after a name, unless the run went on past it.
    if (!whole && IsStrictPrefix(greeted, today)) {
      screen.state = ScreenState::kCutGreeting;
      screen.cut_from = today.size();
    } else {
      screen.state = ScreenState::kOtherGreeting;
    }
    return;
  }
  std::vector<std::string> not_greeted;
  for (const std::string& user : today) {
    if (std::find(greeted.begin(), greeted.end(), user) == greeted.end()) {
      not_greeted.push_back(user);
    }
  }
  if (!whole && IsStrictPrefix(greeted, today)) {
    // The first of today's users, in order, and the user file changed: a
    // full disk that stopped the run after a name leaves the same screen
    // as a run before the others were added.
    screen.state = ScreenState::kCutOrAdded;
    screen.left_out = std::move(not_greeted);
    return;
  }
  screen.state = ScreenState::kAsRunRead;
  screen.rebuilt = true;
  // A user is new only where the run read every user of the day: its
  // greeting had room, and is whole or names someone since removed, which
  // no cut does.
  const bool removed_since = std::any_of(greeted.begin(), greeted.end(), [&](const auto& user) {
    return std::find(today.begin(), today.end(), user) == today.end();
  });
  const bool all_read = greeted.size() < announcer::kBirthdaySlots && (whole || removed_since);
  (all_read ? screen.added : screen.left_out) = std::move(not_greeted);
}

void NightJudge::SumScreens() {
  // For JudgeRun, a screen of today that its run did not write is an
  // earlier run's, whatever greeting it ends in.
  for (ScreenVerdict& screen : verdict_.screens) {
    if (screen.written_today && WrittenBeforeRun(screen)) {
      screen.before_run = true;
      screen.rebuilt = false;
    }
  }
  for (const ScreenVerdict& screen : verdict_.screens) {
    if (screen.state == ScreenState::kDevice) verdict_.device_screens = true;
    if (!screen.has_template) continue;
    ++verdict_.judged;
    if (screen.state == ScreenState::kCutOrAdded) {
      verdict_.unsure.push_back(screen.shown);
      continue;
    }
    if (!screen.rebuilt) {
      verdict_.missed.push_back(screen.shown);
      continue;
    }
    if (screen.state == ScreenState::kDeviceFile) continue;  // a device's time is not the run's
    first_rebuilt_ = std::min(first_rebuilt_.value_or(screen.written), screen.written);
    verdict_.last_rebuilt =
        std::max(verdict_.last_rebuilt.value_or(screen.written), screen.written);
  }
  // With no template at all the night's failure says it, once.
  if (verdict_.judged == 0) {
    for (ScreenVerdict& screen : verdict_.screens) screen.stale_day.clear();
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
  if (!v.unsure.empty()) v.failures.push_back(NightFailure::kCannotTell);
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

std::string GreetingDay(fileio::Host& host, const announcer::HostConfig& config,
                        const std::string& on_disk) {
  std::string tail;
  std::optional<std::vector<std::string>> names;
  if (setup::ReadTail(host, on_disk, announcer::kGreetingMost, &tail) == fileio::kOk) {
    names = GreetingAtEnd(tail);
  }
  if (names && !names->empty()) {
    // Its users' birthday, when the user file gives them all one.
    fileio::ErrorNumber error = fileio::kOk;
    const std::optional<setup::HostFile> file =
        setup::LocateHostFile(host, announcer::UserFileName(config.data_prefix), &error);
    std::optional<std::string> key;
    bool one_day = true;
    std::size_t found = 0;
    if (file && file->exists && error == fileio::kOk) {
      try {
        userfile::UserFileReader reader(host, file->on_disk);
        userfile::ForEachRecord(reader, [&](std::uint64_t, std::string_view record) {
          const std::string_view name = userfile::RecordName(record);
          if (std::find(names->begin(), names->end(), name) == names->end()) return;
          ++found;
          const std::string_view day = userfile::RecordKey(record);
          if (!key) key.emplace(day);
          one_day = one_day && *key == day;
        });
      } catch (const cli::ToolError&) {
        found = 0;
      }
    }
    if (found > 0 && one_day) return "the greeting of " + *key + ", its users' birthday";
  }
  std::int64_t written = 0;
  const std::optional<LocalTime> when =
      host.LastModified(on_disk, &written) == 0 ? ToLocal(written) : std::nullopt;
  return when ? "the greeting of " + when->text.substr(0, 10) + ", the day it was written"
              : "the greeting it holds";
}

std::string StaleScreenWords(std::string_view template_name, std::string_view day) {
  return "there without its template " + std::string(template_name) +
         ": no run rebuilds it, so callers see on it for ever " + std::string(day);
}

std::string StaleScreenFix(std::string_view screen, std::string_view template_name) {
  return "put " + std::string(template_name) + " back; 'bdayctl init' makes it from " +
         std::string(screen) + " less its greeting; or remove " + std::string(screen);
}

}  // namespace bday::tonight
