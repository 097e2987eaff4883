// preview --png draws with a module of its own (bdayctl-png.so, beside
// bdayctl in the build tree), which no other command loads; a module that
// is missing, broken or of another version is refused with the reason and
// no picture. Linux only: the Windows build has no PNG support.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "png/screen_png.h"
#include "tests/support/syscall_trace.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

void CopySampleHost(const fs::path& to) {
  fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples" / "host", to, fs::copy_options::recursive);
}

// The shared objects a run of `args` opens.
std::vector<std::string> LibrariesOpened(const fs::path& dir,
                                         const std::vector<std::string>& args) {
  std::vector<std::string> opened;
  for (const Syscall& call : TraceCalls(dir, args)) {
    if (call.name == "openat" && call.line.find(".so") != std::string::npos &&
        call.line.find("= -1") == std::string::npos) {
      opened.push_back(call.line);
    }
  }
  return opened;
}

bool AnyHolds(const std::vector<std::string>& lines, const std::string& part) {
  return std::ranges::any_of(
      lines, [&part](const std::string& line) { return line.find(part) != std::string::npos; });
}

TEST(PngModule, OnlyPreviewPngLoadsTheRendererAndItsLibraries) {
  BDAY_LINUX_ONLY("strace");
  if (!png::PngSupported()) GTEST_SKIP() << "this build has no PNG support";
  TempDir host;
  CopySampleHost(host.path());
  struct Case {
    std::vector<std::string> args;
    bool draws;
  };
  const std::vector<Case> cases = {
      {{"--version"}, false},
      {{"list"}, false},
      {{"check"}, false},
      {{"preview", "--date", "07-04", "--raw"}, false},
      {{"preview", "--help"}, false},
      {{"preview", "--date", "07-04", "--png", (host / "shot.png").string()}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const std::vector<std::string> opened = LibrariesOpened(host.path(), c.args);
    ASSERT_FALSE(opened.empty()) << "strace saw no library opened";
    EXPECT_EQ(AnyHolds(opened, "/bdayctl-png.so\""), c.draws);
    EXPECT_EQ(AnyHolds(opened, "libansilove"), c.draws);
    EXPECT_EQ(AnyHolds(opened, "libgd"), c.draws);
  }
  EXPECT_EQ(ReadFile(host / "shot.png").substr(1, 3), "PNG");
}

// A copy of bdayctl in a directory of its own, with what the case puts
// beside it as bdayctl-png.so.
TEST(PngModule, AMissingBrokenOrForeignModuleIsRefusedWithTheReason) {
  BDAY_LINUX_ONLY("the PNG module");
  if (!png::PngSupported()) GTEST_SKIP() << "this build has no PNG support";
  struct Case {
    const char* what;
    std::string module;  // a file to copy as the module; empty for none
    std::string bytes;   // or the module's bytes
    std::string says;
    bool names_package;        // says which package brings what is missing
    std::string library = {};  // bytes of a library it needs, found but broken
  };
#ifdef BDAY_MODULE_NEEDING_MISSING_LIBRARY  // a build with PNG support
  const std::string package_hint = "; it needs the package " BDAY_PNG_PACKAGE;
#else
  const std::string package_hint = "; it needs the package ";
#endif
  const std::vector<Case> cases = {
      {"missing", "", "", "the PNG renderer is not installed: ", false},
      {"not a shared object", "", "not a library\n", "the PNG renderer cannot be loaded: ", false},
      // A real shared library, but not one that draws for this bdayctl.
      {"another library", "/lib/x86_64-linux-gnu/libz.so.1", "",
       "the PNG renderer belongs to another version", false},
#ifdef BDAY_MODULE_NEEDING_MISSING_LIBRARY
      // The renderer's library is not installed (it is only recommended).
      {"a library it needs is missing", BDAY_MODULE_NEEDING_MISSING_LIBRARY, "",
       "the PNG renderer cannot be loaded: libbday-missing-library.so.1: ", true},
      // Found but not loaded (as when the system is short of memory to map
      // it): no package would help.
      {"a library it needs cannot be loaded", BDAY_MODULE_NEEDING_MISSING_LIBRARY, "",
       "the PNG renderer cannot be loaded: ", false, "too short"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.module.empty() && !fs::exists(c.module)) GTEST_SKIP() << c.module << " is missing";
    TempDir bin;
    TempDir host;
    CopySampleHost(host.path());
    const fs::path program = bin / "bdayctl";
    fs::copy_file(BDAYCTL_BINARY, program);
    if (!c.module.empty()) fs::copy_file(c.module, bin / "bdayctl-png.so");
    if (!c.bytes.empty()) WriteFile(bin / "bdayctl-png.so", c.bytes);

    ToolOptions options{.binary = program};
    if (!c.library.empty()) {
      WriteFile(bin / "libbday-missing-library.so.1", c.library);
      options.wrapper = {"env", "LD_LIBRARY_PATH=" + bin.path().string()};
    }
    const RunResult result =
        RunBdayctl(host.path(), {"preview", "--date", "07-04", "--png", "shot.png"}, options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_NE(result.standard_error.find("bdayctl: --png: " + c.says), std::string::npos)
        << result.standard_error;
    EXPECT_EQ(result.standard_error.find(package_hint) != std::string::npos, c.names_package)
        << result.standard_error;
    EXPECT_FALSE(fs::exists(host / "shot.png"));
    EXPECT_FALSE(fs::exists(host / "shot.png.part"));
    // The other commands do not miss it.
    EXPECT_EQ(RunBdayctl(host.path(), {"list"}, {.binary = program}).exit_status, 0);
  }
}

}  // namespace
}  // namespace bday::testing
