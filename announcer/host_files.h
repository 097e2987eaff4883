// The names of the files a run reads and writes. Each is a prefix from
// bday.dat joined to a fixed name with nothing in between, so a directory
// prefix must end in its separator; the file layer upper-cases and matches
// them ignoring case. bday and bdayctl both build names here.
#ifndef BDAY_ANNOUNCER_HOST_FILES_H_
#define BDAY_ANNOUNCER_HOST_FILES_H_

#include <array>
#include <string>
#include <string_view>

namespace bday::announcer {

inline constexpr std::string_view kConfigFileName = "bday.dat";  // in the current directory
inline constexpr std::string_view kUserFileName = "bday.usr";
inline constexpr std::string_view kErrorLogName = "BDERROR";
inline constexpr std::string_view kTemplateSuffix = ".ORI";

// The screens, in the order a run rebuilds them.
inline constexpr std::array<std::string_view, 3> kWelcomeVariants = {"WELCOME", "WELCOMEC",
                                                                     "WELCOMEG"};

inline std::string UserFileName(std::string_view data_prefix) {
  return std::string(data_prefix).append(kUserFileName);
}
inline std::string TemplateName(std::string_view data_prefix, std::string_view variant) {
  return std::string(data_prefix).append(variant).append(kTemplateSuffix);
}
inline std::string ScreenName(std::string_view screen_prefix, std::string_view variant) {
  return std::string(screen_prefix).append(variant);
}
inline std::string ErrorLogName(std::string_view data_prefix) {
  return std::string(data_prefix).append(kErrorLogName);
}

}  // namespace bday::announcer

#endif  // BDAY_ANNOUNCER_HOST_FILES_H_
