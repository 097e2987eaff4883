/*
 * Streams a template on channel 1 to a screen on channel 2, then ends the screen with the names
 * the scan left in the run's state. The trap returns only for success or a 53, so the one failure
 * tested here is template_missing. The caller must clear that flag before each variant, or one
 * missing template would skip the rest.
 */
#include "announcer/welcome_rebuild.h"

#include "announcer/greeting.h"
#include "announcer/host_files.h"

namespace bday::announcer {

using fileio::ChannelMode;

void RebuildWelcome(RunContext& run, std::string_view variant) {
  RunState& state = run.state;
  ErrorTrap& trap = run.trap;
  fileio::FileChannels& files = run.files;

  trap.Step(StepLocator::kOpenTemplate,
            files.OpenChannel(1, TemplateName(state.config.data_prefix, variant),
                              ChannelMode::kInput, 128));
  if (state.template_missing) {
    files.CloseAll();
    return;
  }
  trap.Step(StepLocator::kCreateScreen,
            files.OpenChannel(2, ScreenName(state.config.screen_prefix, variant),
                              ChannelMode::kOutput, 128));

  for (;;) {
    // Starts true, so the loop still ends if AtEnd returns a 53 without setting it.
    bool at_end = true;
    trap.Step(StepLocator::kTemplateAtEnd, files.AtEnd(1, &at_end));
    if (at_end) break;
    trap.Step(StepLocator::kReadTemplateLine, files.ReadLine(1, &state.line));
    trap.Step(StepLocator::kWriteScreenLine, files.WriteLine(2, state.line));
  }
  trap.Step(StepLocator::kCloseTemplate, files.CloseChannel(1));

  // Covers only the filled slots; with a count of 0 the span is empty and the no-birthdays form is
  // written.
  ForEachGreetingLine(
      std::span<const std::string>(state.birthday_names.data(), state.birthday_count),
      [&](StepLocator where, std::string_view line) {
        trap.Step(where, files.WriteLine(2, line));
      });
  trap.Step(StepLocator::kCloseScreen, files.CloseChannel(2));
}

}  // namespace bday::announcer
