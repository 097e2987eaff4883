// The fault sweep: for a handful of laid-out hosts that together reach every
// step of a run, every host call the run makes is failed in turn, with each
// errno the file layer maps and with a short write, and the run is checked
// for what an unattended program on a shared host owes its sysop:
//
//   - nothing escapes AnnouncerRun and no handle stays open;
//   - the run ends in one of its three ways, and in the way that failure
//     calls for: the log line of the failure's number, a 53 that resumes at
//     the next step, or the fatal report when the log itself cannot be
//     written;
//   - nothing is lost: bday.dat, the templates and the user file keep every
//     byte; each screen holds exactly what its rebuild had written when the
//     run stopped (old bytes if it was never opened, the whole screen if it
//     was finished); no stray file appears.
//
// Each run is the real program on the real file system of a fresh scratch
// directory, through FaultHost over a PosixHost; the clean run of each host
// is first checked against hand-written expectations, and its recorded calls
// then say what every failing run must leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "announcer/announcer_run.h"
#include "hosts/forwarding_host.h"
#include "tests/support/fault_host.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;
using announcer::CalendarDate;
using Content = std::optional<std::string>;        // nullopt: there is no such file
using Files = std::map<std::string, std::string>;  // path -> bytes

constexpr std::string_view kVariants[] = {"WELCOME", "WELCOMEC", "WELCOMEG"};
constexpr std::string_view kLineEnd = "\r\n";

// Paths are compared the way the program finds them: ignoring ASCII case.
std::string Canon(std::string_view path) {
  std::string text(path);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The numbers the file layer owes each injected errno.
int MappedNumber(int error) {
  switch (error) {
    case ENOENT:
      return 53;
    case EACCES:
      return 75;
    case EIO:
      return 57;
    case ENOSPC:
      return 61;
    case EROFS:
      return 70;
    case EMFILE:
      return 67;
    case ENOMEM:
      return 7;
  }
  return -1;
}

std::string NumberText(int n) {
  return " " + std::to_string(n) + " ";
}

std::string DateString(const CalendarDate& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", d.month, d.day, d.year);
  return text;
}

// What copying `bytes` line by line gives: each line taken by the line
// rules (a CR ends it unless it stands right after an LF of the line, the LFs
// after a line-ending CR are skipped, 255 bytes at most, nothing from the
// first 1Ah on) and written back with CR LF.
std::string CopyLines(std::string_view bytes) {
  std::size_t pos = 0;
  const auto at_end = [&] { return pos >= bytes.size() || bytes[pos] == '\x1a'; };
  std::string out;
  while (!at_end()) {
    std::string line;
    while (!at_end() && line.size() < 255) {
      const char byte = bytes[pos++];
      if (byte == '\r' && (line.empty() || line.back() != '\n')) {
        while (pos < bytes.size() && bytes[pos] == '\n') ++pos;
        break;
      }
      line += byte;
    }
    out += line + "\r\n";
  }
  return out;
}

std::string Show(const Content& c) {
  if (!c) return "(absent)";
  std::string out = "\"";
  for (const char ch : c->substr(0, 120)) {
    if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(ch) < 32) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x",
                    static_cast<unsigned>(static_cast<unsigned char>(ch)));
      out += hex;
    } else {
      out += ch;
    }
  }
  if (c->size() > 120) out += "...";
  return out + "\" (" + std::to_string(c->size()) + " bytes)";
}

// --- What a run did, call by call ----------------------------------------

// One host call as the run made it, named by the file it concerns.
struct Call {
  HostCall call = HostCall::kOpen;
  std::string target;  // canonical path of the file; for a listing, the file being opened
  std::string bytes;   // a write's bytes
  bool opening =
      false;        // part of opening `target`: the open(s), listings, first length, first read
  int ordinal = 0;  // a Read's or ReadAt's count on its handle (for ReadAt: the record number)
  int error = 0;
};

Call MakeCall(HostCall call, const std::string& target, bool opening = false, int ordinal = 0) {
  Call c;
  c.call = call;
  c.target = target;
  c.opening = opening;
  c.ordinal = ordinal;
  return c;
}

// Sits above FaultHost and notes, for every call, which file it concerns,
// so that a failing call can be told apart from its neighbours. It numbers
// calls exactly as FaultHost does: one per fallible call.
class RecordingHost final : public hosts::ForwardingHost {
 public:
  explicit RecordingHost(fileio::Host& inner) : ForwardingHost(inner) {}
  [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }

