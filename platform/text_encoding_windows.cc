// Text to UTF-8 through the code-page calls: MultiByteToWideChar from the
// code page, WideCharToMultiByte to UTF-8. UTF-16 is the wide text itself,
// put in order for a big-endian input; UTF-8 passes as it is (import checks
// it as it reads it).
#include <windows.h>

#include <charconv>
#include <string>
#include <vector>

#include "platform/text_encoding.h"

namespace bday::platform {
namespace {

using text_encoding::KnownEncoding;

constexpr unsigned kUtf16Le = 1200;
constexpr unsigned kUtf16Be = 1201;
constexpr unsigned kUtf8 = 65001;

bool IsHighSurrogate(wchar_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(wchar_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Appends the UTF-8 of `wide` to *out; false when it holds a lone
// surrogate, and then *bad is its index.
bool AppendUtf8(const std::wstring& wide, std::string* out, std::size_t* bad) {
  if (wide.empty()) return true;
  const int length = static_cast<int>(wide.size());
  const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length,
                                         nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    for (std::size_t i = 0; i < wide.size(); ++i) {
      const bool pair =
          IsHighSurrogate(wide[i]) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1]);
      if (pair) {
        ++i;
      } else if (IsHighSurrogate(wide[i]) || IsLowSurrogate(wide[i])) {
        *bad = i;
        return false;
      }
    }
    *bad = 0;
    return false;
  }
  const std::size_t start = out->size();
  out->resize(start + static_cast<std::size_t>(size));
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out->data() + start, size, nullptr,
                        nullptr);
  return true;
}

class CodePageDecoder final : public TextDecoder {
 public:
  explicit CodePageDecoder(unsigned code_page) : code_page_(code_page) {
    CPINFO info{};
    double_byte_ = code_page != kUtf16Le && code_page != kUtf16Be && code_page != kUtf8 &&
                   ::GetCPInfo(code_page, &info) != 0 && info.MaxCharSize > 1;
  }

  bool Decode(std::string_view bytes, std::string* out) override {
    if (failed_) return false;
    std::string joined = std::move(pending_);
    pending_.clear();
    const std::uint64_t start = offset_ - joined.size();
    joined.append(bytes);
    offset_ += bytes.size();
    if (code_page_ == kUtf8) {
      out->append(joined);
      return true;
    }
    if (code_page_ == kUtf16Le || code_page_ == kUtf16Be) return Wide(joined, start, out);
    return Narrow(joined, start, out);
  }

  bool Finish(std::string* out) override {
    static_cast<void>(out);
    if (failed_) return false;
    if (!pending_.empty()) return Fail(offset_ - pending_.size());
    return true;
  }

 private:
  bool Fail(std::uint64_t offset) {
    failure_offset_ = offset;
    failed_ = true;
    return false;
  }

  // UTF-16 at `start` of the input: whole units, and a high surrogate at
  // the end waits for its pair.
  bool Wide(const std::string& bytes, std::uint64_t start, std::string* out) {
    std::size_t units = bytes.size() / 2;
    std::wstring wide(units, L'\0');
    for (std::size_t i = 0; i < units; ++i) {
      const auto first = static_cast<unsigned char>(bytes[2 * i]);
      const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
      wide[i] = static_cast<wchar_t>(code_page_ == kUtf16Le ? first | second << 8U
                                                            : second | first << 8U);
    }
    if (units > 0 && IsHighSurrogate(wide[units - 1])) {
      --units;
      wide.resize(units);
    }
    pending_ = bytes.substr(units * 2);
    std::size_t bad = 0;
    if (!AppendUtf8(wide, out, &bad)) return Fail(start + bad * 2);
    return true;
  }

  // A code page's bytes at `start` of the input; a lead byte at the end
  // waits for its second.
  bool Narrow(const std::string& bytes, std::uint64_t start, std::string* out) {
    std::size_t whole = bytes.size();
    if (double_byte_) {
      std::size_t at = 0;
      while (at < bytes.size()) {
        const bool lead = ::IsDBCSLeadByteEx(code_page_, static_cast<BYTE>(bytes[at])) != 0;
        if (lead && at + 1 == bytes.size()) break;
        at += lead ? 2 : 1;
      }
      whole = at;
    }
    pending_ = bytes.substr(whole);
    if (whole == 0) return true;
    const int length = static_cast<int>(whole);
    const int size =
        ::MultiByteToWideChar(code_page_, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (size <= 0) return Fail(start + FirstBad(bytes.substr(0, whole)));
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(code_page_, 0, bytes.data(), length, wide.data(), size);
    std::size_t bad = 0;
    if (!AppendUtf8(wide, out, &bad)) return Fail(start);
    return true;
  }

  // The first character of `bytes` the code page refuses.
  [[nodiscard]] std::size_t FirstBad(const std::string& bytes) const {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const bool lead =
          double_byte_ && ::IsDBCSLeadByteEx(code_page_, static_cast<BYTE>(bytes[at])) != 0;
      const int length = lead && at + 1 < bytes.size() ? 2 : 1;
      wchar_t wide[2];
      if (::MultiByteToWideChar(code_page_, MB_ERR_INVALID_CHARS, bytes.data() + at, length, wide,
                                2) <= 0) {
        return at;
      }
      at += static_cast<std::size_t>(length);
    }
    return 0;
  }

  unsigned code_page_;
  bool double_byte_ = false;
  std::uint64_t offset_ = 0;  // of the input, converted or waiting in pending_
  std::string pending_;
  bool failed_ = false;
};

std::unique_ptr<TextDecoder> OpenCodePage(unsigned code_page) {
  if (code_page != kUtf16Le && code_page != kUtf16Be && ::IsValidCodePage(code_page) == 0) {
    return nullptr;
  }
  return std::make_unique<CodePageDecoder>(code_page);
}

std::unique_ptr<TextDecoder> OpenKnown(const KnownEncoding& encoding) {
  return OpenCodePage(encoding.code_page);
}

// The number after `prefix` in a squeezed name: "cp1250", "windows1250",
// "ibm852"; 0 when there is none.
unsigned NumberAfter(const std::string& name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return 0;
  unsigned number = 0;
  const char* first = name.data() + prefix.size();
  const char* last = name.data() + name.size();
  const auto [end, error] = std::from_chars(first, last, number);
  return error == std::errc() && end == last ? number : 0;
}

}  // namespace

std::unique_ptr<TextDecoder> OpenTextDecoder(std::string_view name) {
  if (const KnownEncoding* known = text_encoding::FindKnownEncoding(name); known != nullptr) {
    if (known->code_page == 0) return text_encoding::Utf16ByMark(&OpenKnown);
    return OpenKnown(*known);
  }
  const std::string squeezed = text_encoding::Squeezed(name);
  for (const std::string_view prefix : {"cp", "windows", "ibm"}) {
    if (const unsigned page = NumberAfter(squeezed, prefix); page != 0) return OpenCodePage(page);
  }
  // iso-8859-N is code page 28590 + N.
  if (const unsigned part = NumberAfter(squeezed, "iso8859"); part >= 1 && part <= 16) {
    return OpenCodePage(28590 + part);
  }
  return nullptr;
}

}  // namespace bday::platform
