/*
 * Builds fixed-length user records and reads them back from a file whose length at open bounds
 * every read. Next hands out views of one buffer and carries an unfinished record over to its next
 * call, so a view holds only until then. ReadRecords reads by position into the caller's string
 * and leaves that buffer and its counters alone.
 */
#include "userfile/user_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "cli/tool_error.h"
#include "setup/host_setup.h"
#include "text/byte_scan.h"
#include "userfile/user_name.h"

namespace bday::userfile {

using announcer::kKeyWidth;
using announcer::kNameWidth;
using announcer::kRecordLength;

std::string MakeRecord(std::string_view name, std::string_view key) {
  std::string record;
  MakeRecordIn(&record, name, key);
  return record;
}

void MakeRecordIn(std::string* record, std::string_view name, std::string_view key) {
  // Written in place: a record made for every row of an import costs a few
  // stores, not the string's growth.
  record->resize(kRecordLength);
  char* const at = record->data();
  // The blanks go in first, so a short name or key leaves blanks behind it; neither may point into
  // *record, which is overwritten here.
  std::memset(at, ' ', kRecordLength);
  name = name.substr(0, kNameWidth);
  key = key.substr(0, kKeyWidth);
  std::memcpy(at, name.data(), name.size());
  std::memcpy(at + kNameWidth, key.data(), key.size());
}

UserFileReader::UserFileReader(fileio::Host& host, std::string path)
    : input_(host, RefuseDevice(host, std::move(path)), /*missing_is_empty=*/true),
      buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

std::string UserFileReader::RefuseDevice(fileio::Host& host, std::string path) {
  if (const setup::FileKindOf kind = setup::KindOf(host, path); kind.device()) {
    throw cli::ToolError::About(path, kind.words + ", not a file");
  }
  return path;
}

std::string_view UserFileReader::Next() {
  // The unfinished record after what was handed out moves to the front.
  if (handed_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + handed_, carried_);
    handed_ = 0;
  }
  for (;;) {
    char* const into = buffer_.get() + carried_;
    // No further than the length at open: what grows meanwhile, or a node
    // that never ends, is not read.
    const std::size_t room = static_cast<std::size_t>(
        std::min<std::uint64_t>(kBufferSize - carried_, input_.length() - offset_));
    if (room == 0) return {};
    const std::size_t got = rewound_ ? input_.ReadAt(offset_, into, room) : input_.Read(into, room);
    offset_ += got;
    if (got == 0) return {};
    const std::size_t filled = carried_ + got;
    // With 36-byte records, 28 bytes carried and 72 read make 100 filled: 72 are handed out and 28
    // carried again.
    const std::size_t whole = filled - filled % kRecordLength;
    carried_ = filled - whole;
    if (whole == 0) continue;
    handed_ = whole;
    records_read_ += whole / kRecordLength;
    return {buffer_.get(), whole};
  }
}

void UserFileReader::Rewind() {
  rewound_ = true;
  offset_ = 0;
  // A trailing piece kept from the last pass would otherwise be joined to the first record.
  carried_ = 0;
  handed_ = 0;
  records_read_ = 0;
}

bool UserFileReader::ReadRecord(std::uint64_t number, std::string* record) {
  return ReadRecords(number, 1, record) == 1;
}

std::uint64_t UserFileReader::ReadRecords(std::uint64_t first, std::uint64_t count,
                                          std::string* records) {
  const std::uint64_t offset = (first - 1) * kRecordLength;
  // The inner min keeps the subtraction from wrapping when `first` lies past the end: size is then
  // 0. In a file of 100 bytes, first 2 and count 5 give offset 36 and size 64, so 1 is returned
  // and *records also holds the 28 bytes after that record.
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(
      count * kRecordLength, input_.length() - std::min(offset, input_.length())));
  records->resize(size);
  std::size_t got = 0;
  while (got < size) {
    const std::size_t more = input_.ReadAt(offset + got, records->data() + got, size - got);
    if (more == 0) break;
    got += more;
  }
  records->resize(got);
  return got / kRecordLength;
}

}  // namespace bday::userfile
