// UTF-8 to CP437 and back over arbitrary bytes, taken both as UTF-8 an
// operator typed and as CP437 bytes a user file holds.
//
// Checks: what the conversion to CP437 gives holds no control byte and
// turns back into exactly the UTF-8 it came from; CP437 bytes without
// control bytes come back from their UTF-8 as they were, and with one
// (other than NUL, which a screen draws as a blank) are refused; a refusal
// always says why; every writer of UTF-8 writes the same bytes; a name
// taken for a record fits it, is not blank and holds no control byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bdayctl/cp437.h"
#include "bdayctl/user_name.h"
#include "fuzz/reference.h"

namespace {

using bday::bdayctl::Controls;
using bday::bdayctl::Cp437ToUtf8;
using bday::bdayctl::Utf8ToCp437;

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // As typed UTF-8.
  std::string error;
  if (const auto cp437 = Utf8ToCp437(bytes, &error)) {
    for (const char c : *cp437) FUZZ_CHECK(!IsControl(c));
    FUZZ_CHECK(Cp437ToUtf8(*cp437, Controls::kAsIs) == bytes);
    FUZZ_CHECK(Cp437ToUtf8(*cp437, Controls::kAsGlyphs) == bytes);
  } else {
    FUZZ_CHECK(!error.empty());
  }

  // As stored CP437.
  for (const Controls controls : {Controls::kAsIs, Controls::kAsGlyphs}) {
    const std::string utf8 = Cp437ToUtf8(bytes, controls);
    std::string appended = "x";
    bday::bdayctl::AppendCp437AsUtf8(appended, bytes, controls);
    FUZZ_CHECK(appended == "x" + utf8);
    std::string room(3 * bytes.size(), '\0');
    const char* end = bday::bdayctl::WriteCp437AsUtf8(room.data(), bytes, controls);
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
  } else {
    std::string blanked(bytes);
    for (char& c : blanked) c = c == '\0' ? ' ' : c;
    FUZZ_CHECK(back && *back == blanked);
  }

  // As a name for a record.
  if (const auto name = bday::bdayctl::NameFromUtf8(bytes, &error)) {
    FUZZ_CHECK(!name->empty() && name->size() <= 31 && name->back() != ' ');
    for (const char c : *name) FUZZ_CHECK(!IsControl(c));
  }
  return 0;
}
