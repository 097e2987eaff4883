#include "operatorfile/text_input.h"

#include <algorithm>
#include <cstdio>

#include "cli/tool_error.h"
#include "text/quoted.h"

namespace bday::operatorfile {
namespace {

// Text whose every other byte is NUL, in its first `pairs` pairs, and the
// others are not all NUL: UTF-16 without a mark. Answers the NUL's place
// in the pair (1: little endian, 0: big endian), or -1.
int NulHalf(std::string_view bytes) {
  const std::size_t pairs = std::min<std::size_t>(bytes.size() / 2, 256);
  if (pairs < 2) return -1;
  for (const int half : {1, 0}) {
    bool nuls = true;
    std::size_t text = 0;
    for (std::size_t i = 0; i < pairs && nuls; ++i) {
      nuls = bytes[2 * i + static_cast<std::size_t>(half)] == '\0';
      if (bytes[2 * i + static_cast<std::size_t>(1 - half)] != '\0') ++text;
    }
    if (nuls && text * 2 > pairs) return half;
  }
  return -1;
}

}  // namespace

TextInput::TextInput(BlockInput& input, std::string encoding)
    : input_(input), encoding_(std::move(encoding)), buffer_(kBlockSize) {
  if (encoding_.empty()) return;
  chosen_ = true;
  decoder_ = platform::OpenTextDecoder(encoding_);
  if (decoder_ == nullptr) {
    throw cli::ToolError("--encoding " + text::QuotedUtf8(encoding_) +
                             ": the system knows no such encoding (windows-1252, iso-8859-1, "
                             "iso-8859-15, cp437, cp850, utf-16le, utf-16be and utf-8 are known)",
                         cli::kExitUsage);
  }
  encoding_ = platform::EncodingDisplayName(encoding_);
  // UTF-8 as it is needs no converter.
  if (encoding_ == "utf-8") {
    decoder_.reset();
    encoding_.clear();
  }
}

void TextInput::Choose(std::string_view first) {
  chosen_ = true;
  const bool little = first.starts_with("\xFF\xFE");
  const bool big = first.starts_with("\xFE\xFF");
  const int nul = little || big ? -1 : NulHalf(first);
  if (!little && !big && nul < 0) return;
  encoding_ = little || nul == 1 ? "utf-16le" : "utf-16be";
  decoder_ = platform::OpenTextDecoder(encoding_);
}

std::string_view TextInput::ReadBlock() {
  const std::size_t got = input_.Read(buffer_.data(), buffer_.size());
  return {buffer_.data(), got};
}

void TextInput::Failed(std::string_view block) {
  const std::uint64_t offset = decoder_->failure_offset();
  std::string what = "byte " + std::to_string(offset + 1);
  // The byte itself, when it is in this block (it may have been held back
  // from the one before).
  if (offset >= fed_ && offset - fed_ < block.size()) {
    char hex[8];
    std::snprintf(hex, sizeof hex, " (%02Xh)",
                  static_cast<unsigned>(static_cast<unsigned char>(block[offset - fed_])));
    what += hex;
  } else if (block.empty()) {
    what = "the file ends inside a character: byte " + std::to_string(offset + 1);
  }
  throw cli::ToolError::About(input_.name() + ":" + std::to_string(lines_ + 1),
                              what + " is no character in " + encoding_ +
                                  " (--encoding names the file's encoding); nothing was imported");
}

std::string_view TextInput::Convert(std::string_view bytes, bool last) {
  if (decoder_ == nullptr) return bytes;
  converted_.clear();
  const bool decoded = bytes.empty() || decoder_->Decode(bytes, &converted_);
  const bool finished = !decoded || !last || decoder_->Finish(&converted_);
  lines_ += static_cast<std::uint64_t>(std::count(converted_.begin(), converted_.end(), '\n'));
  if (!decoded) Failed(bytes);
  if (!finished) Failed({});
  fed_ += bytes.size();
  return converted_;
}

std::string_view TextInput::Head(std::size_t limit) {
  head_.clear();
  while (!ended_ && head_.size() < limit && head_.find_first_of("\r\n") == std::string::npos) {
    const std::string_view block = ReadBlock();
    if (!chosen_) Choose(block);
    ended_ = block.empty();
    head_.append(Convert(block, ended_));
  }
  head_pending_ = true;
  return head_;
}

std::string_view TextInput::Next() {
  if (head_pending_) {
    head_pending_ = false;
    if (!head_.empty()) return head_;
  }
  if (ended_) return {};
  std::string_view block = ReadBlock();
  if (!chosen_) Choose(block);
  // A converter may hold back a cut character, and give nothing for a
  // whole block only at the end.
  while (true) {
    ended_ = block.empty();
    const std::string_view text = Convert(block, ended_);
    if (!text.empty() || ended_) return text;
    block = ReadBlock();
  }
}

}  // namespace bday::operatorfile
