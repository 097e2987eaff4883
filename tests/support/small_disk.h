// A tmpfs of a chosen size, for tests of a full disk (Linux only).
#pragma once

#ifndef _WIN32
#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace bday::testing {

// A tmpfs of `size` mounted at `path` while it lives, where the system
// lets this process mount one.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& path, const std::string& size) : path_(path) {
    std::filesystem::create_directories(path);
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  [[nodiscard]] bool mounted() const { return mounted_; }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
};

}  // namespace bday::testing
#endif
