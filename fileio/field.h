// A string variable that FieldLayout can bind to a slice of a record buffer.
#ifndef BDAY_FILEIO_FIELD_H_
#define BDAY_FILEIO_FIELD_H_

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace bday::fileio {

// A record buffer, shared between its channel and the fields laid over it.
using RecordBuffer = std::vector<char>;

// While bound, Value() is the current bytes of the slice, always `width`
// long, and follows every GetRecord. When the channel closes it drops its
// share of the buffer; the field keeps the rest, which nothing writes any
// more, so from then on it holds the bytes it showed at the close, exactly
// like an ordinary string. Taking a value out (std::string(f.Value()))
// copies it. An unbound field is empty.
class Field {
 public:
  Field() = default;
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  [[nodiscard]] std::string_view Value() const { return {bytes_, width_}; }

 private:
  friend class FileChannels;
  void Bind(std::shared_ptr<const RecordBuffer> buffer, std::size_t offset, std::size_t width) {
    buffer_ = std::move(buffer);
    bytes_ = buffer_->data() + offset;
    width_ = width;
  }

  std::shared_ptr<const RecordBuffer> buffer_;  // kept alive for bytes_, which never moves
  const char* bytes_ = nullptr;
  std::size_t width_ = 0;
};

// One (width, variable) pair of a FieldLayout.
struct FieldSpec {
  std::size_t width;
  Field* field;
};

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_FIELD_H_
