// The seam between the run's file services and the operating system's
// files.
//
// Everything the file services do to a disk, a device or the console goes
// through a Host, in bday and in what bdayctl reads and previews of a run;
// and so does every question bdayctl asks about files without opening them
// (what a name is, when it was written, who owns it, whether a write would
// be allowed, the room left). The hosts that stand behind it are in hosts/;
// the README's map of the code ("The code") says what each folder holds.
//
// Every call returns 0 on success or the code the system reported (an errno
// value on POSIX, a GetLastError code on Windows); nothing here throws. Each
// host turns its own codes into ErrorNumbers with ErrorNumberFor, through a
// table of its own, so nothing above the hosts knows which system runs.
//
// Unlike the file abstractions of database engines, nothing here buffers:
// each Write is one system call with exactly the bytes given, so whatever was
// written before a failure is already in the file.
#ifndef BDAY_FILEIO_HOST_H_
#define BDAY_FILEIO_HOST_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/error_numbers.h"

namespace bday::fileio {

// A system file handle: a descriptor on POSIX; on Windows a small number
// standing for a HANDLE in the host's own table. Never negative when open.
using Handle = int;

// How Host::Open reaches a file.
enum class OpenHow {
  kReadExisting,           // read only; fails when missing
  kReadWriteExisting,      // read and write; fails when missing
  kReadWriteCreate,        // read and write; created empty when missing
  kWriteTruncateExisting,  // write only, cut to 0 bytes; fails when missing
  kWriteTruncateCreate,    // write only, cut to 0 bytes; created when missing
};

// What a name leads to, links followed (Host::Status).
enum class FileKind {
  kMissing,  // nothing: no such name, or a link that leads nowhere
  kRegular,
  kDirectory,
  kCharacterDevice,
  kBlockDevice,
  kFifo,
  kSocket,
  kOther,  // anything else the system has
};

struct FileStatus {
  FileKind kind = FileKind::kMissing;
  bool link = false;   // the name itself is a symbolic link
  std::string target;  // what that link holds, as it holds it (a link only)
};

// Who owns a file (Host::Owner).
struct FileOwner {
  std::string name;        // the user's name; its number when it has none
  bool superuser = false;  // the owner is the superuser (root)
};

// What decides whether this process may use a file (Host::Permissions),
// for a message that says why it may not and a fix that names a command.
struct FilePermissions {
  bool known = false;        // the host told; nothing below is set otherwise
  FileOwner owner;           // who owns it
  std::string group;         // its group's name (its number when it has none); empty: none
  bool has_mode = false;     // the system keeps permission bits (POSIX)
  std::uint32_t mode = 0;    // those bits, 07777 at most (0644)
  bool acl = false;          // an access list with entries beyond the mode
  bool acl_decides = false;  // ... and one of those entries, not the mode, judges this user
  bool read_only = false;    // the read-only attribute (Windows) or the like
  bool owned = false;        // this process's user owns it
  std::string user;          // the user this process runs as, by name (its number without)
  std::string user_group;    // its group, likewise; empty where the system has none
  // What this process may do with it, as an open or a path lookup judges.
  bool may_read = false;
  bool may_write = false;
  bool may_search = false;  // a directory: pass through it to the names inside
};

// The room the file system that holds a name has (Host::Room), for writes
// kept in memory to be judged as that disk would judge them.
struct DiskRoom {
  std::string file_system;         // the same for two names on one file system
  std::uint64_t block_size = 0;    // the unit files take room in; 0: not known
  std::uint64_t free_blocks = 0;   // what a write of this process may still take
  std::uint64_t free_files = 0;    // names that may still be created
  std::uint64_t blocks_taken = 0;  // what the name itself takes now
  int full = 0;                    // the code a write answers when the room is used up
  // The largest size this process may make a file of it (RLIMIT_FSIZE on
  // POSIX); nothing when there is no limit. A write that starts at it
  // answers `too_large`, one that crosses it stores what fits.
  std::optional<std::uint64_t> size_limit;
  int too_large = 0;
};

// Bytes of one open file that a host holds in memory (a block it read
// ahead) and that its ReadAt answers from: a read of `handle` wholly inside
// them gives those bytes, all of them, and no failure. A reader of many
// small records copies them from here instead of calling ReadAt for each
// (CopyHeld). Handle -1: nothing held.
struct HeldBytes {
  Handle handle = -1;
  std::uint64_t start = 0;  // the file offset of bytes[0]
  std::uint64_t size = 0;
  const char* bytes = nullptr;
};

// Copies the `size` bytes at `offset` of `handle` to `buffer` and says
// true when they lie wholly inside `held`; false when ReadAt must be asked.
inline bool CopyHeld(const HeldBytes& held, Handle handle, std::uint64_t offset, char* buffer,
                     std::size_t size) {
  if (handle != held.handle || offset < held.start || size == 0) return false;
  const std::uint64_t at = offset - held.start;
  if (at >= held.size || size > held.size - at) return false;
  const char* const from = held.bytes + at;
  if (size >= 16 && size <= 64) {
    // A record's size: copies of fixed sizes, from both ends, which need
    // no call. The last 16 bytes are stored last, so that a read of a
    // field there (a record's key) is answered from that one store instead
    // of waiting for the copies to reach the cache.
    std::memcpy(buffer, from, 16);
    if (size > 32) std::memcpy(buffer + 16, from + 16, 16);
    if (size > 48) std::memcpy(buffer + 32, from + 32, 16);
    std::memcpy(buffer + size - 16, from + size - 16, 16);
    return true;
  }
  std::memcpy(buffer, from, size);
  return true;
}

class Host {
 public:
  virtual ~Host() = default;

