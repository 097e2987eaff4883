#include "platform/console_text.h"

namespace bday::platform {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return {argv, argv + argc};
}

void UseUtf8Console() {
  // A terminal shows the bytes it is given; the locale decides, not us.
}

}  // namespace bday::platform
