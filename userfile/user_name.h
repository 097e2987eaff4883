// Names as the user file holds them: up to 31 bytes of CP437, the rest of
// the 31 filled with blanks. Operators type and read them in UTF-8.
#ifndef BDAY_USERFILE_USER_NAME_H_
#define BDAY_USERFILE_USER_NAME_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "text/cp437.h"

namespace bday::userfile {

// The CP437 bytes to store for `text`, a name in UTF-8, without filler.
// Gives nothing and sets *error when the text is not UTF-8, holds a
// character CP437 lacks (with Spelling::kExact; the message then names the
// nearest spelling CP437 holds, when there is one) or a control character
// (one that would act on every caller's screen), is empty or only blanks
// (no-break spaces too, which a screen shows as blanks), or is longer than
// 31 bytes in CP437. Trailing blanks are dropped: the filler is blanks
// anyway. With Spelling::kNearest, *respelled (when given) tells whether
// the nearest spelling was taken.
std::optional<std::string> NameFromUtf8(std::string_view text, std::string* error,
                                        text::Spelling spelling = text::Spelling::kExact,
                                        bool* respelled = nullptr);

// The CP437 bytes that a name given to look records up stands for: as
// NameFromUtf8, but an empty, blank or overlong name is not refused (it
// simply matches no record, or the records with a blank name).
std::optional<std::string> LookupName(std::string_view text, std::string* error);

// Whether a stored name shows as nothing: blanks, no-break spaces (FFh)
// and NULs alone.
bool IsBlankName(std::string_view name);

// `name` without its filler: trailing blanks and NULs dropped. Names are
// shown in this form.
std::string_view TrimmedName(std::string_view name);

// Whether `c` shows as a blank: a blank, a no-break space (FFh) or a NUL.
inline bool IsBlankByte(char c) {
  return c == ' ' || c == '\xFF' || c == '\0';
}

// The name as names are compared, for duplicates and lookups: names that
// differ only in their blanks look alike on a screen and are one name. Each
// run of blanks of any kind (IsBlankByte) is one blank, and those at the
// start and the end are dropped. Writes it to `out`, which has room for
// name.size() bytes, and returns its size.
std::size_t WriteNameKey(std::string_view name, char* out);
std::string NameKey(std::string_view name);

// Whether `a` and `b` have the same NameKey, without making either.
bool SameName(std::string_view a, std::string_view b);

// A stored name for the operator's screen: trimmed, in UTF-8, control
// bytes shown as the glyphs a CP437 screen draws for them; an empty one as
// "" (two quotes), so that a message never reads "no record of ;".
std::string NameForDisplay(std::string_view name);

}  // namespace bday::userfile

#endif  // BDAY_USERFILE_USER_NAME_H_
