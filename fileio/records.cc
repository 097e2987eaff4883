// Fixed-length records on Random channels: one positioned read per record,
// no cache and no read-ahead.
#include <cmath>
#include <cstring>
#include <limits>

#include "fileio/channel.h"

namespace bday::fileio {
namespace {

constexpr std::uint64_t kLastBytePosition = 0xFFFFFFFFU;  // positions are 32-bit

}  // namespace

ErrorNumber FileChannels::FieldLayout(ChannelNumber number,
                                      std::initializer_list<FieldSpec> fields) {
  Channel* channel = Find(number);
  if (channel == nullptr || channel->mode != ChannelMode::kRandom) return kChannelNotOpen;
  std::size_t offset = 0;
  for (const FieldSpec& slice : fields) {
    if (slice.width > channel->record_length - offset) return kFieldOverflow;
    slice.field->Bind(channel->record, offset, slice.width);
    offset += slice.width;
  }
  return kOk;
}

ErrorNumber FileChannels::GetRecord(ChannelNumber number, double record_number) {
  Channel* channel = Find(number);
  if (channel == nullptr || channel->mode != ChannelMode::kRandom) return kChannelNotOpen;
  channel->last_read_complete = false;

  // The default rounding mode rounds halves to the even neighbour.
  const double rounded = std::nearbyint(record_number);
  if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
        rounded <= std::numeric_limits<std::int32_t>::max())) {
    return kOverflow;
  }
  const auto n = static_cast<std::int64_t>(rounded);
  const std::uint64_t length = channel->record_length;
  if (n < 1 || static_cast<std::uint64_t>(n) * length > kLastBytePosition) {
    return kBadRecordNumber;
  }

  if (channel->device != Device::kNone) return kWrongDirection;  // no device has records

  char* buffer = channel->record->data();
  std::size_t got = 0;
  if (const int error = host_.ReadAt(channel->handle, (static_cast<std::uint64_t>(n) - 1) * length,
                                     buffer, channel->record_length, &got);
      error != 0) {
    return host_.ErrorNumberFor(error);
  }
  if (got >= channel->record_length) {
    channel->last_read_complete = true;
  } else {
    std::memset(buffer + got, 0, channel->record_length - got);
  }
  return kOk;
}

ErrorNumber FileChannels::ChannelLength(ChannelNumber number, std::uint64_t* length) {
  Channel* channel = Find(number);
  if (channel == nullptr) return kChannelNotOpen;
  if (channel->device != Device::kNone) {
    *length = 0;
    return kOk;
  }
  return host_.ErrorNumberFor(host_.Length(channel->handle, length));
}

}  // namespace bday::fileio
