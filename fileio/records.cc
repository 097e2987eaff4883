// Fixed-length records on Random channels: one positioned read per record,
// no cache and no read-ahead (a host that reads ahead itself may answer
// from what it holds: Host::held()).
#include <cmath>
#include <cstring>
#include <limits>

#include "fileio/channel.h"

namespace bday::fileio {
namespace {

// The record a GetRecord names, as an index from 0, or the refusal.
struct RecordChoice {
  ErrorNumber refused = kOk;
  std::uint64_t index = 0;
};

// Rounds `record_number` half to even, then refuses it with 6 when that does
// not fit a signed 32-bit number, with 63 below 1 or ending past byte
// 2^32 - 1, and with 54 on a device.
RecordChoice ChooseRecord(const FileChannels::Channel& channel, double record_number) {
  // The default rounding mode rounds halves to the even neighbour.
  const double rounded = std::nearbyint(record_number);
  if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
        rounded <= std::numeric_limits<std::int32_t>::max())) {
    return {kOverflow};
  }
  const auto n = static_cast<std::int64_t>(rounded);
  if (n < 1 || static_cast<std::uint64_t>(n) * channel.records.length > kLastRecordByte) {
    return {kBadRecordNumber};
  }
  if (channel.device != Device::kNone) return {kWrongDirection};  // no device has records
  return {kOk, static_cast<std::uint64_t>(n) - 1};
}

}  // namespace

ErrorNumber FileChannels::FieldLayout(ChannelNumber number,
                                      std::initializer_list<FieldSpec> fields) {
  Channel* channel = Find(number);
  if (channel == nullptr || channel->mode != ChannelMode::kRandom) return kChannelNotOpen;
  std::size_t offset = 0;
  for (const FieldSpec& slice : fields) {
    if (slice.width > channel->records.length - offset) return kFieldOverflow;
    slice.field->Bind(channel->record, offset, slice.width);
    offset += slice.width;
  }
  return kOk;
}

ErrorNumber FileChannels::GetRecord(ChannelNumber number, double record_number) {
  Channel* channel = Find(number);
  if (channel == nullptr || channel->mode != ChannelMode::kRandom) return kChannelNotOpen;
  channel->records.complete = false;
  const RecordChoice record = ChooseRecord(*channel, record_number);
  if (record.refused != kOk) return record.refused;
  return channel->records.Read(record.index);
}

FileChannels::RecordReader FileChannels::ReadRecords(ChannelNumber number) {
  RecordReader reader(*this, number);
  Channel* channel = Find(number);
  if (channel != nullptr && channel->mode == ChannelMode::kRandom &&
      channel->device == Device::kNone) {
    reader.closes_ = closes_;
    reader.records_ = channel->last_record;
    reader.read_ = &channel->records;
  }
  return reader;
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
