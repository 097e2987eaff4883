// UTF-8 to CP437 and back over arbitrary bytes, taken both as UTF-8 an
// operator typed and as CP437 bytes a user file holds.
//
// Checks: what the conversion to CP437 gives holds no control byte and
// turns back into UTF-8 that gives the same bytes again, exactly the UTF-8
// it came from when nothing in it was composed; the nearest spelling is
// the exact conversion wherever that succeeds, else holds no control byte
// either; CP437 bytes without control bytes come back from their UTF-8 as
// they were, decomposed too (each letter with a mark written as the two),
// and with one (other than NUL, which a screen draws as a blank) are
// refused; a refusal always says why; every writer of UTF-8 writes the
// same bytes; a name taken for a record, exactly or respelled, fits it, is
// not blank and holds no control byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/reference.h"
#include "text/cp437.h"
#include "text/unicode_tables.h"
#include "userfile/user_name.h"

namespace {

using bday::text::Controls;
using bday::text::Cp437ToUtf8;
using bday::text::Utf8ToCp437;

using bday::text::Spelling;
namespace tables = bday::text::unicode_tables;

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// Whether some character of the UTF-8 `text` is one composition changes.
bool AnyComposed(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t before = at;
    const auto c = bday::text::DecodeUtf8(text, &at);
    if (!c) {
      at = before + 1;
      continue;
    }
    for (const auto& single : tables::kSingletons) {
      if (single.from == *c) return true;
    }
    for (const auto& pair : tables::kCompositions) {
      if (pair.mark == *c) return true;
    }
  }
  return false;
}

// The UTF-8 `text` with each character CP437 holds composed written as its
// letter and mark.
std::string Decomposed(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t before = at;
    const auto c = bday::text::DecodeUtf8(text, &at);
    if (!c) {
      out.push_back(text[before]);
      at = before + 1;
      continue;
    }
    std::string piece(text.substr(before, at - before));
    for (const auto& pair : tables::kCompositions) {
      if (pair.composed == *c) {
        piece = bday::text::Utf8Of(pair.letter) + bday::text::Utf8Of(pair.mark);
      }
    }
    out += piece;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // As typed UTF-8.
  std::string error;
  bool respelled = true;
  const auto nearest = Utf8ToCp437(bytes, &error, Spelling::kNearest, &respelled);
  if (nearest) {
    for (const char c : *nearest) FUZZ_CHECK(!IsControl(c));
  }
  if (const auto cp437 = Utf8ToCp437(bytes, &error)) {
    for (const char c : *cp437) FUZZ_CHECK(!IsControl(c));
    const std::string utf8 = Cp437ToUtf8(*cp437, Controls::kAsIs);
    FUZZ_CHECK(Cp437ToUtf8(*cp437, Controls::kAsGlyphs) == utf8);
    FUZZ_CHECK(Utf8ToCp437(utf8, &error) == cp437);
    if (!AnyComposed(bytes)) FUZZ_CHECK(utf8 == bytes);
    FUZZ_CHECK(nearest == cp437 && !respelled);
  } else {
    FUZZ_CHECK(!error.empty());
  }

  // As stored CP437.
  for (const Controls controls : {Controls::kAsIs, Controls::kAsGlyphs}) {
    const std::string utf8 = Cp437ToUtf8(bytes, controls);
    std::string appended = "x";
    bday::text::AppendCp437AsUtf8(appended, bytes, controls);
    FUZZ_CHECK(appended == "x" + utf8);
    std::string room(3 * bytes.size(), '\0');
    const char* end = bday::text::WriteCp437AsUtf8(room.data(), bytes, controls);
    FUZZ_CHECK(std::string_view(room.data(), static_cast<std::size_t>(end - room.data())) == utf8);
  }
  bool control = false;
  bool nul = false;
  for (const char c : bytes) {
    control = control || (IsControl(c) && c != '\0');
    nul = nul || c == '\0';
  }
  error.clear();
  const auto back = Utf8ToCp437(Cp437ToUtf8(bytes, Controls::kAsGlyphs), &error);
  if (control) {
    FUZZ_CHECK(!back && !error.empty());
  } else if (!nul) {
    FUZZ_CHECK(back && *back == bytes);
    const auto decomposed =
        Utf8ToCp437(Decomposed(Cp437ToUtf8(bytes, Controls::kAsGlyphs)), &error);
    FUZZ_CHECK(decomposed && *decomposed == bytes);
  } else {
    std::string blanked(bytes);
    for (char& c : blanked) c = c == '\0' ? ' ' : c;
    FUZZ_CHECK(back && *back == blanked);
  }

  // As a name for a record.
  for (const Spelling spelling : {Spelling::kExact, Spelling::kNearest}) {
    if (const auto name = bday::userfile::NameFromUtf8(bytes, &error, spelling)) {
      FUZZ_CHECK(!name->empty() && name->size() <= 31 && name->back() != ' ');
      FUZZ_CHECK(!bday::userfile::IsBlankName(*name));
      for (const char c : *name) FUZZ_CHECK(!IsControl(c));
    } else {
      FUZZ_CHECK(!error.empty());
    }
  }
  return 0;
}
