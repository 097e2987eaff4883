// OpenPipe on Linux. Whether a writer is there is asked with tee(), which
// copies what the pipe holds into a pipe of our own without taking it: it
// answers 0 for an empty pipe that nobody writes and EAGAIN for an empty
// one that somebody does, where a read would take the bytes and a poll
// cannot tell a writer yet to come from none.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pipe_input.h"

namespace bday::platform {

int OpenPipe(const std::string& path, fileio::Handle* handle) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  int scratch[2] = {-1, -1};
  if (::pipe2(scratch, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  ssize_t copied = -1;
  do {
    copied = ::tee(fd, scratch[1], 1, SPLICE_F_NONBLOCK);
  } while (copied < 0 && errno == EINTR);
  const int error = copied < 0 ? errno : 0;
  ::close(scratch[0]);
  ::close(scratch[1]);
  int answer = 0;
  if (copied == 0) {
    answer = kNoWriterCode;
  } else if (copied < 0 && error != EAGAIN) {
    answer = error;
  } else {
    // Reads from here on wait for the writer, as a pipe is read.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) answer = errno;
  }
  if (answer != 0) {
    ::close(fd);
    return answer;
  }
  *handle = fd;
  return 0;
}

}  // namespace bday::platform
