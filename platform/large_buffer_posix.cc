#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <new>

#include "platform/large_buffer.h"

namespace bday::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A first huge page that takes longer than this to fault in came from
// memory the system must fetch back: the rest is better in 4 KiB pages.
constexpr std::chrono::microseconds kSlowHugePage{1000};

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
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    // Memory written for the first time costs a fault a page, and one per
    // 2 MiB is far cheaper than one per 4 KiB, but the system clears all
    // of a huge page at once, and where a virtual machine's free memory is
    // handed back to its host, memory free for more than a few seconds must
    // be fetched back first. Measured on such a machine: 1.5 ms a MiB in
    // huge pages against 0.3 ms in 4 KiB pages when the memory had been
    // free a while (check of 10 million records 220 ms against 152, medians
    // of 7 after a pause of 2 s each), but 0.02 ms a MiB in huge pages
    // when it was freed just before (check 5.9 times a cat of the file
    // against 6.7 in the goal script, whose copies of the file free
    // memory just before). So the first huge page is written here, timed:
    // when it was slow, the rest goes in 4 KiB pages. Only advice, which
    // the system may ignore.
    madvise(start, bytes, MADV_HUGEPAGE);
    const auto before = std::chrono::steady_clock::now();
    *static_cast<volatile char*>(start) = 0;
    if (std::chrono::steady_clock::now() - before > kSlowHugePage && bytes > kHugePage) {
      madvise(start + kHugePage, bytes - kHugePage, MADV_NOHUGEPAGE);
    }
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
