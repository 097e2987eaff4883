// The layout of one record of the user file: a flat run of 36-byte records
// with no header, no separators and no count. A trailing piece shorter than
// a record is not a record.
//
//   bytes 0-30   UserName     the name as the greeting shows it, all 31 bytes
//   bytes 31-35  BirthdayKey  MM-DD, two digits each; no year
#ifndef BDAY_ANNOUNCER_USER_RECORD_H_
#define BDAY_ANNOUNCER_USER_RECORD_H_

#include <cstddef>

namespace bday::announcer {

inline constexpr std::size_t kRecordLength = 36;
inline constexpr std::size_t kNameWidth = 31;
inline constexpr std::size_t kKeyWidth = 5;
static_assert(kNameWidth + kKeyWidth == kRecordLength);
// The fields in the order the run lays them over a record: the name, then
// the key.
inline constexpr std::size_t kKeyOffset = kNameWidth;

}  // namespace bday::announcer

#endif  // BDAY_ANNOUNCER_USER_RECORD_H_
