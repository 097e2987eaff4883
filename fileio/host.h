// The seam between the run's file services and the operating system's
// files.
//
// Everything the file services do to a disk, a device or the console goes
// through a Host, in bday and in what bdayctl reads and previews of a run.
// The hosts that stand behind it are in hosts/; the README's map of the
// code ("The code") says what each folder holds.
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

class Host {
 public:
  virtual ~Host() = default;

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
};

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_HOST_H_
