// Text put between double quotes in a message, so that whatever it holds
// shows plainly on the operator's terminal and nothing in it acts on it.
#ifndef BDAY_BDAYCTL_QUOTED_H_
#define BDAY_BDAYCTL_QUOTED_H_

#include <string>
#include <string_view>

namespace bday::bdayctl {

// UTF-8 as an operator typed it: control bytes and bytes that are not
// UTF-8 as \xNN, a quote as \", and more than 40 characters cut with "...".
std::string QuotedUtf8(std::string_view text);

// Bytes of the user file: CP437 shown in UTF-8, control bytes as \xNN (a
// NUL as \0), nothing cut: "7-4\0\0" shows as "7-4\0\0".
std::string QuotedCp437(std::string_view bytes);

}  // namespace bday::bdayctl

#endif  // BDAY_BDAYCTL_QUOTED_H_
