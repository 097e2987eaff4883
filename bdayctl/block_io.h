// Files read and written through the host in large blocks: bdayctl streams
// whole files (the user file, CSV, its own output), so it makes one system
// call per block, never one per record or per line, and holds one block at
// a time.
#ifndef BDAY_BDAYCTL_BLOCK_IO_H_
#define BDAY_BDAYCTL_BLOCK_IO_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fileio/host.h"

namespace bday::bdayctl {

// About 1 MiB: large enough that the calls cost nothing next to the bytes.
inline constexpr std::size_t kBlockSize = std::size_t{1} << 20;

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

  bool exists() const { return open_; }
  // The length when opened; 0 for standard input and a missing file.
  std::uint64_t length() const { return length_; }
  const std::string& name() const { return name_; }

  // One read of up to `size` bytes into `buffer`; 0 at the end.
  std::size_t Read(char* buffer, std::size_t size);

 private:
  fileio::Host& host_;
  std::string name_;
  fileio::Handle handle_ = -1;
  bool open_ = false;
  bool owned_ = false;
  std::uint64_t length_ = 0;
};

// Output gathered into blocks and handed to the system a block at a time.
class BlockOutput {
 public:
  BlockOutput(fileio::Host& host, fileio::Handle handle, std::string name);
  BlockOutput(const BlockOutput&) = delete;
  BlockOutput& operator=(const BlockOutput&) = delete;

  // Where callers append; Spill after each piece keeps it within a block.
  std::string& text() { return text_; }
  void Spill() {
    if (text_.size() >= kBlockSize) Flush();
  }
  // Hands everything gathered to the system. Throws ToolError.
  void Flush();

 private:
  fileio::Host& host_;
  fileio::Handle handle_;
  std::string name_;
  std::string text_;
};

}  // namespace bday::bdayctl

#endif  // BDAY_BDAYCTL_BLOCK_IO_H_
