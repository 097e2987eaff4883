// Windows: ordinary memory, committed as it is first written.
#include <windows.h>

#include <new>
#include <utility>

#include "fileio/large_buffer.h"

namespace bday::fileio {

LargeBuffer::LargeBuffer(std::size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  // VirtualAlloc refuses a size of 0, which is why an empty buffer returns earlier. Committing the
  // whole range here makes a shortage surface as bad_alloc now, not at a later write; the pages
  // read as zero until written.
  mapping_ = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (mapping_ == nullptr) throw std::bad_alloc();
  mapped_ = bytes;
  data_ = mapping_;
}

LargeBuffer::~LargeBuffer() {
  Release();
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  // Without this test, self-assignment would free the block and then leave the buffer empty.
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void LargeBuffer::Release() {
  // MEM_RELEASE requires a size of 0 and the base address VirtualAlloc gave. size_ and mapped_
  // keep their old values, so a caller that goes on using the object must set them.
  if (mapping_ != nullptr) VirtualFree(mapping_, 0, MEM_RELEASE);
  mapping_ = nullptr;
  data_ = nullptr;
}

}  // namespace bday::fileio
