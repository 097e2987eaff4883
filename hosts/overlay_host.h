// A Host under which a whole run can happen without changing anything on
// disk: reads go through to another Host, every write and every creation
// stays in memory. bdayctl previews tonight's run through it with the run's
// own code, so the preview and the run cannot drift apart.
//
// What reaches the base host: Open for reading only (kReadExisting), Read,
// ReadAt, Length and Close on what that opened, ListDirectory, the
// questions about files (which change nothing) and those about codes, case
// and device paths. Nothing else does; in particular no Open with write
// access and no Write.
//
//   - A file this host does not hold opens for reading through the base,
//     but a device node (a character or block device reached by a file's
//     name): the system gives its length as 0, so it is asked of the base's
//     CheckWrite as a unit is, and reads find nothing.
//   - An Open with write access first asks the base (CheckWrite) whether
//     it would allow it, and answers what it says when not. Allowed, a cut
//     or a creation makes an empty file held here; a read-write open of an
//     existing file reads through the base, opened for reading only, until
//     its first write, which copies the file here.
//   - Writes take room as on the disk: a file held here takes whole blocks
//     of its file system, as the base's Room tells, and a write that finds
//     no block left stores what fits, as a full disk does; nothing counts
//     where the base does not know its block size. The size limit the base
//     tells for a file (RLIMIT_FSIZE) is kept as the system keeps it.
//   - A held file is what every later Open of its name reaches, in any
//     mode, so a file the run created or cut reads back as the run left it.
//     A handle opened on the base before is not redirected.
//   - ListDirectory gives the base's names and the names of files created
//     here; creations are kept under the name the Open was given.
//   - The printer and serial units (the paths DevicePath gives) and the
//     standard input and output are never reached: writes to them are kept,
//     reads find nothing, as from an empty file. A unit is first asked of
//     the base's CheckWrite as a file would be (is its node there, may it
//     be used so), and opens only when the system would let the run open
//     it. What the run writes to the null device, and WriteConsole's text,
//     are kept too.
//   - The questions about files are the base's, but that a file created
//     here is a regular file. Times are the base's: no clock is kept here.
//
// A name is matched after dropping "." parts and repeated slashes, and
// ignoring case when the base's names ignore case; ".." is kept as it is.
// Codes of failures are the base's, apart from EBADF for a handle that is
// not open or is used against its access, which the run never does.
#ifndef BDAY_HOSTS_OVERLAY_HOST_H_
#define BDAY_HOSTS_OVERLAY_HOST_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/host.h"
#include "hosts/forwarding_host.h"

namespace bday::hosts {

class OverlayHost final : public ForwardingHost {
 public:
  // Over a host that holds bytes it read ahead (a BlockCacheHost), a read
  // through to it that they answer is answered here without a call, and
  // held() gives them under this host's handle, so that the run's reader
  // of records copies them itself (fileio::CopyHeld).
  explicit OverlayHost(fileio::Host& base);
  ~OverlayHost() override;  // closes what is still open on the base
  OverlayHost(const OverlayHost&) = delete;
  OverlayHost& operator=(const OverlayHost&) = delete;

  // --- What happened through this host. ---

  // The bytes of the file `path` when this host holds it (created, cut or
  // written through it); nothing when it does not.
  [[nodiscard]] std::optional<std::string> HeldFile(const std::string& path) const;
  // The same without a copy: valid until the file is next written or cut
  // through this host; null when it does not hold it.
  [[nodiscard]] const std::string* HeldFileBytes(const std::string& path) const;
  // The names of every held file, as their creating Open gave them.
  [[nodiscard]] std::vector<std::string> HeldNames() const;
  // What was written to standard output (the SCRN: device), to the printer
  // or serial unit `unit` ("LPT1", "COM2"), and to the console.
  [[nodiscard]] const std::string& standard_output() const { return standard_output_; }
  [[nodiscard]] std::string DeviceOutput(std::string_view unit) const;
  [[nodiscard]] const std::string& console() const { return console_; }
  // What was written to the null device (NULL:).
  [[nodiscard]] const std::string& discarded() const { return discarded_; }

  // --- fileio::Host ---

  int Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) override;
  int Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) override;
  int ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
             std::size_t* got) override;
  int Write(fileio::Handle handle, std::string_view bytes, std::size_t* put) override;
  int Length(fileio::Handle handle, std::uint64_t* length) override;
  int Close(fileio::Handle handle) override;
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  int Status(const std::string& path, fileio::FileStatus* status) override;
  // The base's, but that a file created here is this process's user's own,
  // 0644, to read and write.
  int Permissions(const std::string& path, fileio::FilePermissions* permissions) override;
  fileio::Handle StandardInput() override { return kStandardInput; }
  fileio::Handle StandardOutput() override { return kStandardOutput; }
  void WriteConsole(std::string_view text) override { console_.append(text); }
  void Discard(std::string_view bytes) override { discarded_.append(bytes); }
  // The other questions go to the base (ForwardingHost).

 private:
  struct Held {
    std::string name;  // as the Open that made it was given; the unit for a device
    std::string bytes;
    bool device = false;                      // reads find nothing, writes are added at the end
    std::string file_system;                  // where its blocks are counted; empty: nowhere
    std::uint64_t blocks_on_disk = 0;         // what the file takes on the disk now
    std::optional<std::uint64_t> size_limit;  // DiskRoom::size_limit of its place
    int too_large = 0;
  };
  struct OpenFile {
    std::shared_ptr<Held> held;  // null while reading through the base
    fileio::Handle base = -1;    // the base's read-only handle, until a write copies the file
    std::string path;
    bool can_read = false;
    bool can_write = false;
    std::uint64_t position = 0;
  };

  static constexpr fileio::Handle kStandardInput = 0;
  static constexpr fileio::Handle kStandardOutput = 1;

  [[nodiscard]] std::string Key(std::string_view path) const;
  fileio::Handle Allocate(OpenFile file);
  OpenFile* Find(fileio::Handle handle) {
    return handle == last_handle_ ? last_file_ : Lookup(handle);
  }
  OpenFile* Lookup(fileio::Handle handle);
  // held() after a call to the base on `file` (opened here as `handle`):
  // what the base holds of it, when that is the file's.
  void Mirror(fileio::Handle handle, const OpenFile& file);
  // A character or block device, links followed, as the base tells.
  bool IsDeviceNode(const std::string& path);
  int CopyIn(OpenFile& file);
  // Where the held file `held` (named `path`) takes its room from.
  void Place(Held& held, const std::string& path);
  // How many of `size` bytes written at `position` fit on the disk of `held`.
  [[nodiscard]] std::uint64_t Fitting(const Held& held, std::uint64_t position,
                                      std::uint64_t size) const;

  struct Disk {
    std::uint64_t block_size = 0;
    std::uint64_t free_blocks = 0;
    int full = 0;
  };
  std::map<std::string, Disk> disks_;                  // by DiskRoom::file_system, as first asked
  std::map<std::string, std::shared_ptr<Held>> held_;  // by Key
  std::map<std::string, std::shared_ptr<Held>> devices_;  // by Key of DevicePath
  std::map<fileio::Handle, OpenFile> open_;
  // What Find found last, so that the run's read per record costs no
  // lookup; -1: nothing.
  fileio::Handle last_handle_ = -1;
  OpenFile* last_file_ = nullptr;
  fileio::Handle next_handle_ = 3;
  std::string standard_output_;
  std::string console_;
  std::string discarded_;
};

}  // namespace bday::hosts

#endif  // BDAY_HOSTS_OVERLAY_HOST_H_
