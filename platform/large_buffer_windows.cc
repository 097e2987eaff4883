// Windows: ordinary memory, committed as it is first written.
#include <windows.h>

#include <new>

#include "platform/large_buffer.h"

namespace bday::platform {

LargeBuffer::LargeBuffer(std::size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  mapping_ = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (mapping_ == nullptr) throw std::bad_alloc();
  mapped_ = bytes;
  data_ = mapping_;
}

void LargeBuffer::Release() {
  if (mapping_ != nullptr) VirtualFree(mapping_, 0, MEM_RELEASE);
  mapping_ = nullptr;
  data_ = nullptr;
}

}  // namespace bday::platform
