// What the channel layer holds for one open channel. Private to fileio/.
#ifndef BDAY_FILEIO_CHANNEL_H_
#define BDAY_FILEIO_CHANNEL_H_

#include <array>
#include <cstdint>
#include <memory>

#include "fileio/field.h"
#include "fileio/file_channels.h"
#include "fileio/file_names.h"

namespace bday::fileio {

// Record positions are 32-bit: no record may end past this byte.
inline constexpr std::uint64_t kLastRecordByte = 0xFFFFFFFFU;

struct FileChannels::Channel {
  ChannelNumber number = 0;
  ChannelMode mode = ChannelMode::kInput;
  Device device = Device::kNone;
  Handle handle = -1;        // -1 until a device that is opened on first use is opened
  bool owns_handle = false;  // false for standard input and output

  // Input: one block, with room behind it for the end marker (1Ah). A block
  // the file fills only in part gets the marker right behind its bytes, so
  // the end of the file and a 1Ah inside it are met by the same test.
  std::array<char, kBlockSize + 1> block{};
  std::size_t next = 0;  // index in `block` of the next unread byte
  std::uint64_t length_at_open = 0;
  std::uint64_t bytes_read = 0;
  bool bounded = true;  // files stop at length_at_open; devices when the system says so
  // The block must be filled before its next byte is looked at: a device
  // before its first read, and any channel whose last refill failed (the
  // bytes behind it are still there for the next ReadLine).
  bool refill_pending = true;

  // Random: the buffer, shared with the fields laid over it, and what its
  // reads need.
  std::shared_ptr<RecordBuffer> record;
  RecordAccess records;
  // The highest record number a read of this file may name: the last that
  // fits a signed 32-bit number and ends by byte 2^32 - 1. 0 on a device,
  // which has no records.
  std::uint64_t last_record = 0;
};

// Which directions a device allows, and the unit name ("LPT1", "COM2") of
// those the host opens on first use (empty for the others).
bool DeviceCanRead(Device device);
bool DeviceCanWrite(Device device);
std::string_view DeviceUnit(Device device);

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_CHANNEL_H_
