// What today's night left, judged: each screen, the error log and the user
// file, and the verdict they make. A value with no words in it, so that
// status prints it and a test asks it; the files are read through the host,
// and today is the clock's.
#ifndef BDAY_TONIGHT_NIGHT_VERDICT_H_
#define BDAY_TONIGHT_NIGHT_VERDICT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "announcer/clock.h"
#include "fileio/host.h"
#include "setup/host_setup.h"
#include "tonight/error_log.h"
#include "tonight/passed_over.h"

namespace bday::tonight {

// A file time as the local date and clock of this machine.
struct LocalTime {
  announcer::CalendarDate date;
  std::string text;   // 2024-07-04 00:05
  std::string clock;  // 00:05
};
// Nothing when the time has no local date.
std::optional<LocalTime> ToLocal(std::int64_t seconds);

// Today's error log: the line it holds is dated today.
struct TodaysLog {
  std::string on_disk;
  std::string shown;         // its name as the operator is shown it (ShownName)
  std::string text;          // its first bytes, as read
  int number = 0;            // the error it logged
  std::int64_t written = 0;  // seconds since 1970; 0 when not known
};

// The user file, when it says something about the night.
enum class UserFileState {
  kFine,     // there and not empty, or not located (nothing to say)
  kMissing,  // a run creates it empty
  kDevice,   // a device in its place: a run reads no record
  kEmpty,
};
struct UserFileVerdict {
  UserFileState state = UserFileState::kFine;
  std::string on_disk;
  std::string shown;        // its name as the operator is shown it (ShownName)
  std::string device_kind;  // the device in words, for kDevice
  std::string missing;      // what a run does without it, for kMissing (MissingUserFile)
};

// What a screen ends in, and so whether today's run rebuilt it.
enum class ScreenState {
  kDevice,          // the screen prefix names a device: no file to look at
  kDeviceFile,      // a device, or a link to one: the run writes into it as it is
  kNotThere,        // missing, or its time cannot be read
  kUnreadable,      // there, but its end cannot be read
  kWhoseUnknown,    // ends in a greeting or not; the user file cannot be read
  kTodaysGreeting,  // ends in the greeting of today's users
  kAsRunRead,       // ends in the greeting of the user file as the run read it,
                    // which changed after the screen was written
  kOtherGreeting,   // ends in a whole greeting of other users
  kCutGreeting,     // ends in a greeting cut short
  kCutOrAdded,      // ends in a whole greeting of the first of today's users, and
                    // the user file changed after it: cut short after a name, or
                    // the others added since; which cannot be told
  kNoGreeting,      // does not end in a greeting
};

struct ScreenVerdict {
  std::string named;          // as the run names it
  std::string on_disk;        // where that resolves; empty when it does not
  std::string shown;          // that as the operator is shown it (ShownName)
  std::string template_name;  // as the run names it
  bool has_template = false;  // so the run rebuilds it: it is judged
  ScreenState state = ScreenState::kNotThere;
  std::int64_t written = 0;  // seconds since 1970, when there
  bool written_today = false;
  bool rebuilt = false;  // today, with the greeting of the user file as the run read it
  // JudgeRun: written today, but not since the run it judges started.
  bool before_run = false;
  // kAsRunRead, kCutOrAdded, kCutGreeting after a whole name: the users of
  // its greeting.
  std::vector<std::string> greeted;
  // kAsRunRead: those a run today greets that came into the user file after
  // the run read it; only those known to be new.
  std::vector<std::string> added;
  // kAsRunRead, kCutOrAdded: those a run today greets that its greeting
  // leaves out and that are not known to be new (passed over or cut off
  // when the run read the file, or added since).
  std::vector<std::string> left_out;
  // kCutGreeting after a whole name: how many names the greeting it was cut
  // from held; 0 when not known.
  std::size_t cut_from = 0;
  std::string device_kind;  // kDeviceFile: "a character device"
  // A screen that is there without its template: no run rebuilds it, and
  // callers see its greeting for ever. The day that greeting belongs to
  // (GreetingDay).
  std::string stale_day;
};

// Why a night failed, in the order they are said.
enum class NightFailure {
  kNoTemplate,      // no screen has a template, so no run rebuilds any
  kNoneRebuilt,     // no screen with a template was rebuilt today
  kSomeNotRebuilt,  // some were not (NightVerdict::missed)
  kLogged,          // today's run logged an error
  kEarlierLogged,   // an earlier run today did, and not every screen was rebuilt after it
  kCannotTell,      // some screens may or may not hold the whole greeting (NightVerdict::unsure)
  // Only for a run bdayctl started (JudgeRun):
  kConsoleReport,  // it printed on its console, as it does only when it fails
  kRunEnded,       // it ended otherwise than by exiting with 0 (a signal, say)
};

struct NightVerdict {
  announcer::CalendarDate today;
  setup::ConfigReading config;  // bday.dat as a run reads it
  // Only when bday.dat was read: nothing else is judged without it.
  std::optional<setup::NulPrefix> nul_prefix;
  std::optional<TodaysLog> log;
  UserFileVerdict user_file;
  // Whom a run today greets; nothing when the user file cannot be read,
  // and then why, as the birthday scan says it.
  std::optional<std::vector<std::string>> greeted_today;
  std::string why_unread;
  // Those of today's users a run passes over: the greeting is full.
  PassedOver passed_over;
  std::vector<ScreenVerdict> screens;  // one per welcome variant
  // Names on the run's way with other spellings beside them: which one a
  // run takes and which it leaves.
  std::vector<setup::OtherSpelling> other_spellings;

