// A Host that keeps a whole file tree in memory, for tests and fuzzers that
// want the real channel layer and the real run without touching a disk.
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
// Beyond what a root-run test can make a real disk do, a file can be marked
// read-only (write access answers EACCES) and the number of open handles can
// be capped (EMFILE past it). Standard input reads as empty; what goes to
// standard output and to the console is kept in strings.
#ifndef BDAY_TESTS_SUPPORT_MEM_HOST_H_
#define BDAY_TESTS_SUPPORT_MEM_HOST_H_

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

namespace bday::testing {

class MemHost final : public fileio::ErrnoHost {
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

  // --- fileio::Host ---

  int Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) override;
  int Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) override;
  int ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
             std::size_t* got) override;
  int Write(fileio::Handle handle, std::string_view bytes, std::size_t* put) override;
  int Length(fileio::Handle handle, std::uint64_t* length) override;
  int Close(fileio::Handle handle) override;
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override;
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
  std::shared_ptr<Node> MakePath(std::string_view path, bool last_is_directory);
  [[nodiscard]] std::shared_ptr<Node> Find(std::string_view path) const;
  fileio::Handle Allocate(OpenFile file);

  std::shared_ptr<Node> root_;
  std::map<fileio::Handle, OpenFile> handles_;
  std::size_t open_limit_ = std::numeric_limits<std::size_t>::max();
  std::string console_;
  std::string standard_output_;
};

}  // namespace bday::testing

#endif  // BDAY_TESTS_SUPPORT_MEM_HOST_H_
