// The whole run on the in-memory host: arbitrary bday.dat, user file,
// templates, old screens and date, and, when the input asks for it, one
// host call that fails with an errno or stores only half its bytes.
//
// Every input must end one of three ways, and nothing may be lost:
//   - normal: no error log written and nothing on the console; every screen
//     that changed ends with a whole greeting;
//   - through the error log: exactly one new BDERROR holding one
//     well-formed line, and nothing on the console;
//   - the fatal report: the console holds exactly that report, from a step
//     of the log path, and a BDERROR, if one was made, holds part of a line;
// and in every ending the only files that changed are screens, the only new
// ones are screens, that log, and an empty user file, and no handle is left
// open.
//
// Half the inputs are laid out from a table of prefixes whose meaning is
// known here (a directory in any case, through "." and "..", with a name
// head, missing, or through a file). For those, when no call fails, the
// whole tree and console the run must leave are worked out independently
// and compared byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "announcer/announcer_run.h"
#include "fuzz/reference.h"
#include "hosts/mem_host.h"
#include "tests/support/fault_host.h"

namespace {

using bday::announcer::CalendarDate;
using Files = std::map<std::string, std::string>;

constexpr std::array<std::string_view, 3> kVariants = {"WELCOME", "WELCOMEC", "WELCOMEG"};
constexpr std::string_view kGreeting = "Happy Birthday to the following users:\r\n\r\n";
constexpr std::string_view kNobody = "None of our users have birthdays today.\r\n\r\n";

// Every number a run may end with; 53 never ends one through the log.
const std::set<int> kLoggedNumbers = {5,  6,  7,  14, 27, 50, 51, 52, 54, 55, 57,
                                      61, 62, 63, 64, 67, 70, 71, 72, 74, 75, 76};

class SetClock final : public bday::announcer::Clock {
 public:
  explicit SetClock(CalendarDate date) : date_(date) {}
  CalendarDate Today() override { return date_; }

 private:
  CalendarDate date_;
};

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The same name spelled another way: 0 upper case, 1 lower, 2 alternating.
std::string Spelled(std::string_view name, int how) {
  std::string out(name);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool lower = how == 1 || (how == 2 && i % 2 == 1);
    char& c = out[i];
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string Join(std::string_view directory, std::string_view name) {
  return directory.empty() ? std::string(name) : std::string(directory) + "/" + std::string(name);
}

std::string DateOf(CalendarDate date) {
  char text[64];
  const int length =
      std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
  return {text, static_cast<std::size_t>(length)};
}

std::string LogLine(int number, std::string_view date) {
  return "ERROR # " + std::to_string(number) + " OCCURRED ON " + std::string(date) + "\r\n";
}

bool IsLogLine(std::string_view text, std::string_view date) {
  return std::ranges::any_of(kLoggedNumbers,
                             [&](int number) { return text == LogLine(number, date); });
}

bool IsPartOfLogLine(std::string_view text, std::string_view date) {
  return std::ranges::any_of(kLoggedNumbers,
                             [&](int number) { return LogLine(number, date).starts_with(text); });
}

// "\nError m  at pgm-ctr: s " for a failure m (53 included: a missing file
// while the log is made) at a step s of the log path.
bool IsFatalReport(std::string_view text) {
  for (int number = 1; number < 256; ++number) {
    if (number != 53 && !kLoggedNumbers.contains(number)) continue;
    for (int step = 50; step <= 55; ++step) {
      const std::string report =
          "\nError " + std::to_string(number) + "  at pgm-ctr: " + std::to_string(step) + " ";
      if (text == report) return true;
    }
  }
  return false;
}

bool EndsWithGreeting(std::string_view screen) {
  if (screen.ends_with(std::string(kGreeting) + std::string(kNobody))) return true;
  for (std::size_t names = 1; names <= 11; ++names) {
    const std::size_t size = kGreeting.size() + 33 * names;
    if (screen.size() < size) break;
    const std::string_view block = screen.substr(screen.size() - size);
    if (!block.starts_with(kGreeting)) continue;
    bool lines = true;
    for (std::size_t i = 0; i < names; ++i) {
      lines = lines && block.substr(kGreeting.size() + 33 * i + 31, 2) == "\r\n";
    }
    if (lines) return true;
  }
  return false;
}

std::vector<std::string> NamesFor(std::string_view users, std::string_view key) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at + 36 <= users.size() && names.size() < 11; at += 36) {
    if (users.substr(at + 31, 5) == key) names.emplace_back(users.substr(at, 31));
  }
  return names;
}

