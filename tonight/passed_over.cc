/*
 * Finds the users whose birthday is the day asked about but who come after the greeting's slots
 * are full, and puts them into words. A PassedOverFinder is fed either raw blocks through Take,
 * which cuts them into whole records for Records, or whole records directly. PassedOverOn uses the
 * answer of a finder already fed when that one is complete, and otherwise reads the file with a
 * new one.
 */
#include "tonight/passed_over.h"

#include <algorithm>
#include <cstring>

#include "announcer/greeting.h"
#include "announcer/host_files.h"
#include "cli/tool_error.h"
#include "setup/host_setup.h"
#include "userfile/each_record.h"
#include "userfile/user_file.h"
#include "userfile/user_name.h"

namespace bday::tonight {

std::string PassedOverWords(const std::vector<PassedOverUser>& named, std::uint64_t count) {
  std::string words;
  for (const PassedOverUser& user : named) {
    if (!words.empty()) words += ", ";
    words +=
        "record " + std::to_string(user.record) + " (" + userfile::NameForDisplay(user.name) + ")";
  }
  if (count > named.size()) {
    words += (words.empty() ? "" : " and ") + std::to_string(count - named.size()) + " more";
  }
  return words;
}

// `users` must not be below the number of slots, as the subtraction is unsigned: 13 users less 11
// slots gives 2 passed over.
std::string CrowdedDayWords(std::string_view key, std::uint64_t users,
                            const std::vector<PassedOverUser>& named) {
  const std::string slots = std::to_string(announcer::kBirthdaySlots);
  return std::to_string(users) + " users share the birthday " + std::string(key) +
         ", and the greeting has room for " + slots + ": the run greets the first " + slots +
         " in file order, so the file's order decides, and passes over " +
         PassedOverWords(named, users - announcer::kBirthdaySlots);
}

namespace {

// The key of the records a run on `date` greets: MM-DD.
std::string KeyOn(const announcer::CalendarDate& date) {
  return announcer::DateText(date).substr(0, announcer::kKeyWidth);
}

}  // namespace

PassedOverFinder::PassedOverFinder(const announcer::CalendarDate& date) : key_(KeyOn(date)) {}

void PassedOverFinder::Record(std::uint64_t number, const char* record) {
  // matches_ counts the greeted too, so with 11 slots the 12th match is the first passed over. Of
  // 36 matches, count ends at 25 and named stops at 20.
  if (++matches_ <= announcer::kBirthdaySlots) return;
  ++passed_.count;
  if (passed_.named.size() < kPassedOverNamed) {
    passed_.named.push_back(
        {number, std::string(userfile::RecordName({record, announcer::kRecordLength}))});
  }
}

// `size` must be a multiple of the record length, or the last step reads past the end. Numbering
// goes on from records_, so calls must follow file order.
void PassedOverFinder::Records(const char* bytes, std::size_t size) {
  // The run's test, the key's five bytes as they stand against MM-DD, as
  // one 4-byte and one 1-byte compare: the loop is the cost of a record.
  static_assert(announcer::kKeyWidth == 5);
  std::uint32_t head = 0;
  std::memcpy(&head, key_.data(), 4);
  const char last = key_[4];
  const char* const end = bytes + size;
  std::uint64_t number = records_;
  for (const char* record = bytes; record < end; record += announcer::kRecordLength) {
    ++number;
    std::uint32_t at = 0;
    // Copied rather than cast, since a key may stand at an unaligned address; both sides are
    // loaded alike, so byte order does not matter.
    std::memcpy(&at, record + announcer::kKeyOffset, 4);
    if (at == head && record[announcer::kKeyOffset + 4] == last) [[unlikely]] {
      Record(number, record);
    }
  }
  records_ = number;
}

void PassedOverFinder::Take(const std::string& on_disk, std::uint64_t length, std::uint64_t start,
                            std::string_view bytes) {
  if (broken_) return;
  if (!taken_) {
    taken_ = true;
    on_disk_ = on_disk;
    length_ = length;
  }
  // next_ starts at 0 and never passes length_, so the first block must begin the file and the
  // subtraction cannot wrap. One misfit spoils the finder for good, as later record numbers would
  // be off.
  if (on_disk != on_disk_ || length != length_ || start != next_ ||
      bytes.size() > length_ - next_) {
    broken_ = true;
    return;
  }
  // Moved on before a trailing piece is dropped, so that Found's test against length_ also holds
  // for a file that ends within a record.
  next_ += bytes.size();
  // Only whole records count: a trailing piece is none.
  const std::uint64_t whole = length_ / announcer::kRecordLength * announcer::kRecordLength;
  const std::uint64_t from = start;
  if (from >= whole) return;
  bytes = bytes.substr(
      0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), whole - from)));
  // Completes a record split between blocks. Were records 100 bytes and blocks 250, the first
  // block would leave 50 bytes carried and the next would give 50 to finish record 3. A block too
  // short for that only adds its bytes.
  if (!carried_.empty()) {
    const std::size_t take = std::min(announcer::kRecordLength - carried_.size(), bytes.size());
    carried_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (carried_.size() < announcer::kRecordLength) return;
    Records(carried_.data(), carried_.size());
    carried_.clear();
  }
  const std::size_t records = bytes.size() / announcer::kRecordLength * announcer::kRecordLength;
  Records(bytes.data(), records);
  carried_.assign(bytes.substr(records));
}

const PassedOver* PassedOverFinder::Found(std::string_view key, const std::string& on_disk) const {
  if (!taken_ || broken_ || next_ != length_ || key != key_ || on_disk != on_disk_) {
    return nullptr;
  }
  return &passed_;
}

PassedOver PassedOverOn(fileio::Host& host, const announcer::HostConfig& config,
                        const announcer::CalendarDate& date, std::size_t greeted,
                        const PassedOverFinder* seen) {
  // Free slots mean that nobody was left out. A full greeting does not prove the opposite: with
  // exactly 11 matches the count comes out as 0.
  if (greeted < announcer::kBirthdaySlots) return {};
  fileio::ErrorNumber error = fileio::kOk;
  const std::optional<setup::HostFile> file =
      setup::LocateHostFile(host, announcer::UserFileName(config.data_prefix), &error);
  if (!file || !file->exists || error != fileio::kOk) return {};
  if (seen != nullptr) {
    if (const PassedOver* found = seen->Found(KeyOn(date), file->on_disk); found != nullptr) {
      return *found;
    }
  }
  try {
    userfile::UserFileReader reader(host, file->on_disk);
    PassedOverFinder finder(date);
    userfile::ForEachRecordBlock(reader, [&finder](std::uint64_t, std::string_view records) {
      finder.Records(records.data(), records.size());
    });
    return finder.passed();
  } catch (const cli::ToolError&) {
    return {};  // the run's own scan says what is wrong with the file
  }
}

}  // namespace bday::tonight
