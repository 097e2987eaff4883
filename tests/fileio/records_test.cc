// Fixed-length records on Random channels over real files: field layouts,
// the record-number rules, short and past-the-end reads, the one read per
// record, the length query, and the life of a field across a close.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fileio/file_channels.h"
#include "tests/support/fault_host.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using bday::fileio::ChannelMode;
using bday::fileio::Field;
using bday::fileio::FileChannels;
using bday::testing::CallRecord;
using bday::testing::FaultHost;
using bday::testing::HostCall;
using bday::testing::SystemHost;
using bday::testing::TempDir;
using bday::testing::UserRecord;
using bday::testing::WriteFile;

// `n` printable bytes, byte i being 30h + i % 70, so each offset of a small
// file is recognisable.
std::string Numbered(std::size_t n) {
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(0x30 + i % 70));
  return bytes;
}

// Four records of 36 bytes, record k filled with the letter 'A' + k - 1.
std::string FourRecords() {
  std::string bytes;
  for (char c : {'A', 'B', 'C', 'D'}) bytes += std::string(36, c);
  return bytes;
}

void AppendFile(const fs::path& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.string().c_str(), "ab");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
}

class Records : public ::testing::Test {
 protected:
  Records() : previous_(fs::current_path()) { fs::current_path(dir_.path()); }
  ~Records() override { fs::current_path(previous_); }

  // The calls made since call index `first`.
  [[nodiscard]] std::vector<CallRecord> CallsSince(std::size_t first) const {
    return {host_.calls().begin() + static_cast<std::ptrdiff_t>(first), host_.calls().end()};
  }

  bool AtEnd(bday::fileio::ChannelNumber number) {
    bool at_end = false;
    EXPECT_EQ(channels_.AtEnd(number, &at_end), 0);
    return at_end;
  }

  TempDir dir_;
  fs::path previous_;
  SystemHost posix_;
  FaultHost host_{posix_};
  FileChannels channels_{host_};
};

TEST_F(Records, FieldLayoutBindsConsecutiveSlicesWithinTheRecord) {
  WriteFile("USERS.DAT", UserRecord("Ada Lovelace", "12-10"));
  ASSERT_EQ(channels_.OpenChannel(1, "USERS.DAT", ChannelMode::kRandom, 36), 0);
  Field name;
  Field key;
  ASSERT_EQ(channels_.FieldLayout(1, {{31, &name}, {5, &key}}), 0);
  ASSERT_EQ(channels_.GetRecord(1, 1), 0);
  EXPECT_EQ(name.Value(), UserRecord("Ada Lovelace", "").substr(0, 31));
  EXPECT_EQ(key.Value(), "12-10");

  // Widths of 0 and a layout that stops short of the record's end are fine.
  Field empty;
  Field head;
  ASSERT_EQ(channels_.FieldLayout(1, {{0, &empty}, {3, &head}, {0, &empty}}), 0);
  EXPECT_EQ(head.Value(), "Ada");
  EXPECT_EQ(empty.Value(), "");
  Field whole;
  Field after;
  ASSERT_EQ(channels_.FieldLayout(1, {{36, &whole}, {0, &after}}), 0);
  EXPECT_EQ(whole.Value(), UserRecord("Ada Lovelace", "12-10"));
}

