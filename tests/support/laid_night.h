// One host's files laid twice, in memory and on disk, with the same times,
// so that what bdayctl finds through a MemHost can be held against what it
// finds on the real host.
#ifndef BDAY_TESTS_SUPPORT_LAID_NIGHT_H_
#define BDAY_TESTS_SUPPORT_LAID_NIGHT_H_

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/mem_host.h"
#include "tests/support/test_support.h"

namespace bday::testing {

struct LaidFile {
  enum class Kind { kFile, kReadOnly, kFifo };
  std::string path;  // from the host's root
  std::string bytes;
  Kind kind = Kind::kFile;
};

// Seconds since 1970 of `hour`:`minute` local time on `date`.
inline std::int64_t LocalSeconds(const announcer::CalendarDate& date, int hour, int minute) {
  std::tm local{};
  local.tm_year = date.year - 1900;
  local.tm_mon = date.month - 1;
  local.tm_mday = date.day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

inline void Lay(MemHost& host, const std::vector<LaidFile>& files) {
  for (const LaidFile& file : files) {
    if (file.kind == LaidFile::Kind::kFifo) {
      host.AddSpecial(file.path, fileio::FileKind::kFifo);
      continue;
    }
    host.AddFile(file.path, file.bytes);
    if (file.kind == LaidFile::Kind::kReadOnly) host.SetReadOnly(file.path);
  }
}

#ifndef _WIN32
inline void Lay(const std::filesystem::path& root, const std::vector<LaidFile>& files) {
  for (const LaidFile& file : files) {
    const std::filesystem::path path = root / file.path;
    std::filesystem::create_directories(path.parent_path());
    if (file.kind == LaidFile::Kind::kFifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path;
      continue;
    }
    WriteFile(path, file.bytes);
    if (file.kind == LaidFile::Kind::kReadOnly) {
      std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    }
  }
}

// Gives every file under `root` the time its twin in `memory` has.
inline void CopyTimes(MemHost& memory, const std::filesystem::path& root) {
  for (const auto& [name, bytes] : FilesUnder(root)) {
    std::int64_t seconds = 0;
    ASSERT_EQ(memory.LastModified(name, &seconds), 0) << name;
    const timespec times[2] = {{static_cast<time_t>(seconds), 0},
                               {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / name).c_str(), times, 0), 0) << name;
  }
}
#endif

}  // namespace bday::testing

#endif  // BDAY_TESTS_SUPPORT_LAID_NIGHT_H_
