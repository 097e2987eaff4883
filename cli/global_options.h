// What the operator names on bdayctl's command line to say which host a
// command works on, before or after any command.
#ifndef BDAY_CLI_GLOBAL_OPTIONS_H_
#define BDAY_CLI_GLOBAL_OPTIONS_H_

#include <string>

namespace bday::cli {

struct GlobalOptions {
  std::string dir;   // --dir: where bday.dat is; the current directory when empty
  std::string file;  // --file: the user file itself, instead of the one bday.dat names
  // Where bdayctl was started, when --dir moved it elsewhere; empty when it
  // stayed. A file the operator names is found from here.
  std::string started_in;
};

}  // namespace bday::cli

#endif  // BDAY_CLI_GLOBAL_OPTIONS_H_
