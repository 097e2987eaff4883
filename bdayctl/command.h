// What every bdayctl command is given, and the shape of a row in the table
// of commands (main.cc). A command lives in a file of its own; adding one is
// adding that file and a row.
#ifndef BDAY_BDAYCTL_COMMAND_H_
#define BDAY_BDAYCTL_COMMAND_H_

#include <functional>
#include <iosfwd>
#include <string>

#include "announcer/clock.h"
#include "cli/global_options.h"
#include "cli/tool_error.h"
#include "fileio/host.h"
#include "tonight/night_verdict.h"

namespace CLI {
class App;
}

namespace bday::bdayctl {

// Runs a parsed command and returns its exit status. By the time it runs,
// the current directory is --dir (where a run of bday would be), and --file,
// when given, has been made absolute.
using CommandRunner = std::function<int()>;

// Adds a command's options to its subcommand `command` and returns what runs
// it. `global` is filled in by the time the runner is called.
using AttachCommand = CommandRunner (*)(CLI::App& command, const cli::GlobalOptions& global);

struct CommandEntry {
  const char* name;
  const char* summary;  // one line for bdayctl --help
  AttachCommand attach;
  // The one argument, if any, whose empty value means something (remove's
  // NAME "" stands for every blank name); every other empty value is a
  // usage error.
  const char* empty_allowed = nullptr;
};

// One per command file.
CommandRunner AttachList(CLI::App& command, const cli::GlobalOptions& global);
CommandRunner AttachAdd(CLI::App& command, const cli::GlobalOptions& global);
CommandRunner AttachRemove(CLI::App& command, const cli::GlobalOptions& global);
CommandRunner AttachImport(CLI::App& command, const cli::GlobalOptions& global);
CommandRunner AttachExport(CLI::App& command, const cli::GlobalOptions& global);
CommandRunner AttachCheck(CLI::App& command, const cli::GlobalOptions& global);
CommandRunner AttachStatus(CLI::App& command, const cli::GlobalOptions& global);
CommandRunner AttachPreview(CLI::App& command, const cli::GlobalOptions& global);
CommandRunner AttachInit(CLI::App& command, const cli::GlobalOptions& global);
CommandRunner AttachRun(CLI::App& command, const cli::GlobalOptions& global);

// What one command does for another: check's whole check of the host in
// the current directory, as the user the process is (init ends with it),
// and main's move to a directory (init's DIR, as --dir).
int CheckHostHere(const cli::GlobalOptions& global);
void EnterDirectory(const std::string& directory);

// The file `path` that the operator named, as found from where bdayctl
// was started: absolute when --dir moved it elsewhere and `path` is
// relative; else as it stands ("-", standard input or output, too).
std::string NamedFromStart(const cli::GlobalOptions& global, const std::string& path);

// What status prints of the night `clock` says is today, as found through
// `host`, and its exit status: the judge and its printer together, for the
// tests too.
int ReportNight(fileio::Host& host, announcer::Clock& clock, std::ostream& out, std::ostream& err);
// The printer alone, for a verdict made already (run's of the run it
// started): the words on `out`, an unusable bday.dat on `err`; `cause`,
// when not empty, is the line that says what doing the night again found.
int PrintNight(const tonight::NightVerdict& night, std::ostream& out, std::ostream& err,
               const std::string& cause = "");
// For a failed night whose run logged an error, or that no run could
// start: the night done again now as the run's user, in one line (which
// file, why, the fix, or that the cause is gone); empty when there is
// nothing to say. As root it takes on the owner of bday.dat for good.
std::string CauseOfNight(fileio::Host& host, const tonight::NightVerdict& night);

}  // namespace bday::bdayctl

#endif  // BDAY_BDAYCTL_COMMAND_H_
