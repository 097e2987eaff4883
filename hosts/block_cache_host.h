// A Host that answers positioned reads of files opened for reading from
// large blocks it reads itself, so that a replay of the run through the
// overlay (one small ReadAt per record) costs a streaming read instead of a
// system call per record. Every other call, and every read it cannot answer
// from a whole block, goes to the host it wraps unchanged.
//
//   - Only handles opened kReadExisting are cached, and only reads that
//     lie wholly inside the file's length as Length gave it at the first
//     read; a character device or a FIFO (length 0) is never read ahead. A
//     ReadAt that reaches past that length, or that asks for a block or
//     more and is not inside the block held, is passed on as it is.
//   - held() gives the block read last, with its handle, for a reader
//     above to copy a record from without a call (fileio::CopyHeld).
//   - Read on a handle whose length was more than 0 is a ReadAt at the
//     position this host keeps for it, so the run's reads of 128 bytes of a
//     template cost no call each either; the host below never moves its
//     own position. On any other handle Read is passed on.
//   - A block is read at an offset that is a multiple of the block size.
//     When that read fails or comes back short of what the request needs,
//     the request itself is passed on as given, so it answers the bytes
//     and the failure the uncached read would.
//   - The bytes are those of the file when their block was read: a file
//     changed behind the handle by someone else may read as it was. The
//     tools replay a run over files nobody writes through this host.
#ifndef BDAY_HOSTS_BLOCK_CACHE_HOST_H_
#define BDAY_HOSTS_BLOCK_CACHE_HOST_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fileio/host.h"
#include "hosts/forwarding_host.h"

namespace bday::hosts {

class BlockCacheHost final : public ForwardingHost {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  // REQUIRES: block_size is a power of 2.
  explicit BlockCacheHost(fileio::Host& base, std::size_t block_size = kBlockSize)
      : ForwardingHost(base), block_size_(block_size) {}

  // The calls it answers; ForwardingHost passes on the rest.
  int Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) override;
  int Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) override;
  int ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
             std::size_t* got) override;
  int Write(fileio::Handle handle, std::string_view bytes, std::size_t* put) override;
  int Close(fileio::Handle handle) override;

  // Hands `sink` every block read from now on through a handle opened for
  // reading with the name `path` (as Open is given it), as it is read:
  // the file's length as Length gave it, the block's offset and its bytes.
  // The tools scan what the replay of a run reads this way instead of
  // reading the file again.
  using BlockSink =
      std::function<void(std::uint64_t length, std::uint64_t start, std::string_view bytes)>;
  void Watch(std::string path, BlockSink sink) {
    watched_path_ = std::move(path);
    sink_ = std::move(sink);
  }

 private:
  struct Cached {
    bool sized = false;        // Length was asked
    std::uint64_t length = 0;  // its answer; 0 when it failed
    std::unique_ptr<char[]> block;
    std::size_t capacity = 0;    // of block
    std::uint64_t start = 0;     // the file offset of block[0]
    std::size_t filled = 0;      // bytes of block that hold the file; 0: none
    std::uint64_t position = 0;  // of Read, when it is positioned (length > 0)
    bool watched = false;        // its blocks go to sink_
  };

  // The cached handle, or null; the one asked last is kept aside, so that
  // a run of reads on one handle costs no lookup each.
  Cached* Find(fileio::Handle handle) {
    if (handle == last_handle_) return last_;
    const auto it = read_only_.find(handle);
    if (it == read_only_.end()) return nullptr;
    last_handle_ = handle;
    last_ = &it->second;
    return last_;
  }
  void Forget(fileio::Handle handle);

  // Asks Length once.
  void Size(fileio::Handle handle, Cached& cached);

  // Makes `cached` hold the block that `offset` is in; false when its read
  // failed or ended before `offset`.
  bool Load(fileio::Handle handle, Cached& cached, std::uint64_t offset);

  // Makes the block of `cached` the one held() gives.
  void Show(fileio::Handle handle, const Cached& cached) {
    held_bytes_ = {handle, cached.start, cached.filled, cached.block.get()};
  }

  std::size_t block_size_;
  std::string watched_path_;
  BlockSink sink_;
  std::map<fileio::Handle, Cached> read_only_;
  fileio::Handle last_handle_ = -1;  // what Find found last; -1: nothing
  Cached* last_ = nullptr;
};

}  // namespace bday::hosts

#endif  // BDAY_HOSTS_BLOCK_CACHE_HOST_H_
