// Text to UTF-8 through iconv (glibc's, part of the C library).
#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/text_encoding.h"

namespace bday::platform {
namespace {

using text_encoding::KnownEncoding;

class IconvDecoder final : public TextDecoder {
 public:
  explicit IconvDecoder(iconv_t converter) : converter_(converter) {}
  ~IconvDecoder() override { iconv_close(converter_); }
  IconvDecoder(const IconvDecoder&) = delete;
  IconvDecoder& operator=(const IconvDecoder&) = delete;

  bool Decode(std::string_view bytes, std::string* out) override {
    if (failed_) return false;
    if (pending_.empty()) return Convert(bytes, out);
    // A character cut at the end of the last piece: joined to this one.
    pending_.append(bytes);
    const std::string joined = std::move(pending_);
    pending_.clear();
    offset_ -= joined.size() - bytes.size();
    return Convert(joined, out);
  }

  bool Finish(std::string* out) override {
    if (failed_) return false;
    if (!pending_.empty()) {
      failure_offset_ = offset_ - pending_.size();
      failed_ = true;
      return false;
    }
    // A stateful encoding's closing bytes.
    char buffer[64];
    char* to = buffer;
    std::size_t room = sizeof buffer;
    if (iconv(converter_, nullptr, nullptr, &to, &room) == static_cast<std::size_t>(-1)) {
      failure_offset_ = offset_;
      failed_ = true;
      return false;
    }
    out->append(buffer, static_cast<std::size_t>(to - buffer));
    return true;
  }

 private:
  // Converts `bytes`, which start at offset_ of the input; what a cut
  // character leaves at the end waits in pending_.
  bool Convert(std::string_view bytes, std::string* out) {
    // iconv takes a char** it does not write through.
    char* from = const_cast<char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
      // Each input byte makes at most 4 bytes of UTF-8, and a few more for
      // a shift sequence.
      const std::size_t start = out->size();
      out->resize(start + left * 4 + 16);
      char* to = out->data() + start;
      std::size_t room = out->size() - start;
      const std::size_t before = left;
      const std::size_t done = iconv(converter_, &from, &left, &to, &room);
      const int error = errno;
      out->resize(static_cast<std::size_t>(to - out->data()));
      offset_ += before - left;
      if (done != static_cast<std::size_t>(-1)) continue;
      if (error == E2BIG) continue;
      if (error == EINVAL) {
        pending_.assign(from, left);
        offset_ += left;
        return true;
      }
      failure_offset_ = offset_;
      failed_ = true;
      return false;
    }
    return true;
  }

  iconv_t converter_;
  std::uint64_t offset_ = 0;  // of the input, converted or waiting in pending_
  std::string pending_;
  bool failed_ = false;
};

std::unique_ptr<TextDecoder> OpenIconv(const char* name) {
  iconv_t converter = iconv_open("UTF-8", name);
  // iconv_open's failure is (iconv_t)-1.
  if (converter == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    return nullptr;
  }
  return std::make_unique<IconvDecoder>(converter);
}

std::unique_ptr<TextDecoder> OpenKnown(const KnownEncoding& encoding) {
  return OpenIconv(encoding.iconv);
}

}  // namespace

std::unique_ptr<TextDecoder> OpenTextDecoder(std::string_view name) {
  if (const KnownEncoding* known = text_encoding::FindKnownEncoding(name); known != nullptr) {
    if (known->code_page == 0) return text_encoding::Utf16ByMark(&OpenKnown);
    return OpenKnown(*known);
  }
  if (name.empty()) return nullptr;
  return OpenIconv(std::string(name).c_str());
}

}  // namespace bday::platform
