// What bdayctl and its PNG module (png_module.cc, built as bdayctl-png.so)
// agree on. The module holds everything that needs libansilove, so that
// only preview --png loads it and the image libraries it brings; every
// other command starts without them.
//
// The module exports one C function under kDrawPngSymbol. The symbol's
// name carries the version of this agreement: a module built to another
// one has no such symbol and is refused instead of called.
#ifndef BDAY_PNG_PNG_MODULE_H_
#define BDAY_PNG_PNG_MODULE_H_

#include <cstddef>

namespace bday::png {

inline constexpr char kDrawPngSymbol[] = "bday_draw_png_1";

// Receives the PNG's bytes; `context` is what the caller gave.
using TakePng = void (*)(void* context, const unsigned char* png, std::size_t size);

// Draws the `size` bytes of `screen` as an 80-column CP437 terminal shows
// them. On success calls `take` once with the PNG and returns 0; on failure
// returns nonzero with what went wrong in `error` (NUL-terminated, cut to
// `error_size` bytes). Nothing is thrown across it.
using DrawPng = int (*)(const unsigned char* screen, std::size_t size, TakePng take, void* context,
                        char* error, std::size_t error_size);

}  // namespace bday::png

#endif  // BDAY_PNG_PNG_MODULE_H_
