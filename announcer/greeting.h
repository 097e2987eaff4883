// The greeting block that ends every rebuilt screen: its texts, its lines in
// order and their sizes. The run writes it line by line; bdayctl rebuilds it
// from the same lines to find it at the end of a screen.
//
//   users greeted             nobody greeted
//   kGreetingHead             kGreetingHead
//   (blank)                   (blank)
//   a name per user greeted   kNoBirthdays
//                             (blank)
//
// Every line ends in CR LF. A name is the record's 31 bytes as they stand.
#ifndef BDAY_ANNOUNCER_GREETING_H_
#define BDAY_ANNOUNCER_GREETING_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "announcer/step_locator.h"
#include "announcer/user_record.h"
#include "fileio/file_channels.h"

namespace bday::announcer {

inline constexpr std::string_view kGreetingHead = "Happy Birthday to the following users:";
inline constexpr std::string_view kNoBirthdays = "None of our users have birthdays today.";

// The greeting names at most this many users a day; later matches that day
// are passed over.
inline constexpr std::size_t kBirthdaySlots = 11;

// Hands each line of the greeting for `names`, without its line end, to
// `line` with the step that writes it, in order.
template <typename Line>
void ForEachGreetingLine(std::span<const std::string> names, Line&& line) {
  line(StepLocator::kWriteGreeting, kGreetingHead);
  if (!names.empty()) {
    line(StepLocator::kWriteNamesBlank, std::string_view());
    for (const std::string& name : names) line(StepLocator::kWriteName, std::string_view(name));
  } else {
    line(StepLocator::kWriteNoneBlankBefore, std::string_view());
    line(StepLocator::kWriteNoneText, kNoBirthdays);
    line(StepLocator::kWriteNoneBlankAfter, std::string_view());
  }
}

// The head and the blank line after it, the same in both forms: 42 bytes.
inline constexpr std::size_t kGreetingOpening = kGreetingHead.size() + 2 * fileio::kLineEnd.size();
// One name's line: 33 bytes.
inline constexpr std::size_t kGreetedLine = kNameWidth + fileio::kLineEnd.size();
// The most bytes a greeting takes: the opening and every place filled.
inline constexpr std::size_t kGreetingMost = kGreetingOpening + kBirthdaySlots * kGreetedLine;
static_assert(kGreetingMost >=
              kGreetingOpening + kNoBirthdays.size() + 2 * fileio::kLineEnd.size());

}  // namespace bday::announcer

#endif  // BDAY_ANNOUNCER_GREETING_H_
