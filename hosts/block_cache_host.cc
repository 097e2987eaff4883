/*
 * Serves small reads out of one block per read-only handle and hands everything else down. Open
 * makes an entry for the handle, the first Read, or the first ReadAt that needs a new block, fixes
 * the file's length, and Load fills the block that ReadAt copies from. Read is ReadAt plus a
 * position kept in the entry. Find's remembered entry and held_bytes_ both point into these
 * entries, so Forget must clear them before an entry goes.
 */
#include "hosts/block_cache_host.h"

#include <algorithm>
#include <cstring>

namespace bday::hosts {

int BlockCacheHost::Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) {
  const int error = base().Open(path, how, handle);
  if (error == 0 && how == fileio::OpenHow::kReadExisting) {
    // emplace leaves an existing entry as it is, so a reused handle number must lose its old block
    // and position first.
    Forget(*handle);
    Cached cached;
    cached.watched = sink_ && path == watched_path_;
    read_only_.emplace(*handle, std::move(cached));
  }
  return error;
}

void BlockCacheHost::Forget(fileio::Handle handle) {
  if (handle == held_bytes_.handle) held_bytes_ = fileio::HeldBytes{};
  if (handle == last_handle_) {
    last_handle_ = -1;
    last_ = nullptr;
  }
  read_only_.erase(handle);
}

int BlockCacheHost::Write(fileio::Handle handle, std::string_view bytes, std::size_t* put) {
  Forget(handle);  // never cached again: what was read may change
  return base().Write(handle, bytes, put);
}

int BlockCacheHost::Close(fileio::Handle handle) {
  Forget(handle);
  return base().Close(handle);
}

void BlockCacheHost::Size(fileio::Handle handle, Cached& cached) {
  if (cached.sized) return;
  // Set before asking, so a failed Length is not retried and leaves length 0.
  cached.sized = true;
  if (base().Length(handle, &cached.length) != 0) cached.length = 0;
}

int BlockCacheHost::Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) {
  Cached* const found = Find(handle);
  if (found == nullptr) return base().Read(handle, buffer, size, got);
  Cached& cached = *found;
  Size(handle, cached);
  if (cached.length == 0) return base().Read(handle, buffer, size, got);
  const int error = ReadAt(handle, cached.position, buffer, size, got);
  if (error == 0) cached.position += *got;
  return error;
}

bool BlockCacheHost::Load(fileio::Handle handle, Cached& cached, std::uint64_t offset) {
  // With blocks of 4096, offset 5000 gives start 4096.
  const std::uint64_t start = offset & ~std::uint64_t{block_size_ - 1};
  // A new entry also has start 0, so only filled tells whether block 0 is really held.
  if (cached.filled != 0 && cached.start == start) return offset - start < cached.filled;
  // The memory held_bytes_ points at is about to be replaced or overwritten; if the read fails,
  // nothing stale stays on show.
  if (handle == held_bytes_.handle) held_bytes_ = fileio::HeldBytes{};
  const auto want =
      static_cast<std::size_t>(std::min<std::uint64_t>(block_size_, cached.length - start));
  if (cached.capacity < want) {
    // Sized to the file when it is smaller than a block.
    cached.capacity = std::min<std::uint64_t>(block_size_, cached.length);
    cached.block = std::make_unique<char[]>(cached.capacity);
  }
  cached.filled = 0;
  std::size_t got = 0;
  if (base().ReadAt(handle, start, cached.block.get(), want, &got) != 0) return false;
  cached.start = start;
  cached.filled = std::min(got, want);
  Show(handle, cached);
  if (cached.watched)
    sink_(cached.length, start, std::string_view(cached.block.get(), cached.filled));
  return offset - start < cached.filled;
}

int BlockCacheHost::ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer,
                           std::size_t size, std::size_t* got) {
  Cached* const found = Find(handle);
  if (found == nullptr || size == 0) return base().ReadAt(handle, offset, buffer, size, got);
  Cached& cached = *found;
  if (offset >= cached.start && offset - cached.start < cached.filled &&
      size <= cached.filled - (offset - cached.start)) {
    // Inside the block held: the way of nearly every record.
    std::memcpy(buffer, cached.block.get() + (offset - cached.start), size);
    *got = size;
    // Another handle's block may have been shown since.
    Show(handle, cached);
    return 0;
  }
  if (size >= block_size_) return base().ReadAt(handle, offset, buffer, size, got);
  Size(handle, cached);
  // Subtracting instead of adding offset and size keeps a huge offset from wrapping past the
  // check.
  if (offset > cached.length || size > cached.length - offset) {
    return base().ReadAt(handle, offset, buffer, size, got);
  }
  // The request may run over into the next block: at most two.
  std::size_t copied = 0;
  while (copied < size) {
    const std::uint64_t at = offset + copied;
    // Bytes already copied do no harm: the whole request is repeated from its first offset.
    if (!Load(handle, cached, at)) return base().ReadAt(handle, offset, buffer, size, got);
    const auto inside = static_cast<std::size_t>(at - cached.start);
    // With blocks of 4096, 200 bytes at 4000 take 96 here, then 104 from the next block.
    const std::size_t take = std::min(size - copied, cached.filled - inside);
    std::memcpy(buffer + copied, cached.block.get() + inside, take);
    copied += take;
    if (copied < size && cached.filled < block_size_) {
      // A short block: the file ended early; the read says how it ends.
      return base().ReadAt(handle, offset, buffer, size, got);
    }
  }
  *got = size;
  return 0;
}

}  // namespace bday::hosts
