// bdayctl list.
#include <CLI/CLI.hpp>

#include "bdayctl/command.h"
#include "bdayctl/tool_error.h"

namespace bday::bdayctl {

CommandRunner AttachList(CLI::App& command, const GlobalOptions& global) {
  static_cast<void>(command);
  return [&global]() -> int {
    static_cast<void>(global);
    throw ToolError("list: not built yet");
  };
}

}  // namespace bday::bdayctl