  // What this host holds of an open file now (see HeldBytes); valid until
  // the next call to this host. Hosts that read ahead set it.
  [[nodiscard]] const HeldBytes& held() const { return held_bytes_; }

  // Opens `path` as `how` says and sets *handle. Paths are in the host's
  // own form (see SystemName): bytes on POSIX, UTF-8 on Windows.
  // REQUIRES: path holds no NUL byte (PosixHost answers EINVAL otherwise),
  // unless DevicePath gave it (the Windows host marks its own with one).
  virtual int Open(const std::string& path, OpenHow how, Handle* handle) = 0;

  // One read of up to `size` bytes at the handle's position; *got is the
  // number of bytes delivered (0 at the end of the file).
  virtual int Read(Handle handle, char* buffer, std::size_t size, std::size_t* got) = 0;

  // One positioned read of up to `size` bytes from byte `offset`, leaving the
  // handle's position alone.
  virtual int ReadAt(Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
                     std::size_t* got) = 0;

  // One write of `bytes`; *put is the number of bytes the system stored,
  // which may be fewer than given (a full disk).
  virtual int Write(Handle handle, std::string_view bytes, std::size_t* put) = 0;

  // The file's current length in bytes; the position is unchanged.
  // Answers EISDIR when the handle is a directory.
  virtual int Length(Handle handle, std::uint64_t* length) = 0;

  // Gives the handle back to the system.
  virtual int Close(Handle handle) = 0;

  // The names in directory `path` ("." and ".." left out), in no order.
  virtual int ListDirectory(const std::string& path, std::vector<std::string>* names) = 0;

  // --- Questions about files. None of them creates or changes one, and
  // none opens one but the Windows host's CheckWrite and SameFile, which
  // open without creating, cutting or reading and close at once. Access is
  // judged for the user this process runs as: check --user first becomes
  // the user a run is for (platform/run_as.h). ---

  // What the name `path` is. A missing name, a missing directory on the way
  // or a file in a directory's place answer 0 with kMissing; a name the
  // system cannot tell about (a directory on the way that may not be
  // searched) answers the system's code. A symbolic link sets `link` and
  // `target`, and its kind is what it leads to: kMissing when nowhere, and
  // the code, with `link` and `target` set, when that cannot be told. (The
  // Windows host tells no link apart from what it leads to.)
  virtual int Status(const std::string& path, FileStatus* status) = 0;

