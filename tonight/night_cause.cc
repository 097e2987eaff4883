/*
 * Does the night again through a host that notes its calls, then matches the error it ended in to
 * one of those calls. FindNightCause tests the causes in a fixed order: bday.dat first, then a
 * full disk, a file not open, a missing directory and refused access, and returns at the first
 * that explains the error. What it asks about files afterwards goes to the plain host, so the
 * notes hold the run's calls alone. A night it cannot explain keeps kOther, with its ending and,
 * where there is one, its number.
 */
#include "tonight/night_cause.h"

#include <optional>
#include <vector>

#include "announcer/host_files.h"
#include "fileio/file_names.h"
#include "hosts/forwarding_host.h"
#include "setup/host_reads.h"
#include "tonight/error_log.h"
#include "tonight/tonight.h"

namespace bday::tonight {
namespace {

// Notes each open and each question about a write the night asks of the
// disk, with the code it was answered.
class NotingHost final : public hosts::ForwardingHost {
 public:
  struct Call {
    std::string path;
    fileio::OpenHow how = fileio::OpenHow::kReadExisting;
    int code = 0;
  };
  using ForwardingHost::ForwardingHost;

  // Noted after the answer, successes too: the search for the cause needs the order of the calls
  // and the last file opened for writing. The code is handed back unchanged, so the run goes the
  // way it would without the notes.
  int Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) override {
    const int code = base().Open(path, how, handle);
    calls_.push_back({path, how, code});
    return code;
  }
  // Noted in the same form as an open, so that the search treats a refused write and a refused
  // open alike.
  int CheckWrite(const std::string& path, fileio::OpenHow how) override {
    const int code = base().CheckWrite(path, how);
    calls_.push_back({path, how, code});
    return code;
  }
  [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }

