/*
 * Reads the start or the end of a file into a string. Both functions open the file, let Fill read
 * the range and close the handle whether or not the reading worked. If the open fails, `bytes` is
 * left as it was.
 */
#include "setup/host_reads.h"

#include <algorithm>
#include <cstdint>

namespace bday::setup {
namespace {

// Fills `bytes` from `offset` on with positioned reads until it is full or
// the file ends; keeps what came.
fileio::ErrorNumber Fill(fileio::Host& host, fileio::Handle handle, std::uint64_t offset,
                         std::size_t limit, std::string* bytes) {
  bytes->assign(limit, '\0');
  std::size_t have = 0;
  fileio::ErrorNumber result = fileio::kOk;
  while (have < limit) {
    std::size_t got = 0;
    if (const int error =
            host.ReadAt(handle, offset + have, bytes->data() + have, limit - have, &got);
        error != 0) {
      result = host.ErrorNumberFor(error);
      break;
    }
    // A read may bring less than was asked for, so only a read of nothing counts as the end of the
    // file.
    if (got == 0) break;
    have += got;
  }
  bytes->resize(have);
  return result;
}

}  // namespace

fileio::ErrorNumber ReadHead(fileio::Host& host, const std::string& path, std::size_t limit,
                             std::string* bytes) {
  fileio::Handle handle = -1;
  if (const int error = host.Open(path, fileio::OpenHow::kReadExisting, &handle); error != 0) {
    return host.ErrorNumberFor(error);
  }
  const fileio::ErrorNumber result = Fill(host, handle, 0, limit, bytes);
  host.Close(handle);
  return result;
}

fileio::ErrorNumber ReadTail(fileio::Host& host, const std::string& path, std::size_t limit,
                             std::string* bytes) {
  fileio::Handle handle = -1;
  if (const int error = host.Open(path, fileio::OpenHow::kReadExisting, &handle); error != 0) {
    return host.ErrorNumberFor(error);
  }
  std::uint64_t length = 0;
  fileio::ErrorNumber result = host.ErrorNumberFor(host.Length(handle, &length));
  if (result == fileio::kOk) {
    // A file of 100 bytes with a limit of 30 starts at 70; with a limit of 300 the minimum is 100
    // and it starts at 0, so the subtraction cannot wrap.
    const std::uint64_t start = length - std::min<std::uint64_t>(length, limit);
    result = Fill(host, handle, start, static_cast<std::size_t>(length - start), bytes);
  }
  host.Close(handle);
  return result;
}

}  // namespace bday::setup
