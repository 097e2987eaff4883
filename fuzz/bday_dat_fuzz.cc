// Arbitrary bytes as bday.dat, read as a run reads it, and the names its
// prefixes make on their way into bdayctl's messages: the refusal of
// list, add and the other edits, and the lines check prints.
//
// Checks: reading it never fails but as a run's read does; a prefix holds
// a NUL exactly when FindNulPrefix says so, and then the edits refuse it
// with the words; every message and finding line made of the names is
// whole (no NUL to cut it, no byte that ends or breaks a line, no control
// byte at all) and holds what it was given, escaped; CP437 shown for a
// message is valid UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "announcer/host_files.h"
#include "cli/tool_error.h"
#include "findings/findings.h"
#include "fuzz/reference.h"
#include "hosts/mem_host.h"
#include "setup/host_setup.h"
#include "text/cp437.h"
#include "text/quoted.h"

namespace {

using bday::cli::ToolError;

bool AnyControl(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool ValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (!bday::text::DecodeUtf8(text, &at)) return false;
  }
  return true;
}

// A message as main() prints it: what() must hold it all.
void CheckMessage(const ToolError& error, std::string_view holds) {
  const std::string_view what(error.what());
  FUZZ_CHECK(std::strlen(error.what()) == what.size());
  FUZZ_CHECK(!AnyControl(what));
  FUZZ_CHECK(what.find(holds) != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bday::hosts::MemHost host;
  host.AddFile("BDAY.DAT", bytes);
  host.AddDirectory("DATA");
  host.AddFile("DATA/BDAY.USR", "");

  const bday::setup::ConfigReading reading = bday::setup::ReadHostConfig(host);
  const bday::announcer::HostConfig& config = reading.config;
  if (reading.error != bday::fileio::kOk) {
    FUZZ_CHECK(!AnyControl(bday::setup::ConfigProblem(reading)));
    return 0;
  }
  const bool nul = config.screen_prefix.find('\0') != std::string::npos ||
                   config.data_prefix.find('\0') != std::string::npos;
  const auto found = bday::setup::FindNulPrefix(host, config);
  FUZZ_CHECK(found.has_value() == nul);
  if (found) FUZZ_CHECK(!AnyControl(found->what) && !AnyControl(found->fix));

  // What an edit says of the user file bday.dat names.
  try {
    bday::setup::LocateUserFile(host, "");
    FUZZ_CHECK(config.data_prefix.find('\0') == std::string::npos);
  } catch (const ToolError& error) {
    CheckMessage(error, "");
    if (config.data_prefix.find('\0') != std::string::npos) {
      FUZZ_CHECK(std::string_view(error.what()).find("holds NUL bytes") != std::string_view::npos);
    }
  }

  // Each name a run builds, in a message and in a finding.
  const std::string shown_screen =
      bday::text::QuotedCp437(config.screen_prefix, bday::text::Escaping::kControlsOnly);
  FUZZ_CHECK(!AnyControl(shown_screen) && ValidUtf8(shown_screen));
  for (const std::string& name : {bday::announcer::UserFileName(config.data_prefix),
                                  bday::announcer::TemplateName(config.data_prefix, "WELCOME"),
                                  bday::announcer::ScreenName(config.screen_prefix, "WELCOMEG"),
                                  bday::announcer::ErrorLogName(config.data_prefix)}) {
    const std::string escaped = bday::text::ControlsEscaped(name);
    FUZZ_CHECK(!AnyControl(escaped));
    FUZZ_CHECK(escaped.size() >= name.size());
    CheckMessage(ToolError::About(name, "cannot be read"), escaped + ": cannot be read");
    bday::fileio::ErrorNumber error = bday::fileio::kOk;
    const auto file = bday::setup::LocateHostFile(host, name, &error);
    bday::findings::Finding finding;
    finding.named = name;
    finding.on_disk = file ? file->on_disk : name;
    finding.what = "line 3 (the screen prefix) \"" + shown_screen + "\" is what it is";
    const std::string line = bday::findings::FormatFinding(finding);
    FUZZ_CHECK(!AnyControl(line));
    FUZZ_CHECK(line.find(escaped) != std::string::npos);
  }
  return 0;
}
