/*
 * Reads the two lines a failed run can leave by taking known pieces off the front of a view, and
 * puts an error number into words. Each step moves the view on when its piece matches, so the
 * steps chain with && and the first mismatch ends the parse with nothing. The fixed pieces come
 * from announcer/log_line.h, so a parse follows the wording declared there.
 */
#include "tonight/error_log.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "announcer/log_line.h"
#include "fileio/error_numbers.h"
#include "fileio/file_channels.h"

namespace bday::tonight {
namespace {

// Takes `prefix` off the front of `*text`; false when it is not there.
bool Take(std::string_view* text, std::string_view prefix) {
  if (text->substr(0, prefix.size()) != prefix) return false;
  text->remove_prefix(prefix.size());
  return true;
}

// Takes a whole number of 1 to 3 digits off the front of `*text`.
bool TakeNumber(std::string_view* text, int* number) {
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), *number);
  const auto digits = static_cast<std::size_t>(end - text->data());
  // Four digits are refused, not cut to three. `*number` may already be set by then, so it counts
  // only on true.
  if (error != std::errc() || digits == 0 || digits > 3) return false;
  text->remove_prefix(digits);
  return true;
}

// Takes a number as NumberText writes it, between two blanks.
bool TakeNumberText(std::string_view* text, int* number) {
  return Take(text, announcer::kNumberBlank) && TakeNumber(text, number) &&
         Take(text, announcer::kNumberBlank);
}

bool IsDate(std::string_view text) {
  if (text.size() != announcer::kLogDateWidth || text[2] != '-' || text[5] != '-') return false;
  const auto digit = [text](std::size_t i) {
    return std::isdigit(static_cast<unsigned char>(text[i])) != 0;
  };
  // The shape alone is checked, not the range of month or day.
  return std::ranges::all_of(std::array<std::size_t, 8>{0, 1, 3, 4, 6, 7, 8, 9}, digit);
}

}  // namespace

std::optional<LoggedError> ParseErrorLog(std::string_view text) {
  LoggedError logged;
  if (!Take(&text, announcer::kLogHead) || !TakeNumberText(&text, &logged.number) ||
      !Take(&text, announcer::kLogOccurredOn)) {
    return std::nullopt;
  }
  logged.date = std::string(text.substr(0, announcer::kLogDateWidth));
  // A text shorter than a date is taken whole, and IsDate then refuses it by its width.
  text.remove_prefix(std::min(announcer::kLogDateWidth, text.size()));
  // Either nothing or one line end may follow the date.
  if (!IsDate(logged.date) || (!text.empty() && text != fileio::kLineEnd)) return std::nullopt;
  return logged;
}

std::optional<LoggedError> ParseFatalReport(std::string_view text) {
  LoggedError logged;
  // `date` stays empty here, and nothing may follow the step's closing blank.
  if (!Take(&text, announcer::kReportHead) || !TakeNumberText(&text, &logged.number) ||
      !Take(&text, announcer::kReportStep) || !TakeNumberText(&text, &logged.step) ||
      !text.empty()) {
    return std::nullopt;
  }
  return logged;
}

std::string ErrorWords(int number) {
  return std::string(fileio::ErrorMeaning(number)) + " (error " + std::to_string(number) + ")";
}

}  // namespace bday::tonight
