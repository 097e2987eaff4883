// Text in another encoding turned into UTF-8 by the system's own converter:
// iconv on POSIX, the code-page calls (MultiByteToWideChar, then
// WideCharToMultiByte to UTF-8) on Windows. An encoding is named as
// operators name them, case, blanks, hyphens and underscores aside:
// windows-1252 (cp1252), iso-8859-1 (latin1), iso-8859-15 (latin9), cp437,
// cp850, utf-16le, utf-16be, utf-16 (by its byte-order mark, else little
// endian, as Windows writes it) and utf-8; POSIX takes any other name
// iconv knows, Windows any cpNNN, windows-NNN, ibmNNN or iso-8859-N.
//
// The input comes in pieces: a character cut between two pieces is kept
// until the next one, so the UTF-8 is the same whatever the pieces.
#ifndef BDAY_PLATFORM_TEXT_ENCODING_H_
#define BDAY_PLATFORM_TEXT_ENCODING_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace bday::platform {

class TextDecoder {
 public:
  virtual ~TextDecoder() = default;
  TextDecoder() = default;
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  // Converts the next bytes of the input, appending their UTF-8 to *out.
  // False at a byte that is no character of the encoding: failure_offset()
  // says where it is, and nothing more is converted.
  virtual bool Decode(std::string_view bytes, std::string* out) = 0;
  // The end of the input: false when it ends inside a character.
  virtual bool Finish(std::string* out) = 0;

  // Of the first byte that failed, from the start of the input (0 for the
  // first byte).
  [[nodiscard]] std::uint64_t failure_offset() const { return failure_offset_; }

 protected:
  std::uint64_t failure_offset_ = 0;
};

// The decoder for `name`, or nullptr when the system has no such encoding.
std::unique_ptr<TextDecoder> OpenTextDecoder(std::string_view name);

// `name` as the table of known encodings spells it ("windows-1252" for
// "CP1252"), or `name` itself when it is not in the table.
std::string EncodingDisplayName(std::string_view name);

namespace text_encoding {

// The encodings every system is given by one of their names.
struct KnownEncoding {
  const char* display;  // as messages name it
  const char* iconv;    // iconv's name
  unsigned code_page;   // Windows' code page; 0 for utf-16, decided by its mark
};

// The entry for `name`, or nullptr.
const KnownEncoding* FindKnownEncoding(std::string_view name);

// `name` in lower case, without blanks, hyphens and underscores.
std::string Squeezed(std::string_view name);

// A decoder for utf-16 by its byte-order mark: the first two bytes choose
// utf-16le or utf-16be (little endian without a mark), made by `open`;
// the mark goes on to it, and comes out as the UTF-8 one.
std::unique_ptr<TextDecoder> Utf16ByMark(
    std::unique_ptr<TextDecoder> (*open)(const KnownEncoding& encoding));

// The little- and big-endian entries.
const KnownEncoding& Utf16Le();
const KnownEncoding& Utf16Be();

}  // namespace text_encoding

}  // namespace bday::platform

#endif  // BDAY_PLATFORM_TEXT_ENCODING_H_
