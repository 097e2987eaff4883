// bdayctl status: the night's verdict (tonight/night_verdict.h) in words: a
// missing or empty user file, the error log when it counts, each screen
// (rebuilt today, ending in the greeting of the user file as the run read
// it, or not), and last the verdict. Exit 1 for a failed night, so that a
// scheduler shows it as a failed job and mails or logs the words. --json
// gives the same verdict as one document, each fact a member and each line
// of words beside the facts it says.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>

#include "announcer/clock.h"
#include "announcer/host_files.h"
#include "bdayctl/command.h"
#include "cli/json_output.h"
#include "cli/tool_error.h"
#include "fileio/error_numbers.h"
#include "hosts/system_host.h"
#include "platform/run_as.h"
#include "setup/access_fix.h"
#include "setup/host_setup.h"
#include "text/joined.h"
#include "text/plural.h"
#include "text/quoted.h"
#include "tonight/error_log.h"
#include "tonight/night_cause.h"
#include "tonight/night_verdict.h"
#include "userfile/user_name.h"

namespace bday::bdayctl {
namespace {

// AttachStatus keeps one of these behind a shared pointer: the parser fills it in, and RunStatus
// reads it later. Both start false, which gives the words on standard output.
struct StatusOptions {
  // Beyond silencing standard output, this skips doing the night again, so no cause is looked for.
  // What PrintNight writes to standard error still appears.
  bool quiet = false;
  bool json = false;
};

// Stored names as shown, in a list.
std::string ShownNames(const std::vector<std::string>& names) {
  std::vector<std::string> shown;
  shown.reserve(names.size());
  for (const std::string& name : names) shown.push_back(userfile::NameForDisplay(name));
  return text::Joined(shown, ", ");
}

// A piece of a sentence, without capital or stop, for ScreenEnding to set in its lines. Zero has
// words of its own: 0 gives "greets nobody", 2 gives "greets 2 users".
std::string Greets(std::size_t users) {
  if (users == 0) return "greets nobody";
  return "greets " + text::Counted(users, "user", "users");
}

// "(00:05)"-like pieces: `before` and the clock of `seconds`, or nothing
// when the time has no local date.
std::string ClockOf(std::int64_t seconds, const std::string& before, const std::string& after) {
  // The surrounding text goes with the clock: when there is no local time, `before` and `after`
  // are dropped as well, so "an earlier run today (00:05) failed" becomes "an earlier run today
  // failed", with no empty brackets.
  const std::optional<tonight::LocalTime> when = tonight::ToLocal(seconds);
  return when ? before + when->clock + after : std::string();
}

// A fine file prints nothing at all, and NightJson relies on that: empty words become a null
// member there. Each other state prints one line, led by the file's name with its control
// characters escaped.
void PrintUserFile(const tonight::UserFileVerdict& file, std::ostream& out) {
  const std::string name = text::ControlsEscaped(file.shown);
  switch (file.state) {
    case tonight::UserFileState::kFine:
      return;
    case tonight::UserFileState::kMissing:
      out << name << ": " << text::ControlsEscaped(file.missing) << '\n';
      return;
    case tonight::UserFileState::kDevice:
      out << name << ": " << file.device_kind << ", not a file: " << setup::kDeviceUserFile << '\n';
      return;
    case tonight::UserFileState::kEmpty:
      out << name << ": empty: every run greets nobody, ever\n";
      return;
  }
}

// Today's users past the greeting's room, as check names those of a
// crowded day.
void PrintPassedOver(const tonight::NightVerdict& night, std::ostream& out) {
  // Both tests are needed: with nobody passed over there is nothing to say, and greeted_today is
  // dereferenced below, so it must hold a value. The total handed on is greeted plus passed over:
  // 20 greeted and 3 passed over make a day of 23.
  if (night.passed_over.count == 0 || !night.greeted_today) return;
  out << text::ControlsEscaped(night.user_file.shown) << ": "
      << tonight::CrowdedDayWords(announcer::DateText(night.today).substr(0, 5),
                                  night.greeted_today->size() + night.passed_over.count,
                                  night.passed_over.named)
      << '\n';
}

// A screen there without its template, which no run rebuilds.
void PrintStaleScreens(const tonight::NightVerdict& night, std::ostream& out) {
  // Reads nothing of the night but its screens, which lets NightJson call it with a night made up
  // of a single screen. An empty stale_day marks a screen that is not stale.
  for (const tonight::ScreenVerdict& screen : night.screens) {
    if (screen.stale_day.empty()) continue;
    out << "warning: "
        << text::ControlsEscaped(screen.shown + ": " +
                                 tonight::StaleScreenWords(screen.template_name, screen.stale_day))
        << "; fix: "
        << text::ControlsEscaped(tonight::StaleScreenFix(screen.shown, screen.template_name))
        << '\n';
  }
}

// Needs night.log to hold a value, which the callers test first. The line starts the same for both
// kinds of log and then splits: a log of today's run ends at once, while one of an earlier run
// also gets its time and, where it applies, the word that it is over.
void PrintLog(const tonight::NightVerdict& night, std::ostream& out) {
  const tonight::TodaysLog& log = *night.log;
  out << text::ControlsEscaped(log.shown) << ": " << text::QuotedLine(log.text) << ": ";
  if (!night.earlier_log) {
    out << "today's run failed: " << tonight::ErrorWords(log.number) << '\n';
    return;
  }
  out << "an earlier run today" << ClockOf(log.written, " (", ")")
      << " failed: " << tonight::ErrorWords(log.number);
  // The time of the last rebuild is dereferenced without a test of its own, so log_over() may be
  // true only when last_rebuilt is set. Only an earlier run's log gets here, as today's returned
  // above.
  if (night.log_over()) {
    out << "; the run" << ClockOf(*night.last_rebuilt, " at ", "")
        << " rebuilt every screen after it, so that failure is over and the log can be deleted";
  }
  out << '\n';
}

// What the end of a screen that is there says.
std::string ScreenEnding(const tonight::NightVerdict& night, const tonight::ScreenVerdict& screen) {
  // Four of the cases below quote this, so it is worked out once. Those cases read as whole
  // sentences only when greeted_today is set; otherwise this is empty.
  const std::string todays = night.greeted_today ? Greets(night.greeted_today->size()) : "";
  // Each piece starts with a comma or runs on from one, because ScreenLine puts it straight after
  // the time the screen was written. The states that ScreenLine words itself return there before
  // this is called.
  switch (screen.state) {
    case tonight::ScreenState::kUnreadable:
      return ", cannot be read";
    case tonight::ScreenState::kWhoseUnknown:
      return ", cannot tell whose greeting it ends in: the user file cannot be read: " +
             night.why_unread;
    case tonight::ScreenState::kTodaysGreeting:
      return ", ends in today's greeting (" + todays + ")";
    // Built in steps, as either list of names may be empty. With 2 users greeted, 1 added since
    // and 3 due today it reads "(greets 2 users); the user file changed after it (added since:
    // ...), and a run today greets 3 users".
    case tonight::ScreenState::kAsRunRead: {
      std::string line = ", ends in the greeting of the user file as the run read it (" +
                         Greets(screen.greeted.size()) + "); the user file changed after it";
      if (!screen.added.empty()) {
        line += " (added since: " + ShownNames(screen.added) +
                ": today's screens do not greet them; the next scheduled run is tomorrow's, "
                "for tomorrow's date, and a run today would)";
      }
      // Kept apart from `added` because less is known of these names: the words give both
      // explanations instead of choosing one. Both lists can appear in the same line.
      if (!screen.left_out.empty()) {
        line += " (not in its greeting: " + ShownNames(screen.left_out) +
                ", who may have been passed over when the run read the file, or added since)";
      }
      return line + ", and a run today " + todays;
    }
    // The names in the greeting are the first of today's users and left_out holds those that are
    // missing. With 3 greeted and 2 left out the line says "the first 3 of today's users" and
    // "were added since"; the verb follows the number left out, not the number greeted.
    case tonight::ScreenState::kCutOrAdded:
      return ", ends in a greeting of the first " + std::to_string(screen.greeted.size()) +
             " of today's users (" + Greets(screen.greeted.size()) + "; a run today " + todays +
             "); the user file changed after it, so status cannot tell whether " +
             ShownNames(screen.left_out) + text::Plural(screen.left_out.size(), " was", " were") +
             " added since or the greeting was cut short after its last name, as a full disk "
             "stops the run";
    case tonight::ScreenState::kOtherGreeting:
      return ", ends in a greeting that is not today's (today's " + todays + ")";
    case tonight::ScreenState::kCutGreeting:
      // A cut_from above 0 is the number of names the run had, so the cut can be placed: 2 names
      // in the greeting and a cut_from of 5 give "cut short after 2 names of the run's 5". At 0 no
      // count is claimed, and NightJson uses the same test before it lists the names.
      if (screen.cut_from > 0) {
        return ", ends in a greeting cut short after " +
               text::Counted(screen.greeted.size(), "name", "names") + " of the run's " +
               std::to_string(screen.cut_from) + ", as a full disk stops the run";
      }
      return ", ends in a greeting cut short";
    case tonight::ScreenState::kDeviceFile:  // said by ScreenLine
    case tonight::ScreenState::kNoGreeting:
    case tonight::ScreenState::kDevice:    // said by ScreenLine
    case tonight::ScreenState::kNotThere:  // said by ScreenLine
      break;
  }
  // Reached by kNoGreeting, which leaves the switch by its break.
  return ", does not end in a greeting";
}

// Names from bday.dat may hold any byte, a NUL or an LF too: shown escaped.
std::string ScreenLine(const tonight::NightVerdict& night, const tonight::ScreenVerdict& screen) {
  // The states without an ordinary file to date return before the time is looked at. This one is
  // called by `named`, the name the configuration leads to, while the later lines use `shown`.
  if (screen.state == tonight::ScreenState::kDevice) {
    return text::ControlsEscaped(screen.named) +
           ": the screen prefix names a device, so there is no screen file to look at";
  }
  if (screen.state == tonight::ScreenState::kDeviceFile) {
    return text::ControlsEscaped(screen.shown) + ": " + screen.device_kind +
           ", or a link to one: the run writes the screen into it as into a file, so its "
           "output goes to that device" +
           (screen.has_template ? "" : " (no template, so no run writes it)");
  }
  // Shared by the two returns below and empty when there is a template. The device line above has
  // wording of its own, since a run writes to a device but does not rebuild it.
  const std::string no_template =
      screen.has_template ? ""
                          : " (no template " + text::ControlsEscaped(screen.template_name) +
                                ", so no run rebuilds it)";
  if (screen.state == tonight::ScreenState::kNotThere) {
    // `shown` may be empty for a file that is not there, and the configured name then stands in,
    // so that the line still says which screen is meant.
    return text::ControlsEscaped(screen.shown.empty() ? screen.named : screen.shown) +
           ": not there" + no_template;
  }
  const std::optional<tonight::LocalTime> written = tonight::ToLocal(screen.written);
  // The parts come in a fixed order: time, whether that is today, what the end says, whether it
  // predates this run, and the missing template. A plain good screen reads "NAME: written
  // 2024-07-04 00:05 (today), ends in today's greeting (greets 2 users)".
  return text::ControlsEscaped(screen.shown) + ": written " +
         (written ? written->text : std::string("at an unknown time")) +
         (screen.written_today ? " (today)" : "") + ScreenEnding(night, screen) +
         (screen.before_run ? ", before this run, which did not write it" : "") + no_template;
}

// Gives a clause without capital or stop, so that PrintVerdict can join several with "; " and
// NightJson can give each by itself. The two logged failures read night.log without a test, so
// they may be asked for only when there is a log.
std::string FailureWords(const tonight::NightVerdict& night, tonight::NightFailure failure) {
  switch (failure) {
    case tonight::NightFailure::kNoTemplate:
      return "no screen has a template, so no run rebuilds any";
    case tonight::NightFailure::kNoneRebuilt:
      return night.this_run ? "it rebuilt no screen" : "no screen was rebuilt today";
    case tonight::NightFailure::kSomeNotRebuilt: {
      // The plural follows the screens judged, not those missed: 1 missed of 3 gives "1 of 3
      // screens were not rebuilt", and 1 of 1 gives "1 of 1 screen was not rebuilt".
      return std::to_string(night.missed.size()) + " of " + std::to_string(night.judged) +
             text::Plural(night.judged, " screen was", " screens were") + " not rebuilt (" +
             text::ControlsEscaped(text::Joined(night.missed, ", ")) + ")";
    }
    case tonight::NightFailure::kLogged:
      return "it logged error " + std::to_string(night.log->number) + ": " +
             std::string(fileio::ErrorMeaning(night.log->number));
    case tonight::NightFailure::kEarlierLogged:
      return "an earlier run logged error " + std::to_string(night.log->number);
    case tonight::NightFailure::kCannotTell:
      return "status cannot tell whether " +
             text::ControlsEscaped(text::Joined(night.unsure, ", ")) +
             text::Plural(night.unsure.size(), " holds", " hold") +
             " the whole greeting the run wrote";
    case tonight::NightFailure::kConsoleReport:
      // A report that was recognised is told by its error number and step. Any other console
      // output is quoted as it came, so that it is not lost from the verdict.
      if (night.console_report) {
        return "it reported error " + std::to_string(night.console_report->number) + " at step " +
               std::to_string(night.console_report->step) +
               " on its console: " + tonight::ErrorWords(night.console_report->number);
      }
      return "it printed on its console: " + text::QuotedLine(night.console);
    case tonight::NightFailure::kRunEnded:
      // A signal is looked at first: when there is one, the exit status is not mentioned.
      return night.signal != 0 ? "bday was ended by signal " + std::to_string(night.signal)
                               : "bday exited with status " + std::to_string(night.exit_status);
  }
  return {};
}

// Both callers come here only after config_read() held; a night with an unusable configuration has
// its own words in PrintNight and NightJson.
void PrintVerdict(const tonight::NightVerdict& night, std::ostream& out) {
  out << (night.this_run ? "This run (" : "Today's run (") << announcer::DateText(night.today)
      << ") ";
  if (night.succeeded()) {
    out << "succeeded: "
        << (night.device_screens ? "its screens go to a device, and it logged no error"
                                 : "every screen that has a template was rebuilt")
        << (night.earlier_log ? "; the error log of an earlier run can be deleted" : "") << ".\n";
    return;
  }
  // The softer wording needs doubt to be the sole failure. A night with kCannotTell and kLogged
  // together says "failed: ". Either way succeeded() was false above, so PrintNight still returns
  // the failed status for "may have failed".
  const bool only_unsure =
      night.failures.size() == 1 && night.failures[0] == tonight::NightFailure::kCannotTell;
  out << (only_unsure ? "may have failed: " : "failed: ");
  for (std::size_t i = 0; i < night.failures.size(); ++i) {
    out << (i == 0 ? "" : "; ") << FailureWords(night, night.failures[i]);
  }
  out << ".\n";
}

}  // namespace

// The night in words: the user file, the log (and, when given, the cause
// found by doing the night again), each screen, the verdict.
int PrintNight(const tonight::NightVerdict& night, std::ostream& out, std::ostream& err,
               const std::string& cause) {
  // Without a usable configuration there are no screens to go through, so this branch prints what
  // is known and returns by itself. The log and the cause still come first, as they may explain
  // the failure, and the problem goes to standard error.
  if (!night.config_read()) {
    if (night.log) PrintLog(night, out);
    if (!cause.empty()) out << cause << '\n';
    // run's verdict ends in its line whatever failed; status's goes to
    // standard error alone.
    if (night.this_run) {
      out << "This run (" << announcer::DateText(night.today)
          << ") failed: " << announcer::kConfigFileName << " cannot be used";
      // The failure is named directly instead of being looked up in night.failures. The first test
      // protects FailureWords, which reads the log's number unchecked.
      if (night.log && !night.earlier_log) {
        out << "; " << FailureWords(night, tonight::NightFailure::kLogged);
      }
      out << ".\n";
    }
    err << "bdayctl: " << setup::ConfigProblem(night.config) << '\n';
    return cli::kExitFailed;
  }
  // A warning: neither this nor the lines on other spellings and shared files below alter the exit
  // status.
  if (night.nul_prefix) {
    err << "bdayctl: " << announcer::kConfigFileName << ": " << night.nul_prefix->what << "; "
        << night.nul_prefix->fix << '\n';
  }
  for (const setup::OtherSpelling& spelling : night.other_spellings) {
    out << text::ControlsEscaped(setup::OtherSpellingWords(spelling)) << '\n';
  }
  // Fewer than two variants means that nothing is shared, so the size is tested. Two names alike
  // in their first 255 bytes and different after them end up as one file. The test for an empty
  // list guards the front() below, and that first screen must belong to the first variant for the
  // right name to be printed.
  if (const std::vector<std::string> sharing =
          setup::VariantsSharingScreen(night.config.config, announcer::kWelcomeVariants.front());
      sharing.size() > 1 && !night.screens.empty()) {
    const tonight::ScreenVerdict& first = night.screens.front();
    out << text::ControlsEscaped(first.shown.empty() ? first.named : first.shown)
        << ": the screens " << text::Joined(sharing, ", ", " and ")
        << " are this one file: the run cuts names to 255 bytes, so it writes it once for each "
           "and only the last is left\n";
  }
  // From the inputs to the result: user file, log and cause come before the screens, and the
  // verdict is the last line, where a reader of a long mail or job log finds it.
  PrintUserFile(night.user_file, out);
  PrintPassedOver(night, out);
  if (night.log) PrintLog(night, out);
  if (!cause.empty()) out << cause << '\n';
  for (const tonight::ScreenVerdict& screen : night.screens)
    out << ScreenLine(night, screen) << '\n';
  PrintStaleScreens(night, out);
  PrintVerdict(night, out);
  // The exit status rests on succeeded() alone, so no line printed above can make it differ from
  // the verdict.
  return night.succeeded() ? cli::kExitOk : cli::kExitFailed;
}

namespace {

// The night as status --json's document (bdayctl(1) gives its members).
std::string_view UserFileStateName(tonight::UserFileState state) {
  // These strings are values in the JSON document that scripts compare, so they are kept apart
  // from the wording in PrintUserFile, which can be changed without breaking a reader. The return
  // after the switch covers a value outside the enumerators.
  switch (state) {
    case tonight::UserFileState::kFine:
      return "fine";
    case tonight::UserFileState::kMissing:
      return "missing";
    case tonight::UserFileState::kDevice:
      return "device";
    case tonight::UserFileState::kEmpty:
      return "empty";
  }
  return "fine";
}

// Names every state, those that ScreenLine words itself included. The fallback agrees with
// ScreenEnding, which also ends at "no greeting" for a state it has no case for.
std::string_view ScreenStateName(tonight::ScreenState state) {
  switch (state) {
    case tonight::ScreenState::kDevice:
      return "device";
    case tonight::ScreenState::kDeviceFile:
      return "device-file";
    case tonight::ScreenState::kCutOrAdded:
      return "cut-or-added";
    case tonight::ScreenState::kNotThere:
      return "not-there";
    case tonight::ScreenState::kUnreadable:
      return "unreadable";
    case tonight::ScreenState::kWhoseUnknown:
      return "whose-unknown";
    case tonight::ScreenState::kTodaysGreeting:
      return "todays-greeting";
    case tonight::ScreenState::kAsRunRead:
      return "as-run-read";
    case tonight::ScreenState::kOtherGreeting:
      return "other-greeting";
    case tonight::ScreenState::kCutGreeting:
      return "cut-greeting";
    case tonight::ScreenState::kNoGreeting:
      return "no-greeting";
  }
  return "no-greeting";
}

// Covers the failures listed in the verdict. The kind "config-unusable" has no enumerator here:
// NightJson writes it itself when bday.dat cannot be used.
std::string_view FailureName(tonight::NightFailure failure) {
  switch (failure) {
    case tonight::NightFailure::kNoTemplate:
      return "no-template";
    case tonight::NightFailure::kNoneRebuilt:
      return "none-rebuilt";
    case tonight::NightFailure::kSomeNotRebuilt:
      return "some-not-rebuilt";
    case tonight::NightFailure::kLogged:
      return "logged";
    case tonight::NightFailure::kEarlierLogged:
      return "earlier-logged";
    case tonight::NightFailure::kCannotTell:
      return "cannot-tell";
    case tonight::NightFailure::kConsoleReport:
      return "console-report";
    case tonight::NightFailure::kRunEnded:
      return "run-ended";
  }
  return "logged";
}

// A date as 2024-07-04.
std::string IsoDate(const announcer::CalendarDate& date) {
  std::string text = std::to_string(date.year);
  // Month and day get a leading zero below 10, so month 7 adds "-07" and month 12 adds "-12". The
  // year is written without padding.
  for (const int part : {date.month, date.day}) {
    text += part < 10 ? "-0" : "-";
    text += std::to_string(part);
  }
  return text;
}

// A file time as 2024-07-04 00:05, local; null when it has no local date.
cli::Json TimeJson(std::int64_t seconds) {
  const std::optional<tonight::LocalTime> when = tonight::ToLocal(seconds);
  return when ? cli::Json(when->text) : cli::Json(nullptr);
}

// Stored names, in UTF-8 as the words show them.
cli::Json NamesJson(const std::vector<std::string>& names) {
  // Started as an array, so that no names give [] and not null; readers can loop over it without a
  // test.
  cli::Json json = cli::Json::array();
  for (const std::string& name : names) json.push_back(userfile::NameForDisplay(name));
  return json;
}

// What a printer of the words says, without its line end.
template <typename Print>
std::string WordsOf(Print print) {
  // Running the same printer that the plain output uses keeps the JSON words equal to it. A
  // printer that writes nothing gives an empty string, which callers turn into null. Line ends are
  // cut only at the end; those between lines stay.
  std::ostringstream words;
  print(words);
  std::string text = words.str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Nearly every member is written whatever the night was, with null or an empty array where there
// is nothing to tell, so the document keeps its shape. The "cause" member is not set here:
// RunStatus adds it, as it comes from doing the night again.
cli::Json NightJson(const tonight::NightVerdict& night) {
  cli::Json json = {{"date", IsoDate(night.today)}, {"succeeded", night.succeeded()}};
  cli::Json failures = cli::Json::array();
  // Here night.failures is not used. One entry is made up from the configuration problem, so a
  // reader that looks only at "failures" still finds the reason.
  if (!night.config_read()) {
    const std::string problem = setup::ConfigProblem(night.config);
    json["verdict"] = problem;
    failures.push_back({{"kind", "config-unusable"}, {"words", problem}});
    json["failures"] = failures;
    json["config"] = {{"file", announcer::kConfigFileName}, {"problem", problem}};
  } else {
    json["verdict"] = WordsOf([&](std::ostream& out) { PrintVerdict(night, out); });
    for (const tonight::NightFailure failure : night.failures) {
      failures.push_back({{"kind", FailureName(failure)}, {"words", FailureWords(night, failure)}});
    }
    json["failures"] = failures;
    json["config"] = {{"file", announcer::kConfigFileName}, {"problem", nullptr}};
  }
  json["nul_prefix"] =
      night.nul_prefix ? cli::Json{{"what", night.nul_prefix->what}, {"fix", night.nul_prefix->fix}}
                       : cli::Json(nullptr);
  const tonight::UserFileVerdict& file = night.user_file;
  const std::string file_words = WordsOf([&](std::ostream& out) { PrintUserFile(file, out); });
  json["user_file"] = {
      {"state", UserFileStateName(file.state)},
      {"file", file.shown.empty() ? cli::Json(nullptr) : cli::Json(file.shown)},
      {"device", file.device_kind.empty() ? cli::Json(nullptr) : cli::Json(file.device_kind)},
      {"words", file_words.empty() ? cli::Json(nullptr) : cli::Json(file_words)}};
  if (night.log) {
    // The words come from PrintLog, which needs a log, so all of this stays inside the test. An
    // absent log is an explicit null.
    const tonight::TodaysLog& log = *night.log;
    // The line end is cut whatever its form: "x\r\n" and "x\n" both give "x". The time below is
    // null when `written` is 0, which here stands for no known time and would otherwise show as a
    // date in 1970 or just before it.
    std::string line = log.text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    json["log"] = {{"file", log.shown},
                   {"line", line},
                   {"error", log.number},
                   {"meaning", fileio::ErrorMeaning(log.number)},
                   {"written", log.written == 0 ? cli::Json(nullptr) : TimeJson(log.written)},
                   {"earlier", night.earlier_log},
                   {"over", night.log_over()},
                   {"words", WordsOf([&](std::ostream& out) { PrintLog(night, out); })}};
  } else {
    json["log"] = nullptr;
  }
  cli::Json spellings = cli::Json::array();
  for (const setup::OtherSpelling& spelling : night.other_spellings) {
    spellings.push_back({{"taken", spelling.taken},
                         {"left", spelling.left},
                         {"directory", spelling.directory},
                         {"words", setup::OtherSpellingWords(spelling)}});
  }
  json["other_spellings"] = spellings;
  // Null and [] differ: null says that today's users are not known, [] that there are none.
  json["greeted_today"] =
      night.greeted_today ? NamesJson(*night.greeted_today) : cli::Json(nullptr);
  const std::string passed_words = WordsOf([&](std::ostream& out) { PrintPassedOver(night, out); });
  cli::Json passed_named = cli::Json::array();
  for (const tonight::PassedOverUser& user : night.passed_over.named) {
    passed_named.push_back(
        {{"record", user.record}, {"name", userfile::NameForDisplay(user.name)}});
  }
  // The count is given even when the words are null, which happens when nobody was passed over or
  // today's users are not known.
  json["passed_over"] = {
      {"count", night.passed_over.count},
      {"named", passed_named},
      {"words", passed_words.empty() ? cli::Json(nullptr) : cli::Json(passed_words)}};
  json["why_unread"] = night.why_unread.empty() ? cli::Json(nullptr) : cli::Json(night.why_unread);
  cli::Json screens = cli::Json::array();
  if (night.config_read()) {
    for (const tonight::ScreenVerdict& screen : night.screens) {
      // Whom its greeting names, where the words say it: today's users,
      // those of the user file as the run read it, those of a greeting cut
      // short after a name.
      const bool names_said = screen.state == tonight::ScreenState::kTodaysGreeting ||
                              screen.state == tonight::ScreenState::kAsRunRead ||
                              screen.state == tonight::ScreenState::kCutOrAdded ||
                              screen.cut_from > 0;
      // Names are listed only in states whose words speak of them. In any other state the array is
      // empty, even if the verdict holds names, so that the document claims no more than the words
      // do.
      const std::vector<std::string> greeted =
          names_said ? screen.greeted : std::vector<std::string>();
      // Decides whether a time is given. A device file counts as there and gets its time here,
      // although ScreenLine shows none for it.
      const bool there = screen.state != tonight::ScreenState::kDevice &&
                         screen.state != tonight::ScreenState::kNotThere;
      screens.push_back(
          {{"screen", screen.named},
           {"file", screen.shown.empty() ? cli::Json(nullptr) : cli::Json(screen.shown)},
           {"template", screen.template_name},
           {"has_template", screen.has_template},
           {"state", ScreenStateName(screen.state)},
           {"written", there ? TimeJson(screen.written) : cli::Json(nullptr)},
           {"written_today", screen.written_today},
           {"rebuilt", screen.rebuilt},
           {"greeted", NamesJson(greeted)},
           {"added", NamesJson(screen.added)},
           {"left_out", NamesJson(screen.left_out)},
           {"stale", screen.stale_day.empty() ? cli::Json(nullptr)
                                              : cli::Json(WordsOf([&](std::ostream& out) {
                                                  // PrintStaleScreens goes over a whole night, so a
                                                  // night with this one screen is made for it. That
                                                  // gives the words of this screen alone.
                                                  tonight::NightVerdict one;
                                                  one.screens.push_back(screen);
                                                  PrintStaleScreens(one, out);
                                                }))},
           {"words", ScreenLine(night, screen)}});
    }
  }
  json["screens"] = screens;
  json["judged"] = night.judged;
  json["missed"] = night.missed;
  json["unsure"] = night.unsure;
  json["device_screens"] = night.device_screens;
  return json;
}

// Whom the night is done again as: as root, the owner of bday.dat, taken
// on for the rest of the command (nothing after it needs root); else the
// user status runs as. The words name that user and say why.
std::string ReplayAs(fileio::Host& host) {
  // More than wording: this may change the user of the whole process. Callers run it before they
  // look at any file, so that what they meet is what that user meets. The present user is asked
  // for first, while the process is still that user.
  fileio::FilePermissions here;
  const std::string self =
      host.Permissions(".", &here) == 0 && !here.user.empty() ? here.user : std::string();
  const std::string config(announcer::kConfigFileName);
  fileio::FileOwner owner;
  // Four reasons to stay as we are: not root, a system that cannot change users, an owner that
  // cannot be found, or an owner that is itself root. The order matters, as the owner is looked up
  // only when a change is possible.
  if (!host.RunsAsSuperuser() || !platform::CanBecomeAnotherUser() ||
      host.Owner(config, &owner) != 0 || owner.superuser) {
    return self.empty() ? std::string() : " as " + self;
  }
  platform::RunAsFailure failure;
  // The night is still done again after a failed change, but as root, and the words say so because
  // the result may not hold for the owner.
  if (!platform::BecomeUser(owner.name, &failure)) {
    return " as root (" + owner.name + ", the owner of bday.dat, cannot be taken on" +
           (failure.words.empty() ? "" : ": " + failure.words) + ")";
  }
  return " as " + owner.name + ", the owner of bday.dat";
}

// A night whose run logged an error today, done again now: the file the
// failing step met, why, and the command that puts it right; or that the
// cause is gone.
struct CauseReport {
  // The facts go into the JSON document, while `words` is what the plain output prints and JSON
  // repeats. Whoever changes one must keep the other in step.
  tonight::NightCause cause;
  std::string words;
};

// Returns nothing when there is no cause to tell, and PrintNight then prints no line for it. Since
// ReplayAs may switch users, call this after the night has been judged, as both RunStatus and run
// do; the verdict is then reached as the user who started the command.
std::optional<CauseReport> ReplayFailedNight(fileio::Host& host,
                                             const tonight::NightVerdict& night) {
  // Today's run logged an error; with bday.dat unusable, any log of today is.
  const bool logged = night.config_read()
                          ? std::find(night.failures.begin(), night.failures.end(),
                                      tonight::NightFailure::kLogged) != night.failures.end()
                          : night.log.has_value() && !night.earlier_log;
  if (!logged) {
    // Nothing logged and nothing rebuilt: perhaps no run could start, as
    // cron's and the unit's cd to the host fails for a user who may not
    // pass a directory above it.
    if (!night.config_read() || night.succeeded()) return std::nullopt;
    // Taken on before the way is checked: root may pass directories that stop the run's user, and
    // the block would not be seen.
    const std::string as = ReplayAs(host);
    const std::optional<setup::BlockedWay> blocked = setup::BlockedOnTheWay(host, "");
    if (!blocked) return std::nullopt;
    CauseReport report;
    report.cause.kind = tonight::NightCause::Kind::kAccess;
    report.cause.file = blocked->directory;
    report.cause.why = blocked->refusal.why;
    report.cause.fix = blocked->refusal.fix;
    report.words = "Asked now" + as + ", no run can start here: cron's and the unit's cd to " +
                   text::ControlsEscaped(blocked->host) + " fails at " +
                   text::ControlsEscaped(blocked->directory) +
                   (blocked->refusal.why.empty() ? "" : ": " + blocked->refusal.why) +
                   "; fix: " + text::ControlsEscaped(blocked->refusal.fix) + ".";
    return report;
  }
  const std::string as = ReplayAs(host);
  CauseReport report{tonight::FindNightCause(host, night.today, ""), ""};
  // A reference into the report and not a copy, so the change of kind below shows through it too.
  // That is why the branch for root returns at once.
  const tonight::NightCause& cause = report.cause;
  report.words = "Done again now" + as + ", ";
  // Still root here, so either root owns bday.dat or its owner was not found or could not be taken
  // on. The kind becomes kOther so that the "gone" member in RunStatus is false and does not
  // promise that the next run works.
  if (cause.kind == tonight::NightCause::Kind::kGone && host.RunsAsSuperuser() &&
      platform::CanBecomeAnotherUser()) {
    // Root's night proves nothing of the user the failed run was: root
    // may use what that user may not.
    report.cause.kind = tonight::NightCause::Kind::kOther;
    report.words +=
        "the run ends normally as root, but root may use files the run's user may not, and "
        "with bday.dat root's that user is not known, so whether a run as them now succeeds is "
        "not known: bdayctl check --user NAME, NAME the user the run is for, says what it meets.";
    return report;
  }
  if (cause.kind == tonight::NightCause::Kind::kGone) {
    report.words += "the run ends normally: the cause is gone, and a run now would succeed.";
    return report;
  }
  // The sentence grows by the facts that are known, each with its own joint: "the run fails with
  // error N at FILE, which it ...: why; fix: ...". `doing` must therefore read on from "which it".
  report.words += "the run fails with error " + std::to_string(cause.number);
  if (!cause.file.empty()) {
    report.words += " at " + text::ControlsEscaped(cause.file) +
                    (cause.doing.empty() ? "" : ", which it " + cause.doing);
  }
  // The reason is preferred; without one, the way the run ended is told instead, so something
  // always follows the colon's place in the sentence.
  if (!cause.why.empty()) {
    report.words += ": " + cause.why;
  } else {
    report.words += ": " + cause.ending;
  }
  if (!cause.fix.empty()) report.words += "; fix: " + text::ControlsEscaped(cause.fix);
  report.words += '.';
  return report;
}

int RunStatus(const StatusOptions& options) {
  const auto host = hosts::MakeSystemHost();
  announcer::SystemClock clock;
  // The words are held back because --quiet and --json must not put them on standard output.
  // PrintNight still runs in both cases, as it gives the exit status and writes problems to
  // standard error.
  std::ostringstream report;
  const tonight::NightVerdict night = tonight::JudgeNight(*host, clock);
  // After the verdict, as it may change the process's user. With --quiet nobody would read the
  // result, and the exit status does not depend on it, so the work is saved.
  const std::optional<CauseReport> cause =
      options.quiet ? std::nullopt : ReplayFailedNight(*host, night);
  const int status = PrintNight(night, report, std::cerr, cause ? cause->words : "");
  if (options.quiet) return status;
  if (options.json) {
    cli::Json json = NightJson(night);
    // Null when no cause was looked for or none was found. Inside, 0 as the error number and empty
    // strings become null too, as for a blocked directory, where no error number is set.
    json["cause"] =
        cause ? cli::Json{{"gone", cause->cause.kind == tonight::NightCause::Kind::kGone},
                          {"error", cause->cause.number == 0 ? cli::Json(nullptr)
                                                             : cli::Json(cause->cause.number)},
                          {"file", cause->cause.file.empty() ? cli::Json(nullptr)
                                                             : cli::Json(cause->cause.file)},
                          {"why", cause->cause.why.empty() ? cli::Json(nullptr)
                                                           : cli::Json(cause->cause.why)},
                          {"fix", cause->cause.fix.empty() ? cli::Json(nullptr)
                                                           : cli::Json(cause->cause.fix)},
                          {"words", cause->words}}
              : cli::Json(nullptr);
    std::cout << cli::JsonText(json) << '\n';
  } else {
    std::cout << report.str();
  }
  return status;
}

}  // namespace

// The way in for run, which judges its night itself and needs just the words. The result is empty
// when there is no cause. It may leave the process running as the owner of bday.dat.
std::string CauseOfNight(fileio::Host& host, const tonight::NightVerdict& night) {
  const std::optional<CauseReport> cause = ReplayFailedNight(host, night);
  return cause ? cause->words : std::string();
}

// Takes the host and clock from its caller and passes no cause, so the night is not done again and
// the process keeps its user. The result is the exit status from PrintNight.
int ReportNight(fileio::Host& host, announcer::Clock& clock, std::ostream& out, std::ostream& err) {
  return PrintNight(tonight::JudgeNight(host, clock), out, err);
}

CommandRunner AttachStatus(CLI::App& command, const cli::GlobalOptions& global) {
  // Status uses none of the global options; the parameter is there because the attach functions
  // share one form, and the cast keeps compilers from warning of it.
  static_cast<void>(global);
  // The parser writes into these fields after this function has returned. The returned runner
  // holds a copy of the pointer, which keeps them alive until it has run.
  auto options = std::make_shared<StatusOptions>();
  CLI::Option* quiet = command.add_flag("-q,--quiet", options->quiet,
                                        "Nothing on standard output; the exit status tells");
  // Giving both is refused while the command line is parsed, so RunStatus can return early for
  // --quiet without dropping a document that was asked for.
  command.add_flag("--json", options->json, "The verdict as one JSON document")->excludes(quiet);
  return [options] { return RunStatus(*options); };
}

}  // namespace bday::bdayctl
