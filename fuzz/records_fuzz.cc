// The record layer with arbitrary record lengths, field layouts and record
// numbers (NaN, infinities, huge, negative, halves) over arbitrary file
// bytes, checked against a model kept here.
//
// Checks: the open refuses lengths outside 1..32735 with 5; a layout binds
// its fields in order and stops at the first one that would pass the
// record's end (50); a field is always exactly its width and shows the
// current slice of the buffer; a record number is rounded half to even, 6
// when that does not fit a signed 32-bit number, 63 below 1 or past byte
// 2^32 - 1, and then the buffer keeps its bytes and the file is not read;
// a record read costs one positioned read of exactly the record length at
// its offset, and what lies past the end reads as zero bytes; a
// RecordReader, made at any point and used after any close, answers a whole
// record number exactly as GetRecord does; AtEnd tells
// whether the last read was complete; fields keep their bytes at the close;
// nothing writes the file.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "fileio/file_channels.h"
#include "fuzz/reference.h"
#include "hosts/mem_host.h"
#include "tests/support/fault_host.h"

namespace {

using bday::fileio::ChannelMode;
using bday::fileio::ErrorNumber;
using bday::fileio::Field;
using bday::fileio::FieldSpec;
using bday::fileio::FileChannels;
using bday::fileio::kOk;

constexpr std::uint64_t kLastBytePosition = 0xFFFFFFFFU;

int ConsumeRecordLength(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return in.ConsumeIntegralInRange(1, 64);
    case 1:
      return in.ConsumeIntegralInRange(1, bday::fileio::kMaxRecordLength);
    case 2:
      return in.PickValueInArray({0, -1, 1, 36, 32735, 32736, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()});
    default:
      return in.ConsumeIntegral<int>();
  }
}

std::size_t ConsumeWidth(FuzzedDataProvider& in, std::size_t record_length) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      return in.ConsumeIntegralInRange<std::size_t>(0, record_length + 1);
    case 1:
      return record_length - in.ConsumeIntegralInRange<std::size_t>(0, record_length);
    default:
      return in.ConsumeIntegral<std::size_t>();
  }
}

// Record numbers from everywhere a caller could reach: near the file's
// records, near the 2^32 limit, near the 32-bit limits, and any bit pattern.
double ConsumeRecordNumber(FuzzedDataProvider& in, std::size_t record_length) {
  const double fraction = in.PickValueInArray(
      {0.0, 0.5, -0.5, 0.25, 0.75, 0.49999999999999994, -0.49999999999999994, 1e-300});
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return in.ConsumeIntegralInRange(-3, 40) + fraction;
    case 1: {
      const std::uint64_t last_record = kLastBytePosition / record_length;
      const auto last = static_cast<double>(last_record);
      return last + in.ConsumeIntegralInRange(-1, 1) + fraction;
    }
    case 2: {
      const double edge = in.ConsumeBool() ? 2147483647.0 : -2147483648.0;
      return edge + in.ConsumeIntegralInRange(-1, 1) + fraction;
    }
    default:
      return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
  }
}

// Rounds half to even by looking at the fraction; nothing when `n` is NaN,
// infinite or far outside 32 bits.
bool RoundHalfToEven(double n, std::int64_t* whole) {
  if (!(n > -1e10 && n < 1e10)) return false;
  const double below = std::floor(n);
  const double fraction = n - below;  // exact at this size
  auto k = static_cast<std::int64_t>(below);
  if (fraction > 0.5 || (fraction == 0.5 && k % 2 != 0)) ++k;
  *whole = k;
  return true;
}

struct FieldModel {
  enum State { kUnbound, kBound, kKept } state = kUnbound;
  std::size_t offset = 0;
  std::size_t width = 0;
  std::string kept;
};

struct Model {
  bool open = false;
  std::size_t record_length = 0;
  std::string buffer;
  bool buffer_known = false;  // what the buffer holds before the first read is not ours to say
  bool complete = false;
  std::array<FieldModel, 4> fields;
};

void CheckFields(const std::array<Field, 4>& fields, const Model& model) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldModel& m = model.fields[i];
    const std::string_view value = fields[i].Value();
    switch (m.state) {
      case FieldModel::kUnbound:
        FUZZ_CHECK(value.empty());
        break;
      case FieldModel::kBound:
        FUZZ_CHECK(value.size() == m.width);
        if (model.buffer_known) FUZZ_CHECK(value == model.buffer.substr(m.offset, m.width));
        break;
      case FieldModel::kKept:
        FUZZ_CHECK(value == m.kept);
        break;
    }
  }
}