TEST_F(Records, ATooWideLayoutGives50AtThatFieldAndKeepsTheEarlierOnes) {
  WriteFile("USERS.DAT", UserRecord("Ada Lovelace", "12-10") + UserRecord("Alan Turing", "06-23"));
  ASSERT_EQ(channels_.OpenChannel(1, "USERS.DAT", ChannelMode::kRandom, 36), 0);
  Field name;
  Field key;
  Field later;
  ASSERT_EQ(channels_.FieldLayout(1, {{31, &name}, {5, &key}, {0, &later}}), 0);

  struct Case {
    std::string name;
    std::size_t first_width;
    std::size_t second_width;
  };
  const std::vector<Case> cases = {
      {"31 then 6", 31, 6},
      {"0 then 37", 0, 37},
      {"36 then 1", 36, 1},
      {"a width that would wrap around", 4, std::numeric_limits<std::size_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field first;
    Field second;
    ASSERT_EQ(channels_.FieldLayout(
                  1, {{c.first_width, &first}, {c.second_width, &key}, {2, &second}, {1, &later}}),
              50);
    ASSERT_EQ(channels_.GetRecord(1, 2), 0);
    // The first field is bound; the refused one and those after it are as
    // they were: key and later on their old slices, second unbound.
    EXPECT_EQ(first.Value(), UserRecord("Alan Turing", "06-23").substr(0, c.first_width));
    EXPECT_EQ(key.Value(), "06-23");
    EXPECT_EQ(later.Value(), "");
    EXPECT_TRUE(second.Value().empty());
    EXPECT_EQ(name.Value(), UserRecord("Alan Turing", "").substr(0, 31));
    ASSERT_EQ(channels_.GetRecord(1, 1), 0);
  }
  // A refused field on a too-long first width leaves it unbound too.
  Field too_wide;
  EXPECT_EQ(channels_.FieldLayout(1, {{37, &too_wide}}), 50);
  EXPECT_TRUE(too_wide.Value().empty());
}

TEST_F(Records, ASecondLayoutStartsAgainAtByteZero) {
  WriteFile("USERS.DAT", UserRecord("Grace Hopper", "12-09"));
  ASSERT_EQ(channels_.OpenChannel(1, "USERS.DAT", ChannelMode::kRandom, 36), 0);
  Field name;
  Field key;
  Field first_five;
  Field rest;
  ASSERT_EQ(channels_.FieldLayout(1, {{31, &name}, {5, &key}}), 0);
  ASSERT_EQ(channels_.FieldLayout(1, {{5, &first_five}, {31, &rest}}), 0);
  ASSERT_EQ(channels_.GetRecord(1, 1), 0);
  const std::string record = UserRecord("Grace Hopper", "12-09");
  EXPECT_EQ(first_five.Value(), "Grace");
  EXPECT_EQ(rest.Value(), record.substr(5));
  // The fields of the first layout are still bound where they were.
  EXPECT_EQ(name.Value(), record.substr(0, 31));
  EXPECT_EQ(key.Value(), "12-09");
}

TEST_F(Records, ShortAndPastTheEndRecordsAreZeroFilled) {
  const std::string bytes = Numbered(50);
  WriteFile("FIFTY.DAT", bytes);
  ASSERT_EQ(channels_.OpenChannel(1, "FIFTY.DAT", ChannelMode::kRandom, 36), 0);
  Field record;
  ASSERT_EQ(channels_.FieldLayout(1, {{36, &record}}), 0);
  EXPECT_TRUE(AtEnd(1)) << "no complete read yet";

  ASSERT_EQ(channels_.GetRecord(1, 1), 0);
  EXPECT_EQ(record.Value(), bytes.substr(0, 36));
  EXPECT_FALSE(AtEnd(1));
  ASSERT_EQ(channels_.GetRecord(1, 2), 0);
  EXPECT_EQ(record.Value(), bytes.substr(36) + std::string(22, '\0'));
  EXPECT_TRUE(AtEnd(1));
  ASSERT_EQ(channels_.GetRecord(1, 3), 0);
  EXPECT_EQ(record.Value(), std::string(36, '\0'));
  EXPECT_TRUE(AtEnd(1));
  ASSERT_EQ(channels_.GetRecord(1, 1), 0);
  EXPECT_FALSE(AtEnd(1));
  // Reading changed nothing in the file.
  EXPECT_EQ(bday::testing::ReadFile("FIFTY.DAT"), bytes);
}

TEST_F(Records, AnEmptyFileReadsAsZerosAndItsLengthIsMeasuredEachTime) {
  WriteFile("EMPTY.DAT", "");
  ASSERT_EQ(channels_.OpenChannel(1, "EMPTY.DAT", ChannelMode::kRandom, 36), 0);
  Field record;
  ASSERT_EQ(channels_.FieldLayout(1, {{36, &record}}), 0);
  std::uint64_t length = 99;
  ASSERT_EQ(channels_.ChannelLength(1, &length), 0);
  EXPECT_EQ(length, 0U);
  ASSERT_EQ(channels_.GetRecord(1, 1), 0);
  EXPECT_EQ(record.Value(), std::string(36, '\0'));

  // Grown behind the channel's back: the length and the read both see it.
  AppendFile("EMPTY.DAT", std::string(36, 'x') + "yy");
  ASSERT_EQ(channels_.ChannelLength(1, &length), 0);
  EXPECT_EQ(length, 38U);
  ASSERT_EQ(channels_.GetRecord(1, 1), 0);
  EXPECT_EQ(record.Value(), std::string(36, 'x'));
  // Cut back to nothing: the same record is zero bytes again.
  fs::resize_file("EMPTY.DAT", 0);
  ASSERT_EQ(channels_.ChannelLength(1, &length), 0);
  EXPECT_EQ(length, 0U);
  ASSERT_EQ(channels_.GetRecord(1, 1), 0);
  EXPECT_EQ(record.Value(), std::string(36, '\0'));
  EXPECT_EQ(host_.CountOf(HostCall::kLength), 4U) << "one at the open, one per call";
}

TEST_F(Records, RecordNumbersAreRoundedHalfToEvenAndChecked) {
  WriteFile("FOUR.DAT", FourRecords());
  ASSERT_EQ(channels_.OpenChannel(1, "FOUR.DAT", ChannelMode::kRandom, 36), 0);
  Field record;
  ASSERT_EQ(channels_.FieldLayout(1, {{36, &record}}), 0);
  const double kInf = std::numeric_limits<double>::infinity();
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double n;
    int error;
    char letter;  // the record read when accepted
  };
  const std::vector<Case> cases = {
      {1, 0, 'A'},
      {1.4, 0, 'A'},
      {1.5, 0, 'B'},
      {2.5, 0, 'B'},
      {2.5000001, 0, 'C'},
      {3.5, 0, 'D'},
      {0.6, 0, 'A'},
      {0.5, 63, 0},
      {0, 63, 0},
      {-0.4, 63, 0},
      {-3, 63, 0},
      {-2147483648.0, 63, 0},
      {2147483647.0, 63, 0},  // fits 32 bits, but ends past byte 2^32 - 1
      {119304648, 63, 0},
      {2147483647.5, 6, 0},  // rounds to 2^31
      {2147483648.0, 6, 0},
      {-2147483648.5, 63, 0},  // rounds to -2^31 (even), which fits
      {-2147483649.0, 6, 0},
      {1e300, 6, 0},
      {kInf, 6, 0},
      {-kInf, 6, 0},
      {kNaN, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // Another record first, so the read shows, and so does a refusal, as
    // the buffer still holding that record.
    const char previous = c.letter == 'C' ? 'D' : 'C';
    ASSERT_EQ(channels_.GetRecord(1, previous - 'A' + 1), 0);
    const std::size_t first = host_.calls().size();
    EXPECT_EQ(channels_.GetRecord(1, c.n), c.error);
    if (c.error == 0) {
      EXPECT_EQ(record.Value(), std::string(36, c.letter));
      EXPECT_FALSE(AtEnd(1));
    } else {
      EXPECT_EQ(record.Value(), std::string(36, previous));
      EXPECT_TRUE(CallsSince(first).empty()) << "a refused number reached the file";
      EXPECT_TRUE(AtEnd(1)) << "a refused read is not a complete one";
    }
  }
}

TEST_F(Records, TheHighestRecordIsReadAtItsPositionWithoutALargeFile) {
  WriteFile("SMALL.DAT", FourRecords());
  ASSERT_EQ(channels_.OpenChannel(1, "SMALL.DAT", ChannelMode::kRandom, 36), 0);
  Field record;
  ASSERT_EQ(channels_.FieldLayout(1, {{36, &record}}), 0);
  ASSERT_EQ(channels_.GetRecord(1, 2), 0);
  const std::size_t first = host_.calls().size();
  ASSERT_EQ(channels_.GetRecord(1, 119304647), 0);
  const std::vector<CallRecord> calls = CallsSince(first);
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0].call, HostCall::kReadAt);
  EXPECT_EQ(calls[0].offset, 119304646ULL * 36);
  EXPECT_EQ(calls[0].size, 36U);
  EXPECT_EQ(record.Value(), std::string(36, '\0'));
  EXPECT_TRUE(AtEnd(1));
  EXPECT_EQ(channels_.GetRecord(1, 119304648), 63);

  // With one-byte records the bound is the signed 32-bit one.
  ASSERT_EQ(channels_.OpenChannel(2, "SMALL.DAT", ChannelMode::kRandom, 1), 0);
  ASSERT_EQ(channels_.GetRecord(2, 2147483647), 0);
  EXPECT_EQ(host_.calls().back().offset, 2147483646U);
  EXPECT_EQ(channels_.GetRecord(2, 2147483648.0), 6);
  // And with the longest record, 131204 records fit below 2^32.
  ASSERT_EQ(channels_.OpenChannel(3, "SMALL.DAT", ChannelMode::kRandom, 32735), 0);
  ASSERT_EQ(channels_.GetRecord(3, 131204), 0);
  EXPECT_EQ(host_.calls().back().offset, 131203ULL * 32735);
  EXPECT_EQ(channels_.GetRecord(3, 131205), 63);
  // 4369 × 983055 is 2^32 - 1 exactly: that record still ends in range.
  ASSERT_EQ(channels_.OpenChannel(4, "SMALL.DAT", ChannelMode::kRandom, 4369), 0);
  ASSERT_EQ(channels_.GetRecord(4, 983055), 0);
  EXPECT_EQ(host_.calls().back().offset, 983054ULL * 4369);
  EXPECT_EQ(channels_.GetRecord(4, 983056), 63);
}

