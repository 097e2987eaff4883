// A UNIX socket's name in the file system, for tests of a socket where a
// file belongs (Linux only).
#pragma once

#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace bday::testing {

// Binds a socket at `path`, in the place of whatever is there, and closes
// it: the name stays, with nobody listening.
inline void MakeSocket(const std::filesystem::path& path) {
  std::filesystem::remove(path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  ASSERT_LT(name.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);
  ASSERT_EQ(bound, 0) << name;
}

}  // namespace bday::testing
#endif
