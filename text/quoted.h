// Text put between double quotes in a message, so that whatever it holds
// shows plainly on the operator's terminal and nothing in it acts on it.
#ifndef BDAY_TEXT_QUOTED_H_
#define BDAY_TEXT_QUOTED_H_

#include <string>
#include <string_view>

namespace bday::text {

// UTF-8 as an operator typed it: control bytes and bytes that are not
// UTF-8 as \xNN, a quote as \", and more than 40 characters cut with "...".
std::string QuotedUtf8(std::string_view text);

// What a quote or a backslash among the quoted bytes shows as: escaped,
// \" and \\, so that where a name or a birthday ends is never in doubt; or
// as it is, for a path or a prefix, whose backslashes are the system's
// separators and read as the operator wrote them.
enum class Escaping { kControlsAndQuotes, kControlsOnly };

// Bytes of the user file or of bday.dat: CP437 shown in UTF-8, control
// bytes as \xNN (a NUL as \0), nothing cut: "7-4\0\0" shows as "7-4\0\0".
std::string QuotedCp437(std::string_view bytes, Escaping escaping = Escaping::kControlsAndQuotes);

// A line a run wrote, to its error log or the console, between double
// quotes as a CP437 screen shows it: its line ends and the blanks around it
// taken off, control bytes as their glyphs, so nothing in it acts on the
// terminal: "ERROR # 76 OCCURRED ON 07-04-2024".
std::string QuotedLine(std::string_view text);

// `text` as it is but for its control bytes, each as \xNN (a NUL as \0),
// so that a message stays whole and on its line: a NUL would cut it short,
// an LF break it. With `keep_line_ends`, LFs stay (for text of several
// lines).
std::string ControlsEscaped(std::string_view text, bool keep_line_ends = false);

}  // namespace bday::text

#endif  // BDAY_TEXT_QUOTED_H_