TEST_F(Records, EachGetRecordIsOnePositionedReadOfOneRecord) {
  WriteFile("FOUR.DAT", FourRecords());
  for (const int length : {36, 1, 100, 32735}) {
    SCOPED_TRACE(length);
    ASSERT_EQ(channels_.OpenChannel(1, "FOUR.DAT", ChannelMode::kRandom, length), 0);
    const auto size = static_cast<std::size_t>(length);
    for (const int n : {1, 2, 2, 1, 4, 4, 9}) {
      const std::size_t first = host_.calls().size();
      ASSERT_EQ(channels_.GetRecord(1, n), 0);
      const std::vector<CallRecord> calls = CallsSince(first);
      ASSERT_EQ(calls.size(), 1U) << "record " << n;
      EXPECT_EQ(calls[0].call, HostCall::kReadAt);
      EXPECT_EQ(calls[0].offset, static_cast<std::uint64_t>(n - 1) * size);
      EXPECT_EQ(calls[0].size, size);
    }
    ASSERT_EQ(channels_.CloseChannel(1), 0);
  }
}

TEST_F(Records, ChannelLengthMovesNothing) {
  // On an Input channel the read position stays where the lines left it.
  WriteFile("LINES.TXT", "one\r\ntwo\r\nthree\r\n");
  ASSERT_EQ(channels_.OpenChannel(1, "LINES.TXT", ChannelMode::kInput, 128), 0);
  std::string line;
  ASSERT_EQ(channels_.ReadLine(1, &line), 0);
  std::uint64_t length = 0;
  ASSERT_EQ(channels_.ChannelLength(1, &length), 0);
  EXPECT_EQ(length, 17U);
  ASSERT_EQ(channels_.ReadLine(1, &line), 0);
  EXPECT_EQ(line, "two");

  // On an Output channel it is the bytes written so far, and writing goes
  // on at the end.
  ASSERT_EQ(channels_.OpenChannel(2, "OUT.TXT", ChannelMode::kOutput, 128), 0);
  ASSERT_EQ(channels_.WriteLine(2, "abc"), 0);
  ASSERT_EQ(channels_.ChannelLength(2, &length), 0);
  EXPECT_EQ(length, 5U);
  ASSERT_EQ(channels_.WriteLine(2, "def"), 0);
  EXPECT_EQ(bday::testing::ReadFile("OUT.TXT"), "abc\r\ndef\r\n");

  // On a Random channel the record read next is the one asked for.
  WriteFile("FOUR.DAT", FourRecords());
  ASSERT_EQ(channels_.OpenChannel(3, "FOUR.DAT", ChannelMode::kRandom, 36), 0);
  Field record;
  ASSERT_EQ(channels_.FieldLayout(3, {{36, &record}}), 0);
  ASSERT_EQ(channels_.GetRecord(3, 2), 0);
  ASSERT_EQ(channels_.ChannelLength(3, &length), 0);
  EXPECT_EQ(length, 144U);
  EXPECT_EQ(record.Value(), std::string(36, 'B'));
  ASSERT_EQ(channels_.GetRecord(3, 3), 0);
  EXPECT_EQ(record.Value(), std::string(36, 'C'));
}