  int Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) override {
    opening_ = Canon(path);
    calls_.push_back(MakeCall(HostCall::kOpen, opening_, true));
    const int error = base().Open(path, how, handle);
    if (error == 0) handles_[*handle] = {opening_};
    return Done(error);
  }
  int Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) override {
    HandleState& state = handles_[handle];
    calls_.push_back(MakeCall(HostCall::kRead, state.target, state.reads == 0, state.reads + 1));
    ++state.reads;
    return Done(base().Read(handle, buffer, size, got));
  }
  int ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
             std::size_t* got) override {
    HandleState& state = handles_[handle];
    calls_.push_back(MakeCall(HostCall::kReadAt, state.target, false, ++state.record_reads));
    return Done(base().ReadAt(handle, offset, buffer, size, got));
  }
  int Write(fileio::Handle handle, std::string_view bytes, std::size_t* put) override {
    calls_.push_back(MakeCall(HostCall::kWrite, handles_[handle].target));
    calls_.back().bytes = bytes;
    return Done(base().Write(handle, bytes, put));
  }
  int Length(fileio::Handle handle, std::uint64_t* length) override {
    HandleState& state = handles_[handle];
    calls_.push_back(MakeCall(HostCall::kLength, state.target, state.lengths++ == 0));
    return Done(base().Length(handle, length));
  }
  int Close(fileio::Handle handle) override {
    calls_.push_back(MakeCall(HostCall::kClose, handles_[handle].target));
    handles_.erase(handle);
    return Done(base().Close(handle));
  }
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    calls_.push_back(MakeCall(HostCall::kListDirectory, opening_, true));
    return Done(base().ListDirectory(path, names));
  }
  // The null device's bytes reach no system, as under the real hosts.
  void Discard(std::string_view /*bytes*/) override {}

 private:
  struct HandleState {
    std::string target;
    int reads = 0;
    int lengths = 0;
    int record_reads = 0;
  };
  int Done(int error) {
    calls_.back().error = error;
    return error;
  }

  std::vector<Call> calls_;
  std::map<fileio::Handle, HandleState> handles_;
  std::string opening_;
};

// --- The hosts -------------------------------------------------------------

enum class Ending { kNormal, kLog, kFatal };

const char* CallName(HostCall call) {
  switch (call) {
    case HostCall::kOpen:
      return "Open";
    case HostCall::kRead:
      return "Read";
    case HostCall::kReadAt:
      return "ReadAt";
    case HostCall::kWrite:
      return "Write";
    case HostCall::kLength:
      return "Length";
    case HostCall::kClose:
      return "Close";
    case HostCall::kListDirectory:
      return "ListDirectory";
  }
  return "?";
}

const char* EndingName(Ending e) {
  switch (e) {
    case Ending::kNormal:
      return "normal";
    case Ending::kLog:
      return "log";
    case Ending::kFatal:
      return "fatal";
  }
  return "?";
}

struct Scenario {
  std::string name;
  CalendarDate date;
  std::vector<std::string> dirs;  // made first
  Files files;                    // by the names they are stored under
  std::string screen_prefix;      // what bday.dat says ("" when it is not read)
  std::string data_prefix;
  // The clean run: how it ends, and what the copy of each rebuilt variant's
  // template writes before the greeting.
  Ending ending = Ending::kNormal;
  int number = 0;
  std::map<std::string, std::string> copies;
};

// Test names and failure messages show a host by its name.
void PrintTo(const Scenario& sc, std::ostream* os) {
  *os << sc.name;
}

std::string Config(std::string_view screen_prefix, std::string_view data_prefix) {
  return ConfigText(screen_prefix, data_prefix);
}

std::string Users() {
  // Two of today's (4 July) between others, and a trailing piece that is not
  // a record although it would match.
  return UserRecord("Ada Lovelace", "07-04") + UserRecord("Bob Dobbs", "12-25") +
         UserRecord("Carol Shaw", "07-04") + std::string("07-04 tail");
}

