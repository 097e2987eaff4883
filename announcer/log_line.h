// What a failed run leaves, piece by piece: the error trap writes these
// pieces and bdayctl reads them back.
//
//   the error log's line   kLogHead, the number, kLogOccurredOn, the date
//                          (DateText), a line end; one write each:
//                          "ERROR # 76 OCCURRED ON 07-04-2024" CR LF
//   the console report     kReportHead, the number, kReportStep, the step's
//                          number, when the log itself cannot be written:
//                          LF "Error 76  at pgm-ctr: 50 "
//
// Each number stands between two blanks (NumberText).
#ifndef BDAY_ANNOUNCER_LOG_LINE_H_
#define BDAY_ANNOUNCER_LOG_LINE_H_

#include <cstddef>
#include <string_view>

namespace bday::announcer {

inline constexpr std::string_view kLogHead = "ERROR #";
inline constexpr std::string_view kLogOccurredOn = "OCCURRED ON ";
inline constexpr std::size_t kLogDateWidth = 10;  // MM-DD-YYYY

inline constexpr std::string_view kReportHead = "\nError";
inline constexpr std::string_view kReportStep = " at pgm-ctr:";

// What stands on either side of each number.
inline constexpr std::string_view kNumberBlank = " ";

}  // namespace bday::announcer

#endif  // BDAY_ANNOUNCER_LOG_LINE_H_
