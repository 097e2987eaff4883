// Text put between double quotes in a message, so that whatever it holds
// shows plainly on the operator's terminal and nothing in it acts on it.
#ifndef BDAY_TEXT_QUOTED_H_
#define BDAY_TEXT_QUOTED_H_

#include <string>
#include <string_view>

namespace bday::bdayctl {

// UTF-8 as an operator typed it: control bytes and bytes that are not
// UTF-8 as \xNN, a quote as \", and more than 40 characters cut with "...".
std::string QuotedUtf8(std::string_view text);

// Bytes of the user file: CP437 shown in UTF-8, control bytes as \xNN (a
// NUL as \0), nothing cut: "7-4\0\0" shows as "7-4\0\0".
std::string QuotedCp437(std::string_view bytes);

// `text` as it is but for its control bytes, each as \xNN (a NUL as \0),
// so that a message stays whole and on its line: a NUL would cut it short,
// an LF break it. With `keep_line_ends`, LFs stay (for text of several
// lines).
std::string ControlsEscaped(std::string_view text, bool keep_line_ends = false);

// CP437 bytes shown in UTF-8, control bytes as \xNN (a NUL as \0); nothing
// else is escaped.
std::string ShownCp437(std::string_view bytes);

}  // namespace bday::bdayctl

#endif  // BDAY_TEXT_QUOTED_H_
