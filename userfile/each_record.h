// The loop over a user file: the blocks of whole records UserFileReader
// hands out, and in each the 36-byte records with their numbers in the
// file (from 1). Inline, so that a command's work on each record is
// compiled into the loop as if it were written out there.
#ifndef BDAY_USERFILE_EACH_RECORD_H_
#define BDAY_USERFILE_EACH_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "announcer/user_record.h"
#include "userfile/user_file.h"

namespace bday::userfile {

// Calls `on_record(number, record)` for each record of `records`, a block
// from UserFileReader::Next whose first record is number `first`; `record`
// is the record's 36 bytes, in the block.
template <typename OnRecord>
inline void ForEachRecordIn(std::string_view records, std::uint64_t first, OnRecord&& on_record) {
  const char* const end = records.data() + records.size();
  std::uint64_t number = first;
  for (const char* record = records.data(); record < end;
       record += announcer::kRecordLength, ++number) {
    on_record(number, std::string_view(record, announcer::kRecordLength));
  }
}

// Calls `on_block(first, records)` with each block of whole records that
// `reader` hands out from where it stands, `first` the number of the
// block's first record. When `on_block` returns a bool, false stops the
// loop before the next block is read.
template <typename OnBlock>
inline void ForEachRecordBlock(UserFileReader& reader, OnBlock&& on_block) {
  for (std::string_view records = reader.Next(); !records.empty(); records = reader.Next()) {
    const std::uint64_t first =
        reader.records_read() - records.size() / announcer::kRecordLength + 1;
    if constexpr (std::is_void_v<std::invoke_result_t<OnBlock&, std::uint64_t, std::string_view>>) {
      on_block(first, records);
    } else {
      if (!on_block(first, records)) return;
    }
  }
}

// Calls `on_record(number, record)` for each whole record that `reader`
// hands out from where it stands, in file order.
template <typename OnRecord>
inline void ForEachRecord(UserFileReader& reader, OnRecord&& on_record) {
  ForEachRecordBlock(reader, [&on_record](std::uint64_t first, std::string_view records) {
    ForEachRecordIn(records, first, on_record);
  });
}

}  // namespace bday::userfile

#endif  // BDAY_USERFILE_EACH_RECORD_H_