std::string GreetingFor(const std::vector<std::string>& names) {
  std::string out(kGreeting);
  if (names.empty()) return out + std::string(kNobody);
  for (const std::string& name : names) out += name + "\r\n";
  return out;
}

std::string LastPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return Upper(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool IsScreenName(std::string_view last) {
  return last.ends_with("WELCOME") || last.ends_with("WELCOMEC") || last.ends_with("WELCOMEG");
}

// --- Building the host ---

struct Plan {
  std::vector<std::string> directories = {"data", "scr"};
  Files files = {{"top", "a file where a directory may be looked for"}};
  CalendarDate date{2024, 7, 4};
  bool names_may_collide = false;  // a prefix so long that names are cut
  bool log_on_device = false;      // the data prefix names a device: no log file to see
  // Set when the ending is worked out: the tree and console it leaves.
  bool predicted = false;
  Files expected_files;
  std::string expected_console;
};

// Prefixes with a known meaning: where the files they name live, and the
// head their names start with when the prefix ends without a '/'.
struct Place {
  std::string_view text;
  std::string_view directory;
  std::string_view head;
  bool reachable;
};
constexpr Place kPlaces[] = {
    {"", "", "", true},
    {"data/", "data", "", true},
    {"DATA/", "data", "", true},
    {"Data/", "data", "", true},
    {"./data/", "data", "", true},
    {"scr/../data/", "data", "", true},
    {"/data/", "data", "", true},
    {"data//", "data", "", true},
    {"scr/", "scr", "", true},
    {"SCR/", "scr", "", true},
    {"data", "", "DATA", true},
    {"x-", "", "X-", true},
    {"data/u_", "data", "U_", true},
    {"missing/", "", "", false},
    {"data/missing/", "", "", false},
    {"top/", "", "", false},
    {"top/x/", "", "", false},
};

std::string LineText(FuzzedDataProvider& in, std::size_t most) {
  std::string text;
  for (const char c : in.ConsumeRandomLengthString(most)) {
    if (c != '\r' && c != '\n' && c != '\x1a') text.push_back(c);
  }
  return text;
}

CalendarDate ConsumeDate(FuzzedDataProvider& in, bool any_year) {
  CalendarDate date;
  date.month = in.ConsumeIntegralInRange(1, 12);
  date.day = in.ConsumeIntegralInRange(1, 31);
  date.year = any_year ? in.ConsumeIntegralInRange(INT_MIN + 1900, INT_MAX)
                       : in.PickValueInArray({1999, 2000, 2023, 2024, 2100});
  return date;
}

std::string ConsumeUsers(FuzzedDataProvider& in, std::string_view today) {
  if (in.ConsumeBool()) return in.ConsumeRandomLengthString(400);
  std::string users;
  const int records = in.ConsumeIntegralInRange(0, 13);
  for (int i = 0; i < records; ++i) {
    std::string name = in.ConsumeBytesAsString(31);
    name.resize(31, ' ');
    std::string key;
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0:
      case 1:
        key = today;
        break;
      case 2:
        key = in.PickValueInArray({"12-25", "7-4  ", "07/04", "02-29"});
        break;
      default:
        key = in.ConsumeBytesAsString(5);
        break;
    }
    key.resize(5, ' ');
    users += name + key;
  }
  return users + in.ConsumeRandomLengthString(35).substr(0, 35);
}

