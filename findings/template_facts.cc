#include "findings/template_facts.h"

#include <array>
#include <bit>
#include <string_view>
#include <vector>

#include "fileio/ascii.h"
#include "text/byte_scan.h"

namespace bday::findings {
namespace {

using fileio::ErrorNumber;

constexpr std::size_t kBlock = 1 << 16;
constexpr std::uint64_t kSauceLength = 128;
constexpr std::uint64_t kCommentLength = 64;
constexpr std::size_t kQuoted = 40;

// Follows the run's line rules and an editor's line count, byte by byte but
// for runs of printable ASCII.
class Scanner {
 public:
  explicit Scanner(TemplateFacts& facts, std::uint64_t copy_ends_before)
      : facts_(facts), sauce_(copy_ends_before) {}

  void Take(char c) {
    const std::uint64_t at = offset_++;
    if (facts_.end_byte) {
      Dropped(at, c);
      return;
    }
    if (c == '\x1a') {
      facts_.end_byte = at;
      facts_.end_byte_line = line_;
      // The line that the 1Ah cuts off is measured here, because Finish calls EndLine only when no
      // 1Ah was met.
      EndLine();
      return;
    }
    Utf8(at, static_cast<unsigned char>(c));
    Lines(c);
  }

  // Take for each byte of a block; runs of printable ASCII in words of
  // eight, which most of a template is.
  void TakeBlock(const char* bytes, std::size_t size) {
    std::size_t at = 0;
    while (at < size) {
      if (facts_.end_byte || need_ > 0 || size - at < 8) {
        Take(bytes[at++]);
        continue;
      }
      // The plain bytes up to the first other one, which Take is given.
      std::size_t run = at;
      std::uint64_t bits = 0;
      while (run + 8 <= size &&
             (bits = text::byte_scan::NotPlainBits(text::byte_scan::Load(bytes + run))) == 0) {
        run += 8;
      }
      if (bits != 0 && text::byte_scan::kLittleEndian) {
        // The lowest bit is that of the first byte that is not plain.
        run += static_cast<std::size_t>(std::countr_zero(bits)) / 8;
      }
      if (run > at) TakePlain(bytes + at, run - at);
      at = run;
      if (at < size) Take(bytes[at++]);
    }
  }

  void Finish() {
    if (!facts_.end_byte) EndLine();
    // A 1Ah inside a sequence also leaves need_ above 0, as Take stops calling Utf8 behind it.
    if (need_ > 0) facts_.all_utf8 = false;  // cut short by the end
    // A last dropped line without a line end counts too: for a, CR, LF, b, Dropped counts 1 and
    // this adds 1.
    if (dropped_open_line_) ++facts_.dropped_lines;
    if (!facts_.dropped_start.empty() && facts_.dropped_start.back() == ' ') {
      facts_.dropped_start.pop_back();
    }
  }

 private:
  // What Take does with `size` printable ASCII bytes (no end byte, line
  // end or UTF-8) before the end byte and outside a UTF-8 sequence: they
  // go on the line. REQUIRES: size > 0.
  void TakePlain(const char* bytes, std::size_t size) {
    offset_ += size;
    if (length_ == 0) start_line_ = line_;
    length_ += size;
    last_ = bytes[size - 1];
    previous_ = last_;
    skip_lfs_ = false;
  }

  void Lines(char c) {
    if (c == '\r') {
      facts_.has_cr = true;
      ++line_;
      if (length_ > 0 && last_ == '\n') {
        Add(c);  // a CR right behind an LF of the line stays in it
      } else {
        EndLine();
        // The flag holds for all LFs directly behind this CR: CR LF LF ends one line for the run,
        // while line_ goes up by 2.
        skip_lfs_ = true;
      }
      previous_ = c;
      return;
    }
    if (c == '\n') {
      if (previous_ != '\r') ++line_;
      if (skip_lfs_) {
        previous_ = c;
        return;
      }
      // line_ has already moved past this LF, so the line it ends is line_ - 1.
      if (facts_.lone_lfs++ == 0) facts_.first_lone_lf_line = line_ - 1;
    }
    skip_lfs_ = false;
    Add(c);
    previous_ = c;
  }

  void Add(char c) {
    if (length_++ == 0) start_line_ = line_;
    last_ = c;
  }

  void EndLine() {
    // Lines are measured whole and not broken here: one of 600 bytes counts once in long_lines and
    // gives a longest_line of 600.
    if (length_ >= kLongLine) {
      if (facts_.long_lines++ == 0) facts_.first_long_line = start_line_;
    }
    facts_.longest_line = std::max(facts_.longest_line, length_);
    length_ = 0;
  }

  void Utf8(std::uint64_t at, unsigned char byte) {
    if (need_ > 0) {
      const bool fits = byte >= low_ && byte <= high_;
      low_ = 0x80;
      high_ = 0xBF;
      if (fits) {
        sequence_[sequence_size_++] = static_cast<char>(byte);
        if (--need_ == 0) Sequence();
        return;
      }
      need_ = 0;
      facts_.all_utf8 = false;
    }
    if (byte < 0x80) return;
    sequence_[0] = static_cast<char>(byte);
    sequence_size_ = 1;
    sequence_line_ = line_;
    low_ = 0x80;
    high_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      need_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      need_ = 2;
      if (byte == 0xE0) low_ = 0xA0;   // no overlong forms
      if (byte == 0xED) high_ = 0x9F;  // no surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      need_ = 3;
      if (byte == 0xF0) low_ = 0x90;
      if (byte == 0xF4) high_ = 0x8F;  // nothing past U+10FFFF
    } else {
      facts_.all_utf8 = false;
    }
    if (at == 0 && byte == 0xEF) bom_start_ = true;
  }

