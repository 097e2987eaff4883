// Whom check judges access for: the user a run is for, which under cron or
// the unit's User= is seldom the operator who runs check.
#ifndef BDAY_PLATFORM_RUN_AS_H_
#define BDAY_PLATFORM_RUN_AS_H_

#include <string>

namespace bday::bdayctl {

// Takes on the user `name`, with that user's groups, for the rest of the
// process, so that every later question about access is answered for that
// user as the system would answer a run as it. Becoming another user needs
// root. Throws ToolError with exit status 2 when there is no such user or
// this process may not become it, and on a system that cannot.
void BecomeUser(const std::string& name);

}  // namespace bday::bdayctl

#endif  // BDAY_PLATFORM_RUN_AS_H_
