// Numbered file channels: the file services the announcer uses.
//
//   Opening and closing    file_channels.cc
//   Text lines             text_lines.cc
//   Fixed-length records   records.cc
//   Names and devices      file_names.cc, devices.cc
//
// Every operation returns an ErrorNumber: kOk on success, otherwise the
// number of the failure, in which case it stored nothing (a failed ReadLine
// leaves *line as it was). No operation retries, prompts or prints.
#ifndef BDAY_FILEIO_FILE_CHANNELS_H_
#define BDAY_FILEIO_FILE_CHANNELS_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/error_numbers.h"
#include "fileio/field.h"
#include "fileio/host.h"

namespace bday::fileio {

using ChannelNumber = std::int16_t;

enum class ChannelMode {
  kInput,   // read only, in 128-byte blocks; a missing file is 53
  kOutput,  // created, or cut to 0 bytes at the open; written straight through
  kRandom,  // read and write, fixed-length records; a missing file is created
};

inline constexpr std::size_t kBlockSize = 128;
inline constexpr int kMaxRecordLength = 32735;
inline constexpr std::size_t kMaxLineLength = 255;
inline constexpr char kEndOfFile = '\x1a';

class FileChannels {
 public:
  explicit FileChannels(Host& host);
  ~FileChannels();  // closes whatever is still open, as CloseAll does
  FileChannels(const FileChannels&) = delete;
  FileChannels& operator=(const FileChannels&) = delete;

  // Opens `name` under `number`. Checks, first failure wins: 64 empty name,
  // 5 Random record length outside 1..32735, 55 number already open (that
  // channel is left alone), 14 no memory, then the system's answer. Input
  // reads its first block here; Output cuts an existing file to 0 bytes.
  // `record_length` is used by Random only.
  [[nodiscard]] ErrorNumber OpenChannel(ChannelNumber number, std::string_view name,
                                        ChannelMode mode, int record_length);

  // Closes one channel; a number not open is no error. The channel is gone
  // afterwards even when the system reports a failure, which is returned.
  [[nodiscard]] ErrorNumber CloseChannel(ChannelNumber number);

  // Closes every channel, the first opened first; reports nothing.
  void CloseAll();

  // --- Text lines (Input and Output channels) ---

  // The next line, 0 to 255 bytes, without its line end. 62 at the end.
  [[nodiscard]] ErrorNumber ReadLine(ChannelNumber number, std::string* line);

  // Whether nothing is left to read; never reads. On a Random channel, true
  // when the last GetRecord was not complete.
  [[nodiscard]] ErrorNumber AtEnd(ChannelNumber number, bool* at_end);

  // One write of `text` (none when empty), with no line end: the piece of a
  // line that is built from several.
  [[nodiscard]] ErrorNumber WriteText(ChannelNumber number, std::string_view text);

  // WriteText of `text`, then one write of CR LF.
  [[nodiscard]] ErrorNumber WriteLine(ChannelNumber number, std::string_view text);

  // --- Fixed-length records (Random channels) ---

  // Binds the fields to consecutive slices of the record buffer from byte 0.
  // 50 when a field would pass the record's end: the fields before it stay
  // bound, it and those after it are left as they were.
  [[nodiscard]] ErrorNumber FieldLayout(ChannelNumber number,
                                        std::initializer_list<FieldSpec> fields);

  // Reads record `record_number` (rounded half to even; records count from 1)
  // with one positioned read. 6 when the rounded number is outside a signed
  // 32-bit number; 63 below 1 or ending past byte 2^32 - 1; the buffer is
  // unchanged then. A record partly or wholly past the end is zero-filled.
  [[nodiscard]] ErrorNumber GetRecord(ChannelNumber number, double record_number);

  // The file's length now, measured by the system at each call.
  [[nodiscard]] ErrorNumber ChannelLength(ChannelNumber number, std::uint64_t* length);

  // What is held for one open channel; defined in channel.h, which only
  // fileio/ includes.
  struct Channel;

 private:
  Channel* Find(ChannelNumber number);
  ErrorNumber OpenFile(Channel& channel, const std::string& name);
  ErrorNumber FillBlock(Channel& channel);
  ErrorNumber TakeByte(Channel& channel);
  ErrorNumber DeviceHandle(Channel& channel, bool for_writing, Handle* handle);
  ErrorNumber Put(Channel& channel, std::string_view bytes);
  ErrorNumber Close(Channel& channel);

  Host& host_;
  std::vector<std::unique_ptr<Channel>> open_;  // in the order they were opened
};

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_FILE_CHANNELS_H_