TEST_F(Records, AFieldIsItsFullWidthAndACopyDoesNotFollowLaterReads) {
  const std::string padded = "Bob   \0\0 \0"s + std::string(21, ' ');
  ASSERT_EQ(padded.size(), 31U);
  WriteFile("USERS.DAT", padded + "07-04" + UserRecord("Carol", "01-01"));
  ASSERT_EQ(channels_.OpenChannel(1, "USERS.DAT", ChannelMode::kRandom, 36), 0);
  Field name;
  Field key;
  ASSERT_EQ(channels_.FieldLayout(1, {{31, &name}, {5, &key}}), 0);
  ASSERT_EQ(channels_.GetRecord(1, 1), 0);
  EXPECT_EQ(name.Value().size(), 31U);
  EXPECT_EQ(name.Value(), padded);

  const std::string copy(name.Value());
  std::vector<std::string> kept{std::string(key.Value())};
  ASSERT_EQ(channels_.GetRecord(1, 2), 0);
  EXPECT_EQ(name.Value(), UserRecord("Carol", "").substr(0, 31));
  EXPECT_EQ(copy, padded);
  EXPECT_EQ(kept[0], "07-04");
}

TEST_F(Records, AtTheCloseFieldsKeepTheBytesTheyShowed) {
  WriteFile("USERS.DAT", UserRecord("Ada", "12-10") + UserRecord("Alan", "06-23"));
  WriteFile("OTHER.DAT", UserRecord("Zed", "01-01"));
  for (const bool close_all : {false, true}) {
    SCOPED_TRACE(close_all ? "CloseAll" : "CloseChannel");
    ASSERT_EQ(channels_.OpenChannel(1, "USERS.DAT", ChannelMode::kRandom, 36), 0);
    Field name;
    Field key;
    ASSERT_EQ(channels_.FieldLayout(1, {{31, &name}, {5, &key}}), 0);
    ASSERT_EQ(channels_.GetRecord(1, 2), 0);
    if (close_all) {
      channels_.CloseAll();
    } else {
      ASSERT_EQ(channels_.CloseChannel(1), 0);
    }
    const std::string alan = UserRecord("Alan", "").substr(0, 31);
    EXPECT_EQ(name.Value(), alan);
    EXPECT_EQ(key.Value(), "06-23");

    // The same number on another file, read and laid out anew, does not
    // reach the old fields.
    ASSERT_EQ(channels_.OpenChannel(1, "OTHER.DAT", ChannelMode::kRandom, 36), 0);
    Field other;
    ASSERT_EQ(channels_.FieldLayout(1, {{36, &other}}), 0);
    ASSERT_EQ(channels_.GetRecord(1, 1), 0);
    EXPECT_EQ(other.Value(), UserRecord("Zed", "01-01"));
    EXPECT_EQ(name.Value(), alan);
    EXPECT_EQ(key.Value(), "06-23");
    ASSERT_EQ(channels_.CloseChannel(1), 0);
    EXPECT_EQ(other.Value(), UserRecord("Zed", "01-01"));
  }
}

