// OpenPipe on Windows, where no FIFO has a path in the file system.
#include <windows.h>

#include "platform/pipe_input.h"

namespace bday::platform {

int OpenPipe(const std::string& path, fileio::Handle* handle) {
  static_cast<void>(path);
  *handle = -1;
  return ERROR_NOT_SUPPORTED;
}

}  // namespace bday::platform
