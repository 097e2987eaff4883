// The PNG module: libansilove's renderer behind the one C function of
// png_module.h. Loaded by screen_png.cc when preview --png asks for it.
#include "png/png_module.h"

#include <ansilove.h>

#include <cstdio>
#include <exception>
#include <string_view>
#include <type_traits>
#include <vector>

#include "png/screen_png.h"

namespace {

void Say(char* error, std::size_t error_size, const char* what, const char* detail) {
  if (error_size > 0) std::snprintf(error, error_size, "%s%s", what, detail);
}

int Draw(const unsigned char* screen, std::size_t size, bday::png::TakePng take, void* context,
         char* error, std::size_t error_size) {
  ansilove_ctx ansi{};
  ansilove_options options{};
  if (ansilove_init(&ansi, &options) != 0) {
    Say(error, error_size, "the renderer could not start: ", ansilove_error(&ansi));
    return 1;
  }
  // The renderer reads the bytes from its context's buffer, which it would
  // otherwise map from a file; it is put back before the context is freed.
  std::vector<std::uint8_t> bytes(screen, screen + size);
  std::uint8_t* const unmapped = ansi.buffer;
  ansi.buffer = bytes.data();
  ansi.length = bytes.size();
  ansi.maplen = 0;
  options.columns = bday::png::kScreenColumns;
  options.font = ANSILOVE_FONT_CP437;
  options.bits = bday::png::kFontWidth;

  const bool drawn =
      ansilove_ansi(&ansi, &options) == 0 && ansi.png.buffer != nullptr && ansi.png.length > 0;
  if (drawn) {
    take(context, ansi.png.buffer, static_cast<std::size_t>(ansi.png.length));
  } else {
    Say(error, error_size, "the screen could not be drawn: ", ansilove_error(&ansi));
  }
  ansi.buffer = unmapped;
  ansi.maplen = 0;
  ansilove_clean(&ansi);
  return drawn ? 0 : 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int bday_draw_png_1(const unsigned char* screen,
                                                                      std::size_t size,
                                                                      bday::png::TakePng take,
                                                                      void* context, char* error,
                                                                      std::size_t error_size) {
  try {
    return Draw(screen, size, take, context, error, error_size);
  } catch (const std::exception& failure) {
    Say(error, error_size, "the renderer failed: ", failure.what());
    return 1;
  }
}

// The exported function is the one agreed on, under the agreed name.
static_assert(std::is_same_v<decltype(&bday_draw_png_1), bday::png::DrawPng>);
static_assert(std::string_view(bday::png::kDrawPngSymbol) == "bday_draw_png_1");
