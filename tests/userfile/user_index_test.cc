// Finding users in a user file of several blocks: the loop over its
// records numbers them right across blocks and after a rewind, and the
// index import builds and the pass add makes both find each user's first
// record, crowded users and NUL filler included.
#include "userfile/user_index.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hosts/mem_host.h"
#include "text/quoted.h"
#include "userfile/each_record.h"
#include "userfile/user_file.h"
#include "userfile/user_name.h"

namespace bday::userfile {
namespace {

using hosts::MemHost;

constexpr char kPath[] = "DATA/BDAY.USR";

// 30,000 records, four blocks of the reader: users that come once, users
// that come again every 9,000 records, some of them with NULs for filler,
// and one user in every sixth record.
std::vector<std::string> ManyRecords() {
  std::vector<std::string> records;
  for (int i = 0; i < 30000; ++i) {
    if (i % 6 == 5) {
      records.push_back(MakeRecord("Crowd", "01-01"));
      continue;
    }
    const int user = i % 9000;
    std::string record = MakeRecord("User " + std::to_string(user), user % 2 ? "03-04" : "11-30");
    if (i % 1000 == 7) {
      const std::size_t name = TrimmedName(RecordName(record)).size();
      record.replace(name, announcer::kNameWidth - name, announcer::kNameWidth - name, '\0');
    }
    records.push_back(record);
  }
  return records;
}

std::string Joined(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& record : records) bytes += record;
  return bytes;
}

TEST(EachRecord, NumbersRecordsAcrossBlocksAndAfterARewind) {
  const std::vector<std::string> records = ManyRecords();
  MemHost host;
  host.AddFile(kPath, Joined(records) + "a piece");
  UserFileReader reader(host, kPath);
  for (int pass = 0; pass < 2; ++pass) {
    std::uint64_t expected = 1;
    ForEachRecord(reader, [&](std::uint64_t number, std::string_view record) {
      ASSERT_EQ(number, expected);
      ASSERT_EQ(record, records[number - 1]);
      ++expected;
    });
    EXPECT_EQ(expected, records.size() + 1) << pass;
    EXPECT_EQ(reader.trailing_piece(), "a piece");
    reader.Rewind();
  }
  // A false from the block's call stops the loop before the next read.
  std::uint64_t blocks = 0;
  ForEachRecordBlock(reader, [&](std::uint64_t first, std::string_view block) {
    ++blocks;
    EXPECT_EQ(first, 1U);
    EXPECT_EQ(reader.records_read(), block.size() / announcer::kRecordLength);
    return false;
  });
  EXPECT_EQ(blocks, 1U);
  EXPECT_LT(reader.records_read(), records.size());
}

TEST(UserIndex, FindsTheFirstRecordOfEachUserAsThePassDoes) {
  const std::vector<std::string> records = ManyRecords();
  std::map<std::pair<std::string, std::string>, std::uint64_t> first;
  for (std::size_t i = 0; i < records.size(); ++i) {
    first.emplace(std::pair(std::string(TrimmedName(RecordName(records[i]))),
                            std::string(RecordKey(records[i]))),
                  i + 1);
  }
  MemHost host;
  host.AddFile(kPath, Joined(records));
  UserFileReader reader(host, kPath);
  UserIndex index(reader.record_count());
  ForEachRecord(reader,
                [&](std::uint64_t number, std::string_view record) { index.Add(record, number); });
  index.Index();

  std::vector<std::pair<std::string, std::uint64_t>> wanted;
  wanted.reserve(first.size());
  for (const auto& [user, number] : first) {
    wanted.emplace_back(MakeRecord(user.first, user.second), number);
  }
  // Users the file does not hold: another day, a longer name, a shorter one.
  for (const std::string& absent : {MakeRecord("User 1", "11-30"), MakeRecord("User 10", "03-05"),
                                    MakeRecord("User 10x", "03-04"), MakeRecord("Use", "03-04"),
                                    MakeRecord("Crowd", "01-02"), MakeRecord("", "01-01")}) {
    wanted.emplace_back(absent, 0);
  }
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const auto& [record, number] = wanted[i];
    ASSERT_EQ(index.Find(record, reader), number) << text::QuotedCp437(record);
    // The pass reads the file for each: some of the users, and the absent.
    if (i % 64 != 0 && number != 0) continue;
    UserFileReader pass(host, kPath);
    ASSERT_EQ(FindUser(pass, record), number) << text::QuotedCp437(record);
  }
}

}  // namespace
}  // namespace bday::userfile
