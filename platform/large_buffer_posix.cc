#include <sys/mman.h>

#include <new>

#include "platform/large_buffer.h"

namespace bday::platform {

LargeBuffer::LargeBuffer(std::size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  mapped_ = bytes;
  void* mapping =
      mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  mapping_ = mapping;
#ifdef MADV_NOHUGEPAGE
  // Not in huge pages, where the system would give them. A huge page
  // costs one fault instead of 512, but the system clears all of it at
  // once, and where memory is handed back to a virtual machine's host
  // while it is free, it must be fetched back first: measured on such a
  // machine, 1.5 ms a MiB in huge pages against 0.3 ms in 4 KiB pages when
  // the memory had been free for a few seconds, so that check of 10
  // million records took 220 ms instead of 152 (medians of 7, a pause of
  // 2 s before each); huge pages were faster only when the memory had been
  // freed just before. Only advice, which the system may ignore.
  madvise(mapping, bytes, MADV_NOHUGEPAGE);
#endif
  data_ = mapping;
}

void LargeBuffer::Release() {
  if (mapping_ != nullptr) munmap(mapping_, mapped_);
  mapping_ = nullptr;
  data_ = nullptr;
}

}  // namespace bday::platform
