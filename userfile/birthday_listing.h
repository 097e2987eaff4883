// Which records a listing of the user file holds, and in which order: all
// of them, or those of one day or one month, in file order, which is the
// order of the greeting; or those of the coming days, in calendar order.
#ifndef BDAY_USERFILE_BIRTHDAY_LISTING_H_
#define BDAY_USERFILE_BIRTHDAY_LISTING_H_

#include <optional>
#include <string>

#include "announcer/clock.h"
#include "userfile/record_lines.h"
#include "userfile/user_file.h"

namespace bday::userfile {

// The records whose key is `key` (MM-DD), or else those with a valid key in
// the month `month_prefix` ("MM-"), or else, with neither, every record.
void ListRecords(UserFileReader& reader, RecordLines& lines, const std::optional<std::string>& key,
                 const std::string& month_prefix);

// The records of the `days` days from `today` on (1 to 366), a day after
// another, each day's records in file order. Reads the file more than once.
void ListComingDays(UserFileReader& reader, RecordLines& lines, int days,
                    announcer::CalendarDate today);

}  // namespace bday::userfile

#endif  // BDAY_USERFILE_BIRTHDAY_LISTING_H_
