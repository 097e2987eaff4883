// The build without libansilove.
#include "cli/tool_error.h"
#include "png/screen_png.h"

namespace bday::png {

bool PngSupported() {
  return false;
}

void RequirePngSupport() {
  throw cli::ToolError(
      "--png: this build of bdayctl has no PNG support (it was built without libansilove)",
      cli::kExitUsage);
}

std::string RenderPng(std::string_view screen) {
  static_cast<void>(screen);
  RequirePngSupport();
  // Not reached: the call above throws without a condition in this build, so an empty string is
  // never handed out as a picture.
  return {};
}

}  // namespace bday::png
