// The build without libansilove.
#include "cli/tool_error.h"
#include "png/screen_png.h"

namespace bday::bdayctl {

bool PngSupported() {
  return false;
}

void RequirePngSupport() {
  throw ToolError(
      "--png: this build of bdayctl has no PNG support (it was built without libansilove)",
      kExitUsage);
}

std::string RenderPng(std::string_view screen) {
  static_cast<void>(screen);
  RequirePngSupport();
  return {};
}

}  // namespace bday::bdayctl
