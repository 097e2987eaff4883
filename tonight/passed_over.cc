#include "tonight/passed_over.h"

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

std::string CrowdedDayWords(std::string_view key, std::uint64_t users,
                            const std::vector<PassedOverUser>& named) {
  const std::string slots = std::to_string(announcer::kBirthdaySlots);
  return std::to_string(users) + " users share the birthday " + std::string(key) +
         ", and the greeting has room for " + slots + ": the run greets the first " + slots +
         " in file order, so the file's order decides, and passes over " +
         PassedOverWords(named, users - announcer::kBirthdaySlots);
}

PassedOver PassedOverOn(fileio::Host& host, const announcer::HostConfig& config,
                        const announcer::CalendarDate& date, std::size_t greeted) {
  PassedOver passed;
  if (greeted < announcer::kBirthdaySlots) return passed;
  fileio::ErrorNumber error = fileio::kOk;
  const std::optional<setup::HostFile> file =
      setup::LocateHostFile(host, announcer::UserFileName(config.data_prefix), &error);
  if (!file || !file->exists || error != fileio::kOk) return passed;
  // The run's test: the key's five bytes as they stand, against MM-DD.
  const std::string key = announcer::DateText(date).substr(0, announcer::kKeyWidth);
  try {
    userfile::UserFileReader reader(host, file->on_disk);
    std::size_t matches = 0;
    userfile::ForEachRecord(reader, [&](std::uint64_t number, std::string_view record) {
      if (std::memcmp(record.data() + announcer::kNameWidth, key.data(), key.size()) != 0) return;
      if (++matches <= announcer::kBirthdaySlots) return;
      ++passed.count;
      if (passed.named.size() < kPassedOverNamed) {
        passed.named.push_back({number, std::string(userfile::RecordName(record))});
      }
    });
  } catch (const cli::ToolError&) {
    return {};  // the run's own scan says what is wrong with the file
  }
  return passed;
}

}  // namespace bday::tonight
