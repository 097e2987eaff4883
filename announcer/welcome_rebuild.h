// Rebuilds one welcome screen from its template and appends the greeting.
#ifndef BDAY_ANNOUNCER_WELCOME_REBUILD_H_
#define BDAY_ANNOUNCER_WELCOME_REBUILD_H_

#include <string_view>

#include "announcer/run_context.h"

namespace bday::announcer {

// Copies DataPrefix + variant + ".ORI" line by line into ScreenPrefix +
// variant, then writes the greeting. A missing template passes the variant
// over without touching its screen; the screen is cut only once the
// template is open. Expects no channel open and leaves none open.
void RebuildWelcome(RunContext& run, std::string_view variant);

}  // namespace bday::announcer

#endif  // BDAY_ANNOUNCER_WELCOME_REBUILD_H_