TEST_F(Records, RecordOperationsNeedAnOpenRandomChannel) {
  WriteFile("FOUR.DAT", FourRecords());
  ASSERT_EQ(channels_.OpenChannel(1, "FOUR.DAT", ChannelMode::kRandom, 36), 0);
  Field record;
  ASSERT_EQ(channels_.FieldLayout(1, {{36, &record}}), 0);
  ASSERT_EQ(channels_.GetRecord(1, 1), 0);
  ASSERT_EQ(channels_.OpenChannel(2, "FOUR.DAT", ChannelMode::kInput, 128), 0);
  ASSERT_EQ(channels_.OpenChannel(3, "OUT.DAT", ChannelMode::kOutput, 128), 0);

  const std::size_t first = host_.calls().size();
  EXPECT_EQ(channels_.GetRecord(2, 1), 52);
  EXPECT_EQ(channels_.GetRecord(3, 1), 52);
  EXPECT_EQ(channels_.GetRecord(4, 1), 52);
  Field loose;
  EXPECT_EQ(channels_.FieldLayout(4, {{5, &loose}}), 52);
  EXPECT_TRUE(loose.Value().empty());
  EXPECT_TRUE(CallsSince(first).empty());
  // Channel 1's buffer was not touched by the refusals.
  EXPECT_EQ(record.Value(), std::string(36, 'A'));
  // The Input channel still reads from its start.
  std::string line;
  ASSERT_EQ(channels_.ReadLine(2, &line), 0);
  EXPECT_EQ(line, FourRecords());
}

