// Where bdayctl finds what a run of bday would use: bday.dat in the current
// directory, read by the run's own procedure, and the user file it names,
// found by the run's own case-insensitive lookup.
#ifndef BDAY_SETUP_HOST_SETUP_H_
#define BDAY_SETUP_HOST_SETUP_H_

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "announcer/config_file.h"
#include "fileio/host.h"
#include "operatorfile/whole_file.h"

namespace bday::setup {

// bday.dat as a run reads it, or why it cannot be read. `failed_line` is the
// line (1 to 4) whose read failed, 0 when the open or the close failed.
struct ConfigReading {
  announcer::HostConfig config;
  fileio::ErrorNumber error = fileio::kOk;
  int failed_line = 0;
  std::string kind;       // bday.dat's kind in words (KindOf) when refused or a device
  bool device = false;    // bday.dat is a device, left unread
  std::string directory;  // where bday.dat was looked for, when it is not there
  // When a line is missing (error 62): how the lines the run took from the
  // file ended, in words ("the file has 2 lines ended by CR, and line 3
  // runs to the end of the file with no CR ..."); empty when not known.
  std::string lines_taken;
};
ConfigReading ReadHostConfig(fileio::Host& host);

// A line as the run's ReadLine takes it from a text file, and what ended it.
struct RunLine {
  enum class End {
    kCr,         // a CR (with any LFs right after it)
    kFull,       // its 255th byte: the next byte begins the next line
    kEndOfFile,  // the end of the bytes, or a 1Ah byte, with no CR
  };
  std::string text;
  End end = End::kCr;
};
// The first `most` lines the run takes from `bytes`, by fileio's text-line
// rules; fewer when the bytes end first.
std::vector<RunLine> RunLines(std::string_view bytes, std::size_t most);

// The words for a failed reading of bday.dat: which line, and that lines end
// in CR. For an error message or a finding.
std::string ConfigProblem(const ConfigReading& reading);

// What a name (links followed) is, as `host` tells, with words for the
// kinds a run does not take for a file.
struct FileKindOf {
  fileio::FileKind kind = fileio::FileKind::kMissing;
  // "a FIFO (named pipe)", "a socket", "a character device" or "a block
  // device"; empty for any other kind.
  std::string words;
  // A FIFO or a socket, which the system host refuses where a file
  // belongs, as it refuses a directory (75).
  [[nodiscard]] bool refused() const {
    return kind == fileio::FileKind::kFifo || kind == fileio::FileKind::kSocket;
  }
  // A device reached by a name that is none of the run's own device names.
  // The system gives its length as 0, so a run reads nothing of it; bdayctl
  // leaves it unread: it may never end (/dev/zero) or wait.
  [[nodiscard]] bool device() const {
    return kind == fileio::FileKind::kCharacterDevice || kind == fileio::FileKind::kBlockDevice;
  }
};
FileKindOf KindOf(fileio::Host& host, const std::string& path);

// What a run does with a user file that is a device: the system reports
// its length as 0.
inline constexpr std::string_view kDeviceUserFile =
    "a run finds it 0 bytes long, reads no record from it and greets nobody";

// The files of a run under `config` (the user file, the templates, the
// screens, the error log) that are FIFOs or sockets, as "; PATH is a FIFO
// (named pipe), not a file" for each: what a run's 75 may come from.
std::string SpecialFilesNote(fileio::Host& host, const announcer::HostConfig& config);

// Why `name`, a name a run builds, cannot be reached when its lookup gives
// 76: the first directory on the way, found as the run finds it, that is
// missing ("the directory data/ does not exist"), is not a directory ("data
// is not a directory") or may not be searched.
std::string RunDirectoryProblem(fileio::Host& host, const std::string& name);

// A file a run uses: the name as it builds it from bday.dat, and the path
// the file layer resolves it to.
struct HostFile {
  std::string named;    // "data/bday.usr"
  std::string on_disk;  // "data/BDAY.USR"; when missing, the name a run creates
  bool exists = false;
};

// A prefix of bday.dat that holds a NUL byte, which no file name can hold:
// which one, what a run does with it and what bday.dat most likely is (a
// file saved as UTF-16), and how to put it right. Nothing when neither does.
struct NulPrefix {
  std::string what;
  std::string fix;
};
std::optional<NulPrefix> FindNulPrefix(fileio::Host& host, const announcer::HostConfig& config);

// The welcome variants ("WELCOME", ...) whose screen under `config` is the
// same file as `variant`'s, `variant` among them: the run cuts every name
// to 255 bytes, so a long screen prefix leaves the variants' endings off.
// Only `variant` when its screen is a file of its own.
std::vector<std::string> VariantsSharingScreen(const announcer::HostConfig& config,
                                               std::string_view variant);

// What a run does with `file`, the user file it names, when it is not there,
// as "missing: a run creates it empty and greets nobody, ever": where a
// link leads nowhere, or the directory may not be listed (so the lookup
// takes the name as it is), says so and what the run's open does then.
std::string MissingUserFile(fileio::Host& host, const HostFile& file);

// The user file bdayctl works on: `given` (the operator's --file) when not
// empty, else DataPrefix + bday.usr as a run finds it. Throws ToolError with exit status 2 when
// bday.dat cannot be read or is short, or its prefix names a device, and 1
// when a directory on the way to the user file is missing or the file is a
// device (KindOf).
HostFile LocateUserFile(fileio::Host& host, const std::string& given);

// `name` (a name a run builds) resolved as the file layer resolves it; for a
// device name, nothing.
std::optional<HostFile> LocateHostFile(fileio::Host& host, const std::string& name,
                                       fileio::ErrorNumber* error);

// The files a run under bday.dat in the current directory reads and
// writes, each as the run finds it (or, when missing, creates it), for a
// file written for the operator to keep clear of: bday.dat, the user file
// (and `user_file`, the one bdayctl works on, when not empty), the
// templates, the screens and the error log. Only bday.dat when bday.dat
// cannot be read; a device name is none of them.
std::vector<operatorfile::KeptFile> RunFiles(fileio::Host& host, const std::string& user_file);

// A name on a run's way that another stored name beside it differs from
// only in ASCII case: the spelling the run's lookup takes (the byte-equal
// upper-cased one, else the first in byte order) and those it leaves. Paths
// run from the start of the name up to that part, a directory's ending in /.
struct OtherSpelling {
  std::string taken;              // "GFILES/", "data/BDAY.USR"
  std::vector<std::string> left;  // "gfiles/"
  bool directory = false;         // a directory on the way, not the file itself
};

// For `name`, a name a run builds from bday.dat: each part on its way (each
// directory, then the file) that has other spellings beside it. Nothing for
// a device name, and nothing on a host whose names ignore case, where one
// directory holds one such name at most. A directory that cannot be listed
// ends the walk.
std::vector<OtherSpelling> OtherSpellings(fileio::Host& host, const std::string& name);

// The same for every name a run under `config` uses (the user file, the
// templates, the screens, the error log), each part once.
std::vector<OtherSpelling> RunOtherSpellings(fileio::Host& host,
                                             const announcer::HostConfig& config);

// "GFILES/ and gfiles/ differ only in case: a run takes GFILES/ and leaves
// gfiles/ as it is".
std::string OtherSpellingWords(const OtherSpelling& spelling);

// Tells `err` which user file a command works on when `file`, the one a run
// uses (LocateUserFile without --file), or a directory on its way has
// another spelling: one "bdayctl: ..." line; nothing when none has.
void NoteOtherSpellings(fileio::Host& host, const HostFile& file, std::ostream& err);

// `file`'s name as the operator is shown it: where the system ignores case
// and found nothing spelled otherwise, the name as bday.dat spells it (a run
// asks for it upper-cased), with the system's separator; else where it was
// found (or is created).
std::string ShownName(const fileio::Host& host, const HostFile& file);

}  // namespace bday::setup

#endif  // BDAY_SETUP_HOST_SETUP_H_
