// What both systems share of text_encoding.h: the names of the encodings,
// and utf-16 told by its byte-order mark.
#include "platform/text_encoding.h"

#include <array>
#include <utility>

namespace bday::platform {
namespace text_encoding {
namespace {

// Ties one squeezed spelling to a row of kKnown by position, so several spellings can share a row.
struct Alias {
  const char* squeezed;  // as Squeezed makes it
  std::size_t entry;     // in kKnown
};

// Row order matters: kAliases, Utf16Le() and Utf16Be() pick rows by index, so moving a row means
// changing them too.
constexpr std::array<KnownEncoding, 10> kKnown = {{
    {"utf-8", "UTF-8", 65001},
    {"utf-16le", "UTF-16LE", 1200},
    {"utf-16be", "UTF-16BE", 1201},
    {"utf-16", "UTF-16", 0},
    {"windows-1252", "WINDOWS-1252", 1252},
    {"iso-8859-1", "ISO-8859-1", 28591},
    {"iso-8859-15", "ISO-8859-15", 28605},
    {"cp437", "CP437", 437},
    {"cp850", "CP850", 850},
    {"macintosh", "MACINTOSH", 10000},
}};

// Matched exactly against a squeezed name, so a spelling with a capital or a hyphen here would
// never be found. "ISO_8859-15" becomes "iso885915" and gives row 6.
constexpr std::array<Alias, 22> kAliases = {{
    {"utf8", 0},        {"utf16le", 1},   {"utf16be", 2}, {"utf16", 3},    {"unicode", 3},
    {"windows1252", 4}, {"cp1252", 4},    {"win1252", 4}, {"iso88591", 5}, {"latin1", 5},
    {"l1", 5},          {"iso885915", 6}, {"latin9", 6},  {"latin0", 6},   {"cp437", 7},
    {"ibm437", 7},      {"437", 7},       {"cp850", 8},   {"ibm850", 8},   {"850", 8},
    {"macintosh", 9},   {"macroman", 9},
}};

// The first two bytes decide; until then they wait here.
class Utf16ByMarkDecoder final : public TextDecoder {
 public:
  explicit Utf16ByMarkDecoder(std::unique_ptr<TextDecoder> (*open)(const KnownEncoding&))
      : open_(open) {}

  // A first piece of FF alone writes nothing and succeeds; a next piece of FE 41 00 makes head_ FF
  // FE 41 00, which goes whole to the little-endian decoder.
  bool Decode(std::string_view bytes, std::string* out) override {
    if (inner_ == nullptr) {
      head_.append(bytes);
      if (head_.size() < 2) return true;
      if (!Choose()) return false;
      const std::string head = std::exchange(head_, {});
      return Forward(inner_->Decode(head, out));
    }
    return Forward(inner_->Decode(bytes, out));
  }

  bool Finish(std::string* out) override {
    if (inner_ == nullptr) {
      if (head_.empty()) return true;
      // One byte alone: half a character.
      failure_offset_ = 0;
      return false;
    }
    return Forward(inner_->Finish(out));
  }

 private:
  // Needs two bytes in head_. Only FE FF gives big endian; FF FE and unmarked text both give
  // little.
  bool Choose() {
    const bool big = head_[0] == '\xFE' && head_[1] == '\xFF';
    inner_ = open_(big ? Utf16Be() : Utf16Le());
    return inner_ != nullptr;
  }

  // The inner decoder has been given the input from its first byte, so its offset holds for this
  // one unchanged.
  bool Forward(bool ok) {
    if (!ok) failure_offset_ = inner_->failure_offset();
    return ok;
  }

  std::unique_ptr<TextDecoder> (*open_)(const KnownEncoding&);
  std::unique_ptr<TextDecoder> inner_;
  std::string head_;
};

}  // namespace

std::string Squeezed(std::string_view name) {
  std::string squeezed;
  for (const char c : name) {
    // Other punctuation stays, and only ASCII letters are lowered, whatever the locale.
    if (c == ' ' || c == '\t' || c == '-' || c == '_') continue;
    squeezed.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return squeezed;
}

// The result points into the static table, so the caller frees nothing.
const KnownEncoding* FindKnownEncoding(std::string_view name) {
  const std::string squeezed = Squeezed(name);
  for (const Alias& alias : kAliases) {
    if (squeezed == alias.squeezed) return &kKnown[alias.entry];
  }
  return nullptr;
}

const KnownEncoding& Utf16Le() {
  return kKnown[1];
}

const KnownEncoding& Utf16Be() {
  return kKnown[2];
}

// `open` is first called once two bytes have come, so its nullptr shows as a false Decode, not
// here.
std::unique_ptr<TextDecoder> Utf16ByMark(
    std::unique_ptr<TextDecoder> (*open)(const KnownEncoding& encoding)) {
  return std::make_unique<Utf16ByMarkDecoder>(open);
}

}  // namespace text_encoding

std::string EncodingDisplayName(std::string_view name) {
  const text_encoding::KnownEncoding* known = text_encoding::FindKnownEncoding(name);
  return known != nullptr ? known->display : std::string(name);
}

}  // namespace bday::platform