// Lines of at most 254 bytes with CR LF, a lone CR ending one of them, extra
// LFs after another; longer than one 128-byte block, so the copy refills.
const std::string kWelcomeTemplate =
    "\x1b[2J\x1b[1;33mWelcome to the Riverside board\x1b[0m\r\n"
    "Node 1 of 4 -- 2400 to 14400 baud\r\n"
    "\r\n"
    "Sysop: call the voice line after 9 pm only\r"
    "Files: 1200 megabytes online\r\n\n\n"
    "Doors: LORD, TradeWars, BRE\r\n";
const std::string kWelcomeCopy =
    "\x1b[2J\x1b[1;33mWelcome to the Riverside board\x1b[0m\r\n"
    "Node 1 of 4 -- 2400 to 14400 baud\r\n"
    "\r\n"
    "Sysop: call the voice line after 9 pm only\r\n"
    "Files: 1200 megabytes online\r\n"
    "Doors: LORD, TradeWars, BRE\r\n";
// A first line of 300 bytes: it is copied as 255, CR LF, 45, CR LF, and the
// first block runs out inside it, so a refill that fails there leaves the
// line variable as the previous template's last line left it.
const std::string kChatTemplate = std::string(300, 'c') + "\r\nChat\r\nbye\r\n";
const std::string kChatCopy =
    std::string(255, 'c') + "\r\n" + std::string(45, 'c') + "\r\nChat\r\nbye\r\n";
// A last line without its line end: the copy adds it.
const std::string kGuestTemplate = "Guests welcome\r\nlast line has no end";
const std::string kGuestCopy = "Guests welcome\r\nlast line has no end\r\n";

constexpr CalendarDate kFourthOfJuly{2024, 7, 4};

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> list;
  const std::string old_log = "ERROR # 61 OCCURRED ON 01-02-2020\r\n";

  // (a) Names today, three templates, data and screens in subdirectories,
  // two old screens; bday.dat and one template stored in other cases.
  Scenario normal;
  normal.name = "NamesAndThreeTemplates";
  normal.date = kFourthOfJuly;
  normal.dirs = {"DATA", "SCREENS"};
  normal.files = {
      {"bday.dat", Config("SCREENS/", "DATA/")},     {"DATA/BDAY.USR", Users()},
      {"DATA/WELCOME.ORI", kWelcomeTemplate},        {"DATA/WELCOMEC.ORI", kChatTemplate},
      {"DATA/WelcomeG.ori", kGuestTemplate},         {"DATA/BDERROR", old_log},
      {"SCREENS/WELCOME", "old welcome screen\r\n"}, {"SCREENS/WELCOMEG", "old guest screen\r\n"}};
  normal.screen_prefix = "SCREENS/";
  normal.data_prefix = "DATA/";
  normal.copies = {{"WELCOME", kWelcomeCopy}, {"WELCOMEC", kChatCopy}, {"WELCOMEG", kGuestCopy}};
  list.push_back(normal);

  // (b) The same host on a day with no birthdays.
  Scenario none = normal;
  none.name = "NoNamesToday";
  none.date = {2024, 3, 1};
  list.push_back(none);

  // (c) WELCOMEC has no template: its old screen stays; everything in the
  // current directory (empty prefixes).
  Scenario missing;
  missing.name = "MissingTemplate";
  missing.date = kFourthOfJuly;
  missing.files = {
      {"BDAY.DAT", Config("", "")},          {"BDAY.USR", UserRecord("Dave Null", "07-04")},
      {"WELCOME.ORI", "Hello\r\nthere\r\n"}, {"WELCOMEG.ORI", kGuestTemplate},
      {"WELCOMEC", "old chat screen\r\n"},   {"BDERROR", old_log}};
  missing.copies = {{"WELCOME", "Hello\r\nthere\r\n"}, {"WELCOMEG", kGuestCopy}};
  list.push_back(missing);

  // (d) No user file: the scan creates it empty; one template.
  Scenario created;
  created.name = "MissingUserFileCreated";
  created.date = kFourthOfJuly;
  created.dirs = {"DATA", "SCREENS"};
  created.files = {{"BDAY.DAT", Config("SCREENS/", "DATA/")},
                   {"DATA/WELCOME.ORI", "Hello\r\nthere\r\n"}};
  created.screen_prefix = "SCREENS/";
  created.data_prefix = "DATA/";
  created.copies = {{"WELCOME", "Hello\r\nthere\r\n"}};
  list.push_back(created);

  // (e) The error paths.
  Scenario no_config;
  no_config.name = "NoConfig";
  no_config.date = kFourthOfJuly;
  no_config.ending = Ending::kLog;
  no_config.number = 52;
  list.push_back(no_config);

  Scenario short_config;
  short_config.name = "ThreeLineConfig";
  short_config.date = kFourthOfJuly;
  short_config.files = {{"BDAY.DAT", "one\r\ntwo\r\nSCREENS/\r\n"}};
  short_config.ending = Ending::kLog;
  short_config.number = 62;
  list.push_back(short_config);

  Scenario no_data_dir;
  no_data_dir.name = "DataPrefixMissingDirectory";
  no_data_dir.date = kFourthOfJuly;
  no_data_dir.files = {{"BDAY.DAT", Config("", "NODATA/")}, {"WELCOME.ORI", "Hi\r\n"}};
  no_data_dir.data_prefix = "NODATA/";
  no_data_dir.ending = Ending::kFatal;
  no_data_dir.number = 76;
  list.push_back(no_data_dir);

  Scenario no_screen_dir;
  no_screen_dir.name = "ScreenPrefixMissingDirectory";
  no_screen_dir.date = kFourthOfJuly;
  no_screen_dir.dirs = {"DATA"};
  no_screen_dir.files = {{"BDAY.DAT", Config("NOSCREENS/", "DATA/")},
                         {"DATA/BDAY.USR", UserRecord("Eve", "07-04")},
                         {"DATA/WELCOME.ORI", "Hi\r\n"},
                         {"DATA/WELCOMEG.ORI", "Hey\r\n"},
                         {"DATA/BDERROR", old_log}};
  no_screen_dir.screen_prefix = "NOSCREENS/";
  no_screen_dir.data_prefix = "DATA/";
  no_screen_dir.ending = Ending::kLog;
  no_screen_dir.number = 76;
  list.push_back(no_screen_dir);
  return list;
}

