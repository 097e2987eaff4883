// Text lines: ReadLine and AtEnd over the 128-byte block of an Input
// channel, WriteText and WriteLine straight through to the system.
//
// A line ends at a CR, unless the CR stands right behind an LF of the line,
// where it is kept; the LFs right after a line-ending CR are skipped; a lone
// LF is an ordinary byte; a line holds at most 255 bytes; 1Ah ends the file
// for good.
#include <algorithm>

#include "fileio/channel.h"

namespace bday::fileio {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

// Checks shared by the reading operations: 52 when not open, 54 when the
// channel cannot be read.
ErrorNumber ReadableCheck(const FileChannels::Channel* channel) {
  if (channel == nullptr) return kChannelNotOpen;
  if (channel->mode != ChannelMode::kInput) return kWrongDirection;
  if (channel->device != Device::kNone && !DeviceCanRead(channel->device)) return kWrongDirection;
  return kOk;
}

// The same for writing: 52 when not open, 54 when the channel cannot be
// written.
ErrorNumber WritableCheck(const FileChannels::Channel* channel) {
  if (channel == nullptr) return kChannelNotOpen;
  if (channel->mode != ChannelMode::kOutput) return kWrongDirection;
  if (channel->device != Device::kNone && !DeviceCanWrite(channel->device)) return kWrongDirection;
  return kOk;
}

}  // namespace

ErrorNumber FileChannels::FillBlock(Channel& channel) {
  channel.next = 0;
  channel.block[0] = kEndOfFile;
  channel.refill_pending = false;
  if (channel.bounded && channel.bytes_read >= channel.length_at_open) return kOk;

  // A failure leaves the block to be filled again by the next read.
  channel.refill_pending = true;
  Handle handle = channel.handle;
  if (channel.device != Device::kNone) {
    if (const ErrorNumber error = DeviceHandle(channel, false, &handle); error != kOk) return error;
  }
  std::size_t got = 0;
  if (const int error = host_.Read(handle, channel.block.data(), kBlockSize, &got); error != 0) {
    return host_.ErrorNumberFor(error);
  }
  channel.refill_pending = false;
  got = std::min(got, kBlockSize);
  if (channel.bounded) {
    got = static_cast<std::size_t>(
        std::min<std::uint64_t>(got, channel.length_at_open - channel.bytes_read));
  }
  channel.bytes_read += got;
  channel.block[got] = kEndOfFile;
  return kOk;
}

// Moves past the byte at `next`, refilling the block the moment its last
// byte is taken.
ErrorNumber FileChannels::TakeByte(Channel& channel) {
  if (++channel.next == kBlockSize) return FillBlock(channel);
  return kOk;
}

ErrorNumber FileChannels::ReadLine(ChannelNumber number, std::string* line) {
  Channel* channel = Find(number);
  if (const ErrorNumber error = ReadableCheck(channel); error != kOk) return error;
  if (channel->refill_pending) {
    if (const ErrorNumber error = FillBlock(*channel); error != kOk) return error;
  }

  char text[kMaxLineLength];
  std::size_t length = 0;
  while (length < kMaxLineLength) {
    const char byte = channel->block[channel->next];
    if (byte == kEndOfFile) {
      if (length == 0) return kReadPastEnd;
      break;
    }
    if (const ErrorNumber error = TakeByte(*channel); error != kOk) return error;
    if (byte == kCr && (length == 0 || text[length - 1] != kLf)) {
      while (channel->block[channel->next] == kLf) {
        if (const ErrorNumber error = TakeByte(*channel); error != kOk) return error;
      }
      break;
    }
    text[length++] = byte;
  }
  line->assign(text, length);
  return kOk;
}

ErrorNumber FileChannels::AtEnd(ChannelNumber number, bool* at_end) {
  Channel* channel = Find(number);
  if (channel != nullptr && channel->mode == ChannelMode::kRandom) {
    if (channel->device != Device::kNone) return kWrongDirection;  // no device has records
    *at_end = !channel->records.complete;
    return kOk;
  }
  if (const ErrorNumber error = ReadableCheck(channel); error != kOk) return error;
  if (channel->refill_pending) {
    // A file knows from its length whether bytes are left; a device must read.
    if (channel->bounded) {
      *at_end = channel->bytes_read >= channel->length_at_open;
      return kOk;
    }
    if (const ErrorNumber error = FillBlock(*channel); error != kOk) return error;
  }
  *at_end = channel->block[channel->next] == kEndOfFile;
  return kOk;
}

ErrorNumber FileChannels::Put(Channel& channel, std::string_view bytes) {
  Handle handle = channel.handle;
  if (channel.device == Device::kNull) {
    host_.Discard(bytes);
    return kOk;
  }
  if (channel.device != Device::kNone) {
    if (const ErrorNumber error = DeviceHandle(channel, true, &handle); error != kOk) return error;
  }
  std::size_t put = 0;
  if (const int error = host_.Write(handle, bytes, &put); error != 0) {
    return host_.ErrorNumberFor(error);
  }
  return put < bytes.size() ? kDiskFull : kOk;
}

ErrorNumber FileChannels::WriteText(ChannelNumber number, std::string_view text) {
  Channel* channel = Find(number);
  if (const ErrorNumber error = WritableCheck(channel); error != kOk) return error;
  if (text.empty()) return kOk;
  return Put(*channel, text);
}

ErrorNumber FileChannels::WriteLine(ChannelNumber number, std::string_view text) {
  Channel* channel = Find(number);
  if (const ErrorNumber error = WritableCheck(channel); error != kOk) return error;
  if (!text.empty()) {
    if (const ErrorNumber error = Put(*channel, text); error != kOk) return error;
  }
  return Put(*channel, kLineEnd);
}

}  // namespace bday::fileio
