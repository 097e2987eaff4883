// bdayctl run: the scheduler's one command. Under the host's edit lock, so
// that no edit and no other run is under way meanwhile, it starts the bday
// installed beside bdayctl in the host directory, passes what bday prints
// through to standard error, and judges that run alone (tonight/
// night_verdict.h, JudgeRun): a console report, an error log this run
// wrote, or a screen with a template that it did not write fails the night,
// with status's words on standard output and exit status 1. A good night
// prints nothing and exits 0.
#include <CLI/CLI.hpp>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "announcer/clock.h"
#include "bdayctl/command.h"
#include "cli/tool_error.h"
#include "hosts/system_host.h"
#include "platform/child_process.h"
#include "platform/console_text.h"
#include "platform/file_replace.h"
#include "platform/loadable_module.h"
#include "platform/run_as.h"
#include "setup/host_setup.h"
#include "text/plural.h"
#include "tonight/night_verdict.h"

namespace bday::bdayctl {
namespace {

#ifdef _WIN32
constexpr const char* kBdayProgram = "bday.exe";
#else
constexpr const char* kBdayProgram = "bday";
#endif

// How long a run waits for an edit that holds the lock, by default: far
// longer than any edit takes, and still well inside the night.
constexpr int kDefaultWait = 600;  // seconds

struct RunCommand {
  int wait = kDefaultWait;
};

// Run as root, bday runs as the owner of bday.dat, the user the nightly
// run is for: a test run by root would otherwise leave files only root may
// write, and the next night fail on them. Said on standard error when that
// user cannot be taken on.
void BecomeTheRunsUser(fileio::Host& host) {
  if (!host.RunsAsSuperuser() || !platform::CanBecomeAnotherUser()) return;
  fileio::FileOwner owner;
  if (host.Owner(std::string(announcer::kConfigFileName), &owner) != 0 || owner.superuser) return;
  platform::RunAsFailure failure;
  if (!platform::BecomeUser(owner.name, &failure)) {
    std::cerr << "bdayctl: bday runs as root: " << owner.name
              << ", the owner of bday.dat, cannot be taken on"
              << (failure.words.empty() ? "" : ": " + failure.words)
              << "; the files it creates are root's\n"
              << std::flush;
  }
}

// The edit lock of the user file's directory, the one add, remove and
// import take; nothing when there is none to take (no usable bday.dat, a
// directory missing on the way): then no edit can take it either, and the
// run, which fails on the same thing, is judged as it goes. Throws
// ToolError when another edit holds it longer than `wait` seconds.
std::unique_ptr<platform::FileReplace> TakeEditLock(fileio::Host& host, int wait) {
  setup::HostFile file;
  try {
    file = setup::LocateUserFile(host, "");
  } catch (const cli::ToolError&) {
    return nullptr;
  }
  auto lock = std::make_unique<platform::FileReplace>(file.on_disk);
  platform::ReplaceFailure failure;
  const auto waiting = [wait](const std::string& directory) {
    std::cerr << "bdayctl: waiting for another bdayctl to finish its change of the files in "
              << directory << " (it holds their edit lock); bday starts when it is done, or not "
              << "at all after " << text::Counted(wait, "second", "seconds") << '\n'
              << std::flush;
  };
  if (lock->Lock(&failure, waiting, wait * 1000)) return lock;
  if (failure.held) {
    throw cli::ToolError::About(failure.path,
                                "another bdayctl held the edit lock of these files for " +
                                    text::Counted(wait, "second", "seconds") +
                                    ", so bday was not started: the screens are as the last run "
                                    "left them");
  }
  return nullptr;
}

// The second the run starts in, from which a file written is this run's:
// one in which none of the files the witness saw was written (file times
// have whole seconds), and begun long enough ago that the file system's
// coarser clock has reached it too. Waits for it, a second at most.
std::int64_t StartingSecond(const tonight::RunWitness& witness) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  constexpr std::int64_t kMargin = 50;  // milliseconds
  for (;;) {
    const std::int64_t now =
        duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::int64_t second = now / 1000;
    // A file dated later than now (a clock set back) is told by its time
    // changing instead.
    bool newer = witness.log && witness.log->written == second;
    for (const tonight::FileStamp& screen : witness.screens) {
      newer = newer || screen.written == second;
    }
    if (!newer && now % 1000 >= kMargin) return second;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

int RunNight(const RunCommand& command, const cli::GlobalOptions& global) {
  if (!global.file.empty()) {
    throw cli::ToolError("--file: not for run, which runs bday on the user file bday.dat names",
                         cli::kExitUsage);
  }
  const std::string directory = platform::ProgramDirectory();
  if (directory.empty()) {
    throw cli::ToolError(
        "the system does not say where bdayctl is, so the bday beside it cannot be found: bday "
        "was not started, and the screens are as the last run left them");
  }
  const std::string program = platform::Utf8FromPath(platform::PathFromUtf8(directory) /
                                                     platform::PathFromUtf8(kBdayProgram));
  const auto host = hosts::MakeSystemHost();
  BecomeTheRunsUser(*host);
  const std::unique_ptr<platform::FileReplace> lock = TakeEditLock(*host, command.wait);
  // bday holds the lock too: a run killed before its bday ends still keeps
  // edits out until bday is done.
  if (lock) lock->ShareLockWithChildren();
  tonight::RunWitness witness = tonight::WitnessBeforeRun(*host);
  witness.started = StartingSecond(witness);
  // The date bday takes at its start.
  announcer::FixedClock today(announcer::SystemClock().Today());
  const platform::ChildEnd end = platform::RunChild(program, [](std::string_view piece) {
    std::cerr.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    std::cerr.flush();
  });
  if (!end.started) {
    throw cli::ToolError::About(program, "bday cannot be started: " + end.failure +
                                             "; the screens are as the last run left them");
  }
  // A report that ends without a line end gets one, so that what follows
  // starts a line of its own.
  if (!end.output.empty() && end.output.back() != '\n') std::cerr << '\n' << std::flush;
  witness.console = end.output;
  witness.exit_status = end.exit_status;
  witness.signal = end.signal;
  const tonight::NightVerdict night = tonight::JudgeRun(*host, today, witness);
  if (night.succeeded()) return cli::kExitOk;
  return PrintNight(night, std::cout, std::cerr, CauseOfNight(*host, night));
}

}  // namespace

CommandRunner AttachRun(CLI::App& command, const cli::GlobalOptions& global) {
  auto options = std::make_shared<RunCommand>();
  command
      .add_option("--wait", options->wait,
                  "Seconds to wait for an edit that holds the edit lock (default: 600)")
      ->type_name("SECONDS")
      ->check(CLI::Range(0, 86400));
  return [options, &global] { return RunNight(*options, global); };
}

}  // namespace bday::bdayctl