  // Drawn from the above.
  std::size_t judged = 0;           // screens with a template
  std::vector<std::string> missed;  // those of them not rebuilt, as shown
  std::vector<std::string> unsure;  // those of them kCutOrAdded, as shown
  std::optional<std::int64_t> last_rebuilt;
  bool device_screens = false;  // the screen prefix names a device
  // The log is older than every screen rebuilt today: an earlier run's.
  bool earlier_log = false;
  // ... and so, when every screen was rebuilt after it, its failure is over.
  [[nodiscard]] bool log_over() const { return earlier_log && missed.empty(); }
  std::vector<NightFailure> failures;  // none: the night succeeded

  // Set by JudgeRun: the verdict is on one run, which bdayctl started, and
  // what it printed and how it ended.
  bool this_run = false;
  std::string console;                        // what it printed
  std::optional<LoggedError> console_report;  // that, when it is the console report
  int exit_status = 0;
  int signal = 0;

  [[nodiscard]] bool config_read() const { return config.error == fileio::kOk; }
  [[nodiscard]] bool succeeded() const { return config_read() && failures.empty(); }
};

// Judges the night of the clock's today on `host`: what the run left
// there, and what a run would find now.
NightVerdict JudgeNight(fileio::Host& host, announcer::Clock& clock);

// What bdayctl run notes of the host before it starts bday, to judge that
// run alone afterwards: the time of each screen there and of the error log,
// and the log's bytes. Files are known by where they are on disk.
struct FileStamp {
  std::string on_disk;
  std::int64_t written = 0;
  std::string head;  // the error log's first bytes
};
struct RunWitness {
  std::vector<FileStamp> screens;
  std::optional<FileStamp> log;
  // Seconds since 1970; set by the caller once every file above is older
  // (file times have whole seconds), so that a file written since is this
  // run's.
  std::int64_t started = 0;
  // What the run printed and how it ended.
  std::string console;
  int exit_status = 0;
  int signal = 0;
};
// The files of the host as they are before a run; `started` and the run's
// end are the caller's to fill in.
RunWitness WitnessBeforeRun(fileio::Host& host);
// The newest time of a file in `witness`, or 0.
std::int64_t NewestStamp(const RunWitness& witness);

// Judges the run that `witness` saw, as JudgeNight judges a night, but of
// this run alone: a screen with a template not written since it started is
// not rebuilt, whatever an earlier run left; the error log counts as this
// run's only when the run changed it; and anything printed on its console,
// or an end other than exit status 0, fails it.
NightVerdict JudgeRun(fileio::Host& host, announcer::Clock& clock, const RunWitness& witness);

// The names of the greeting block that ends `tail`; nothing when it does
// not end in a whole one.
std::optional<std::vector<std::string>> GreetingAtEnd(std::string_view tail);

// The day the greeting at the end of the screen `on_disk` belongs to, in
// words: "07-01", the birthday all its users share in the user file that
// `config` names, else the screen's file date ("written 2024-07-01").
std::string GreetingDay(fileio::Host& host, const announcer::HostConfig& config,
                        const std::string& on_disk);

// The warning for a screen that is there without its template: what
// callers see ("there without its template ...", said of the screen), and
// the fix. `screen` as shown, `template_name` as the run names it.
std::string StaleScreenWords(std::string_view template_name, std::string_view day);
std::string StaleScreenFix(std::string_view screen, std::string_view template_name);

}  // namespace bday::tonight

#endif  // BDAY_TONIGHT_NIGHT_VERDICT_H_
