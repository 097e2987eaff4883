// bdayctl export.
#include <CLI/CLI.hpp>

#include "bdayctl/command.h"
#include "bdayctl/tool_error.h"

namespace bday::bdayctl {

CommandRunner AttachExport(CLI::App& command, const GlobalOptions& global) {
  static_cast<void>(command);
  return [&global]() -> int {
    static_cast<void>(global);
    throw ToolError("export: not built yet");
  };
}

}  // namespace bday::bdayctl
