// Memory for a large working set, such as a number for each record of a
// user file of millions, asked of the system in one piece and given back
// whole, starting on a page's border. Only what is written is ever given
// memory. On Linux it is kept in ordinary 4 KiB pages, never in huge pages
// (see large_buffer_posix.cc); elsewhere it is ordinary memory.
#ifndef BDAY_PLATFORM_LARGE_BUFFER_H_
#define BDAY_PLATFORM_LARGE_BUFFER_H_

#include <cstddef>

namespace bday::platform {

class LargeBuffer {
 public:
  LargeBuffer() = default;
  // `bytes` of memory, not cleared. Throws std::bad_alloc when the system
  // has none to give.
  explicit LargeBuffer(std::size_t bytes);
  ~LargeBuffer();
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  [[nodiscard]] void* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  void Release();

  void* data_ = nullptr;  // what the system gave, all of it
  std::size_t size_ = 0;
};

}  // namespace bday::platform

#endif  // BDAY_PLATFORM_LARGE_BUFFER_H_
