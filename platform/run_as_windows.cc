#include "platform/run_as.h"

namespace bday::platform {

// Windows judges access by the token of the process, which this tool does
// not exchange for another user's.
bool BecomeUser(const std::string& /*name*/, RunAsFailure* failure) {
  *failure = {RunAsFailure::Why::kUnsupported, ""};
  return false;
}

bool CanBecomeAnotherUser() {
  return false;
}

}  // namespace bday::platform
