// The build with PNG support: the renderer is the PNG module, loaded the
// first time a screen is drawn, from where cmake --install puts it or, in
// the build tree, from beside the program.
#include "png/screen_png.h"

#include <array>
#include <filesystem>
#include <memory>
#include <new>

#include "cli/tool_error.h"
#include "platform/loadable_module.h"
#include "png/png_module.h"

namespace bday::png {

bool PngSupported() {
  return true;
}

void RequirePngSupport() {}

namespace {

struct Drawn {
  std::string png;
  bool out_of_memory = false;
};

void Take(void* context, const unsigned char* png, std::size_t size) {
  auto* drawn = static_cast<Drawn*>(context);
  try {
    drawn->png.assign(reinterpret_cast<const char*>(png), size);
  } catch (const std::bad_alloc&) {
    drawn->out_of_memory = true;  // nothing may be thrown back through the module
  }
}

// The module, from the first place that has one.
std::unique_ptr<platform::LoadableModule> LoadPngModule() {
  const std::string program = platform::ProgramDirectory();
  const std::filesystem::path from = program;
  const std::array<std::string, 2> places = {
      (from / BDAY_PNG_MODULE_FROM_PROGRAM / BDAY_PNG_MODULE_NAME).lexically_normal().string(),
      (from / BDAY_PNG_MODULE_NAME).string(),
  };
  for (const std::string& place : places) {
    platform::LoadableModule::Failure failure;
    if (auto module = platform::LoadableModule::Load(place, &failure)) return module;
    if (failure.missing) continue;
    // A library the module needs that is not installed comes with its
    // package; any other failure (short of memory, a damaged file) is told
    // in the system's words alone.
    std::string words = "--png: the PNG renderer cannot be loaded: " + failure.words;
    if (failure.library_missing) {
      words += "; it needs the package " BDAY_PNG_PACKAGE " (apt-get install " BDAY_PNG_PACKAGE ")";
    }
    throw cli::ToolError(words);
  }
  throw cli::ToolError("--png: the PNG renderer is not installed: " + places[0] + " is missing");
}

}  // namespace

std::string RenderPng(std::string_view screen) {
  const std::unique_ptr<platform::LoadableModule> module = LoadPngModule();
  const auto draw = reinterpret_cast<DrawPng>(module->Find(kDrawPngSymbol));
  if (draw == nullptr) {
    throw cli::ToolError(
        std::string("--png: the PNG renderer belongs to another version of bdayctl (it has no ") +
        kDrawPngSymbol + ")");
  }
  Drawn drawn;
  std::array<char, 512> error{};
  const int failed = draw(reinterpret_cast<const unsigned char*>(screen.data()), screen.size(),
                          Take, &drawn, error.data(), error.size());
  if (failed != 0) throw cli::ToolError("PNG: " + std::string(error.data()));
  if (drawn.out_of_memory) throw std::bad_alloc();
  return std::move(drawn.png);
}

}  // namespace bday::png
