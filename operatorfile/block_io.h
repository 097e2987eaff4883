// Files read and written through the host in large blocks: bdayctl streams
// whole files (the user file, CSV, its own output), so it makes one system
// call per block, never one per record or per line, and holds one block at
// a time.
#ifndef BDAY_OPERATORFILE_BLOCK_IO_H_
#define BDAY_OPERATORFILE_BLOCK_IO_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "fileio/host.h"

namespace bday::operatorfile {

// 256 KiB: large enough that the calls cost nothing next to the bytes
// (a file of a million records takes 138 reads), small enough to stay in
// the processor's cache while its records are looked at, which a block of
// 1 MiB does not: list runs faster with this one (bench_bdayctl measures it).
inline constexpr std::size_t kBlockSize = std::size_t{1} << 18;

// The file read last, for a failure that names none of its own (the system
// running out of memory, say), so that main() names a file in every
// failure. Set by each open and read of a BlockInput; kept after the close,
// since the failure may end the command while what it read is being closed.
// One for the process: such a failure may come from anywhere in a command,
// far from the reader that was open.
inline std::string& LastRead() {
  static std::string name;
  return name;
}

inline void NoteRead(const std::string& name) {
  if (LastRead() != name) LastRead() = name;
}

// "NAME: " of LastRead, or nothing.
inline std::string LastReadPrefix() {
  return LastRead().empty() ? std::string() : LastRead() + ": ";
}

// A file open for reading. Failures throw ToolError "NAME: the system's words".
class BlockInput {
 public:
  // Opens `path`. A file that does not exist reads as empty when
  // `missing_is_empty`, and is an error otherwise.
  BlockInput(fileio::Host& host, std::string path, bool missing_is_empty);
  // Standard input, called `name` in messages.
  BlockInput(fileio::Host& host, fileio::Handle standard_input, std::string name);
  ~BlockInput();  // closes what it opened
  BlockInput(const BlockInput&) = delete;
  BlockInput& operator=(const BlockInput&) = delete;

  [[nodiscard]] bool exists() const { return open_; }
  // The length when opened; 0 for standard input and a missing file.
  [[nodiscard]] std::uint64_t length() const { return length_; }
  [[nodiscard]] const std::string& name() const { return name_; }

  // One read of up to `size` bytes into `buffer`; 0 at the end.
  std::size_t Read(char* buffer, std::size_t size);
  // One read of up to `size` bytes from byte `offset`, leaving the position
  // for Read alone. REQUIRES: a file, not standard input.
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size);

 private:
  fileio::Host& host_;
  std::string name_;
  fileio::Handle handle_ = -1;
  bool open_ = false;
  bool owned_ = false;
  std::uint64_t length_ = 0;
};

// Output gathered into blocks and handed to the system a block at a time.
// Failures throw ToolError "NAME: the system's words".
class BlockOutput {
 public:
  BlockOutput(fileio::Host& host, fileio::Handle handle, std::string name);
  // Output handed to `write` a block at a time instead, which throws on
  // failure.
  explicit BlockOutput(std::function<void(std::string_view)> write);

  // Where the next `size` bytes (at most kBlockSize) may be written; what
  // is gathered goes to the system first when they would not fit.
  char* Room(std::size_t size) {
    if (used_ + size > kCapacity) Flush();
    return buffer_.get() + used_;
  }
  // The bytes up to `end`, in the last Room, are written.
  void Wrote(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }
  void Append(std::string_view text);
  // Hands everything gathered to the system.
  void Flush();

 private:
  static constexpr std::size_t kCapacity = 2 * kBlockSize;

  fileio::Host* host_ = nullptr;
  fileio::Handle handle_ = -1;
  std::string name_;
  std::function<void(std::string_view)> write_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace bday::operatorfile

#endif  // BDAY_OPERATORFILE_BLOCK_IO_H_
