#include "bdayctl/screen_png.h"

#include <ansilove.h>

#include <vector>

#include "bdayctl/tool_error.h"

namespace bday::bdayctl {

bool PngSupported() {
  return true;
}

std::string RenderPng(std::string_view screen) {
  ansilove_ctx context{};
  ansilove_options options{};
  if (ansilove_init(&context, &options) != 0) {
    throw ToolError("PNG: the renderer could not start: " + std::string(ansilove_error(&context)));
  }
  // The renderer reads the bytes from its context's buffer, which it would
  // otherwise map from a file; it is put back before the context is freed.
  std::vector<std::uint8_t> bytes(screen.begin(), screen.end());
  std::uint8_t* const unmapped = context.buffer;
  context.buffer = bytes.data();
  context.length = bytes.size();
  context.maplen = 0;
  options.columns = kScreenColumns;
  options.font = ANSILOVE_FONT_CP437;
  options.bits = kFontWidth;

  const bool drawn = ansilove_ansi(&context, &options) == 0;
  std::string png;
  std::string error;
  if (drawn && context.png.buffer != nullptr && context.png.length > 0) {
    png.assign(reinterpret_cast<const char*>(context.png.buffer),
               static_cast<std::size_t>(context.png.length));
  } else {
    error = ansilove_error(&context);
  }
  context.buffer = unmapped;
  context.maplen = 0;
  ansilove_clean(&context);
  if (png.empty()) throw ToolError("PNG: the screen could not be drawn: " + error);
  return png;
}

}  // namespace bday::bdayctl
