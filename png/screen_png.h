// A screen as a picture: the bytes a caller's terminal receives, drawn as an
// 80-column CP437 terminal draws them (the IBM PC font, 8 by 16 pixels a
// character, so 640 pixels wide), by libansilove. A build without
// libansilove has no PNG support; PngSupported says which this is.
#ifndef BDAY_PNG_SCREEN_PNG_H_
#define BDAY_PNG_SCREEN_PNG_H_

#include <string>
#include <string_view>

namespace bday::png {

inline constexpr int kScreenColumns = 80;
inline constexpr int kFontWidth = 8;  // pixels

bool PngSupported();

// Throws ToolError (a usage error) when the build has no PNG support, so a
// command can refuse --png before it does any work.
void RequirePngSupport();

// The PNG bytes of `screen`. Throws ToolError when the build has no PNG
// support or the rendering fails.
std::string RenderPng(std::string_view screen);

}  // namespace bday::png

#endif  // BDAY_PNG_SCREEN_PNG_H_
