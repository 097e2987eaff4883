// A text file the operator gives (import's CSV) read as UTF-8 in blocks:
// as it is, or converted from the encoding named (platform/text_encoding.h).
// UTF-16 is recognised by itself: by its byte-order mark (a spreadsheet's
// "Unicode text"), or without one by a NUL in every other byte of its start.
#ifndef BDAY_OPERATORFILE_TEXT_INPUT_H_
#define BDAY_OPERATORFILE_TEXT_INPUT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "operatorfile/block_io.h"
#include "platform/text_encoding.h"

namespace bday::operatorfile {

class TextInput {
 public:
  // Reads `input` as `encoding` (empty: UTF-8, or UTF-16 when it is
  // plainly that). Throws ToolError (status 2) for an encoding the system
  // does not know.
  TextInput(BlockInput& input, std::string encoding);

  // The first bytes, at least a line of them (when there is one in
  // `limit` bytes); given again by the first Next. Call before Next.
  std::string_view Head(std::size_t limit);
  // The next bytes of UTF-8; empty at the end. Throws ToolError "NAME:LINE:
  // byte N (XXh) is no character in ENCODING ..." at a byte the encoding
  // does not have.
  std::string_view Next();

  // The encoding read, as messages name it; empty for UTF-8 as it is.
  [[nodiscard]] const std::string& encoding() const { return encoding_; }

 private:
  // The next block of input bytes; empty at the end.
  std::string_view ReadBlock();
  // `bytes` converted, or as they are without a decoder.
  std::string_view Convert(std::string_view bytes, bool last);
  void Choose(std::string_view first);
  [[noreturn]] void Failed(std::string_view block);

  BlockInput& input_;
  std::string encoding_;
  std::unique_ptr<platform::TextDecoder> decoder_;
  bool chosen_ = false;
  std::vector<char> buffer_;
  std::string converted_;
  std::string head_;
  bool head_pending_ = false;
  bool ended_ = false;
  std::uint64_t lines_ = 0;  // line ends converted so far
  std::uint64_t fed_ = 0;    // bytes given to the decoder before this block
};

}  // namespace bday::operatorfile

#endif  // BDAY_OPERATORFILE_TEXT_INPUT_H_