// --- One run ---------------------------------------------------------------

struct RunResult {
  std::vector<Call> calls;
  int fault_calls = 0;
  std::size_t open_handles = 0;
  std::string console;
  std::map<std::string, Content> files;   // canonical path -> bytes, after the run
  std::vector<std::string> case_clashes;  // two stored names for one canonical path
};

RunResult Run(const Scenario& sc, int fail_at, int error, bool shorten) {
  const TempDir dir;
  for (const std::string& d : sc.dirs) fs::create_directories(dir / d);
  for (const auto& [name, bytes] : sc.files) WriteFile(dir / name, bytes);

  RunResult result;
  {
    const InDirectory cwd(dir.path());
    SystemHost posix;
    FaultHost fault(posix);
    if (shorten) {
      fault.ShortenWrite(fail_at);
    } else if (fail_at > 0) {
      fault.FailCall(fail_at, error);
    }
    RecordingHost recorder(fault);
    FixedClock clock(sc.date);
    EXPECT_NO_THROW(announcer::AnnouncerRun(recorder, clock));
    result.calls = recorder.calls();
    result.fault_calls = fault.call_count();
    result.open_handles = fault.open_handles();
    result.console = fault.console();
  }
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.is_directory()) continue;
    const std::string name = Canon(fs::relative(entry.path(), dir.path()).generic_string());
    if (result.files.contains(name)) result.case_clashes.push_back(name);
    result.files[name] = ReadFile(entry.path());
  }
  return result;
}

// --- What a run must leave -------------------------------------------------

struct Candidate {
  std::string why;
  Ending ending = Ending::kNormal;
  std::set<int> numbers;  // for the log line or the fatal report
  std::map<std::string, Content> screens;
};