  void Sequence() {
    const std::string_view sequence(sequence_.data(), sequence_size_);
    if (bom_start_ && sequence == "\xEF\xBB\xBF") {
      facts_.bom = true;
      bom_start_ = false;
      return;
    }
    bom_start_ = false;
    if (facts_.multibyte++ == 0) {
      facts_.first_multibyte_line = sequence_line_;
      facts_.first_multibyte = sequence;
    }
  }

  void Dropped(std::uint64_t at, char c) {
    // sauce_ is the file's length when there is no record. A 1Ah inside the dropped part returns
    // before dropped_previous_ is set, so it does not split a CR LF.
    if (at >= sauce_ || c == '\x1a') return;
    ++facts_.dropped_bytes;
    if (c == '\n' || c == '\r') {
      if (!(c == '\n' && dropped_previous_ == '\r')) {
        ++facts_.dropped_lines;
        Quote(' ');
      }
      dropped_open_line_ = false;
    } else {
      dropped_open_line_ = true;
      Quote(c);
    }
    dropped_previous_ = c;
  }

  // Keeps the first visible bytes of the dropped part, leaving out ANSI
  // escape sequences and control bytes.
  void Quote(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // The escape states come before the other tests, so the bytes of a sequence are not taken for
    // text: ESC [ 1 ; 3 1 m H i leaves "Hi". Behind an ESC without [ one byte is swallowed.
    if (escape_ == Escape::kEsc) {
      escape_ = c == '[' ? Escape::kCsi : Escape::kNone;
      return;
    }
    if (escape_ == Escape::kCsi) {
      if (byte >= 0x40 && byte <= 0x7E) escape_ = Escape::kNone;
      return;
    }
    if (c == '\x1b') {
      escape_ = Escape::kEsc;
      return;
    }
    if (c == '\t') c = ' ';
    if (fileio::IsAsciiControl(static_cast<unsigned char>(c)) ||
        facts_.dropped_start.size() >= kQuoted) {
      return;
    }
    // One blank between words and lines, none at the start.
    if (c == ' ' && (facts_.dropped_start.empty() || facts_.dropped_start.back() == ' ')) return;
    facts_.dropped_start.push_back(c);
  }

  TemplateFacts& facts_;
  std::uint64_t sauce_;
  std::uint64_t offset_ = 0;
  std::uint64_t line_ = 1;  // the editor's line of the next byte
  char previous_ = '\0';

  // The run's current line.
  std::uint64_t length_ = 0;
  std::uint64_t start_line_ = 1;
  char last_ = '\0';
  bool skip_lfs_ = false;

  // The UTF-8 sequence being read.
  int need_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
  // The UTF-8 sequence begun: held in place, as a CP437 picture begins one
  // at nearly every byte above 7Fh.
  std::array<char, 4> sequence_{};
  std::size_t sequence_size_ = 0;
  std::uint64_t sequence_line_ = 0;
  bool bom_start_ = false;

  char dropped_previous_ = '\0';
  enum class Escape { kNone, kEsc, kCsi } escape_ = Escape::kNone;
  bool dropped_open_line_ = false;  // a dropped line has begun and not ended
};

// Where a SAUCE record at the end of the file begins, comment block
// included; nothing when there is none.
ErrorNumber FindSauce(fileio::Host& host, fileio::Handle handle, std::uint64_t length,
                      std::optional<std::uint64_t>* sauce) {
  if (length < kSauceLength) return fileio::kOk;
  std::array<char, kSauceLength> record{};
  std::size_t got = 0;
  const std::uint64_t start = length - kSauceLength;
  if (const int error = host.ReadAt(handle, start, record.data(), record.size(), &got);
      error != 0) {
    return host.ErrorNumberFor(error);
  }
  if (got != record.size() || std::string_view(record.data(), 5) != "SAUCE") return fileio::kOk;
  *sauce = start;
  // The byte at offset 104 is the number of 64-byte comment lines; unsigned, or counts above 127
  // would turn negative. Two lines make a block of 5 + 128 = 133 bytes before the record.
  const auto comments = static_cast<unsigned char>(record[104]);
  const std::uint64_t block = 5 + kCommentLength * comments;
  // A block that could not fit before the record is ignored, which also keeps start - block from
  // wrapping below 0. The record alone then marks the start.
  if (comments == 0 || block > start) return fileio::kOk;
  std::array<char, 5> head{};
  if (const int error = host.ReadAt(handle, start - block, head.data(), head.size(), &got);
      error != 0) {
    return host.ErrorNumberFor(error);
  }
  if (got == head.size() && std::string_view(head.data(), head.size()) == "COMNT") {
    *sauce = start - block;
  }
  return fileio::kOk;
}

}  // namespace

ErrorNumber ScanTemplate(fileio::Host& host, const std::string& path, TemplateFacts* facts) {
  *facts = TemplateFacts{};
  fileio::Handle handle = -1;
  if (const int error = host.Open(path, fileio::OpenHow::kReadExisting, &handle); error != 0) {
    return host.ErrorNumberFor(error);
  }
  ErrorNumber result = host.ErrorNumberFor(host.Length(handle, &facts->length));
  if (result == fileio::kOk) result = FindSauce(host, handle, facts->length, &facts->sauce);
  if (result == fileio::kOk) {
    Scanner scanner(*facts, facts->sauce.value_or(facts->length));
    std::vector<char> block(kBlock);
    for (;;) {
      std::size_t got = 0;
      if (const int error = host.Read(handle, block.data(), block.size(), &got); error != 0) {
        result = host.ErrorNumberFor(error);
        break;
      }
      if (got == 0) break;
      scanner.TakeBlock(block.data(), got);
    }
    scanner.Finish();
  }
  host.Close(handle);
  return result;
}

}  // namespace bday::findings
