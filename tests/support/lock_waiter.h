// A sign that another process waits for a lock this one holds: the kernel
// lists a process blocked in flock() in /proc/locks ("-> FLOCK ... inode"),
// so a test holds its lock until the edit it runs waits for it, however
// slow the machine, instead of for a fixed time. Linux only.
#ifndef BDAY_TESTS_SUPPORT_LOCK_WAITER_H_
#define BDAY_TESTS_SUPPORT_LOCK_WAITER_H_

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace bday::testing {

// Whether a process is blocked on an flock() of `locked` now.
inline bool SomeoneWaitsForTheLockOf(const std::filesystem::path& locked) {
  struct stat st {};
  if (::stat(locked.c_str(), &st) != 0) return false;
  // "2: -> FLOCK  ADVISORY  WRITE 23557 fe:00:10955854 0 EOF"
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Waits until a process is blocked on an flock() of `locked`, or until
// `stop` is set (the run that was to wait has ended), or, as a guard
// against a hang, `guard` has passed; whether one was seen.
inline bool AwaitAWaiterForTheLockOf(const std::filesystem::path& locked,
                                     const std::atomic<bool>& stop,
                                     std::chrono::seconds guard = std::chrono::seconds(600)) {
  const auto until = std::chrono::steady_clock::now() + guard;
  while (!stop && std::chrono::steady_clock::now() < until) {
    if (SomeoneWaitsForTheLockOf(locked)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return SomeoneWaitsForTheLockOf(locked);
}

}  // namespace bday::testing

#endif  // BDAY_TESTS_SUPPORT_LOCK_WAITER_H_
