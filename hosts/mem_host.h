// A Host that keeps a whole file tree in memory, for tests and fuzzers that
// want the real channel layer, the real run and bdayctl's questions about
// files without touching a disk.
//
// It answers like a POSIX system on a case-sensitive file system would for
// the same calls on the same layout (mem_host_test.cc runs the two side by
// side):
//   - the root is both "/" and the current directory, so "a/b" and "/a/b"
//     are the same file; ".." at the root stays at the root;
//   - every part of a path before the last must be a directory that exists:
//     ENOENT when it is missing, ENOTDIR when it is a file; empty parts
//     ("a//b") are skipped, a trailing '/' asks for a directory;
//   - a directory opens for reading only (EISDIR for any write access), and
//     its handle answers EISDIR to Read, ReadAt and Length;
//   - a handle that is not open, or used against its access (a write on a
//     read-only handle), answers EBADF;
//   - a path holding a NUL byte answers EINVAL, as PosixHost does.
// Two handles on one file share its bytes, as two descriptors share an
// inode. Listings come back sorted by name.
//
// The questions about files are answered from the tree: a FIFO, a socket or
// a device laid out with AddSpecial is that kind (Open refuses a FIFO and a
// socket as PosixHost does, and reads a device as an empty file); a link
// laid out with AddLink is followed when it is the last part of a path (a
// link on the way is not); every change stamps a node with the host's time
// (SetTime); an owner is the superuser unless set; the room is not known
// unless set.
//
// Beyond what a root-run test can make a real disk do, a file can be marked
// read-only (write access answers EACCES) and the number of open handles can
// be capped (EMFILE past it). Standard input reads as empty; what goes to
// standard output and to the console is kept in strings.
#ifndef BDAY_HOSTS_MEM_HOST_H_
#define BDAY_HOSTS_MEM_HOST_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/errno_host.h"

namespace bday::hosts {

class MemHost final : public ErrnoHost {
 public:
  MemHost();
  ~MemHost() override;
  MemHost(const MemHost&) = delete;
  MemHost& operator=(const MemHost&) = delete;

  // --- Laying out the tree. Paths are '/'-separated names from the root
  // ("." and ".." are not understood here); missing directories on the way
  // are created. ---

  void AddDirectory(std::string_view path);
  // Creates or replaces a file with `bytes`.
  void AddFile(std::string_view path, std::string_view bytes);
  // A read-only file refuses every open with write access (EACCES).
  void SetReadOnly(std::string_view path, bool read_only = true);
  // Past `limit` open handles (standard input and output not counted), Open
  // answers EMFILE.
  void SetOpenLimit(std::size_t limit) { open_limit_ = limit; }
  // A node of `kind` (a FIFO, a socket or a device) in place of a file.
  void AddSpecial(std::string_view path, fileio::FileKind kind);
  // A symbolic link holding `target`: from the root when it starts with
  // '/', else from the link's directory.
  void AddLink(std::string_view path, std::string_view target);
  // The time, in seconds since 1970, that every later change stamps on the
  // node it changes (0 at first); SetModified stamps one node now.
  void SetTime(std::int64_t seconds) { now_ = seconds; }
  void SetModified(std::string_view path, std::int64_t seconds);
  void SetOwner(std::string_view path, fileio::FileOwner owner);
  void SetSuperuser(bool superuser) { superuser_ = superuser; }
  // The user this host runs as, by name ("root" at first), and its group.
  void SetUser(std::string name, std::string group) {
    user_ = std::move(name);
    user_group_ = std::move(group);
  }
  // The disk the whole tree is on: its blocks and how many are free. Its
  // block size is 0 (not known) until set.
  void SetRoom(std::uint64_t block_size, std::uint64_t free_blocks) {
    block_size_ = block_size;
    free_blocks_ = free_blocks;
  }
  // The size limit Room gives (ulimit -f), none by default; writes to the
  // tree itself do not keep to it, an overlay over it does.
  void SetSizeLimit(std::optional<std::uint64_t> bytes) { size_limit_ = bytes; }

