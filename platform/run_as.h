// Whom check judges access for: the user a run is for, which under cron or
// the unit's User= is seldom the operator who runs check.
#ifndef BDAY_PLATFORM_RUN_AS_H_
#define BDAY_PLATFORM_RUN_AS_H_

#include <string>

namespace bday::platform {

// What kept BecomeUser from taking on a user.
struct RunAsFailure {
  enum class Why {
    kNoSuchUser,
    kNotRoot,      // another user, and this process is not root
    kRefused,      // the system refused the change; `words` says why
    kUnsupported,  // this system cannot (Windows judges by the process's token)
  };
  Why why = Why::kNoSuchUser;
  std::string words;  // the system's words, for kRefused
};

// Takes on the user `name`, with that user's groups, for the rest of the
// process, so that every later question about access is answered for that
// user as the system would answer a run as it. Becoming another user needs
// root; being that user already is success. A `name` of digits that is no
// user's name is a user id, for an owner with no name: its own number is
// then its group.
[[nodiscard]] bool BecomeUser(const std::string& name, RunAsFailure* failure);

// Whether BecomeUser can take on another user on this system at all: on
// POSIX as root, never on Windows (kUnsupported).
[[nodiscard]] bool CanBecomeAnotherUser();

}  // namespace bday::platform

#endif  // BDAY_PLATFORM_RUN_AS_H_