// A layout from the table of places, and the ending it must reach when no
// call fails.
Plan StructuredPlan(FuzzedDataProvider& in) {
  Plan plan;
  plan.date = ConsumeDate(in, false);
  const std::string date = DateOf(plan.date);
  const Place& screens = in.PickValueInArray(kPlaces);
  const Place& data = in.PickValueInArray(kPlaces);

  // bday.dat, with lines ended in each way the reader accepts.
  const int config_kind = in.ConsumeIntegralInRange(0, 7);  // 0 missing, 1 a directory, 2 short
  auto line_end = [&] { return std::string(in.PickValueInArray({"\r\n", "\r", "\r\n\n\n"})); };
  std::string config = LineText(in, 40) + line_end() + LineText(in, 40) + line_end();
  config += std::string(screens.text) + line_end();
  if (config_kind > 2) {
    const std::string last_end = in.PickValueInArray({"\r\n", "", "\r", "\r\n\x1a"});
    config += std::string(data.text) + last_end;
    if (!last_end.empty()) config += in.ConsumeRandomLengthString(64);  // never read
  }
  const std::string config_name = Spelled("bday.dat", in.ConsumeIntegralInRange(0, 2));
  if (config_kind == 1) {
    plan.directories.push_back(config_name);
  } else if (config_kind != 0) {
    plan.files[config_name] = config;
  }

  // The user file and the templates where the data prefix leads.
  const std::string data_directory(data.reachable ? data.directory : "data");
  std::optional<std::string> users;
  if (in.ConsumeBool()) {
    users = ConsumeUsers(in, date.substr(0, 5));
    plan.files[Join(data_directory, Spelled(std::string(data.head) + "bday.usr",
                                            in.ConsumeIntegralInRange(0, 2)))] = *users;
  }
  std::array<std::optional<std::string>, 3> templates;
  std::array<std::optional<std::string>, 3> old_screens;
  const std::string screen_directory(screens.reachable ? screens.directory : "scr");
  for (std::size_t v = 0; v < kVariants.size(); ++v) {
    if (in.ConsumeBool()) {
      templates[v] = in.ConsumeRandomLengthString(700);
      plan.files[Join(data_directory,
                      Spelled(std::string(data.head) + std::string(kVariants[v]) + ".ORI",
                              in.ConsumeIntegralInRange(0, 2)))] = *templates[v];
    }
    if (in.ConsumeBool()) {
      old_screens[v] =
          Join(screen_directory, Spelled(std::string(screens.head) + std::string(kVariants[v]),
                                         in.ConsumeIntegralInRange(0, 2)));
      plan.files[*old_screens[v]] = in.ConsumeRandomLengthString(40);
    }
  }

  // What the run must leave. A fourth line that is empty and unended is no
  // line at all, so the reference decides whether there are four.
  const std::vector<std::string> lines = bday::fuzz::ReferenceLines(config);
  const bool four_lines = lines.size() >= 4;
  if (four_lines) FUZZ_CHECK(lines[2] == screens.text && lines[3] == data.text);
  plan.predicted = true;
  plan.expected_files = plan.files;
  Files& after = plan.expected_files;
  if (config_kind <= 1 || !four_lines) {
    after["BDERROR"] = LogLine(config_kind == 0 ? 52 : config_kind == 1 ? 75 : 62, date);
    return plan;
  }
  if (!data.reachable) {
    plan.expected_console = "\nError 76  at pgm-ctr: 50 ";  // the user file, then the log: 76
    return plan;
  }
  if (!users) after[Join(data.directory, std::string(data.head) + "BDAY.USR")] = "";
  const std::string greeting = GreetingFor(NamesFor(users.value_or(""), date.substr(0, 5)));
  for (std::size_t v = 0; v < kVariants.size(); ++v) {
    if (!templates[v]) continue;
    if (!screens.reachable) {
      after[Join(data.directory, std::string(data.head) + "BDERROR")] = LogLine(76, date);
      break;
    }
    const std::string screen = old_screens[v].value_or(
        Join(screens.directory, std::string(screens.head) + std::string(kVariants[v])));
    after[screen] = bday::fuzz::NormalForm(*templates[v]) + greeting;
  }
  return plan;
}

// Arbitrary bytes everywhere; only the endings are checked.
Plan RawPlan(FuzzedDataProvider& in) {
  Plan plan;
  plan.date = ConsumeDate(in, in.ConsumeBool());
  const std::string config = in.ConsumeRandomLengthString(600);
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
      break;  // missing
    case 1:
      plan.directories.emplace_back("bday.dat");
      break;
    default:
      plan.files["bday.dat"] = config;
      break;
  }
  const std::vector<std::string> lines = bday::fuzz::ReferenceLines(config);
  for (const std::string& line : lines) {
    plan.names_may_collide = plan.names_may_collide || line.size() > 243;
  }
  if (lines.size() >= 4) {
    const std::string head = Upper(lines[3].substr(0, 5));
    for (const std::string_view device :
         {"KYBD:", "SCRN:", "NULL:", "LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:"}) {
      plan.log_on_device = plan.log_on_device || head == device;
    }
  }
  const std::string directory = in.ConsumeBool() ? "" : "data";
  if (in.ConsumeBool()) plan.files[Join(directory, "bday.usr")] = in.ConsumeRandomLengthString(400);
  for (const std::string_view variant : kVariants) {
    if (in.ConsumeBool()) {
      plan.files[Join(directory, std::string(variant) + ".ORI")] =
          in.ConsumeRandomLengthString(600);
    }
    if (in.ConsumeBool()) plan.files[std::string(variant)] = in.ConsumeRandomLengthString(40);
  }
  return plan;
}

