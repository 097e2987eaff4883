// Everything about a directory tree that a program could change by more
// than reading it: which paths exist, and each one's bytes, mode, owner,
// modification and change times (to the nanosecond). Access times are left
// out, since reading moves them.
#ifndef BDAY_TESTS_SUPPORT_TREE_SNAPSHOT_H_
#define BDAY_TESTS_SUPPORT_TREE_SNAPSHOT_H_

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "tests/support/test_support.h"

namespace bday::testing {

struct PathState {
  std::string bytes;  // files only
  unsigned mode = 0;
  unsigned owner = 0;
  long long modified_ns = 0;
  long long changed_ns = 0;

  bool operator==(const PathState&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PathState& state) {
  return out << "{" << state.bytes.size() << " bytes, mode " << std::oct << state.mode << std::dec
             << ", mtime " << state.modified_ns << ", ctime " << state.changed_ns << "}";
}

using TreeSnapshot = std::map<std::string, PathState>;

inline TreeSnapshot SnapshotOf(const std::filesystem::path& root) {
  TreeSnapshot snapshot;
#ifdef _WIN32
  // Windows has no owner or change time to compare: the attributes (as
  // permissions) and the time of the last write.
  const auto take = [&snapshot, &root](const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    if (error) return;
    PathState state;
    state.mode = static_cast<unsigned>(status.permissions());
    state.modified_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::filesystem::last_write_time(path, error).time_since_epoch())
                            .count();
    if (std::filesystem::is_regular_file(status)) state.bytes = ReadFile(path);
    snapshot.emplace(std::filesystem::relative(path, root).generic_string(), std::move(state));
  };
#else
  const auto take = [&snapshot, &root](const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    PathState state;
    state.mode = st.st_mode;
    state.owner = st.st_uid;
    state.modified_ns = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
    state.changed_ns = st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec;
    if (S_ISREG(st.st_mode)) state.bytes = ReadFile(path);
    snapshot.emplace(std::filesystem::relative(path, root).generic_string(), std::move(state));
  };
#endif
  take(root);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!IsEditLock(entry.path())) take(entry.path());
  }
  return snapshot;
}

}  // namespace bday::testing

#endif  // BDAY_TESTS_SUPPORT_TREE_SNAPSHOT_H_