ErrorNumber Layout(FileChannels& files, const std::vector<FieldSpec>& slices) {
  switch (slices.size()) {
    case 0:
      return files.FieldLayout(1, {});
    case 1:
      return files.FieldLayout(1, {slices[0]});
    case 2:
      return files.FieldLayout(1, {slices[0], slices[1]});
    case 3:
      return files.FieldLayout(1, {slices[0], slices[1], slices[2]});
    default:
      return files.FieldLayout(1, {slices[0], slices[1], slices[2], slices[3]});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int first_length = ConsumeRecordLength(in);
  const std::string file = in.ConsumeRandomLengthString(2048);

  bday::hosts::MemHost memory;
  memory.AddFile("USERS", file);
  bday::testing::FaultHost host(memory);
  std::array<Field, 4> fields;  // outlive the channels, as the scan's fields do not need to
  Model model;
  {
    FileChannels files(host);
    auto open = [&](int record_length) {
      const ErrorNumber opened = files.OpenChannel(1, "users", ChannelMode::kRandom, record_length);
      if (record_length < 1 || record_length > bday::fileio::kMaxRecordLength) {
        FUZZ_CHECK(opened == bday::fileio::kBadRecordLength);
        return;
      }
      FUZZ_CHECK(opened == kOk);
      model.open = true;
      model.record_length = static_cast<std::size_t>(record_length);
      model.buffer.assign(model.record_length, '\0');
      model.buffer_known = false;
      model.complete = false;
    };
    open(first_length);
    std::optional<FileChannels::RecordReader> reader;

    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
      const std::size_t reads_before = host.CountOf(bday::testing::HostCall::kReadAt);
      switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: {  // FieldLayout
          std::vector<FieldSpec> slices;
          std::vector<std::size_t> chosen;
          const int count = in.ConsumeIntegralInRange(0, 4);
          for (int i = 0; i < count; ++i) {
            const auto which = in.ConsumeIntegralInRange<std::size_t>(0, 3);
            slices.push_back({ConsumeWidth(in, model.record_length), &fields[which]});
            chosen.push_back(which);
          }
          const ErrorNumber error = Layout(files, slices);
          if (!model.open) {
            FUZZ_CHECK(error == bday::fileio::kChannelNotOpen);
            break;
          }
          ErrorNumber expected = kOk;
          std::size_t offset = 0;
          for (std::size_t i = 0; i < slices.size(); ++i) {
            if (slices[i].width > model.record_length ||
                offset > model.record_length - slices[i].width) {
              expected = bday::fileio::kFieldOverflow;
              break;
            }
            FieldModel& m = model.fields[chosen[i]];
            m.state = FieldModel::kBound;
            m.offset = offset;
            m.width = slices[i].width;
            offset += slices[i].width;
          }
          FUZZ_CHECK(error == expected);
          break;
        }
        case 1: {  // GetRecord
          const double number =
              ConsumeRecordNumber(in, std::max<std::size_t>(model.record_length, 1));
          // A whole number may go through the reader, however old it is.
          const bool whole_number = number > -9e18 && number < 9e18 && number == std::trunc(number);
          const ErrorNumber error = reader && whole_number && in.ConsumeBool()
                                        ? reader->Get(static_cast<std::int64_t>(number))
                                        : files.GetRecord(1, number);
          if (!model.open) {
            FUZZ_CHECK(error == bday::fileio::kChannelNotOpen);
            break;
          }
          model.complete = false;
          std::int64_t whole = 0;
          if (!RoundHalfToEven(number, &whole) ||
              whole < std::numeric_limits<std::int32_t>::min() ||
              whole > std::numeric_limits<std::int32_t>::max()) {
            FUZZ_CHECK(error == bday::fileio::kOverflow);
          } else if (whole < 1 ||
                     static_cast<std::uint64_t>(whole) * model.record_length > kLastBytePosition) {
            FUZZ_CHECK(error == bday::fileio::kBadRecordNumber);
          } else {
            FUZZ_CHECK(error == kOk);
            const std::uint64_t start =
                (static_cast<std::uint64_t>(whole) - 1) * model.record_length;
            model.buffer = start < file.size()
                               ? file.substr(static_cast<std::size_t>(start), model.record_length)
                               : std::string();
            model.complete = model.buffer.size() == model.record_length;
            model.buffer.resize(model.record_length, '\0');
            model.buffer_known = true;
            // One positioned read of exactly one record at its offset.
            FUZZ_CHECK(host.CountOf(bday::testing::HostCall::kReadAt) == reads_before + 1);
            const bday::testing::CallRecord& read = host.calls().back();
            FUZZ_CHECK(read.call == bday::testing::HostCall::kReadAt);
            FUZZ_CHECK(read.offset == start && read.size == model.record_length);
          }
          if (error != kOk) {
            FUZZ_CHECK(host.CountOf(bday::testing::HostCall::kReadAt) == reads_before);
          }
          break;
        }
        case 2: {  // ChannelLength
          std::uint64_t length = 0;
          const ErrorNumber error = files.ChannelLength(1, &length);
          if (!model.open) {
            FUZZ_CHECK(error == bday::fileio::kChannelNotOpen);
          } else {
            FUZZ_CHECK(error == kOk && length == file.size());
          }
          break;
        }
        case 3: {  // AtEnd on a Random channel: whether the last read was short
          bool at_end = false;
          const ErrorNumber error = files.AtEnd(1, &at_end);
          if (!model.open) {
            FUZZ_CHECK(error == bday::fileio::kChannelNotOpen);
          } else {
            FUZZ_CHECK(error == kOk && at_end == !model.complete);
          }
          break;
        }
        case 4:  // a reader of channel 1, whether it is open or not
          reader.emplace(files.ReadRecords(1));
          break;
        default: {  // close, or open again
          if (model.open) {
            // The fields that were bound keep what they showed.
            for (std::size_t i = 0; i < fields.size(); ++i) {
              FieldModel& m = model.fields[i];
              if (m.state != FieldModel::kBound) continue;
              m.kept = model.buffer_known ? model.buffer.substr(m.offset, m.width)
                                          : std::string(fields[i].Value());
              m.state = FieldModel::kKept;
            }
            FUZZ_CHECK(files.CloseChannel(1) == kOk);
            model.open = false;
          } else {
            open(ConsumeRecordLength(in));
          }
          break;
        }
      }
      CheckFields(fields, model);
    }
  }
  FUZZ_CHECK(memory.FileBytes("USERS") == file);
  FUZZ_CHECK(memory.open_handles() == 0);
  FUZZ_CHECK(host.CountOf(bday::testing::HostCall::kWrite) == 0);
  return 0;
}