class Sweep {
 public:
  explicit Sweep(const Scenario& sc) : sc_(sc) {
    for (const auto& [name, bytes] : sc.files) before_[Canon(name)] = bytes;
    for (const std::string_view v : kVariants) {
      const std::string screen = Canon(sc.screen_prefix + std::string(v));
      screens_.push_back(screen);
      variant_of_template_[Canon(sc.data_prefix + std::string(v) + ".ORI")] = screen;
    }
    logs_ = {"bderror", Canon(sc.data_prefix + "BDERROR")};
    user_ = Canon(sc.data_prefix + "bday.usr");
    if (const auto it = before_.find(user_); it != before_.end()) {
      for (std::size_t at = 0; at + 36 <= it->second.size(); at += 36) {
        records_.push_back(it->second.substr(at, 36));
      }
    }
    today_key_ = DateString(sc.date).substr(0, 5);
    clean_names_ = NamesWhenRecordFails(0);
    for (const auto& [variant, copy] : sc.copies) {
      // The line model that the resumed copies are predicted with.
      EXPECT_EQ(CopyLines(before_.at(Canon(sc.data_prefix + variant + ".ORI"))), copy) << variant;
    }
    for (std::size_t i = 0; i < screens_.size(); ++i) {
      const auto copy = sc.copies.find(std::string(kVariants[i]));
      clean_final_[screens_[i]] = copy != sc.copies.end()
                                      ? Content(copy->second + Greeting(clean_names_))
                                      : Old(screens_[i]);
    }
  }

  // Runs the clean case, checks it, and learns its calls.
  int Learn() {
    const RunResult clean = Run(sc_, 0, 0, false);
    EXPECT_EQ(clean.fault_calls, static_cast<int>(clean.calls.size()));
    Candidate expected{"the clean run", sc_.ending, {sc_.number}, clean_final_};
    if (sc_.ending == Ending::kNormal) expected.numbers.clear();
    const std::string problem = Check(clean, {expected});
    EXPECT_EQ(problem, "") << "clean run";
    clean_ = clean.calls;
    for (std::size_t i = 0; i < clean_.size(); ++i) {
      const Call& c = clean_[i];
      const int index = static_cast<int>(i) + 1;
      if (c.call == HostCall::kOpen && c.error == 0) opened_at_.emplace(c.target, index);
      if (c.call == HostCall::kWrite) writes_[c.target].push_back({index, c.bytes});
      if (c.call == HostCall::kOpen && log_start_ == 0 && IsLog(c.target)) log_start_ = index;
      if (c.call == HostCall::kClose && variant_of_template_.contains(c.target)) {
        template_closed_at_.emplace(variant_of_template_.at(c.target), index);
      }
    }
    // The lines the copies wrote, in the order the run read them: a write of
    // CR LF ends a line, whose text is the write before it, if any.
    for (const auto& [screen, closed_at] : template_closed_at_) {
      std::string text;
      for (const auto& [index, w] : writes_[screen]) {
        if (index > closed_at) break;
        if (w == kLineEnd) {
          copied_lines_.emplace(index, text);
          text.clear();
        } else {
          text = w;
        }
      }
    }
    base_ = expected;
    return static_cast<int>(clean_.size());
  }

  // Runs the case where call `k` fails as `kind` says; "" when it holds.
  std::string FailAndCheck(int k, int error, bool shorten) {
    const RunResult run = Run(sc_, k, error, shorten);
    std::string problem = Check(run, Expect(k, error, shorten));
    return problem;
  }

  [[nodiscard]] const std::vector<Call>& clean_calls() const { return clean_; }

 private:
  [[nodiscard]] Content Old(const std::string& path) const {
    const auto it = before_.find(path);
    return it == before_.end() ? Content() : Content(it->second);
  }
  [[nodiscard]] bool IsLog(const std::string& path) const { return logs_.contains(path); }
  [[nodiscard]] bool IsScreen(const std::string& path) const {
    return std::find(screens_.begin(), screens_.end(), path) != screens_.end();
  }

  // The names the scan collects when the read of record `failed` (0: none)
  // fails with a 53: the comparison then sees the buffer as the read before
  // it left it (zero bytes before the first read).
  [[nodiscard]] std::vector<std::string> NamesWhenRecordFails(std::size_t failed) const {
    std::vector<std::string> names;
    for (std::size_t n = 1; n <= records_.size(); ++n) {
      const std::string buffer = n != failed ? records_[n - 1]
                                 : n == 1    ? std::string(36, '\0')
                                             : records_[n - 2];
      if (buffer.substr(31, 5) == today_key_) names.push_back(buffer.substr(0, 31));
    }
    return names;
  }

  // The bytes the clean run wrote to `path` in calls before `k`.
  [[nodiscard]] std::string WrittenBefore(const std::string& path, int k) const {
    std::string bytes;
    if (const auto it = writes_.find(path); it != writes_.end()) {
      for (const auto& [index, w] : it->second) {
        if (index < k) bytes += w;
      }
    }
    return bytes;
  }

