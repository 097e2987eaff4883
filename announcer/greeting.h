// The texts of the greeting block that ends every rebuilt screen.
#ifndef BDAY_ANNOUNCER_GREETING_H_
#define BDAY_ANNOUNCER_GREETING_H_

#include <string_view>

namespace bday::announcer {

inline constexpr std::string_view kGreetingHead = "Happy Birthday to the following users:";
inline constexpr std::string_view kNoBirthdays = "None of our users have birthdays today.";

}  // namespace bday::announcer

#endif  // BDAY_ANNOUNCER_GREETING_H_
