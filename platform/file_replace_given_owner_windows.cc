// FileReplace::Commit with an owner to give, on Windows: a new file there
// takes the access its directory hands down, and no owner is given away.
#include <string>

#include "platform/file_replace.h"

namespace bday::platform {

bool FileReplace::Commit(ReplaceFailure* failure, std::string* given_owner) {
  if (given_owner != nullptr) given_owner->clear();
  return Commit(failure);
}

}  // namespace bday::platform
