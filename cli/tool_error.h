// A failure that ends a command. main() prints "bdayctl: " and the message
// on standard error and exits with the status; nothing else catches it.
#ifndef BDAY_CLI_TOOL_ERROR_H_
#define BDAY_CLI_TOOL_ERROR_H_

#include <stdexcept>
#include <string>
#include <string_view>

#include "text/quoted.h"

namespace bday::cli {

// bdayctl's exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the command failed, or found a problem
inline constexpr int kExitUsage = 2;   // a usage error, or no usable bday.dat

class ToolError : public std::runtime_error {
 public:
  // Control bytes in `message` (a NUL of a name from bday.dat, say) are
  // shown escaped, so that the message is whole and one line.
  explicit ToolError(const std::string& message, int status = kExitFailed)
      : std::runtime_error(text::ControlsEscaped(message)), status_(status) {}

  // "PATH: message", the form of every error about a file.
  static ToolError About(std::string_view path, std::string_view message,
                         int status = kExitFailed) {
    return ToolError(std::string(path) + ": " + std::string(message), status);
  }

  [[nodiscard]] int status() const { return status_; }

 private:
  int status_;
};

}  // namespace bday::cli

#endif  // BDAY_CLI_TOOL_ERROR_H_
