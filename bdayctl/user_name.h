// Names as the user file holds them: up to 31 bytes of CP437, the rest of
// the 31 filled with blanks. Operators type and read them in UTF-8.
#ifndef BDAY_BDAYCTL_USER_NAME_H_
#define BDAY_BDAYCTL_USER_NAME_H_

#include <optional>
#include <string>
#include <string_view>

namespace bday::bdayctl {

// The CP437 bytes to store for `text`, a name in UTF-8, without filler.
// Gives nothing and sets *error when the text is not UTF-8, holds a
// character CP437 lacks or a control character (one that would act on
// every caller's screen), is empty or blank, or is longer than 31 bytes in
// CP437. Trailing blanks are dropped: the filler is blanks anyway.
std::optional<std::string> NameFromUtf8(std::string_view text, std::string* error);

// The CP437 bytes that a name given to look records up stands for: as
// NameFromUtf8, but an empty or overlong name is not refused (it simply
// matches no record).
std::optional<std::string> LookupName(std::string_view text, std::string* error);

// `name` without its filler: trailing blanks and NULs dropped. Names are
// compared, for duplicates and lookups, in this form.
std::string_view TrimmedName(std::string_view name);

// A stored name for the operator's screen: trimmed, in UTF-8, control
// bytes shown as the glyphs a CP437 screen draws for them.
std::string NameForDisplay(std::string_view name);

}  // namespace bday::bdayctl

#endif  // BDAY_BDAYCTL_USER_NAME_H_
