// Tonight's run, done now: the run's own code (AnnouncerRun) on the host's
// real files, through an OverlayHost that keeps every write and creation in
// memory, with the clock set to the date asked for. Under the overlay a
// BlockCacheHost reads the files in large blocks, so the run's one read per
// record costs no system call, and no call at all: the run's record reader
// copies it from the block the hosts hold (Host::held()). preview shows what it
// wrote; check and status ask how it ends and whom it greets.
#ifndef BDAY_TONIGHT_TONIGHT_H_
#define BDAY_TONIGHT_TONIGHT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "announcer/clock.h"
#include "hosts/block_cache_host.h"
#include "hosts/overlay_host.h"
#include "setup/host_setup.h"
#include "tonight/error_log.h"
#include "tonight/passed_over.h"

namespace bday::tonight {

// While one is alive, each TonightsRun hands its sink every block its run
// reads of the user file (BlockCacheHost::Watch), with the file's name on
// disk: check scans the user file as the replay reads it, instead of
// reading it again. One at a time, for the process.
class UserFileWatch {
 public:
  using Sink = std::function<void(const std::string& on_disk, std::uint64_t length,
                                  std::uint64_t start, std::string_view bytes)>;
  explicit UserFileWatch(Sink sink);
  ~UserFileWatch();
  UserFileWatch(const UserFileWatch&) = delete;
  UserFileWatch& operator=(const UserFileWatch&) = delete;

  // The watch alive, or null.
  static const UserFileWatch* Current() { return current_; }
  [[nodiscard]] const Sink& sink() const { return sink_; }

 private:
  static const UserFileWatch* current_;
  Sink sink_;
  const UserFileWatch* previous_;
};

class TonightsRun {
 public:
  enum class Ending {
    kNormal,       // every screen whose template exists was rebuilt
    kErrorLog,     // the run wrote its error log and stopped
    kFatalReport,  // the log could not be written; the report went to the console
  };

  // Runs at once. `base` answers whether the opens with write access would
  // be allowed and the room on the disk (Host::CheckWrite, Host::Room).
  TonightsRun(fileio::Host& base, const announcer::CalendarDate& date);

  [[nodiscard]] Ending ending() const { return ending_; }
  // bday.dat as the run read it.
  [[nodiscard]] const setup::ConfigReading& config() const { return config_; }
  // The error log as the run names it (DataPrefix + "BDERROR") and where
  // it resolves, and the line the run wrote there (kErrorLog only). A log
  // that goes to a device (a data prefix of NULL: or LPT1:) is read from
  // what the run sent there: the run has failed all the same.
  [[nodiscard]] const setup::HostFile& log() const { return log_; }
  // "NULL:", "SCRN:", "LPT1:" when the log goes to that device; else empty.
  [[nodiscard]] const std::string& log_device() const { return log_device_; }
  [[nodiscard]] const std::string& log_text() const { return log_text_; }
  // The console report (kFatalReport only).
  [[nodiscard]] const std::string& console() const { return overlay_.console(); }
  // The error that ended the run; nothing after a normal end.
  [[nodiscard]] std::optional<LoggedError> error() const;

  // The screen of `variant` ("WELCOME") as the run named it, where that
  // resolves, and the bytes the run wrote there; no bytes when the run did
  // not write it (its template is missing, the run ended before it, or the
  // screen prefix names a device). The bytes are the run's own, held while
  // this lives: not copied.
  struct Screen {
    std::string named;
    std::string on_disk;
    bool device = false;                 // the screen prefix names a device
    const std::string* bytes = nullptr;  // null: not written
  };
  Screen ScreenOf(std::string_view variant);

  // One line on how the run ends, for an error message: the log's line or
  // the console report, and what its number means.
  [[nodiscard]] std::string DescribeEnding() const;

  hosts::OverlayHost& host() { return overlay_; }

 private:
  static std::string DeviceOf(const std::string& name);
  const std::string& DeviceSent(const std::string& device);

  hosts::BlockCacheHost cached_;  // the base, its record reads answered from blocks
  hosts::OverlayHost overlay_;
  setup::ConfigReading config_;
  Ending ending_ = Ending::kNormal;
  setup::HostFile log_;
  std::string log_device_;  // "NULL:" when the log goes to a device
  std::string log_text_;
  std::string device_sent_;
};

// The users a run on `date` greets, found by the run's own birthday scan
// through an OverlayHost over `base`, asked on behalf of the user a run is
// for, whoever asks: an open with write access that `base` refuses for
// access denied or a read-only disk is taken as allowed, and every write
// fits. Nothing when the scan fails; *why then says how. `passed`, when
// given, takes the blocks of the user file the scan reads.
std::optional<std::vector<std::string>> GreetedOn(fileio::Host& base,
                                                  const announcer::HostConfig& config,
                                                  const announcer::CalendarDate& date,
                                                  std::string* why,
                                                  PassedOverFinder* passed = nullptr);

// The greeting block a run writes after each template for `names`.
std::string GreetingBlock(const std::vector<std::string>& names);

}  // namespace bday::tonight

#endif  // BDAY_TONIGHT_TONIGHT_H_