 private:
  std::vector<Call> calls_;
};

bool Creates(fileio::OpenHow how) {
  return how == fileio::OpenHow::kReadWriteCreate || how == fileio::OpenHow::kWriteTruncateCreate;
}

// The directory part of `path` without its last '/'; "." for none.
std::string DirectoryOf(const std::string& path) {
  // "data/BDAY.USR" gives "data", "BDAY.USR" gives ".", and "/BDAY.USR" gives "/", whose one
  // separator must stay.
  const std::size_t slash = path.find_last_of(fileio::kDirectoryEnds);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

bool Exists(fileio::Host& host, const std::string& path) {
  fileio::FileStatus status;
  // A symbolic link that leads nowhere also counts as not there: its status is answered, with the
  // kind kMissing.
  return host.Status(path, &status) == 0 && status.kind != fileio::FileKind::kMissing;
}

// The first directory on the way to `path` that is not there.
std::string FirstMissing(fileio::Host& host, const std::string& path) {
  // The search starts at 1 to pass over a leading separator. For "data/x/BDAY.USR" it tries
  // "data", then "data/x"; when both are there, the directory part is the answer.
  for (std::size_t end = path.find_first_of(fileio::kDirectoryEnds, 1); end != std::string::npos;
       end = path.find_first_of(fileio::kDirectoryEnds, end + 1)) {
    std::string directory = path.substr(0, end);
    if (!Exists(host, directory)) return directory;
  }
  return DirectoryOf(path);
}

// Sets `file` to the path it asked about; a caller that asks about a directory must put the file's
// own path back afterwards.
void Explain(fileio::Host& host, const std::string& path, setup::Use use, const std::string& who,
             NightCause* cause) {
  const setup::AccessRefusal refusal = setup::RefusalOf(host, path, use, who);
  cause->file = path;
  cause->why = refusal.why;
  cause->fix = refusal.fix;
}

std::string Doing(fileio::OpenHow how) {
  switch (how) {
    case fileio::OpenHow::kReadExisting:
      return "opens for reading";
    case fileio::OpenHow::kReadWriteExisting:
    case fileio::OpenHow::kReadWriteCreate:
      return "opens for reading and writing";
    case fileio::OpenHow::kWriteTruncateExisting:
    case fileio::OpenHow::kWriteTruncateCreate:
      return "writes afresh";
  }
  return "opens";
}

}  // namespace

NightCause FindNightCause(fileio::Host& host, const announcer::CalendarDate& today,
                          const std::string& who) {
  NotingHost noting(host);
  TonightsRun run(noting, today);
  NightCause cause;
  cause.ending = run.DescribeEnding();
  if (run.ending() == TonightsRun::Ending::kNormal) {
    cause.kind = NightCause::Kind::kGone;
    return cause;
  }
  const std::optional<LoggedError> error = run.error();
  // Without an error number there is nothing to match to a call, so the ending is all that is
  // told.
  if (!error) return cause;
  cause.number = error->number;
  const std::string log = run.log().on_disk;

  if (run.config().error == fileio::kFileNotFound && run.config().failed_line == 0) {
    cause.kind = NightCause::Kind::kConfigMissing;
    cause.file = announcer::kConfigFileName;
    cause.doing = "reads first";
    cause.why = "there is none in the directory the run starts in";
    cause.fix = "bdayctl init makes one; or start the run in the host's directory";
    return cause;
  }
  // bday.dat read to its end before its four lines: LF line ends, as a
  // Unix editor saves it.
  if (cause.number == fileio::kReadPastEnd && run.config().error == fileio::kReadPastEnd) {
    const std::string config(announcer::kConfigFileName);
    std::string head;
    // One CR anywhere in these first 65536 bytes rules this cause out. The night then stays
    // kOther, since the number already points at bday.dat and no noted call would explain it.
    if (setup::ReadHead(host, config, 1 << 16, &head) == fileio::kOk &&
        head.find('\n') != std::string::npos && head.find('\r') == std::string::npos) {
      cause.kind = NightCause::Kind::kLfLineEnds;
      cause.file = config;
      cause.doing = "reads as its four lines";
      cause.why = "its lines end in LF alone, and only a CR ends a line for the run";
      cause.fix = setup::CrLfFix(config);
    }
    return cause;
  }

  // The console report's step says when the log itself failed.
  const bool at_log = error->step >= 50;
  // `failed` and `last_written` point into this vector, so the run must make no further calls
  // while they are in use.
  const std::vector<NotingHost::Call>& calls = noting.calls();
  const NotingHost::Call* failed = nullptr;
  const NotingHost::Call* last_written = nullptr;  // a file other than the log, before it
  for (const NotingHost::Call& call : calls) {
    if (call.code == 0 && call.how != fileio::OpenHow::kReadExisting && call.path != log) {
      last_written = &call;
    }
    // Keeps to the log's calls when the log failed, and to the other files' calls when it did not.
    if ((call.path == log) != at_log) continue;
    // The host's code is turned into the run's error number before the two are compared. A later
    // match replaces an earlier one, so the call nearest the end of the run is blamed.
    if (call.code != 0 && host.ErrorNumberFor(call.code) == cause.number) failed = &call;
  }

  // The file is the last one successfully opened or checked for writing, since a disk can fill
  // after the open has succeeded.
  if (cause.number == fileio::kDiskFull && last_written != nullptr) {
    cause.kind = NightCause::Kind::kDiskFull;
    cause.file = last_written->path;
    cause.doing = "writes";
    // A device in the screen's place (a link to /dev/full) answers as a
    // full disk whatever room the disk has.
    fileio::FileStatus status;
    if (host.Status(cause.file, &status) == 0 &&
        (status.kind == fileio::FileKind::kCharacterDevice ||
         status.kind == fileio::FileKind::kBlockDevice)) {
      cause.why = (status.link ? "it is a link to the device " + status.target : "it is a device") +
                  ", which answers the write as a full disk does";
      cause.fix = "rm " + setup::ShellWord(cause.file) + ", so that the run writes a file there";
      return cause;
    }
    // Error 61 is also a file grown to the process's size limit; that is
    // what the write met when the disk has room for more than the limit.
    fileio::DiskRoom room;
    // The directory is asked when the file itself gives no answer. With a limit of 1048576 bytes
    // and blocks of 4096, 1000 free and 24 taken make 4194304 bytes, so the limit is blamed; 100
    // free and 24 taken make 507904, so the disk is. A block size of 0 leaves nothing to compare,
    // and the limit is blamed.
    if ((host.Room(cause.file, &room) == 0 || host.Room(DirectoryOf(cause.file), &room) == 0) &&
        room.size_limit &&
        (room.block_size == 0 ||
         *room.size_limit < (room.free_blocks + room.blocks_taken) * room.block_size)) {
      cause.kind = NightCause::Kind::kSizeLimit;
      cause.why = "it reached the largest file size the run may write, " +
                  std::to_string(*room.size_limit) + " bytes (ulimit -f), and the disk has room";
      cause.fix = "start the run without that limit (ulimit -f unlimited)";
      return cause;
    }
    cause.why = "the disk that holds it is full";
    cause.fix =
        "make room on that disk (df -h " + setup::ShellWord(DirectoryOf(cause.file)) + " shows it)";
    return cause;
  }
  // 52: a file the run goes on without, as it does a user file it could
  // neither open nor create, is not open at a later read.
  if (cause.number == fileio::kChannelNotOpen && failed == nullptr) {
    for (const NotingHost::Call& call : calls) {
      if (call.code == 0 || !Creates(call.how) || call.path == log) continue;
      cause.file = call.path;
      cause.doing = Doing(call.how);
      fileio::FileStatus status;
      if (host.Status(call.path, &status) == 0 && status.link &&
          status.kind == fileio::FileKind::kMissing) {
        cause.why = "it is a symbolic link that leads nowhere (to " + status.target +
                    "), and the run cannot create what it names (" + host.DescribeCode(call.code) +
                    "), so it goes on without the file";
        cause.fix = "make the link point to the file, or replace it by the file";
      } else {
        // Here `fix` stays empty, as the host's words for the code are all there is to go on.
        cause.why = "the run can neither open nor create it (" + host.DescribeCode(call.code) +
                    "), so it goes on without the file";
      }
      return cause;
    }
  }
  // The number is known but no file can be named, so `file`, `why` and `fix` stay empty.
  if (failed == nullptr) return cause;
  cause.doing = Doing(failed->how);
  if (cause.number == fileio::kPathNotFound) {
    cause.kind = NightCause::Kind::kMissingDirectory;
    const std::string missing = FirstMissing(host, failed->path);
    cause.file = failed->path;
    cause.why = "the directory " + missing + " does not exist";
    cause.fix = "mkdir -p " + setup::ShellWord(missing);
    return cause;
  }
  if (cause.number == fileio::kAccessDenied || cause.number == fileio::kWriteProtected) {
    cause.kind = NightCause::Kind::kAccess;
    // When the file is not there, the refusal comes from its directory, so the directory's access
    // is what gets explained.
    if (Creates(failed->how) && !Exists(host, failed->path)) {
      cause.doing = "creates in " + DirectoryOf(failed->path);
      Explain(host, DirectoryOf(failed->path), setup::Use::kCreateIn, who, &cause);
      // Explain has just put the directory here; the file the run wanted goes back in, while `why`
      // and `fix` still speak of the directory.
      cause.file = failed->path;
      return cause;
    }
    // The use asked about must match the open: a file that can be read but not written passes for
    // kRead and is refused for kReadWrite. Both truncating opens come down to kWrite.
    const setup::Use use = failed->how == fileio::OpenHow::kReadExisting ? setup::Use::kRead
                           : failed->how == fileio::OpenHow::kReadWriteExisting ||
                                   failed->how == fileio::OpenHow::kReadWriteCreate
                               ? setup::Use::kReadWrite
                               : setup::Use::kWrite;
    Explain(host, failed->path, use, who, &cause);
    return cause;
  }
  // For other numbers the file and what the run does with it are told, without a reason or a fix.
  cause.file = failed->path;
  return cause;
}

}  // namespace bday::tonight
