#include "platform/run_as.h"
#include "text/tool_error.h"

namespace bday::bdayctl {

// Windows judges access by the token of the process, which this tool does
// not exchange for another user's: run check as that user (runas).
void BecomeUser(const std::string& name) {
  throw ToolError(
      "--user " + name + ": not on Windows; run check as that user (runas /user:" + name + " ...)",
      kExitUsage);
}

}  // namespace bday::bdayctl
