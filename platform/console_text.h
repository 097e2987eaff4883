// What a program that talks to a person needs from the system to speak
// UTF-8 with it: its command line as UTF-8, a console that shows UTF-8, and
// standard streams that pass bytes as they are. On POSIX all of it is
// already so; on Windows the command line is taken from the wide one, the
// console's code pages are set to UTF-8 until the program ends and the
// streams to binary mode. Paths of the command line become
// std::filesystem::path through PathFromUtf8, which reads them as UTF-8 on
// every system (wide text on Windows).
#ifndef BDAY_PLATFORM_CONSOLE_TEXT_H_
#define BDAY_PLATFORM_CONSOLE_TEXT_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bday::platform {

// The program's arguments, argv[0] included, as UTF-8.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// A path typed as UTF-8, and a path as UTF-8.
inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return {std::u8string(utf8.begin(), utf8.end())};
}
inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// Makes what the program writes to a console and reads from it UTF-8, and
// the standard streams carry bytes unchanged (no CR added before an LF).
void UseUtf8Console();

}  // namespace bday::platform

#endif  // BDAY_PLATFORM_CONSOLE_TEXT_H_
