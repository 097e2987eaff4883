// What a program that talks to a person needs from the system to speak
// UTF-8 with it: its command line as UTF-8, and a console that shows UTF-8.
// On POSIX both are already so; on Windows the command line is taken from
// the wide one and the console's code pages are set to UTF-8.
#ifndef BDAY_FILEIO_CONSOLE_TEXT_H_
#define BDAY_FILEIO_CONSOLE_TEXT_H_

#include <string>
#include <vector>

namespace bday::fileio {

// The program's arguments, argv[0] included, as UTF-8.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes what the program writes to a console and reads from it UTF-8.
void UseUtf8Console();

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_CONSOLE_TEXT_H_
