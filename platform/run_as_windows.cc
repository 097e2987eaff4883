#include "platform/run_as.h"

namespace bday::bdayctl {

// Windows judges access by the token of the process, which this tool does
// not exchange for another user's.
bool BecomeUser(const std::string& /*name*/, RunAsFailure* failure) {
  *failure = {RunAsFailure::Why::kUnsupported, ""};
  return false;
}

bool CanBecomeAnotherUser() {
  return false;
}

std::optional<std::string> OtherOwner(const std::string& /*path*/) {
  return std::nullopt;
}

}  // namespace bday::bdayctl
