// bdayctl preview: tonight's run done now with the run's own code, on the
// real files, with every write kept in memory; then one of the screens it
// wrote, for a UTF-8 terminal, as raw bytes or as a PNG picture.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>

#include "announcer/greeting.h"
#include "announcer/host_files.h"
#include "bdayctl/command.h"
#include "cli/tool_error.h"
#include "fileio/file_names.h"
#include "hosts/system_host.h"
#include "operatorfile/whole_file.h"
#include "platform/console_text.h"
#include "png/screen_png.h"
#include "setup/host_setup.h"
#include "text/cp437.h"
#include "text/joined.h"
#include "text/quoted.h"
#include "tonight/night_verdict.h"
#include "tonight/passed_over.h"
#include "tonight/tonight.h"
#include "userfile/birthday.h"

namespace bday::bdayctl {
namespace {

struct PreviewOptions {
  std::string date;
  std::string screen = "WELCOME";
  bool raw = false;
  std::string png;
};

// The users of `date` past the greeting's room, on standard error, as
// check and status name them: the screen shows only the first 11.
void NotePassedOver(fileio::Host& host, const announcer::HostConfig& config,
                    const announcer::CalendarDate& date, const std::string& screen,
                    const tonight::PassedOverFinder& seen) {
  const std::string_view tail = std::string_view(screen).substr(
      screen.size() - std::min(screen.size(), announcer::kGreetingMost));
  const std::optional<std::vector<std::string>> greeted = tonight::GreetingAtEnd(tail);
  if (!greeted) return;
  const tonight::PassedOver passed =
      tonight::PassedOverOn(host, config, date, greeted->size(), &seen);
  if (passed.count == 0) return;
  std::cerr << "bdayctl: note: "
            << text::ControlsEscaped(announcer::UserFileName(config.data_prefix)) << ": "
            << tonight::CrowdedDayWords(announcer::DateText(date).substr(0, 5),
                                        greeted->size() + passed.count, passed.named)
            << '\n';
}

int RunPreview(const PreviewOptions& options, const cli::GlobalOptions& global) {
  const announcer::CalendarDate today = announcer::SystemClock().Today();
  announcer::CalendarDate date = today;
  if (!options.date.empty()) {
    const std::optional<announcer::CalendarDate> asked = userfile::ParseDate(options.date, today);
    if (!asked) {
      throw cli::ToolError("--date " + options.date + ": not a date; give MM-DD or YYYY-MM-DD",
                           cli::kExitUsage);
    }
    date = *asked;
  }
  const std::string night = announcer::DateText(date);
  if (!options.png.empty()) png::RequirePngSupport();

  const auto host = hosts::MakeSystemHost();
  // Whom the run passes over is found in the blocks of the user file it
  // reads, so that the file is read once.
  tonight::PassedOverFinder passed(date);
  tonight::TonightsRun run = [&] {
    const tonight::UserFileWatch watch(
        [&passed](const std::string& on_disk, std::uint64_t length, std::uint64_t start,
                  std::string_view bytes) { passed.Take(on_disk, length, start, bytes); });
    return tonight::TonightsRun(*host, date);
  }();
  // No usable bday.dat is a usage error, as for every command.
  if (run.config().error != fileio::kOk)
    throw cli::ToolError(setup::ConfigProblem(run.config()), cli::kExitUsage);
  if (run.ending() != tonight::TonightsRun::Ending::kNormal) {
    throw cli::ToolError("the run of " + night + " fails: " + run.DescribeEnding() +
                         setup::SpecialFilesNote(*host, run.config().config) +
                         " (bdayctl check tells more)");
  }

  const tonight::TonightsRun::Screen screen = run.ScreenOf(options.screen);
  if (screen.device) {
    throw cli::ToolError::About(screen.named,
                                "the screen prefix (line 3 of bday.dat) names a device, so the run "
                                "writes no screen file to show");
  }
  if (!screen.bytes) {
    const std::string template_name =
        announcer::TemplateName(run.config().config.data_prefix, options.screen);
    throw cli::ToolError::About(
        screen.on_disk,
        "not rebuilt by the run of " + night + ": its template " + template_name + " is missing");
  }

  NotePassedOver(*host, run.config().config, date, *screen.bytes, passed);
  if (const std::vector<std::string> sharing =
          setup::VariantsSharingScreen(run.config().config, options.screen);
      sharing.size() > 1) {
    std::cerr << "bdayctl: the run cuts names to " << fileio::kMaxNameLength
              << " bytes, so the screens " << text::Joined(sharing, ", ", " and ")
              << " are one file, " << screen.on_disk
              << ": this is what the run writes there last\n";
  }

  if (!options.png.empty()) {
    // Replaced as a whole, as export's CSV is: never through a name the
    // tool did not make, never over anything but a file.
    const std::string picture = png::RenderPng(*screen.bytes);
    operatorfile::WholeFileWrite png(NamedFromStart(global, options.png),
                                     setup::RunFiles(*host, {}));
    png.Write(picture);
    png.Commit();
  } else if (options.raw) {
    std::cout.write(screen.bytes->data(), static_cast<std::streamsize>(screen.bytes->size()));
  } else {
    std::cout << text::Cp437ToUtf8(*screen.bytes, text::Controls::kAsIs);
  }
  return cli::kExitOk;
}

}  // namespace

CommandRunner AttachPreview(CLI::App& command, const cli::GlobalOptions& global) {
  auto options = std::make_shared<PreviewOptions>();
  command.add_option("--date", options->date, "The night to run for (default: today)")
      ->type_name("MM-DD|YYYY-MM-DD");
  command.add_option("--screen", options->screen, "The screen to show (default: WELCOME)")
      ->type_name("WELCOME|WELCOMEC|WELCOMEG")
      ->transform(
          CLI::IsMember({"WELCOME", "WELCOMEC", "WELCOMEG"}, CLI::ignore_case).description(""));
  CLI::Option* raw =
      command.add_flag("--raw", options->raw, "Write the screen's exact bytes (CP437 and ANSI)");
  const std::string png_help = png::PngSupported() ? "Draw the screen into the PNG file FILE"
                                                   : "Not in this build: it has no PNG support";
  command.add_option("--png", options->png, png_help)->type_name("FILE")->excludes(raw);
  if (!png::PngSupported()) {
    command.description(command.get_description() + " (this build has no PNG support)");
  }
  return [options, &global] { return RunPreview(*options, global); };
}

}  // namespace bday::bdayctl
