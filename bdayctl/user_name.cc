/*
 * Converts names between the operator's UTF-8 and the CP437 of a record; the strict conversion for
 * storing builds on the lenient one for lookups and adds its own refusals.
 */
#include "bdayctl/user_name.h"

#include "announcer/user_record.h"
#include "bdayctl/byte_scan.h"
#include "bdayctl/cp437.h"
#include "bdayctl/quoted.h"

namespace bday::bdayctl {

using announcer::kNameWidth;

std::optional<std::string> LookupName(std::string_view text, std::string* error) {
  std::string why;
  std::optional<std::string> bytes = Utf8ToCp437(text, &why);
  if (!bytes) {
    *error = "the name " + QuotedUtf8(text) + ": " + why;
    // Relies on the wording of Utf8ToCp437's message: without "control" in it the hint is left
    // out.
    if (why.find("control") != std::string::npos) {
      *error += " (in a greeting it would act on every caller's screen)";
    }
    return std::nullopt;
  }
  bytes->resize(TrimmedName(*bytes).size());
  return bytes;
}

std::optional<std::string> NameFromUtf8(std::string_view text, std::string* error) {
  std::optional<std::string> bytes = LookupName(text, error);
  if (!bytes) return std::nullopt;
  // LookupName has already trimmed, so a name typed as blanks is empty here too, and `text` tells
  // the two apart.
  if (bytes->empty()) {
    *error = text.empty() ? "the name is empty" : "the name " + QuotedUtf8(text) + " is blank";
    return std::nullopt;
  }
  // Measured after trimming: 31 letters and three blanks pass, 34 letters are 3 too many.
  if (bytes->size() > kNameWidth) {
    *error = "the name " + QuotedUtf8(text) + " is " + std::to_string(bytes->size()) +
             " bytes in CP437, " + std::to_string(bytes->size() - kNameWidth) + " more than the " +
             std::to_string(kNameWidth) + " a record holds";
    return std::nullopt;
  }
  return bytes;
}

std::string_view TrimmedName(std::string_view name) {
  return name.substr(0, SizeWithoutFiller(name));
}

std::string NameForDisplay(std::string_view name) {
  return Cp437ToUtf8(TrimmedName(name), Controls::kAsGlyphs);
}

}  // namespace bday::bdayctl