  // Every screen as it stands when the run stops at call `k`: the old bytes
  // if it had not been opened yet, else what its rebuild had written by then
  // (with the half of a shortened write).
  [[nodiscard]] std::map<std::string, Content> StoppedAt(int k, bool shorten) const {
    std::map<std::string, Content> screens;
    for (const std::string& s : screens_) {
      const auto opened = opened_at_.find(s);
      if (opened == opened_at_.end() || opened->second >= k) {
        screens[s] = Old(s);
        continue;
      }
      std::string bytes = WrittenBefore(s, k);
      const Call& failing = clean_[static_cast<std::size_t>(k - 1)];
      if (shorten && failing.target == s)
        bytes += failing.bytes.substr(0, failing.bytes.size() / 2);
      screens[s] = bytes;
    }
    return screens;
  }

  // The screens when the run only renames its greeting: every rebuilt screen
  // gets the copy of its template and a greeting for `names`.
  [[nodiscard]] std::map<std::string, Content> WithNames(
      const std::vector<std::string>& names) const {
    std::map<std::string, Content> screens = clean_final_;
    for (std::size_t i = 0; i < screens_.size(); ++i) {
      const auto copy = sc_.copies.find(std::string(kVariants[i]));
      if (copy != sc_.copies.end()) screens[screens_[i]] = copy->second + Greeting(names);
    }
    return screens;
  }

  [[nodiscard]] std::vector<Candidate> Expect(int k, int error, bool shorten) const {
    const Call& c = clean_[static_cast<std::size_t>(k - 1)];
    const bool in_log = log_start_ != 0 && k >= log_start_;
    // An unreadable directory only loses the case-insensitive match: the exact
    // name is still tried, so it behaves as a file-not-found would.
    const bool resumes = (error == ENOENT && c.call != HostCall::kListDirectory) ||
                         (error == EACCES && c.call == HostCall::kListDirectory);
    int mapped = shorten ? 61 : MappedNumber(error);
    if (c.call == HostCall::kListDirectory && error == ENOENT) mapped = 76;
    const std::map<std::string, Content> stopped = StoppedAt(k, shorten);
    std::vector<Candidate> out;
    if (!resumes) {
      if (c.call == HostCall::kClose) {
        // CloseAll reports nothing; CloseChannel's failure ends the run.
        out.push_back(base_);
        out.push_back({"a reported close", Ending::kLog, {mapped}, stopped});
      } else if (in_log) {
        out.push_back({"a failure while writing the log", Ending::kFatal, {mapped}, stopped});
        return out;
      } else {
        out.push_back({"the log line of the mapped number", Ending::kLog, {mapped}, stopped});
      }
      if (sc_.ending == Ending::kFatal) {
        out.push_back({"the log under the missing prefix", Ending::kFatal, {sc_.number}, stopped});
      }
      return out;
    }

    // A 53: the run resumes at the next step of the failing procedure.
    if (c.call == HostCall::kClose) {
      out.push_back(base_);
      return out;
    }
    if (c.opening) {
      out.push_back(base_);  // the case-insensitive search found the file anyway
      if (const auto t = variant_of_template_.find(c.target); t != variant_of_template_.end()) {
        Candidate skipped = base_;
        skipped.why = "the template passed over as missing";
        skipped.screens[t->second] = Old(t->second);
        out.push_back(skipped);
      } else if (IsLog(c.target) && in_log) {
        out.push_back({"the log cannot be opened", Ending::kFatal, {53}, stopped});
      } else {
        // bday.dat, the user file or a screen not open: the next step meets
        // a channel that is not open.
        out.push_back({"the next step finds the channel closed", Ending::kLog, {52}, stopped});
        if (sc_.ending == Ending::kFatal) {
          out.push_back(
              {"the log under the missing prefix", Ending::kFatal, {sc_.number}, stopped});
        }
      }
      return out;
    }
    if (c.call == HostCall::kWrite && in_log) {
      out.push_back({"a failed write of the log", Ending::kFatal, {53}, stopped});
      return out;
    }
    if (c.call == HostCall::kWrite && IsScreen(c.target)) {
      // The failed write is simply missing; when it was a line's text, so is
      // the line end that WriteLine would have written after it.
      const auto& ws = writes_.at(c.target);
      std::string bytes;
      for (std::size_t i = 0; i < ws.size(); ++i) {
        if (ws[i].first == k) {
          if (ws[i].second != kLineEnd) ++i;
          continue;
        }
        bytes += ws[i].second;
      }
      Candidate dropped = base_;
      dropped.why = "the failed write left out, the copy going on";
      dropped.screens[c.target] = bytes;
      out.push_back(dropped);
      return out;
    }
    if (c.call == HostCall::kRead) {
      if (const auto t = variant_of_template_.find(c.target); t != variant_of_template_.end()) {
        // The refill failed inside a ReadLine: the bytes that line had taken
        // are gone and the run's line variable keeps the last line read, of
        // this template or an earlier one, which is written again; the
        // bytes the refill did not deliver are still there, so the copy goes
        // on from the start of that block.
        const std::string& screen = t->second;
        std::string last;
        for (const auto& [index, text] : copied_lines_) {
          if (index < k) last = text;
        }
        Candidate repeated = base_;
        repeated.why = "the last line written again, the copy going on";
        const std::size_t block_start = 128 * static_cast<std::size_t>(c.ordinal - 1);
        repeated.screens[screen] = WrittenBefore(screen, k) + last + std::string(kLineEnd) +
                                   CopyLines(before_.at(c.target).substr(block_start)) +
                                   Greeting(clean_names_);
        out.push_back(repeated);
        return out;
      }
    }
    if (c.call == HostCall::kReadAt && c.target == user_) {
      Candidate names = base_;
      names.why = "the comparison made on the previous record";
      names.screens = WithNames(NamesWhenRecordFails(static_cast<std::size_t>(c.ordinal)));
      out.push_back(names);
      return out;
    }
    if (c.call == HostCall::kLength && c.target == user_) {
      Candidate names = base_;
      names.why = "the record count left at 0";
      names.screens = WithNames({});
      out.push_back(names);
      return out;
    }
    ADD_FAILURE() << "call " << k << " on " << c.target << " is not classified";
    return out;
  }

