// What a template's bytes will do to its screen, found in one pass over the
// file in large blocks: line ends the run does not take as line ends, lines
// it breaks, UTF-8 text, and a 1Ah that ends the copy early. Lines are
// counted as an editor counts them (CR LF, CR or LF ends one), so that a
// finding names the line an operator can find.
#ifndef BDAY_FINDINGS_TEMPLATE_FACTS_H_
#define BDAY_FINDINGS_TEMPLATE_FACTS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "fileio/error_numbers.h"
#include "fileio/host.h"

namespace bday::findings {

// A line of the run's copy has at most this many bytes; a longer one is
// broken, and one of exactly this many gets an empty line after it.
inline constexpr std::uint64_t kLongLine = 255;

struct TemplateFacts {
  std::uint64_t length = 0;
  bool has_cr = false;  // some CR in the copied part

  // LFs that the run keeps inside a line, since no CR ends it there.
  std::uint64_t lone_lfs = 0;
  std::uint64_t first_lone_lf_line = 0;

  // Lines of kLongLine bytes or more, as the run reads lines.
  std::uint64_t long_lines = 0;
  std::uint64_t first_long_line = 0;
  std::uint64_t longest_line = 0;

  // UTF-8: a byte-order mark at the start, the well-formed sequences of 2
  // to 4 bytes, and whether every byte above 7Fh belongs to one.
  bool bom = false;
  std::uint64_t multibyte = 0;
  bool all_utf8 = true;
  std::uint64_t first_multibyte_line = 0;
  std::string first_multibyte;  // its bytes

  // The first 1Ah, where the copy ends, and its line.
  std::optional<std::uint64_t> end_byte;
  std::uint64_t end_byte_line = 0;

  // A SAUCE record at the end of the file: where it begins (at its comment
  // block when it has one).
  std::optional<std::uint64_t> sauce;

  // What lies between the first 1Ah and the SAUCE record (or the end),
  // other than more 1Ah bytes: the copy drops it.
  std::uint64_t dropped_bytes = 0;
  std::uint64_t dropped_lines = 0;  // as an editor counts them
  std::string dropped_start;        // its first visible bytes, for quoting

  // The text is UTF-8 rather than CP437.
  [[nodiscard]] bool LooksUtf8() const { return bom || (multibyte > 0 && all_utf8); }
};

// Reads the file `path` (a stored name) through `host`; kOk, or the number
// of the failure.
fileio::ErrorNumber ScanTemplate(fileio::Host& host, const std::string& path, TemplateFacts* facts);

}  // namespace bday::findings

#endif  // BDAY_FINDINGS_TEMPLATE_FACTS_H_
