/*
 * Converts names between the operator's UTF-8 and the CP437 bytes of a record, and decides when
 * two names are one. Typed names pass through Convert, which trims them and words the errors;
 * NameFromUtf8 then refuses what a record may not hold, while LookupName lets it through.
 * Comparison rests on NameKeyBytes: the written key and the direct compare both draw from it, so
 * they cannot disagree about blanks.
 */
#include "userfile/user_name.h"

#include <algorithm>
#include <cstring>

#include "announcer/user_record.h"
#include "text/byte_scan.h"
#include "text/cp437.h"
#include "text/quoted.h"

namespace bday::userfile {

using announcer::kNameWidth;

namespace {

std::optional<std::string> Convert(std::string_view text, std::string* error,
                                   text::Spelling spelling, bool* respelled,
                                   const char* nearest_option) {
  std::string why;
  std::optional<std::string> bytes = text::Utf8ToCp437(text, &why, spelling, respelled);
  if (!bytes) {
    *error = "the name " + text::QuotedUtf8(text) + ": " + why;
    // The cause is told from the wording of `why`, so a change to the messages of Utf8ToCp437 must
    // be matched here, or the added advice is lost.
    if (why.find("control") != std::string::npos) {
      *error += " (in a greeting it would act on every caller's screen)";
    } else if (why.find("no CP437 form") != std::string::npos) {
      // The whole name as CP437 can hold it, when each character has a
      // nearest spelling and that spelling is one a record may hold: never
      // a blank name (U+2007 alone is a blank) or one too long.
      std::string unspellable;
      const auto nearest = text::Utf8ToCp437(text, &unspellable, text::Spelling::kNearest);
      // Those of them that CP437 cannot spell in any way, all at once.
      constexpr std::string_view kNone = " and no nearest spelling";
      if (!nearest && spelling == text::Spelling::kExact && unspellable.ends_with(kNone)) {
        // With a message such as "A has no CP437 form and no nearest spelling", `form` is 5 and
        // `verb` is 1, the blank before "has": the text before it is kept, and the verb after it
        // picks " has" or " have".
        const std::size_t form = unspellable.rfind(" no CP437 form");
        const std::size_t verb = unspellable.rfind(' ', form - 1);
        *error += "; " + unspellable.substr(0, verb) +
                  (unspellable.compare(verb, 5, " has ") == 0 ? " has" : " have") +
                  " no other spelling CP437 holds either";
      }
      if (nearest && !IsBlankName(TrimmedName(*nearest)) && !TrimmedName(*nearest).empty() &&
          TrimmedName(*nearest).size() <= kNameWidth) {
        *error += "; the nearest spelling CP437 holds is " +
                  text::QuotedUtf8(text::Cp437ToUtf8(TrimmedName(*nearest), text::Controls::kAsIs));
        if (nearest_option != nullptr) *error += std::string(" (") + nearest_option + " stores it)";
      }
    }
    return std::nullopt;
  }
  // TrimmedName gives a prefix, so cutting the string short is enough.
  bytes->resize(TrimmedName(*bytes).size());
  return bytes;
}

}  // namespace

std::optional<std::string> LookupName(std::string_view text, std::string* error) {
  return Convert(text, error, text::Spelling::kExact, nullptr, nullptr);
}

bool IsBlankName(std::string_view name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return c == ' ' || c == '\xFF' || c == '\0'; });
}

std::optional<std::string> NameFromUtf8(std::string_view text, std::string* error,
                                        text::Spelling spelling, bool* respelled) {
  std::optional<std::string> bytes = Convert(text, error, spelling, respelled, "--nearest");
  if (!bytes) return std::nullopt;
  // Only a text with nothing in it is called empty. One of blanks alone is also trimmed to no
  // bytes, but goes on to the next test, as IsBlankName holds for an empty name.
  if (bytes->empty() && text.empty()) {
    *error = "the name is empty";
    return std::nullopt;
  }
  if (IsBlankName(*bytes)) {
    *error = "the name " + text::QuotedUtf8(text) + " is blank";
    return std::nullopt;
  }
  // Counted after trimming, so trailing blanks never make a name too long; 33 bytes are reported
  // as 2 more than 31.
  if (bytes->size() > kNameWidth) {
    *error = "the name " + text::QuotedUtf8(text) + " is " + std::to_string(bytes->size()) +
             " bytes in CP437, " + std::to_string(bytes->size() - kNameWidth) + " more than the " +
             std::to_string(kNameWidth) + " a record holds";
    return std::nullopt;
  }
  return bytes;
}

std::string_view TrimmedName(std::string_view name) {
  return name.substr(0, text::SizeWithoutFiller(name));
}

namespace {

// The bytes of a name's NameKey one by one.
class NameKeyBytes {
 public:
  explicit NameKeyBytes(std::string_view name) : name_(name) { SkipBlanks(); }

  // The next byte, or -1 after the last.
  int Next() {
    if (at_ == name_.size()) return -1;
    if (IsBlankByte(name_[at_])) {
      SkipBlanks();
      // Blanks at the end are dropped; others are one blank.
      return at_ == name_.size() ? -1 : ' ';
    }
    // Unsigned, since a byte from 80h up could otherwise turn negative and be taken for the end.
    return static_cast<unsigned char>(name_[at_++]);
  }

 private:
  void SkipBlanks() {
    while (at_ < name_.size() && IsBlankByte(name_[at_])) ++at_;
  }

  std::string_view name_;
  // Between calls this is never inside a run of blanks, only at its start.
  std::size_t at_ = 0;
};

}  // namespace

std::size_t WriteNameKey(std::string_view name, char* out) {
  NameKeyBytes bytes(name);
  std::size_t size = 0;
  // Each byte written uses up at least one of `name`, so the key is never longer than the name. No
  // NUL is added after it.
  for (int c = bytes.Next(); c >= 0; c = bytes.Next()) out[size++] = static_cast<char>(c);
  return size;
}

std::string NameKey(std::string_view name) {
  std::string key(name.size(), ' ');
  key.resize(WriteNameKey(name, key.data()));
  return key;
}

bool SameName(std::string_view a, std::string_view b) {
  NameKeyBytes in_a(a);
  NameKeyBytes in_b(b);
  for (;;) {
    const int c = in_a.Next();
    // A name that ends first gives -1 against a byte of the other, which is a difference too.
    if (c != in_b.Next()) return false;
    if (c < 0) return true;
  }
}

RecordNameMatch::RecordNameMatch(std::string_view name) : name_(name) {
  const std::string key = NameKey(name);
  std::memset(padded_, ' ', sizeof padded_);
  // A key too long leaves `padded_` all blanks, which a blank record would equal; `fits_` is what
  // makes Matches refuse it.
  fits_ = key.size() <= kNameWidth;
  if (fits_) std::memcpy(padded_, key.data(), key.size());
}

std::string NameForDisplay(std::string_view name) {
  const std::string_view trimmed = TrimmedName(name);
  if (trimmed.empty()) return "\"\"";  // seen, where nothing would read as a slip
  return text::Cp437ToUtf8(trimmed, text::Controls::kAsGlyphs);
}

}  // namespace bday::userfile
