// The users born on a day past the greeting's room: the run greets the
// first 11 matches in file order and passes over the rest. One wording for
// all who say so (check's crowded day, status, preview).
#ifndef BDAY_TONIGHT_PASSED_OVER_H_
#define BDAY_TONIGHT_PASSED_OVER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "announcer/clock.h"
#include "announcer/config_file.h"
#include "fileio/host.h"

namespace bday::tonight {

struct PassedOverUser {
  std::uint64_t record = 0;  // its number in the file, from 1
  std::string name;          // the record's 31 bytes as stored
};

// The users a run on one day passes over: the first few named, all counted.
struct PassedOver {
  std::vector<PassedOverUser> named;
  std::uint64_t count = 0;
};

// Passed-over users named before the rest are only counted.
inline constexpr std::size_t kPassedOverNamed = 20;

// "record 12 (Cy), record 13 (Dee) and 3 more": `named` by record number
// and name as shown, then how many of `count` are left.
std::string PassedOverWords(const std::vector<PassedOverUser>& named, std::uint64_t count);

// "13 users share the birthday 07-04, and the greeting has room for 11:
// the run greets the first 11 in file order, ... and passes over record 12
// (Cy), record 13 (Dee)": a day of more users than the greeting has room
// for, `users` of them in all and the first passed over `named`.
std::string CrowdedDayWords(std::string_view key, std::uint64_t users,
                            const std::vector<PassedOverUser>& named);

// Whom a run on one day passes over, found from the blocks of the user
// file that a replay of the run reads (BlockCacheHost::Watch), so that
// PassedOverOn need not read the file again. What it finds is used only
// when the blocks were the whole file, in order, each once.
class PassedOverFinder {
 public:
  explicit PassedOverFinder(const announcer::CalendarDate& date);

  // A block read of the file `on_disk`, `length` long as the replay
  // measured it: its offset in the file and its bytes.
  void Take(const std::string& on_disk, std::uint64_t length, std::uint64_t start,
            std::string_view bytes);

  // Whom a run on `key` (MM-DD) passes over, when the blocks taken were
  // the whole of the file `on_disk`; else nothing.
  [[nodiscard]] const PassedOver* Found(std::string_view key, const std::string& on_disk) const;

  // Whole records, in file order from the first, instead of Take's blocks;
  // then passed() is whom the run passes over among them.
  void Records(const char* bytes, std::size_t size);
  [[nodiscard]] const PassedOver& passed() const { return passed_; }

 private:
  void Record(std::uint64_t number, const char* record);

  std::string key_;
  std::string on_disk_;
  std::uint64_t length_ = 0;
  std::uint64_t next_ = 0;     // the offset the next block must start at
  bool taken_ = false;         // a block was taken
  bool broken_ = false;        // a block came out of order, of another file or length
  std::uint64_t records_ = 0;  // records seen
  std::uint64_t matches_ = 0;
  std::string carried_;  // the front of a record the next block ends
  PassedOver passed_;
};

// Whom a run on `date` passes over, read from the user file that `config`
// names; nothing passed over when it cannot be read. Reads the file only
// when `greeted`, the number the run greets, fills the greeting, and
// `seen` (when given) did not find the answer in the blocks a replay read.
PassedOver PassedOverOn(fileio::Host& host, const announcer::HostConfig& config,
                        const announcer::CalendarDate& date, std::size_t greeted,
                        const PassedOverFinder* seen = nullptr);

}  // namespace bday::tonight

#endif  // BDAY_TONIGHT_PASSED_OVER_H_
