// The set-up as a run meets it, in the run's order: bday.dat, its two
// prefixes, the user file, the templates, the screens, then the error log a
// past run left; last, tonight's run itself, done through the overlay host,
// for any failure the findings before did not explain.
#include "findings/setup_findings.h"

#include <algorithm>
#include <string_view>

#include "announcer/host_files.h"
#include "fileio/ascii.h"
#include "fileio/file_channels.h"
#include "fileio/file_names.h"
#include "findings/template_findings.h"
#include "setup/access_fix.h"
#include "setup/host_reads.h"
#include "text/cp437.h"
#include "text/joined.h"
#include "text/quoted.h"
#include "tonight/error_log.h"
#include "tonight/night_verdict.h"
#include "tonight/tonight.h"

namespace bday::findings {
namespace {

using announcer::kWelcomeVariants;
using fileio::ErrorNumber;

constexpr std::size_t kHeadLimit = 1 << 16;

// A path or a prefix: control bytes escaped, so that a NUL or an LF in a
// prefix is shown as such, and its backslashes as they are.
std::string Quoted(std::string_view text) {
  return text::QuotedCp437(text, text::Escaping::kControlsOnly);
}

// The first `count` lines of `bytes` as an editor shows them: CR LF, CR and
// LF each end a line.
std::vector<std::string> EditorLines(std::string_view bytes, std::size_t count) {
  // With a count of 4, "a" CR LF "b" LF LF "c" gives "a", "b", "" and "c": the empty line between
  // the two LFs counts, and the LF of a CR LF pair ends no second line.
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size() && lines.size() < count; ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  // A last line without a line end still counts, but nothing is added after a final line end: "a"
  // CR LF is one line, not two.
  if (lines.size() < count && !line.empty()) lines.push_back(std::move(line));
  return lines;
}

// The directory part of `path`, ending in its '/' (or another of
// kDirectoryEnds); "" for none.
std::string DirectoryPart(std::string_view path) {
  // "data/bday.usr" gives "data/", and "bday.usr" gives "". The '/' stays on, so that the last
  // part of a path starts at exactly this length and a name can be put straight behind it.
  const std::size_t slash = path.find_last_of(fileio::kDirectoryEnds);
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// What the run's using one file and not the other, whose name differs only
// in case, does tonight.
std::string ConfigTwin(const std::string& used, const std::string& twin) {
  return "the run reads " + used + ", so what is in " + twin + " is never used";
}
std::string UserFileTwin(const std::string& used, const std::string& twin) {
  return "the run reads " + used + ", so users added to " + twin + " are never greeted";
}
std::string TemplateTwin(const std::string& used, const std::string& twin) {
  return "the run copies " + used + ", so edits to " + twin + " never show";
}
std::string ScreenTwin(const std::string& used, const std::string& twin) {
  return "the run writes " + used + ", so a caller shown " + twin + " sees an old screen";
}

class SetupCheck {
 public:
  SetupCheck(fileio::Host& host, announcer::Clock& clock, Findings& findings, std::string who)
      : host_(host), findings_(findings), today_(clock.Today()), who_(std::move(who)) {}

  std::optional<setup::HostFile> Run();

 private:
  enum class Prefix { kScreen, kData };

  void Add(Problem problem, Severity severity, const setup::HostFile& file, std::string what,
           std::string fix) {
    // A file that is not there has no name on disk: the name a run would
    // create is said in the words where it matters.
    findings_.push_back({problem, severity, file.named, file.exists ? file.on_disk : std::string(),
                         "", std::move(what), std::move(fix)});
  }
  void Add(Problem problem, Severity severity, const std::string& named, std::string what,
           std::string fix) {
    Add(problem, severity, setup::HostFile{named, named, false}, std::move(what), std::move(fix));
  }

  setup::HostFile Locate(const std::string& name, ErrorNumber* error);
  bool IsDirectory(const std::string& name);
  // False when bday.dat cannot be read, or the run would not take from it
  // the lines an editor shows: findings about the files its prefixes name
  // would then only follow from that one.
  bool CheckConfig(const setup::ConfigReading& reading, const setup::HostFile& config);
  bool CheckPrefix(Prefix which, const std::string& prefix);
  // What the run's using `used` and not `twin` does tonight.
  using TwinEffect = std::string (*)(const std::string& used, const std::string& twin);
  void CheckCaseTwins(const setup::HostFile& file, TwinEffect effect);
  // Directories on the prefixes' way beside which another spelling stands.
  void CheckDirectoryTwins();
  void CheckUserFile(std::optional<setup::HostFile>* user_file);
  // A user file the lookup found that is not there: a link that leads
  // nowhere, or a name taken as it is in a directory that may not be
  // listed. True when it found one.
  bool CheckUserFileNotThere(const setup::HostFile& file);
  void CheckTemplates(std::vector<bool>* present);
  void CheckScreens(const std::vector<bool>& present);
  void CheckErrorLog();
  // Whether the run can write its log; the finding comes with CheckErrorLog.
  void AskLogWritable();
  // Where the night's failure ends up when the run fails at a screen.
  [[nodiscard]] std::string FailureLeft() const;
  void CheckTonight();
  void CheckWayThere();
  // The user access is judged for, in words: "bbs", "the user running check".
  [[nodiscard]] std::string Who() const { return who_.empty() ? "the user running check" : who_; }
  // The fix for `path`, refused for `error`, that `use` needs: the command
  // that lets the user in when access was denied, else `otherwise`.
  std::string FixFor(const std::string& path, setup::Use use, ErrorNumber error,
                     std::string otherwise, std::string* why);

  fileio::Host& host_;
  Findings& findings_;
  announcer::HostConfig config_;
  std::string log_name_;  // where a failing run writes its line
  // Why the run cannot write its log there; empty when it can.
  std::string log_refused_;
  std::string log_fix_;  // and the fix for it
  const announcer::CalendarDate today_;
  const std::string who_;
};

std::string SetupCheck::FixFor(const std::string& path, setup::Use use, ErrorNumber error,
                               std::string otherwise, std::string* why) {
  why->clear();
  if (error != fileio::kAccessDenied && error != fileio::kWriteProtected) return otherwise;
  setup::AccessRefusal refusal = setup::RefusalOf(host_, path, use, who_);
  if (refusal.fix.empty()) return otherwise;
  if (!refusal.why.empty()) *why = "; " + refusal.why;
  return refusal.fix;
}

// cron and the unit change to the host directory before the run starts:
// a directory on the way that the user may not pass ends the night there.
void SetupCheck::CheckWayThere() {
  const std::optional<setup::BlockedWay> blocked = setup::BlockedOnTheWay(host_, who_);
  if (!blocked) return;
  Add(Problem::kHostDirectoryUnreachable, Severity::kError, blocked->directory,
      Who() + " may not pass through this directory on the way to the host " +
          Quoted(blocked->host) + (blocked->refusal.why.empty() ? "" : ": ") +
          blocked->refusal.why +
          "; cron's and the unit's cd to the host fails, and no run starts: no screen is "
          "rebuilt and nothing is logged",
      blocked->refusal.fix);
}

setup::HostFile SetupCheck::Locate(const std::string& name, ErrorNumber* error) {
  return setup::LocateHostFile(host_, name, error).value_or(setup::HostFile{name, name, false});
}

// Whether `name` resolves, as the run resolves names, to a directory.
bool SetupCheck::IsDirectory(const std::string& name) {
  fileio::PreparedName prepared;
  if (fileio::PrepareName(name, &prepared) != fileio::kOk) return false;
  const fileio::StoredName stored = fileio::FindStoredName(host_, prepared.text);
  std::vector<std::string> names;
  // Being listable is the test, and the names are thrown away. A directory that exists but cannot
  // be listed therefore counts as none.
  return stored.found && host_.ListDirectory(stored.path, &names) == 0;
}

std::optional<setup::HostFile> SetupCheck::Run() {
  CheckWayThere();
  ErrorNumber error = fileio::kOk;
  const setup::HostFile config = Locate(std::string(announcer::kConfigFileName), &error);
  const setup::ConfigReading reading = setup::ReadHostConfig(host_);
  config_ = reading.config;
  log_name_ = announcer::ErrorLogName(config_.data_prefix);
  if (!CheckConfig(reading, config)) {
    if (reading.error != fileio::kOk) CheckErrorLog();
    return std::nullopt;
  }
  CheckCaseTwins(config, ConfigTwin);
  CheckDirectoryTwins();

  std::optional<setup::HostFile> user_file;
  std::vector<bool> present(kWelcomeVariants.size(), false);
  const bool data_usable = CheckPrefix(Prefix::kData, config_.data_prefix);
  if (data_usable) AskLogWritable();
  const bool screens_usable = CheckPrefix(Prefix::kScreen, config_.screen_prefix);
  if (data_usable) {
    CheckUserFile(&user_file);
    CheckTemplates(&present);
  }
  if (screens_usable) CheckScreens(present);
  if (data_usable) CheckErrorLog();
  CheckTonight();
  return user_file;
}

bool SetupCheck::CheckConfig(const setup::ConfigReading& reading, const setup::HostFile& config) {
  const std::string name(announcer::kConfigFileName);
  // The problem without the file's name, which the finding gives already.
  std::string problem = setup::ConfigProblem(reading);
  if (problem.starts_with(name + ": ")) problem.erase(0, name.size() + 2);
  if (problem.starts_with(name + ":")) problem.erase(0, name.size() + 1);
  // Left unread: a device may never end, or wait.
  if (reading.device) {
    Add(Problem::kConfigDevice, Severity::kError, config, problem,
        "put bday.dat, a file of four lines, in its place");
    return false;
  }
  std::string head;
  const bool readable = setup::ReadHead(host_, config.on_disk, kHeadLimit, &head) == fileio::kOk;
  const bool lf_only =
      readable && head.find('\n') != std::string::npos && head.find('\r') == std::string::npos;
  if (reading.error == fileio::kFileNotFound && reading.failed_line == 0) {
    Add(Problem::kConfigMissing, Severity::kError, name,
        problem + "; tonight's run rebuilds no screen and logs error 52 in BDERROR here",
        "create bday.dat here: two free lines, then the screen prefix and the data prefix, "
        "each ended by CR LF");
    return false;
  }
  if (reading.error == fileio::kReadPastEnd && lf_only) {
    Add(Problem::kConfigLfLineEnds, Severity::kError, config,
        "its lines end in LF alone, which the run does not take as line ends: it finds fewer "
        "than four lines, logs error 62 in BDERROR here and rebuilds no screen",
        // sed is there where names keep their case (not on Windows).
        (host_.NamesIgnoreCase() ? "" : setup::CrLfFix(config.on_disk) + ", or ") +
            "save bday.dat with CR LF line ends");
    return false;
  }
  if (reading.error == fileio::kReadPastEnd) {
    Add(Problem::kConfigShort, Severity::kError, config,
        problem + "; tonight's run logs error 62 in BDERROR here and rebuilds no screen",
        "give it four lines, each ended by CR LF");
    return false;
  }
  if (reading.error != fileio::kOk) {
    Add(Problem::kConfigUnreadable, Severity::kError, config,
        problem + "; tonight's run logs that error and rebuilds no screen",
        "make bday.dat a readable file of four lines");
    return false;
  }
  // Read, but with a NUL in a prefix (a file saved as UTF-16, say).
  if (const std::optional<setup::NulPrefix> nul = setup::FindNulPrefix(host_, reading.config)) {
    Add(Problem::kConfigNulPrefix, Severity::kError, config, nul->what, nul->fix);
    return false;
  }
  // Read, but perhaps not as an editor shows it.
  if (!readable) return true;
  const std::vector<std::string> lines = EditorLines(head, 4);
  const auto differs = [&](std::size_t index, const std::string& taken) {
    return index >= lines.size() || lines[index] != taken;
  };
  if (differs(2, reading.config.screen_prefix) || differs(3, reading.config.data_prefix)) {
    Add(Problem::kConfigLinesMisread, Severity::kError, config,
        "the run takes " + Quoted(reading.config.screen_prefix) + " as the screen prefix and " +
            Quoted(reading.config.data_prefix) +
            " as the data prefix, which are not lines 3 and 4 as an editor shows them: only a CR "
            "ends a line for the run (an LF alone does not), and a line of 255 bytes or more "
            "counts as several",
        "save bday.dat with CR LF line ends and lines under 255 bytes");
    return false;
  }
  return true;
}

bool SetupCheck::CheckPrefix(Prefix which, const std::string& prefix) {
  const bool screen = which == Prefix::kScreen;
  const std::string line = screen ? "line 3 (the screen prefix) " : "line 4 (the data prefix) ";
  const std::string example =
      screen ? announcer::ScreenName(prefix, kWelcomeVariants[0]) : announcer::UserFileName(prefix);
  const std::string name(announcer::kConfigFileName);

  fileio::PreparedName prepared;
  if (fileio::PrepareName(example, &prepared) == fileio::kOk &&
      prepared.device != fileio::Device::kNone) {
    Add(Problem::kPrefixDevice, Severity::kError, name,
        line + Quoted(prefix) + " begins with the device name " + prepared.text.substr(0, 5) +
            (screen ? ", so the run sends the screens to that device instead of writing screen "
                      "files"
                    : ", so the run reads the user file and the templates from that device and "
                      "writes its error log there, not to files"),
        screen ? "make line 3 the directory of the screens, ending in /"
               : "make line 4 the directory of the data files, ending in /");
    return false;
  }

  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (!prefix.empty() && (blank(prefix.front()) || blank(prefix.back()))) {
    Add(Problem::kPrefixBlankAtEnd, Severity::kError, name,
        line + Quoted(prefix) + " has a blank at " +
            (blank(prefix.front()) ? "its start" : "its end") +
            ", which the run keeps as part of every name built from it, as in " + Quoted(example),
        "remove the blanks at the ends of " + line.substr(0, 6));
    return false;
  }

  if (!prefix.empty() && fileio::kDirectoryEnds.find(prefix.back()) == std::string_view::npos &&
      IsDirectory(prefix)) {
    Add(Problem::kPrefixWithoutSlash, Severity::kError, name,
        line + Quoted(prefix) + " does not end in /, so the run puts the names right behind it, " +
            Quoted(example) + ", beside the directory " + Quoted(prefix) + " instead of in it" +
            (screen ? ": callers keep seeing the old screens"
                    : ": it creates an empty user file there, greets nobody and finds no "
                      "template"),
        "end " + line.substr(0, 6) + " with a slash: " + Quoted(prefix + "/"));
    return false;
  }

  ErrorNumber error = fileio::kOk;
  Locate(example, &error);
  if (const std::string problem = error == fileio::kPathNotFound
                                      ? setup::RunDirectoryProblem(host_, example)
                                      : std::string();
      problem.ends_with(" is not a directory")) {
    Add(Problem::kPrefixThroughFile, Severity::kError, name,
        line + Quoted(prefix) + " leads through " + problem.substr(0, problem.size() - 19) +
            ", which is a file, not a directory: the run fails with error 76 " +
            (screen ? "at the first screen and logs it in " + log_name_
                    : "on the user file and cannot write its error log there either, so all "
                      "that is left of it is a report on the console, which nobody reads"),
        "move that file out of the way, or correct " + line.substr(0, 6));
    return false;
  }
  if (error == fileio::kPathNotFound) {
    Add(Problem::kPrefixDirectoryMissing, Severity::kError, name,
        "the directory " + Quoted(DirectoryPart(prefix)) + " of " + line + "does not exist" +
            (screen ? ": the run fails with error 76 at the first screen and " + FailureLeft()
                    : ": the run fails with error 76 on the user file and cannot write its "
                      "error log there either, so all that is left of it is a report on the "
                      "console, which nobody reads"),
        "create the directory, or correct " + line.substr(0, 6));
    return false;
  }
  if (error != fileio::kOk) {
    std::string why;
    std::string directory = DirectoryPart(prefix);
    if (directory.size() > 1) directory.pop_back();
    const std::string fix = FixFor(directory.empty() ? "." : directory, setup::Use::kSearch, error,
                                   "let the user bday runs as read that directory", &why);
    Add(Problem::kPrefixDirectoryUnsearchable, Severity::kError, name,
        "the directory " + Quoted(DirectoryPart(prefix)) + " of " + line +
            "cannot be searched: " + tonight::ErrorWords(error) + why,
        fix);
    return false;
  }
  return true;
}

// Names in the same directory that differ from `file`'s only in case: the
// run uses one of them, and an edit of another never shows.
void SetupCheck::CheckCaseTwins(const setup::HostFile& file, TwinEffect effect) {
  // A file system that ignores case holds one of such names at most.
  if (!file.exists || host_.NamesIgnoreCase()) return;
  std::string directory = DirectoryPart(file.on_disk);
  const std::string last = file.on_disk.substr(directory.size());
  if (directory.empty()) directory = ".";
  std::vector<std::string> names;
  if (host_.ListDirectory(directory, &names) != 0) return;
  const std::string wanted = fileio::AsciiStrToUpper(last);
  for (const std::string& other : names) {
    if (other == last || !fileio::SameIgnoringCase(other, wanted)) continue;
    const std::string twin = DirectoryPart(file.on_disk) + other;
    Add(Problem::kCaseTwin, Severity::kWarning, file,
        "beside it is " + Quoted(twin) + ", a name that differs only in case; " +
            effect(Quoted(file.on_disk), Quoted(twin)),
        "delete or rename " + Quoted(twin));
  }
}

void SetupCheck::CheckDirectoryTwins() {
  const std::string name(announcer::kConfigFileName);
  std::vector<std::string> seen;
  for (const Prefix which : {Prefix::kData, Prefix::kScreen}) {
    const bool screen = which == Prefix::kScreen;
    const std::string example =
        screen ? announcer::ScreenName(config_.screen_prefix, kWelcomeVariants[0])
               : announcer::UserFileName(config_.data_prefix);
    for (const setup::OtherSpelling& spelling : setup::OtherSpellings(host_, example)) {
      if (!spelling.directory ||
          std::find(seen.begin(), seen.end(), spelling.taken) != seen.end()) {
        continue;
      }
      seen.push_back(spelling.taken);
      const std::string left = text::Joined(spelling.left, ", ", " and ");
      Add(Problem::kCaseTwin, Severity::kError, name,
          std::string(screen ? "line 3 (the screen prefix) " : "line 4 (the data prefix) ") +
              Quoted(screen ? config_.screen_prefix : config_.data_prefix) + " leads through " +
              Quoted(spelling.taken) + ", and beside it is " + Quoted(left) +
              ", a name that differs only in case: " +
              (screen
                   ? "the run writes the screens in " + Quoted(spelling.taken) +
                         " and leaves those in " + Quoted(left) +
                         " as they are, so callers shown them see old screens"
                   : "the run reads the user file and the templates in " + Quoted(spelling.taken) +
                         " and writes its log there, and never "
                         "uses what is in " +
                         Quoted(left)),
          "keep one spelling: move what is to stay into one of them and remove the other");
    }
  }
}

bool SetupCheck::CheckUserFileNotThere(const setup::HostFile& file) {
  fileio::FileStatus status;
  const int unknown = host_.Status(file.on_disk, &status);
  const bool dangling = status.link && status.kind == fileio::FileKind::kMissing;
  // Found by the lookup but not there: the directory could not be listed,
  // and the run took the name as it is.
  const bool unlisted = !status.link && unknown == 0 && status.kind == fileio::FileKind::kMissing;
  if (!dangling && !unlisted) return false;
  const std::string directory = DirectoryPart(file.on_disk);
  const std::string what =
      dangling ? "a symbolic link that leads nowhere (to " + Quoted(status.target) + ")"
               : "not there, and " + Who() + " may not list " +
                     Quoted(directory.empty() ? "./" : directory) +
                     ", so the run, which may not either, takes the name as it is and cannot "
                     "find the file under another spelling";
  const ErrorNumber create =
      host_.ErrorNumberFor(host_.CheckWrite(file.on_disk, fileio::OpenHow::kReadWriteCreate));
  if (create == fileio::kOk) {
    Add(Problem::kUserFileMissing, Severity::kError, file,
        what + ": tonight's run creates it empty" +
            (dangling ? " where the link points" : std::string()) + " and greets nobody",
        dangling
            ? "make the link point to the user file, or replace it by the user file"
            : "let the user bday runs as read " + Quoted(directory.empty() ? "./" : directory) +
                  ", or give the user file the name " + Quoted(file.on_disk));
  } else if (create == fileio::kFileNotFound) {
    // The open creates nothing (the link's directory is missing); the run
    // goes on with the user file not open.
    Add(Problem::kUserFileMissing, Severity::kError, file,
        what +
            ", into a directory that does not exist: tonight's run cannot create it, goes "
            "on with the user file not open, fails with " +
            tonight::ErrorWords(fileio::kChannelNotOpen) + ", " + FailureLeft() +
            " and rebuilds no screen",
        "make the link point to the user file, or replace it by the user file");
  } else {
    Add(Problem::kUserFileNoAccess, Severity::kError, file,
        what + ": tonight's run cannot create it: " + tonight::ErrorWords(create) + "; it " +
            FailureLeft() + " and rebuilds no screen",
        "let the user bday runs as create it there, or put the user file in its place");
  }
  return true;
}

void SetupCheck::CheckUserFile(std::optional<setup::HostFile>* user_file) {
  ErrorNumber error = fileio::kOk;
  const setup::HostFile file = Locate(announcer::UserFileName(config_.data_prefix), &error);
  if (error != fileio::kOk) return;
  if (!file.exists) {
    // The run works: it creates the file and greets nobody.
    Add(Problem::kUserFileMissing, Severity::kWarning, file,
        "missing: tonight's run creates it" +
            (file.on_disk == file.named ? std::string() : " as " + Quoted(file.on_disk)) +
            ", empty, and greets nobody",
        "add the users with bdayctl add, or correct line 4 of bday.dat if the file is elsewhere");
    return;
  }
  if (CheckUserFileNotThere(file)) return;
  CheckCaseTwins(file, UserFileTwin);
  if (const setup::FileKindOf kind = setup::KindOf(host_, file.on_disk); kind.device()) {
    Add(Problem::kUserFileDevice, Severity::kError, file,
        kind.words + ", not a file: " + std::string(setup::kDeviceUserFile),
        "put the user file in its place");
    return;
  }
  std::string head;
  if (setup::ReadHead(host_, file.on_disk, 1, &head) == fileio::kOk && head.empty()) {
    Add(Problem::kUserFileEmpty, Severity::kWarning, file, "empty: every run greets nobody, ever",
        "add the users with bdayctl add or bdayctl import, or correct line 4 of bday.dat if the "
        "file is elsewhere");
  }
  // The run opens it for reading and writing, though it only reads.
  const ErrorNumber open =
      host_.ErrorNumberFor(host_.CheckWrite(file.on_disk, fileio::OpenHow::kReadWriteExisting));
  if (const setup::FileKindOf kind = setup::KindOf(host_, file.on_disk); kind.refused()) {
    Add(Problem::kUserFileNotAFile, Severity::kError, file,
        kind.words +
            ", not a file: the run refuses it as it refuses a directory (error 75), logs "
            "that error and rebuilds no screen",
        "put the user file in its place");
    return;
  }
  if (open != fileio::kOk) {
    std::string why;
    const std::string fix = FixFor(file.on_disk, setup::Use::kReadWrite, open,
                                   "let the user bday runs as read and write it", &why);
    Add(Problem::kUserFileNoAccess, Severity::kError, file,
        "the run opens it for reading and writing, which " + Who() +
            " may not: " + tonight::ErrorWords(open) + why + "; a run as " +
            (who_.empty() ? std::string("this user") : who_) + " fails there, " + FailureLeft() +
            " and rebuilds no screen",
        fix);
    return;
  }
  *user_file = file;
}

void SetupCheck::CheckTemplates(std::vector<bool>* present) {
  std::string names;
  for (std::size_t i = 0; i < kWelcomeVariants.size(); ++i) {
    const std::string name = announcer::TemplateName(config_.data_prefix, kWelcomeVariants[i]);
    names += (i == 0 ? "" : ", ") + name;
    ErrorNumber error = fileio::kOk;
    const setup::HostFile file = Locate(name, &error);
    // The run's own open says whether it finds the template, as it would.
    fileio::FileChannels files(host_);
    const ErrorNumber open = files.OpenChannel(1, name, fileio::ChannelMode::kInput, 128);
    files.CloseAll();
    if (open == fileio::kFileNotFound) continue;
    (*present)[i] = true;
    const setup::FileKindOf kind = setup::KindOf(host_, file.on_disk);
    if (kind.refused()) {
      Add(Problem::kTemplateNotAFile, Severity::kError, file,
          kind.words +
              ", not a file: the run refuses it as it refuses a directory (error 75), logs "
              "that error and rebuilds neither this screen nor any after it",
          "put the template in its place");
      continue;
    }
    if (kind.device() && open == fileio::kOk) {
      Add(Problem::kTemplateDevice, Severity::kWarning, file,
          kind.words +
              ", not a file: the system gives its length as 0, so the run copies nothing from "
              "it and the screen is the greeting alone",
          "put the template in its place");
      continue;
    }
    if (open != fileio::kOk) {
      std::string why;
      const std::string fix = FixFor(file.on_disk, setup::Use::kRead, open,
                                     "make it a file that the user bday runs as may read", &why);
      Add(Problem::kTemplateNoAccess, Severity::kError, file,
          "the run cannot open it: " + tonight::ErrorWords(open) + why + "; it " + FailureLeft() +
              " and rebuilds neither this screen nor any after it",
          fix);
      continue;
    }
    CheckCaseTwins(file, TemplateTwin);
    AddTemplateFindings(host_, file, findings_);
  }
  if (std::find(present->begin(), present->end(), true) != present->end()) return;
  Add(Problem::kTemplatesNone, Severity::kError, names,
      "none of the three templates is there, so tonight's run rebuilds no screen",
      "put the templates WELCOME.ORI, WELCOMEC.ORI and WELCOMEG.ORI there, or correct line 4 of "
      "bday.dat");
}

void SetupCheck::CheckScreens(const std::vector<bool>& present) {
  const bool any_template = std::find(present.begin(), present.end(), true) != present.end();
  // A screen prefix so long that the 255-byte cut of names makes two
  // screens one file: the last written is all that is left of them.
  for (std::size_t i = 0; i < kWelcomeVariants.size(); ++i) {
    const std::vector<std::string> sharing =
        setup::VariantsSharingScreen(config_, kWelcomeVariants[i]);
    if (sharing.size() < 2 || sharing.front() != kWelcomeVariants[i]) continue;
    ErrorNumber error = fileio::kOk;
    const setup::HostFile file =
        Locate(announcer::ScreenName(config_.screen_prefix, kWelcomeVariants[i]), &error);
    Add(Problem::kScreensOneFile, Severity::kError, file,
        "line 3 (the screen prefix) is " + std::to_string(config_.screen_prefix.size()) +
            " bytes long, and the run cuts every name to " +
            std::to_string(fileio::kMaxNameLength) + " bytes, so the screens " +
            text::Joined(sharing, ", ", " and ") + " are all " + Quoted(file.on_disk) +
            ", one file: each run writes it once for each of them, and only the last "
            "is left",
        "shorten line 3 to at most " +
            std::to_string(fileio::kMaxNameLength - kWelcomeVariants[1].size()) +
            " bytes (the screen's names take up to 8 more), for example with a link to the "
            "directory");
  }
  for (std::size_t i = 0; i < kWelcomeVariants.size(); ++i) {
    ErrorNumber error = fileio::kOk;
    const setup::HostFile file =
        Locate(announcer::ScreenName(config_.screen_prefix, kWelcomeVariants[i]), &error);
    if (error != fileio::kOk) continue;
    if (!present[i]) {
      // The run leaves this screen alone; one that is there goes stale.
      // With no template at all, kTemplatesNone says it once.
      if (any_template && file.exists && !setup::KindOf(host_, file.on_disk).device()) {
        const std::string template_name =
            announcer::TemplateName(config_.data_prefix, kWelcomeVariants[i]);
        Add(Problem::kScreenWithoutTemplate, Severity::kWarning, file,
            tonight::StaleScreenWords(template_name,
                                      tonight::GreetingDay(host_, config_, file.on_disk)),
            tonight::StaleScreenFix(file.named, template_name));
      }
      continue;
    }
    CheckCaseTwins(file, ScreenTwin);
    const ErrorNumber open =
        host_.ErrorNumberFor(host_.CheckWrite(file.on_disk, fileio::OpenHow::kWriteTruncateCreate));
    if (open == fileio::kOk) continue;
    const std::string directory = DirectoryPart(file.on_disk);
    if (open == fileio::kFileNotFound) {
      // A link whose target lies in a directory that does not exist: the
      // open finds nothing to create, and the copy's first write fails.
      Add(Problem::kScreenDanglingLink, Severity::kError, file,
          "it is a link to a file in a directory that does not exist, so the run cannot create "
          "it; it goes on with the screen not open, fails with " +
              tonight::ErrorWords(fileio::kChannelNotOpen) + ", " + FailureLeft() +
              " and rebuilds no later screen",
          "make the link point into a directory that exists, or replace it by the screen file");
      continue;
    }
    std::string why;
    const std::string fix =
        file.exists ? FixFor(file.on_disk, setup::Use::kWrite, open,
                             "let the user bday runs as write it", &why)
                    : FixFor(directory.empty() ? "." : directory, setup::Use::kCreateIn, open,
                             "let the user bday runs as write that directory", &why);
    Add(Problem::kScreenNoAccess, Severity::kError, file,
        (file.exists ? Who() + " may not write it: "
                     : Who() + " may not create it in " +
                           Quoted(directory.empty() ? "." : directory) + ": ") +
            tonight::ErrorWords(open) + why + "; a run as " +
            (who_.empty() ? std::string("this user") : who_) + " fails there, " + FailureLeft() +
            " and rebuilds no later screen",
        fix);
  }
}

void SetupCheck::AskLogWritable() {
  ErrorNumber error = fileio::kOk;
  const setup::HostFile file = Locate(log_name_, &error);
  if (error != fileio::kOk) return;
  const ErrorNumber open =
      host_.ErrorNumberFor(host_.CheckWrite(file.on_disk, fileio::OpenHow::kWriteTruncateCreate));
  if (open != fileio::kOk) {
    log_refused_ = tonight::ErrorWords(open);
    const std::string directory = DirectoryPart(file.on_disk);
    std::string why;
    log_fix_ = file.exists ? FixFor(file.on_disk, setup::Use::kWrite, open,
                                    "let the user bday runs as write it", &why)
                           : FixFor(directory.empty() ? "." : directory, setup::Use::kCreateIn,
                                    open, "let the user bday runs as write that directory", &why);
    log_refused_ += why;
  }
}

// Both texts begin with a verb, because callers set them behind words such as "fails there, " or
// "it ". Call it after AskLogWritable, since an empty log_refused_ reads as a log that can be
// written.
std::string SetupCheck::FailureLeft() const {
  if (log_refused_.empty()) return "logs the error in " + log_name_;
  return "cannot write its error log " + log_name_ +
         " either, and leaves only a report on the console";
}

void SetupCheck::CheckErrorLog() {
  ErrorNumber error = fileio::kOk;
  const setup::HostFile file = Locate(log_name_, &error);
  if (error != fileio::kOk) return;
  if (!log_refused_.empty()) {
    const std::string directory = DirectoryPart(file.on_disk);
    // Tonight works unless something else fails; then its cause is lost.
    Add(Problem::kLogNoAccess, Severity::kWarning, file,
        (file.exists ? Who() + " may not write it: "
                     : Who() + " may not create it in " +
                           Quoted(directory.empty() ? "." : directory) + ": ") +
            log_refused_ +
            "; a night that fails cannot log why, and its failure reaches only the console, "
            "which nobody reads",
        log_fix_);
  }
  if (!file.exists) return;
  std::string text;
  if (setup::ReadHead(host_, file.on_disk, 256, &text) != fileio::kOk) return;
  const std::optional<tonight::LoggedError> logged = tonight::ParseErrorLog(text);
  if (!logged) {
    Add(Problem::kLogNotARunLine, Severity::kWarning, file,
        "holds " + text::QuotedLine(text) + ", which is not a line the run writes",
        "delete it; a failing run writes it afresh");
    return;
  }
  const bool today = logged->date == announcer::DateText(today_);
  Add(Problem::kLogFailedRun, today ? Severity::kError : Severity::kWarning, file,
      "holds " + text::QuotedLine(text) + ": the run of " + logged->date +
          (today ? " (today)" : "") + " failed: " + tonight::ErrorWords(logged->number),
      "put the cause right, then delete it: a run that succeeds leaves it as it is");
}

void SetupCheck::CheckTonight() {
  const bool explained = std::any_of(findings_.begin(), findings_.end(), [](const Finding& f) {
    return f.severity == Severity::kError;
  });
  if (explained) return;
  const tonight::TonightsRun run(host_, today_);
  if (run.ending() == tonight::TonightsRun::Ending::kNormal) return;
  Add(Problem::kTonightFails, Severity::kError, run.log(),
      "tonight's run fails: " + run.DescribeEnding(),
      "bdayctl preview shows the same; put the cause right");
}

}  // namespace

std::optional<setup::HostFile> AddSetupFindings(fileio::Host& host, announcer::Clock& clock,
                                                Findings& findings, const std::string& who) {
  return SetupCheck(host, clock, findings, who).Run();
}

}  // namespace bday::findings