// A RecordReader, which looks its channel up once, must answer every
// record number exactly as GetRecord does: the same number, the same bytes
// in the buffer, the same end test, and the same single positioned read, on
// any channel and after any close. Each case runs twice on identical
// channels, once through GetRecord and once through a reader made after
// `before` (and before `after`), and the two runs are compared call for call.
TEST_F(Records, AReaderAnswersEveryRecordNumberAsGetRecordDoes) {
  WriteFile("FOUR.DAT", FourRecords());
  WriteFile("OTHER.DAT", std::string(36, 'z'));
  using Setup = std::function<void(FileChannels&, Field&)>;
  const auto random = [](int length) {
    return [length](FileChannels& c, Field& f) {
      ASSERT_EQ(c.OpenChannel(1, "FOUR.DAT", ChannelMode::kRandom, length), 0);
      ASSERT_EQ(c.FieldLayout(1, {{static_cast<std::size_t>(length), &f}}), 0);
    };
  };
  const Setup nothing = [](FileChannels&, Field&) {};
  struct Case {
    std::string name;
    Setup before;
    Setup after = [](FileChannels&, Field&) {};
  };
  const std::vector<Case> cases = {
      {"records of 36 bytes", random(36)},
      {"records of 1 byte", random(1)},
      {"records of 32735 bytes", random(32735)},
      {"an Input channel",
       [](FileChannels& c, Field&) {
         ASSERT_EQ(c.OpenChannel(1, "FOUR.DAT", ChannelMode::kInput, 128), 0);
       }},
      {"a number never opened", nothing},
      {"the null device",
       [](FileChannels& c, Field&) {
         ASSERT_EQ(c.OpenChannel(1, "NULL:", ChannelMode::kRandom, 36), 0);
       }},
      {"a printer",
       [](FileChannels& c, Field&) {
         ASSERT_EQ(c.OpenChannel(1, "LPT1:", ChannelMode::kRandom, 36), 0);
       }},
      {"the channel closed after the reader was made", random(36),
       [](FileChannels& c, Field&) { ASSERT_EQ(c.CloseChannel(1), 0); }},
      {"the number opened again on another file", random(36),
       [](FileChannels& c, Field& f) {
         c.CloseAll();
         ASSERT_EQ(c.OpenChannel(1, "OTHER.DAT", ChannelMode::kRandom, 36), 0);
         ASSERT_EQ(c.FieldLayout(1, {{36, &f}}), 0);
       }},
      {"another channel closed",
       [&](FileChannels& c, Field& f) {
         random(36)(c, f);
         ASSERT_EQ(c.OpenChannel(2, "OTHER.DAT", ChannelMode::kInput, 128), 0);
       },
       [](FileChannels& c, Field&) { ASSERT_EQ(c.CloseChannel(2), 0); }},
  };
  const std::vector<std::int64_t> numbers = {1,
                                             2,
                                             4,
                                             5,
                                             2,
                                             9,
                                             0,
                                             -3,
                                             119304647,
                                             119304648,
                                             2147483647,
                                             2147483648,
                                             -2147483648,
                                             std::numeric_limits<std::int64_t>::min(),
                                             std::numeric_limits<std::int64_t>::max(),
                                             3};
  // What one read shows: its number, the buffer, the end test, the calls.
  const auto observe = [&](bool through_reader, const Case& c) {
    FaultHost host(posix_);
    FileChannels channels(host);
    Field record;
    c.before(channels, record);
    FileChannels::RecordReader reader = channels.ReadRecords(1);
    c.after(channels, record);
    std::vector<std::string> seen;
    for (const std::int64_t n : numbers) {
      const std::size_t first = host.calls().size();
      const int error =
          through_reader ? reader.Get(n) : channels.GetRecord(1, static_cast<double>(n));
      bool at_end = false;
      const int end_error = channels.AtEnd(1, &at_end);
      std::string line = std::to_string(n) + ": " + std::to_string(error) + ", end " +
                         std::to_string(end_error) + "/" + std::to_string(at_end) + ", [" +
                         std::string(record.Value()) + "]";
      for (std::size_t i = first; i < host.calls().size(); ++i) {
        const CallRecord& call = host.calls()[i];
        line += " call " + std::to_string(static_cast<int>(call.call)) + " at " +
                std::to_string(call.offset) + " of " + std::to_string(call.size);
      }
      seen.push_back(line);
    }
    return seen;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(observe(true, c), observe(false, c));
  }
}

}  // namespace
