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
#include <cstring>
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
// What WriteLine ends every line with.
inline constexpr std::string_view kLineEnd = "\r\n";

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

  // GetRecord for a scan that reads many records of channel `number`, with
  // the channel looked up here, once, instead of at every record (see
  // RecordReader below).
  class RecordReader;
  [[nodiscard]] RecordReader ReadRecords(ChannelNumber number);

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

  // What reading a record of a Random channel needs and sets, in one place
  // that GetRecord and RecordReader both read through.
  struct RecordAccess {
    Host* host = nullptr;  // null on a device, which has no records
    Handle handle = -1;
    char* buffer = nullptr;  // the record buffer
    std::size_t length = 0;  // RecordLength
    bool complete = false;   // LastReadComplete

    // Record `index` (from 0) into the buffer with one positioned read,
    // zero-filled past the end of the file; sets `complete`.
    ErrorNumber Read(std::uint64_t index);  // inline, below
  };

  Host& host_;
  std::vector<std::unique_ptr<Channel>> open_;  // in the order they were opened
  std::uint64_t closes_ = 0;                    // channels closed so far, for RecordReader
};

// Reads the records of one Random channel as GetRecord does, number for
// number and byte for byte, with the same one positioned read per record;
// only the lookup of the channel is done once, by ReadRecords, which is what
// a scan of many records saves. What the reader holds about the channel is
// trusted until any channel closes; from then on, and when the number was
// not open in Random mode on a file, each Get is a plain GetRecord (52 for a
// number that is not open, for example).
class FileChannels::RecordReader {
 public:
  // GetRecord(number, record_number) for a whole record number.
  [[nodiscard]] ErrorNumber Get(std::int64_t record_number) {
    // Record 1 is index 0; a number below 1 wraps past any count.
    const auto index = static_cast<std::uint64_t>(record_number) - 1;
    if (index < records_ && files_->closes_ == closes_) return read_->Read(index);
    return files_->GetRecord(number_, static_cast<double>(record_number));
  }

 private:
  friend class FileChannels;
  RecordReader(FileChannels& files, ChannelNumber number) : files_(&files), number_(number) {}

  FileChannels* files_;
  ChannelNumber number_;
  std::uint64_t closes_ = 0;   // files_->closes_ when the reader was made
  std::uint64_t records_ = 0;  // the records that may be read; 0: every Get is GetRecord
  RecordAccess* read_ = nullptr;
};

inline ErrorNumber FileChannels::RecordAccess::Read(std::uint64_t index) {
  // A host that holds the record's bytes (a replay's read-ahead) answers
  // with them as its ReadAt would, without a call; the system's host never
  // holds any, so the run's one read per record stays.
  if (CopyHeld(host->held(), handle, index * length, buffer, length)) {
    complete = true;
    return kOk;
  }
  std::size_t got = 0;
  if (const int error = host->ReadAt(handle, index * length, buffer, length, &got); error != 0) {
    complete = false;
    return host->ErrorNumberFor(error);
  }
  complete = got >= length;
  if (got < length) std::memset(buffer + got, 0, length - got);
  return kOk;
}

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_FILE_CHANNELS_H_