  // "" when `run` matches one of `candidates` and keeps every rule that
  // holds for all runs; otherwise what is wrong.
  [[nodiscard]] std::string Check(const RunResult& run,
                                  const std::vector<Candidate>& candidates) const {
    std::ostringstream problems;
    if (run.open_handles != 0) problems << run.open_handles << " handles left open; ";
    for (const std::string& clash : run.case_clashes) problems << "two files for " << clash << "; ";

    // Nothing read is changed, and nothing appears that the run may not write.
    for (const auto& [path, bytes] : before_) {
      if (IsScreen(path) || IsLog(path)) continue;
      const auto it = run.files.find(path);
      if (it == run.files.end() || it->second != bytes) problems << path << " changed; ";
    }
    if (!before_.contains(user_) && run.files.contains(user_) && run.files.at(user_) != "") {
      problems << "created user file not empty; ";
    }
    for (const auto& [path, bytes] : run.files) {
      if (!before_.contains(path) && !IsScreen(path) && !IsLog(path) && path != user_) {
        problems << "stray file " << path << "; ";
      }
    }

    // The ending: the fatal report on the console, one log line, or neither.
    Ending ending = Ending::kNormal;
    int number = 0;
    const auto now = [&](const std::string& path) {
      const auto it = run.files.find(path);
      return it == run.files.end() ? Content() : it->second;
    };
    std::vector<std::string> changed;
    for (const std::string& log : logs_) {
      if (now(log) != Old(log)) changed.push_back(log);
    }
    if (!run.console.empty()) {
      ending = Ending::kFatal;
      int locator = -1;
      if (std::sscanf(run.console.c_str(), "\nError %d  at pgm-ctr: %d", &number, &locator) != 2 ||
          run.console != "\nError" + NumberText(number) + " at pgm-ctr:" + NumberText(locator) ||
          locator < 50 || locator > 55) {
        problems << "console " << Show(run.console) << "; ";
      }
      for (const std::string& log : changed) {
        const Content bytes = now(log);
        bool prefix = false;
        for (int n = 1; n < 256 && bytes; ++n) {
          const std::string line = LogLine(n, DateString(sc_.date));
          prefix = prefix ||
                   (bytes->size() < line.size() && line.compare(0, bytes->size(), *bytes) == 0);
        }
        if (!prefix) problems << log << " after fatal report " << Show(bytes) << "; ";
      }
      if (changed.size() > 1) problems << "two logs changed; ";
    } else if (!changed.empty()) {
      ending = Ending::kLog;
      const Content bytes = now(changed.front());
      if (!bytes || std::sscanf(bytes->c_str(), "ERROR # %d ", &number) != 1 ||
          *bytes != LogLine(number, DateString(sc_.date))) {
        problems << changed.front() << " holds " << Show(bytes) << "; ";
      }
      if (changed.size() > 1) problems << "two logs changed; ";
    }

    // The ending and the screens together must be one the failure allows.
    std::string mismatch;
    for (const Candidate& cand : candidates) {
      std::ostringstream why;
      if (cand.ending != ending) {
        why << "ends " << EndingName(ending) << " " << number << ", not "
            << EndingName(cand.ending);
      } else if (ending != Ending::kNormal && !cand.numbers.contains(number)) {
        why << "number " << number << " not allowed";
      }
      for (const auto& [screen, expected] : cand.screens) {
        if (!why.str().empty()) break;
        if (now(screen) != expected) {
          why << screen << " is " << Show(now(screen)) << ", expected " << Show(expected);
        }
      }
      if (why.str().empty()) return problems.str();
      mismatch += "[" + cand.why + ": " + why.str() + "] ";
    }
    problems << "no allowed ending: " << mismatch;
    return problems.str();
  }