  // When the file or directory `path` (links followed) was last modified,
  // in seconds since 1970-01-01 00:00 UTC.
  virtual int LastModified(const std::string& path, std::int64_t* seconds) = 0;

  // Who owns `path` (links followed). A system whose files have no owner in
  // this sense answers a code of its own (the Windows host: not supported).
  virtual int Owner(const std::string& path, FileOwner* owner) = 0;

  // Who owns `path` (links followed), its mode and access list or read-only
  // attribute, and what this process may do with it. A host that cannot tell
  // answers 0 with `known` false.
  virtual int Permissions(const std::string& path, FilePermissions* permissions) {
    static_cast<void>(path);
    *permissions = FilePermissions{};
    return 0;
  }

  // Whether this process runs as the superuser (root), whose access to a
  // file is seldom that of the user a run is for.
  virtual bool RunsAsSuperuser() = 0;

  // The code that Open(path, how) would answer, for an OpenHow with write
  // access (or, for a printer or serial unit's path or a device node, any
  // OpenHow), worked
  // out from what the system says of the file: 0 when the open would
  // succeed; the file's absence (a kind that does not create), a missing
  // directory on the way, a directory, pipe or socket in the file's place,
  // a file or directory this user may not write, a device node no driver
  // serves, or a read-only file system otherwise. For a name that would be
  // created, the directory that would hold it must exist and be writable;
  // a symbolic link is followed to its target, a dangling one too, as the
  // open creates through it.
  virtual int CheckWrite(const std::string& path, OpenHow how) = 0;

  // The room on the file system that holds `path`. For a name that is not
  // there yet, the directory that would hold it answers. A device takes no
  // room of a file system: its writes are counted only where the host knows
  // how the device answers them (the full device: no room at all).
  virtual int Room(const std::string& path, DiskRoom* room) = 0;

  // Whether `a` and `b` (links followed) are one file, however named; a
  // code when either cannot be told about, a missing one included.
  virtual int SameFile(const std::string& a, const std::string& b, bool* same) = 0;

  // The process's current directory, in this host's form: where relative
  // paths start.
  virtual int CurrentDirectory(std::string* path) = 0;

  // The process's standard input and output, for the KYBD: and SCRN: devices.
  virtual Handle StandardInput() = 0;
  virtual Handle StandardOutput() = 0;

  // Writes a last-resort message where a person at the console sees it: the
  // controlling terminal when there is one, else standard error; never
  // standard output. Best effort: nothing is reported back.
  virtual void WriteConsole(std::string_view text) = 0;

  // Told the bytes a run writes to the null device (NULL:), which reach no
  // system: the real hosts drop them without a call. A host that keeps a
  // run's writes for a look afterwards keeps these too.
  virtual void Discard(std::string_view bytes) { static_cast<void>(bytes); }

  // --- What this host's answers mean. None of these reaches the system. ---

  // The ErrorNumber for `code`, an answer of one of the calls above (0 gives
  // kOk). A missing file gives 53 and a missing directory on the way 76.
  [[nodiscard]] virtual ErrorNumber ErrorNumberFor(int code) const = 0;

  // The system's own words for `code`, for messages to a person.
  [[nodiscard]] virtual std::string DescribeCode(int code) const = 0;

  // True when the system itself matches names without regard to case. The
  // file layer then asks for a name as it is, and lists the directories on
  // the way only when the system misses it (a Windows directory can be
  // marked case-sensitive); otherwise it lists them to find a stored name
  // that differs in case.
  [[nodiscard]] virtual bool NamesIgnoreCase() const = 0;

  // The path in this host's form for `name`, a prepared name that a run
  // built from bday.dat's bytes: on Windows those bytes are decoded from the
  // OEM code page, as a DOS program's names were; on POSIX they are the path.
  [[nodiscard]] virtual std::string SystemName(std::string_view name) const = 0;

  // The path that Open is given to reach the printer or serial unit `unit`
  // ("LPT1" to "LPT3", "COM1", "COM2").
  [[nodiscard]] virtual std::string DevicePath(std::string_view unit) const = 0;

 protected:
  HeldBytes held_bytes_;  // set by a host that reads ahead
};

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_HOST_H_
