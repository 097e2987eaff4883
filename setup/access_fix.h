// Why the user a run is for may not use a file, and the one command that
// lets it: what check's findings and status's cause both give, from the
// host's Permissions (asked as that user: check --user, or the owner of
// bday.dat), so that both name the same command for the same file.
#ifndef BDAY_SETUP_ACCESS_FIX_H_
#define BDAY_SETUP_ACCESS_FIX_H_

#include <optional>
#include <string>

#include "fileio/host.h"

namespace bday::setup {

// What a run does with a file or a directory.
enum class Use {
  kRead,       // bday.dat, a template
  kReadWrite,  // the user file, which the run opens so though it only reads
  kWrite,      // a screen, the error log
  kCreateIn,   // a directory in which a screen or the log is created
  kSearch,     // a directory on the way to the host
};

struct AccessRefusal {
  std::string why;  // "it belongs to root:root with mode 0644"; empty when not known
  std::string fix;  // "chown bbs:bbs data/BDAY.USR"
};

// Why the host's user may not `use` `path`, and the command that lets it:
// chmod for a file the user owns, chown for one it does not (a directory
// on the way: chmod o+x), setfacl where an access list entry and not the
// mode refuses, attrib -r for a read-only file on Windows, icacls for
// another Windows refusal; a directory, FIFO or socket in a file's place is
// said as such. Both empty when the rights allow `use`: the refusal has
// another cause. `who` names the user in words ("bbs"); empty, the host's
// own name for its user is used.
AccessRefusal RefusalOf(fileio::Host& host, const std::string& path, Use use,
                        const std::string& who);

// `path` as a shell takes it: as it is when it holds only plain
// characters, else in single quotes.
std::string ShellWord(const std::string& path);

// The command that gives a bday.dat saved with LF line ends the CR LF the
// run needs.
std::string CrLfFix(const std::string& path);

// The first directory from the root down to the current one that the
// host's user may not pass through: cron's and the unit's `cd` to the host
// then fails before the run starts. Nothing when every one may be passed
// or the host cannot tell (Windows lets every user pass).
struct BlockedWay {
  std::string directory;  // "/srv/bbs"
  std::string host;       // the host directory, "/srv/bbs/host"
  AccessRefusal refusal;
};
std::optional<BlockedWay> BlockedOnTheWay(fileio::Host& host, const std::string& who);

}  // namespace bday::setup

#endif  // BDAY_SETUP_ACCESS_FIX_H_
