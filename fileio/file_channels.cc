// Opening and closing channels.
#include <algorithm>
#include <limits>
#include <new>

#include "fileio/channel.h"

namespace bday::fileio {

// The host is held by reference and must outlive this object, whose destructor still closes
// handles through it.
FileChannels::FileChannels(Host& host) : host_(host) {}

FileChannels::~FileChannels() {
  CloseAll();
}

// The pointer is to the Channel's own allocation, so it survives growth and shifting of open_ and
// is good until that channel is closed.
FileChannels::Channel* FileChannels::Find(ChannelNumber number) {
  for (const auto& channel : open_) {
    if (channel->number == number) return channel.get();
  }
  return nullptr;
}

ErrorNumber FileChannels::OpenChannel(ChannelNumber number, std::string_view name, ChannelMode mode,
                                      int record_length) {
  PreparedName prepared;
  if (const ErrorNumber error = PrepareName(name, &prepared); error != kOk) return error;
  const bool is_device = prepared.device != Device::kNone;
  if (!is_device && mode == ChannelMode::kRandom &&
      (record_length < 1 || record_length > kMaxRecordLength)) {
    return kBadRecordLength;
  }
  if (Find(number) != nullptr) return kChannelAlreadyOpen;

  std::unique_ptr<Channel> channel;
  try {
    // Room in the list is made before the file is opened, so the push_back at the end cannot throw
    // and lose a channel whose handle is already open.
    open_.reserve(open_.size() + 1);
    channel = std::make_unique<Channel>();
    if (mode == ChannelMode::kRandom) {
      // The clamp matters only for a device, whose record length was not checked: -1 becomes 0 and
      // 40000 becomes 32735.
      channel->records.length =
          static_cast<std::size_t>(std::clamp(record_length, 0, kMaxRecordLength));
      channel->record = std::make_shared<RecordBuffer>(channel->records.length, '\0');
      channel->records.buffer = channel->record->data();
    }
  } catch (const std::bad_alloc&) {
    return kNoChannelMemory;
  }
  channel->number = number;
  channel->mode = mode;
  channel->device = prepared.device;

  if (is_device) {
    // No file-system access now; a device with a system path opens on first
    // use, and one that is read ends when the system says so.
    channel->bounded = false;
  } else if (const ErrorNumber error = OpenFile(*channel, prepared.text); error != kOk) {
    return error;
  } else if (mode == ChannelMode::kRandom) {
    channel->records.host = &host_;
    channel->records.handle = channel->handle;
    // The division rounds down to the last record that fits whole, and a file's record length is
    // at least 1 here. With a last byte of 2^32 - 1, length 128 gives 33554431, while length 1 is
    // held to 2147483647.
    channel->last_record = std::min<std::uint64_t>(std::numeric_limits<std::int32_t>::max(),
                                                   kLastRecordByte / channel->records.length);
  }
  open_.push_back(std::move(channel));
  return kOk;
}

ErrorNumber FileChannels::OpenFile(Channel& channel, const std::string& name) {
  ErrorNumber error = kOk;
  switch (channel.mode) {
    case ChannelMode::kInput:
      error = OpenByName(host_, name, OpenHow::kReadExisting, std::nullopt, &channel.handle);
      break;
    case ChannelMode::kOutput:
      error = OpenByName(host_, name, OpenHow::kWriteTruncateExisting,
                         OpenHow::kWriteTruncateCreate, &channel.handle);
      break;
    case ChannelMode::kRandom:
      error = OpenByName(host_, name, OpenHow::kReadWriteExisting, OpenHow::kReadWriteCreate,
                         &channel.handle);
      break;
  }
  if (error != kOk) return error;
  channel.owns_handle = true;

  std::uint64_t length = 0;
  error = host_.ErrorNumberFor(host_.Length(channel.handle, &length));
  if (error == kOk && channel.mode == ChannelMode::kInput) {
    channel.length_at_open = length;
    error = FillBlock(channel);
  }
  // OpenChannel drops the Channel after a failure without calling Close, so the handle has to be
  // closed here and is not closed twice.
  if (error != kOk) host_.Close(channel.handle);  // the open failed; its close has nothing to add
  return error;
}

ErrorNumber FileChannels::Close(Channel& channel) {
  ++closes_;  // a RecordReader made before now asks GetRecord from here on
  // Fields keep the buffer's last bytes; the channel lets go of its share.
  channel.record.reset();
  // Standard input and output stay open, because DeviceHandle sets owns_handle only for a handle
  // it opened itself.
  if (!channel.owns_handle) return kOk;
  return host_.ErrorNumberFor(host_.Close(channel.handle));
}

ErrorNumber FileChannels::CloseChannel(ChannelNumber number) {
  const auto it = std::find_if(open_.begin(), open_.end(),
                               [number](const auto& channel) { return channel->number == number; });
  if (it == open_.end()) return kOk;
  // The channel leaves the list before the system close, so its number is free again even when
  // that close fails.
  const std::unique_ptr<Channel> channel = std::move(*it);
  open_.erase(it);
  return Close(*channel);
}

void FileChannels::CloseAll() {
  while (!open_.empty()) {
    const std::unique_ptr<Channel> channel = std::move(open_.front());
    open_.erase(open_.begin());
    static_cast<void>(Close(*channel));  // a failing close is reported to nobody
  }
}

}  // namespace bday::fileio
