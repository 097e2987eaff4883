/*
 * Wraps the host's calls so that a failure code becomes a ToolError naming the file. BlockInput
 * makes one host call per read, while BlockOutput gathers bytes through Room and Wrote until Flush
 * hands them on. Destroying a BlockOutput does not flush it, so its user must call Flush last.
 */
#include "operatorfile/block_io.h"

#include <algorithm>
#include <cstring>

#include "cli/tool_error.h"

namespace bday::operatorfile {

BlockInput::BlockInput(fileio::Host& host, std::string path, bool missing_is_empty)
    : host_(host), name_(std::move(path)) {
  const int code = host_.Open(name_, fileio::OpenHow::kReadExisting, &handle_);
  if (code != 0) {
    // open_ stays false, so exists() is false and both reads give 0 without a call.
    if (missing_is_empty && host_.ErrorNumberFor(code) == fileio::kFileNotFound) return;
    throw cli::ToolError::About(name_, host_.DescribeCode(code));
  }
  open_ = true;
  owned_ = true;
  NoteRead(name_);
  if (const int failed = host_.Length(handle_, &length_); failed != 0) {
    // The destructor does not run when a constructor throws, so the handle is closed here.
    host_.Close(handle_);
    throw cli::ToolError::About(name_, host_.DescribeCode(failed));
  }
}

// owned_ stays false, which leaves standard input open at destruction.
BlockInput::BlockInput(fileio::Host& host, fileio::Handle standard_input, std::string name)
    : host_(host), name_(std::move(name)), handle_(standard_input), open_(true) {
  NoteRead(name_);
}

BlockInput::~BlockInput() {
  // Nothing was written, so a failing close loses nothing.
  if (owned_) host_.Close(handle_);
}

std::size_t BlockInput::Read(char* buffer, std::size_t size) {
  if (!open_) return 0;
  NoteRead(name_);
  std::size_t got = 0;
  if (const int code = host_.Read(handle_, buffer, size, &got); code != 0) {
    throw cli::ToolError::About(name_, host_.DescribeCode(code));
  }
  return got;
}

std::size_t BlockInput::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
  if (!open_) return 0;
  NoteRead(name_);
  std::size_t got = 0;
  if (const int code = host_.ReadAt(handle_, offset, buffer, size, &got); code != 0) {
    throw cli::ToolError::About(name_, host_.DescribeCode(code));
  }
  return got;
}

BlockOutput::BlockOutput(fileio::Host& host, fileio::Handle handle, std::string name)
    : host_(&host),
      handle_(handle),
      name_(std::move(name)),
      buffer_(std::make_unique_for_overwrite<char[]>(kCapacity)) {}

BlockOutput::BlockOutput(std::function<void(std::string_view)> write)
    : write_(std::move(write)), buffer_(std::make_unique_for_overwrite<char[]>(kCapacity)) {}

// Cut into pieces because Room takes at most kBlockSize. From an empty buffer, 600 KiB goes in as
// 256, 256 and 88 KiB, and the third piece makes Room flush the first 512.
void BlockOutput::Append(std::string_view text) {
  while (!text.empty()) {
    const std::size_t piece = std::min(text.size(), kBlockSize);
    char* at = Room(piece);
    std::memcpy(at, text.data(), piece);
    Wrote(at + piece);
    text.remove_prefix(piece);
  }
}

void BlockOutput::Flush() {
  std::string_view rest(buffer_.get(), used_);
  if (write_) {
    if (!rest.empty()) write_(rest);
    used_ = 0;
    return;
  }
  // The host may take only part of the bytes, so the rest is offered again.
  while (!rest.empty()) {
    std::size_t put = 0;
    if (const int code = host_->Write(handle_, rest, &put); code != 0) {
      throw cli::ToolError::About(name_, host_->DescribeCode(code));
    }
    // Without this, a host that takes nothing and reports no error would keep the loop running
    // forever.
    if (put == 0) throw cli::ToolError::About(name_, "the output could not be written");
    rest.remove_prefix(put);
  }
  used_ = 0;
}

}  // namespace bday::operatorfile
