// Reading what a failed run leaves: the line of the error log
// ("ERROR # 76 OCCURRED ON 07-04-2024") and the last-resort report on the
// console ("Error 76  at pgm-ctr: 50 "), and saying what they mean.
#ifndef BDAY_TONIGHT_ERROR_LOG_H_
#define BDAY_TONIGHT_ERROR_LOG_H_

#include <optional>
#include <string>
#include <string_view>

namespace bday::tonight {

struct LoggedError {
  int number = 0;
  std::string date;  // MM-DD-YYYY, as the log has it; empty for the console report
  int step = -1;     // the console report's step number; -1 for the log
};

// The error log's line; nothing when `text` is not one.
std::optional<LoggedError> ParseErrorLog(std::string_view text);

// The console report; nothing when `text` is not one.
std::optional<LoggedError> ParseFatalReport(std::string_view text);

// "a directory on the way does not exist (error 76)".
std::string ErrorWords(int number);

}  // namespace bday::tonight

#endif  // BDAY_TONIGHT_ERROR_LOG_H_
