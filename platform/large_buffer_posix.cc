#include <sys/mman.h>

#include <new>

#include "platform/large_buffer.h"

namespace bday::platform {

LargeBuffer::LargeBuffer(std::size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_NOHUGEPAGE
  // Not in huge pages, where the system would give them. A huge page
  // costs one fault instead of 512, but the system clears all of it at
  // once, and where a virtual machine's free memory is handed back to its
  // host, memory free for more than a few seconds must be fetched back
  // first. Measured on such a machine: 1.5 ms a MiB in huge pages against
  // 0.3 ms in 4 KiB pages when the memory had been free a while, 0.02 ms
  // in huge pages when it was freed just before; which of the two a
  // command meets cannot be told beforehand (timing the first few huge
  // pages told wrong). Check of 10 million records took 142 ms in 4 KiB
  // pages against 212 ms in huge pages (medians of 7, a pause of 2 s
  // before each); in the goal script, 6.70 and 6.16 times a cat of the
  // file in two runs against 5.85 and 9.53. Only advice, which the
  // system may ignore.
  madvise(mapping, bytes, MADV_NOHUGEPAGE);
#endif
  data_ = mapping;
}

void LargeBuffer::Release() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
}

}  // namespace bday::platform