  const Scenario& sc_;
  Files before_;
  std::vector<std::string> screens_;
  std::map<std::string, std::string> variant_of_template_;  // template -> its screen
  std::set<std::string> logs_;
  std::string user_;
  std::vector<std::string> records_;
  std::string today_key_;
  std::vector<std::string> clean_names_;
  std::map<std::string, Content> clean_final_;
  Candidate base_;
  std::vector<Call> clean_;
  std::map<std::string, int> opened_at_;
  std::map<std::string, std::vector<std::pair<int, std::string>>> writes_;
  std::map<std::string, int> template_closed_at_;  // screen -> close of its template
  std::map<int, std::string> copied_lines_;        // call of a copied line's end -> its text
  int log_start_ = 0;
};

struct Kind {
  const char* name;
  int error;  // 0: a short write
};

constexpr Kind kKinds[] = {{"ENOENT", ENOENT}, {"EACCES", EACCES}, {"EIO", EIO},
                           {"ENOSPC", ENOSPC}, {"EROFS", EROFS},   {"EMFILE", EMFILE},
                           {"ENOMEM", ENOMEM}, {"short write", 0}};

int total_cases = 0;

class FaultSweep : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultSweep, EveryCallFailedInTurnEndsAsItShouldAndLosesNothing) {
  const Scenario& sc = GetParam();
  Sweep sweep(sc);
  const int count = sweep.Learn();
  ASSERT_GT(count, 0);
  int cases = 0;
  int failures = 0;
  for (int k = 1; k <= count; ++k) {
    const Call& call = sweep.clean_calls()[static_cast<std::size_t>(k - 1)];
    for (const Kind& kind : kKinds) {
      const bool shorten = kind.error == 0;
      if (shorten && call.call != HostCall::kWrite) continue;
      ++cases;
      const std::string problem = sweep.FailAndCheck(k, kind.error, shorten);
      if (!problem.empty() && ++failures <= 25) {
        ADD_FAILURE() << sc.name << ": call " << k << " (" << CallName(call.call) << " on "
                      << call.target << ") failing with " << kind.name << ": " << problem;
      }
    }
  }
  EXPECT_EQ(failures, 0) << "failing cases in " << sc.name;
  total_cases += cases;
  std::cout << "fault sweep " << sc.name << ": " << count << " calls, " << cases << " cases\n";
}

INSTANTIATE_TEST_SUITE_P(Hosts, FaultSweep, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& param) {
                           return param.param.name;
                         });

class TotalPrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    std::cout << "fault sweep: " << total_cases << " (scenario, call, kind) cases run\n";
  }
};

const auto* const kTotalPrinter = ::testing::AddGlobalTestEnvironment(new TotalPrinter);

}  // namespace
}  // namespace bday::testing
