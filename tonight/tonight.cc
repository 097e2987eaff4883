/*
 * Replays the announcer for a given date over a host and works out what it would leave there. The
 * constructor of TonightsRun does the entire run, reading through a block cache and keeping the
 * writes in an in-memory overlay, and then settles the log and the ending; ScreenOf, error and
 * DescribeEnding draw on that result. GreetedOn runs the birthday scan alone over a similar stack
 * of hosts, to learn whom a day greets. A UserFileWatch alive during a replay gets the user file's
 * blocks as they are read.
 */
#include "tonight/tonight.h"

#include <utility>

#include "announcer/announcer_run.h"
#include "announcer/birthday_scan.h"
#include "announcer/greeting.h"
#include "announcer/host_files.h"
#include "announcer/log_line.h"
#include "announcer/run_context.h"
#include "fileio/file_names.h"
#include "hosts/forwarding_host.h"
#include "text/quoted.h"

namespace bday::tonight {

using announcer::CalendarDate;

const UserFileWatch* UserFileWatch::current_ = nullptr;

// Watches nest: each remembers the one before it and puts it back when destroyed, so they must end
// in the reverse order of their making, or current_ points at a dead one.
UserFileWatch::UserFileWatch(Sink sink) : sink_(std::move(sink)), previous_(current_) {
  current_ = this;
}

UserFileWatch::~UserFileWatch() {
  current_ = previous_;
}

TonightsRun::TonightsRun(fileio::Host& base, const CalendarDate& date)
    : cached_(base), overlay_(cached_) {
  // A device read as bday.dat or as a template reads as empty, as the run
  // finds it (OverlayHost never opens one for reading).
  // Whole-host check reads the user file's records from the blocks the
  // run reads, so that it reads the file once.
  if (const UserFileWatch* watch = UserFileWatch::Current(); watch != nullptr) {
    const setup::ConfigReading config = setup::ReadHostConfig(base);
    fileio::ErrorNumber error = fileio::kOk;
    const std::optional<setup::HostFile> file =
        config.error != fileio::kOk
            ? std::nullopt
            : setup::LocateHostFile(base, announcer::UserFileName(config.config.data_prefix),
                                    &error);
    if (file && file->exists && error == fileio::kOk) {
      // Set before the run starts, so that the sink gets the file from its first block. The
      // callback holds the bare `watch` pointer, so the watch must outlive the reads of the user
      // file made through cached_.
      cached_.Watch(file->on_disk,
                    [watch, on_disk = file->on_disk](std::uint64_t length, std::uint64_t start,
                                                     std::string_view bytes) {
                      watch->sink()(on_disk, length, start, bytes);
                    });
    }
  }
  announcer::FixedClock clock(date);
  announcer::AnnouncerRun(overlay_, clock);
  config_ = setup::ReadHostConfig(overlay_);

  const std::string log_name = announcer::ErrorLogName(config_.config.data_prefix);
  fileio::ErrorNumber error = fileio::kOk;
  // There are three outcomes: a file; an error, where the name as given serves as the path; and
  // neither, which means that the name opens a device.
  const std::optional<setup::HostFile> log = setup::LocateHostFile(overlay_, log_name, &error);
  log_ = log.value_or(setup::HostFile{log_name, log_name, false});
  if (error != fileio::kOk) log_.on_disk = log_name;  // a directory on the way is missing
  if (!log && error == fileio::kOk) {
    // The log goes to a device; the last line the run sent there is its.
    log_device_ = DeviceOf(log_name);
    const std::string& sent = log_device_ == "NULL:"   ? overlay_.discarded()
                              : log_device_ == "SCRN:" ? overlay_.standard_output()
                                                       : DeviceSent(log_device_);
    // The device may have been sent other text first, so the last log head counts, and the log
    // runs from there to the end. Without a head the ending stays as it was.
    if (const std::size_t at = sent.rfind(announcer::kLogHead); at != std::string::npos) {
      ending_ = Ending::kErrorLog;
      log_text_ = sent.substr(at);
    }
  } else if (const std::optional<std::string> text = overlay_.HeldFile(log_.on_disk)) {
    ending_ = Ending::kErrorLog;
    log_text_ = *text;
  }
  // A report on the console means the log itself failed, whatever it holds.
  if (!overlay_.console().empty()) ending_ = Ending::kFatalReport;
}

// "NULL:", "LPT1:": the device the device name `name` opens.
std::string TonightsRun::DeviceOf(const std::string& name) {
  fileio::PreparedName prepared;
  if (fileio::PrepareName(name, &prepared) != fileio::kOk) return {};
  // The device names handled here are four characters and a colon, so anything after "LPT1:" is
  // cut off.
  return prepared.text.substr(0, 5);
}

// What the run sent to the printer or serial port `device` ("LPT1:").
const std::string& TonightsRun::DeviceSent(const std::string& device) {
  // Kept in a member so that the returned reference outlives this call; the next call overwrites
  // it. The overlay is asked without the colon, LPT1 for "LPT1:".
  device_sent_ = overlay_.DeviceOutput(std::string_view(device).substr(0, 4));
  return device_sent_;
}

// Nothing comes back for a normal ending, and also for a text the parser cannot make out;
// DescribeEnding tells the two apart by ending_.
std::optional<LoggedError> TonightsRun::error() const {
  switch (ending_) {
    case Ending::kErrorLog:
      return ParseErrorLog(log_text_);
    case Ending::kFatalReport:
      return ParseFatalReport(overlay_.console());
    case Ending::kNormal:
      break;
  }
  return std::nullopt;
}

TonightsRun::Screen TonightsRun::ScreenOf(std::string_view variant) {
  Screen screen;
  screen.named = announcer::ScreenName(config_.config.screen_prefix, variant);
  fileio::ErrorNumber error = fileio::kOk;
  const std::optional<setup::HostFile> file = setup::LocateHostFile(overlay_, screen.named, &error);
  // No file and no error means a device; no file with an error leaves device false and on_disk
  // empty. An error beside a file found, handled below, gives its path but no bytes.
  if (!file) {
    screen.device = error == fileio::kOk;
    return screen;
  }
  screen.on_disk = file->on_disk;
  if (error == fileio::kOk) screen.bytes = overlay_.HeldFileBytes(file->on_disk);
  return screen;
}

std::string TonightsRun::DescribeEnding() const {
  const std::optional<LoggedError> logged = error();
  switch (ending_) {
    case Ending::kNormal:
      return "the run ends normally";
    case Ending::kErrorLog:
      if (!log_device_.empty()) {
        return "it logs " + text::QuotedLine(log_text_) + " to the device " + log_device_ +
               (log_device_ == "NULL:" ? ", which swallows it" : "") +
               ", since the data prefix names it: " +
               (logged ? std::string(fileio::ErrorMeaning(logged->number))
                       : std::string("the log is not in its usual form"));
      }
      return log_.on_disk + ": " + text::QuotedLine(log_text_) + ": " +
             (logged ? std::string(fileio::ErrorMeaning(logged->number))
                     : std::string("the log is not in its usual form"));
    case Ending::kFatalReport:
      return "the run cannot write its error log " + log_.on_disk +
             " and reports on the console: " + text::QuotedLine(overlay_.console()) + ": " +
             (logged ? std::string(fileio::ErrorMeaning(logged->number))
                     : std::string("the report is not in its usual form"));
  }
  return {};
}

namespace {

// `base`, with access denied and a read-only disk taken as allowed, and
// the room on its disks not known (so every write fits).
class IgnoringRights final : public hosts::ForwardingHost {
 public:
  using ForwardingHost::ForwardingHost;
  // Just the two refusals that come from rights or a write-protected disk become 0, the code for a
  // write that may go ahead. Other codes pass through, so the scan still fails on them.
  int CheckWrite(const std::string& path, fileio::OpenHow how) override {
    const int code = base().CheckWrite(path, how);
    const fileio::ErrorNumber error = base().ErrorNumberFor(code);
    return error == fileio::kAccessDenied || error == fileio::kWriteProtected ? 0 : code;
  }
  int Room(const std::string& /*path*/, fileio::DiskRoom* room) override {
    *room = fileio::DiskRoom{};
    return 0;
  }
};

}  // namespace

// An empty list means that the scan worked and found no birthdays; nothing means that it failed,
// with the reason in `why`, which must not be null. `passed`, when given, collects the user file's
// blocks as the scan reads them and can then be handed to PassedOverOn as `seen`.
std::optional<std::vector<std::string>> GreetedOn(fileio::Host& base,
                                                  const announcer::HostConfig& config,
                                                  const CalendarDate& date, std::string* why,
                                                  PassedOverFinder* passed) {
  IgnoringRights asked(base);
  hosts::BlockCacheHost cached(asked);
  if (passed != nullptr) {
    fileio::ErrorNumber error = fileio::kOk;
    const std::optional<setup::HostFile> file =
        setup::LocateHostFile(base, announcer::UserFileName(config.data_prefix), &error);
    if (file && file->exists && error == fileio::kOk) {
      cached.Watch(file->on_disk,
                   [passed, on_disk = file->on_disk](std::uint64_t length, std::uint64_t start,
                                                     std::string_view bytes) {
                     passed->Take(on_disk, length, start, bytes);
                   });
    }
  }
  hosts::OverlayHost overlay(cached);
  announcer::FixedClock clock(date);
  announcer::RunState state;
  state.config = config;
  // Declared outside the block below, so that the names outlast the channels and the trap, which
  // are gone before the overlay is searched for a log.
  std::optional<std::vector<std::string>> names;
  {
    fileio::FileChannels files(overlay);
    announcer::ErrorTrap trap(files, overlay, clock, state);
    announcer::RunContext run{files, trap, clock, state};
    try {
      announcer::BirthdayScan(run);
      // Only the first birthday_count entries are filled by the scan, so the copy stops there.
      names.emplace(
          state.birthday_names.begin(),
          state.birthday_names.begin() + static_cast<std::ptrdiff_t>(state.birthday_count));
    } catch (const announcer::RunEnded&) {
      // The trap has written its log (here, in memory) or its report.
    }
  }
  if (names) return names;
  // A console report goes first, since it means that the log itself failed. Otherwise the first
  // file held in memory that reads as an error log gives the number.
  std::optional<LoggedError> logged = ParseFatalReport(overlay.console());
  for (const std::string& name : overlay.HeldNames()) {
    if (!logged) logged = ParseErrorLog(overlay.HeldFile(name).value_or(""));
  }
  *why = logged ? ErrorWords(logged->number) : "the birthday scan failed";
  // Access denied can also come from something that is no regular file standing in the user file's
  // place. The kind found on disk then replaces the general words, as it tells the operator more.
  if (logged && logged->number == fileio::kAccessDenied) {
    const std::string name = announcer::UserFileName(config.data_prefix);
    fileio::ErrorNumber error = fileio::kOk;
    const std::optional<setup::HostFile> file = setup::LocateHostFile(base, name, &error);
    if (const setup::FileKindOf kind =
            file && file->exists ? setup::KindOf(base, file->on_disk) : setup::FileKindOf{};
        kind.refused()) {
      *why = file->on_disk + " is " + kind.words + ", not a file";
    }
  }
  return std::nullopt;
}

// Each line is closed by a line end, the last one too, so the block ends as a complete line.
std::string GreetingBlock(const std::vector<std::string>& names) {
  std::string block;
  announcer::ForEachGreetingLine(names, [&block](announcer::StepLocator, std::string_view line) {
    block += line;
    block += fileio::kLineEnd;
  });
  return block;
}

}  // namespace bday::tonight