  // --- Looking at it afterwards. ---

  // The bytes of the file at `path`, or nothing when it is missing or is a
  // directory.
  [[nodiscard]] std::optional<std::string> FileBytes(std::string_view path) const;
  [[nodiscard]] bool IsDirectory(std::string_view path) const;
  // Every file in the tree by its path from the root ("data/WELCOME"), with
  // its bytes; directories are left out.
  [[nodiscard]] std::map<std::string, std::string> Files() const;
  // Handles opened by Open and not yet closed.
  [[nodiscard]] std::size_t open_handles() const;
  [[nodiscard]] const std::string& console() const { return console_; }
  [[nodiscard]] const std::string& standard_output() const { return standard_output_; }

  // --- Host ---

  int Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) override;
  int Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) override;
  int ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
             std::size_t* got) override;
  int Write(fileio::Handle handle, std::string_view bytes, std::size_t* put) override;
  int Length(fileio::Handle handle, std::uint64_t* length) override;
  int Close(fileio::Handle handle) override;
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  int Status(const std::string& path, fileio::FileStatus* status) override;
  int LastModified(const std::string& path, std::int64_t* seconds) override;
  int Owner(const std::string& path, fileio::FileOwner* owner) override;
  // As a POSIX system with no access lists: files 0644 (0444 when marked
  // read-only), directories 0755, this host's user (SetUser) owning those
  // it is set to own; the group of each is its owner's name.
  int Permissions(const std::string& path, fileio::FilePermissions* permissions) override;
  bool RunsAsSuperuser() override { return superuser_; }
  int CheckWrite(const std::string& path, fileio::OpenHow how) override;
  int Room(const std::string& path, fileio::DiskRoom* room) override;
  int SameFile(const std::string& a, const std::string& b, bool* same) override;
  int CurrentDirectory(std::string* path) override;
  fileio::Handle StandardInput() override { return kStandardInput; }
  fileio::Handle StandardOutput() override { return kStandardOutput; }
  void WriteConsole(std::string_view text) override { console_.append(text); }

  struct Node;  // a file or a directory; defined in mem_host.cc

 private:
  static constexpr fileio::Handle kStandardInput = 0;
  static constexpr fileio::Handle kStandardOutput = 1;

  struct OpenFile {
    std::shared_ptr<Node> node;
    bool can_read = false;
    bool can_write = false;
    std::uint64_t position = 0;
  };

  // Where a path leads: the directory that holds its last part, that part,
  // and the node it names (null when missing).
  struct Lookup {
    int error = 0;
    std::shared_ptr<Node> parent;
    std::string name;
    std::shared_ptr<Node> node;
    bool wants_directory = false;  // the path ends in '/', ".", or ".."
  };
  [[nodiscard]] Lookup Resolve(std::string_view path) const;
  // Resolve, with a link in the last part followed to where it leads;
  // *link says whether there was one.
  [[nodiscard]] Lookup Follow(std::string_view path, bool* link = nullptr) const;
  std::shared_ptr<Node> MakePath(std::string_view path, bool last_is_directory);
  [[nodiscard]] std::shared_ptr<Node> Find(std::string_view path) const;
  fileio::Handle Allocate(OpenFile file);

  std::shared_ptr<Node> root_;
  std::map<fileio::Handle, OpenFile> handles_;
  std::size_t open_limit_ = std::numeric_limits<std::size_t>::max();
  std::string console_;
  std::string standard_output_;
  std::int64_t now_ = 0;
  bool superuser_ = false;
  std::string user_ = "root";
  std::string user_group_ = "root";
  std::uint64_t block_size_ = 0;
  std::uint64_t free_blocks_ = 0;
  std::optional<std::uint64_t> size_limit_;
};

}  // namespace bday::hosts

#endif  // BDAY_HOSTS_MEM_HOST_H_
