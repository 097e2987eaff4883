#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "platform/large_buffer.h"

namespace bday::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

LargeBuffer::LargeBuffer(std::size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  // One huge page more than asked, so that the memory can start on a huge
  // page's border, where the system can back it with huge pages.
  const bool huge = bytes >= kHugePage;
  mapped_ = huge ? bytes + kHugePage : bytes;
  void* mapping =
      mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  mapping_ = mapping;
  char* start = static_cast<char*>(mapping);
  if (huge) {
    const std::size_t past = reinterpret_cast<std::uintptr_t>(start) % kHugePage;
    if (past != 0) start += kHugePage - past;
#ifdef MADV_NOHUGEPAGE
    // Only advice: without huge pages the memory is as good, only slower
    // to fault in.
    madvise(start, bytes, MADV_NOHUGEPAGE);
#endif
  }
  data_ = start;
}

void LargeBuffer::Release() {
  if (mapping_ != nullptr) munmap(mapping_, mapped_);
  mapping_ = nullptr;
  data_ = nullptr;
}

}  // namespace bday::platform