constexpr int kErrnos[] = {ENOENT,    EACCES,      EIO,     ENOSPC, EROFS,  EMFILE, ENOMEM,
                           ENOTDIR,   EISDIR,      EPERM,   EXDEV,  EDQUOT, ENXIO,  ENODEV,
                           ENOMEDIUM, EMEDIUMTYPE, ETXTBSY, ENFILE, EINVAL, EINTR,  EBADF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bday::fuzz::DescribeFailure = nullptr;  // the last input's description points at its locals
  FuzzedDataProvider in(data, size);
  const int fault = in.ConsumeIntegralInRange(0, 3);  // 0, 1 none; 2 an errno; 3 a short write
  const int fault_call = in.ConsumeIntegralInRange(1, 150);
  const int fault_errno = in.PickValueInArray(kErrnos);
  Plan plan = in.ConsumeBool() ? StructuredPlan(in) : RawPlan(in);

  bday::hosts::MemHost memory;
  for (const std::string& directory : plan.directories) memory.AddDirectory(directory);
  for (const auto& [path, bytes] : plan.files) memory.AddFile(path, bytes);
  const Files before = memory.Files();
  bday::testing::FaultHost host(memory);
  if (fault == 2) host.FailCall(fault_call, fault_errno);
  if (fault == 3) host.ShortenWrite(fault_call);
  SetClock clock(plan.date);

  bday::announcer::AnnouncerRun(host, clock);

  const Files after = memory.Files();
  bday::fuzz::DescribeFailure = [&] {
    auto print = [](const char* title, const Files& files) {
      std::fprintf(stderr, "%s\n", title);
      for (const auto& [path, bytes] : files) {
        std::fprintf(stderr, "  %s: \"%s\"\n", bday::fuzz::Escaped(path).c_str(),
                     bday::fuzz::Escaped(bytes).c_str());
      }
    };
    std::fprintf(stderr, "date %s, fault %d at call %d (errno %d), %d calls\n",
                 DateOf(plan.date).c_str(), fault, fault_call, fault_errno, host.call_count());
    print("before:", before);
    print("after:", after);
    if (plan.predicted) print("expected:", plan.expected_files);
    std::fprintf(stderr, "console: \"%s\"\n", bday::fuzz::Escaped(host.console()).c_str());
  };
  const std::string& console = host.console();
  const std::string date = DateOf(plan.date);
  FUZZ_CHECK(memory.open_handles() == 0);
  FUZZ_CHECK(host.open_handles() == 0);
  FUZZ_CHECK(console.empty() || IsFatalReport(console));

  const bool faulted = fault >= 2 && fault_call <= host.call_count();
  if (plan.predicted && !faulted) {
    FUZZ_CHECK(after == plan.expected_files);
    FUZZ_CHECK(console == plan.expected_console);
    FUZZ_CHECK(memory.standard_output().empty());
  }
  if (plan.names_may_collide) return 0;

  // Nothing is removed, no input changes, and every file written is
  // accounted for by its name.
  for (const auto& [path, bytes] : before) FUZZ_CHECK(after.contains(path));
  std::vector<std::string> logs;
  std::vector<std::string> screens;
  for (const auto& [path, bytes] : after) {
    const auto old = before.find(path);
    const bool created = old == before.end();
    if (!created && old->second == bytes) continue;
    const std::string last = LastPart(path);
    if (last.ends_with("BDERROR")) {
      FUZZ_CHECK(created);
      logs.push_back(bytes);
    } else if (last.ends_with("BDAY.USR")) {
      FUZZ_CHECK(created && bytes.empty());
    } else {
      FUZZ_CHECK(IsScreenName(last));
      screens.push_back(bytes);
    }
  }
  FUZZ_CHECK(logs.size() <= 1);
  if (!console.empty()) {
    if (!logs.empty()) FUZZ_CHECK(IsPartOfLogLine(logs[0], date));
  } else if (!logs.empty()) {
    FUZZ_CHECK(IsLogLine(logs[0], date));
  } else if (!faulted && !plan.log_on_device) {
    for (const std::string& screen : screens) FUZZ_CHECK(EndsWithGreeting(screen));
  }
  return 0;
}
