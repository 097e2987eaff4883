// What check says about a template rests on these facts, so each is pinned
// down on small crafted files: line ends and long lines as the run reads
// lines (numbered as an editor numbers them), UTF-8 told apart from CP437,
// and a 1Ah with or without a SAUCE record behind it.
#include "findings/template_facts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hosts/mem_host.h"

namespace bday::testing {
namespace {

using findings::TemplateFacts;
using hosts::MemHost;

// A SAUCE record of 128 bytes announcing `comments` comment lines.
std::string Sauce(unsigned char comments) {
  // The padding to 104 bytes puts the comment count at offset 104 of the record, whatever the
  // title's length. The zero fill afterwards brings the record to its full 128 bytes.
  std::string record = "SAUCE00Title";
  record.resize(104, ' ');
  record.push_back(static_cast<char>(comments));
  record.resize(128, '\0');
  return record;
}

// Each comment line takes 64 bytes behind the five-byte "COMNT" mark, so two lines make a block of
// 133 bytes.
std::string Comments(int lines) {
  std::string block = "COMNT";
  block.append(64 * static_cast<std::size_t>(lines), 'c');
  return block;
}

// The bytes go into a fresh in-memory file, and expect sees the facts only after the scan has
// succeeded.
struct Case {
  const char* name;
  std::string bytes;
  std::function<void(const TemplateFacts&)> expect;
};

TEST(TemplateFacts, ReadAsTheRunReadsTheTemplate) {
  const std::string x254(254, 'x');
  const std::string x255(255, 'x');
  const std::string x300(300, 'x');
  const std::vector<Case> cases = {
      {"CR LF lines under 255 bytes", "one\r\ntwo\r\n" + x254 + "\r\n",
       [](const TemplateFacts& f) {
         EXPECT_TRUE(f.has_cr);
         EXPECT_EQ(f.lone_lfs, 0U);
         EXPECT_EQ(f.long_lines, 0U);
         // The CR LF does not count toward a line's length: 254 bytes of x, not 256.
         EXPECT_EQ(f.longest_line, 254U);
         EXPECT_FALSE(f.LooksUtf8());
         EXPECT_FALSE(f.end_byte);
         EXPECT_FALSE(f.sauce);
       }},
      {"LF alone everywhere", "one\ntwo\nthree\n",
       [](const TemplateFacts& f) {
         EXPECT_FALSE(f.has_cr);
         EXPECT_EQ(f.lone_lfs, 3U);
         EXPECT_EQ(f.first_lone_lf_line, 1U);
       }},
      {"one LF alone among CR LF", "one\r\ntwo\nthree\r\n",
       [](const TemplateFacts& f) {
         EXPECT_EQ(f.lone_lfs, 1U);
         EXPECT_EQ(f.first_lone_lf_line, 2U);
       }},
      {"LFs right behind a CR LF vanish", "one\r\n\n\ntwo\r\n",
       [](const TemplateFacts& f) { EXPECT_EQ(f.lone_lfs, 0U); }},
      {"a bare CR ends a line", "one\rtwo\r\n",
       [](const TemplateFacts& f) {
         EXPECT_EQ(f.lone_lfs, 0U);
         // Had the bare CR not ended the line, "one\rtwo" would be a single line of 7 bytes.
         EXPECT_EQ(f.longest_line, 3U);
       }},
      {"LF CR stays inside the line", "a\n\rb\r\n",
       [](const TemplateFacts& f) {
         EXPECT_EQ(f.lone_lfs, 1U);
         // The four bytes are a, LF, CR and b: both control bytes count as content here, although
         // the LF is also reported as lone.
         EXPECT_EQ(f.longest_line, 4U);
       }},
      {"a line of exactly 255 bytes", "a\r\n" + x255 + "\r\n",
       [](const TemplateFacts& f) {
         // The limit is inclusive: 255 bytes make a long line, while the 254 of the first case do
         // not.
         EXPECT_EQ(f.long_lines, 1U);
         EXPECT_EQ(f.first_long_line, 2U);
         EXPECT_EQ(f.longest_line, 255U);
       }},
      {"long lines, the last without a line end", "a\r\n" + x300 + "\r\nb\r\n" + x255,
       [](const TemplateFacts& f) {
         EXPECT_EQ(f.long_lines, 2U);
         EXPECT_EQ(f.first_long_line, 2U);
         EXPECT_EQ(f.longest_line, 300U);
       }},
      {"UTF-8 text", "caf\xc3\xa9\r\n\xe2\x94\x80\xf0\x9f\x98\x80\r\n",
       [](const TemplateFacts& f) {
         EXPECT_TRUE(f.LooksUtf8());
         EXPECT_FALSE(f.bom);
         // Sequences are counted, not bytes: one each of two, three and four bytes give 3, not 9.
         EXPECT_EQ(f.multibyte, 3U);
         EXPECT_EQ(f.first_multibyte_line, 1U);
         EXPECT_EQ(f.first_multibyte, "\xc3\xa9");
       }},
      {"a byte-order mark alone", "\xef\xbb\xbfplain\r\n",
       [](const TemplateFacts& f) {
         EXPECT_TRUE(f.bom);
         // The mark is reported through bom alone and not counted as a sequence, yet it is enough
         // for LooksUtf8.
         EXPECT_EQ(f.multibyte, 0U);
         EXPECT_TRUE(f.LooksUtf8());
       }},
      {"CP437 art whose first pair happens to be UTF-8", "\xc4\xb3\xdb\xdb\xdb\r\n",
       [](const TemplateFacts& f) {
         // C4 B3 is a well-formed pair, but DB opens a two-byte sequence and another DB cannot
         // continue it. One good pair must not outweigh the malformed bytes after it.
         EXPECT_EQ(f.multibyte, 1U);
         EXPECT_FALSE(f.all_utf8);
         EXPECT_FALSE(f.LooksUtf8());
       }},
      {"malformed sequences are not UTF-8",
       "\xc3\xa9 \xc0\xaf \xe0\x80\x80 \xed\xa0\x80 \xf4\x90\x80\x80\r\n",
       [](const TemplateFacts& f) { EXPECT_FALSE(f.LooksUtf8()); }},
      {"a sequence cut short by the end", "caf\xc3\xa9 \xc3",
       [](const TemplateFacts& f) { EXPECT_FALSE(f.LooksUtf8()); }},
      {"UTF-8 after the 1Ah is never copied", "plain\r\n\x1a\xc3\xa9",
       [](const TemplateFacts& f) {
         // Counting stops at the 1Ah, and the plain ASCII before it is not by itself reported as
         // UTF-8.
         EXPECT_EQ(f.multibyte, 0U);
         EXPECT_FALSE(f.LooksUtf8());
       }},
      {"a 1Ah as the last byte drops nothing", "a\r\nb\r\n\x1a",
       [](const TemplateFacts& f) {
         EXPECT_EQ(f.end_byte, 6U);
         EXPECT_EQ(f.end_byte_line, 3U);
         EXPECT_EQ(f.dropped_bytes, 0U);
       }},
      {"a 1Ah mid-file drops what follows", "a\r\n\x1a\x1b[1mlost  text\r\nmore\r\n",
       [](const TemplateFacts& f) {
         EXPECT_EQ(f.end_byte, 3U);
         EXPECT_EQ(f.end_byte_line, 2U);
         // Counted from the byte after the 1Ah: 4 for the escape sequence, 10 for "lost  text", 4
         // for "more" and 4 for the two CR LFs.
         EXPECT_EQ(f.dropped_bytes, 22U);
         EXPECT_EQ(f.dropped_lines, 2U);
         // The excerpt is made readable: the escape sequence is gone, and the double space and the
         // line end each became one space.
         EXPECT_EQ(f.dropped_start, "lost text more");
       }},
      {"a 1Ah and a SAUCE record behind it", "art\r\n\x1a" + Sauce(0),
       [](const TemplateFacts& f) {
         EXPECT_EQ(f.sauce, 6U);
         EXPECT_EQ(f.dropped_bytes, 0U);
       }},
      {"a 1Ah, comments and a SAUCE record", "art\r\n\x1a" + Comments(2) + Sauce(2),
       [](const TemplateFacts& f) {
         // The offset is that of the comment block, right behind the 1Ah, not of the record 133
         // bytes further on.
         EXPECT_EQ(f.sauce, 6U);
         EXPECT_EQ(f.dropped_bytes, 0U);
       }},
      {"1Ah padding before the SAUCE record", "art\r\n\x1a\x1a\x1a" + Sauce(0),
       [](const TemplateFacts& f) { EXPECT_EQ(f.dropped_bytes, 0U); }},
      {"text between the 1Ah and the SAUCE record", "art\r\n\x1ahidden\r\n\x1a" + Sauce(0),
       [](const TemplateFacts& f) {
         // Only "hidden" and its CR LF count; the second 1Ah and the record behind it are not lost
         // text.
         EXPECT_EQ(f.dropped_bytes, 8U);
         EXPECT_EQ(f.dropped_start, "hidden");
       }},
      {"a SAUCE record with no 1Ah before it", "art\r\n" + Sauce(0),
       [](const TemplateFacts& f) {
         // The record is found without a 1Ah to announce it, and end_byte stays unset.
         EXPECT_EQ(f.sauce, 5U);
         EXPECT_FALSE(f.end_byte);
       }},
      {"comments announced but missing", "art\r\n\x1a" + Sauce(3),
       [](const TemplateFacts& f) { EXPECT_EQ(f.sauce, 6U); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemHost host;
    host.AddFile("T.ORI", c.bytes);
    TemplateFacts facts;
    // A failed scan ends the whole test here, so later cases do not run, whereas a failed EXPECT
    // lets the loop go on.
    ASSERT_EQ(findings::ScanTemplate(host, "T.ORI", &facts), fileio::kOk);
    // The length is the whole file's, including what lies behind a 1Ah.
    EXPECT_EQ(facts.length, c.bytes.size());
    c.expect(facts);
    EXPECT_EQ(host.open_handles(), 0U);
  }
}

TEST(TemplateFacts, AFileLargerThanABlockIsReadWhole) {
  // Lines that straddle the 64 KiB blocks still count once each.
  std::string bytes;
  // Each line is 61 bytes with its LF, 183,000 in all, so the scan has to carry its state over two
  // block ends.
  for (int i = 0; i < 3000; ++i) bytes += std::string(60, 'a') + "\n";
  bytes += "caf\xc3\xa9\r\n";
  MemHost host;
  host.AddFile("BIG.ORI", bytes);
  TemplateFacts facts;
  ASSERT_EQ(findings::ScanTemplate(host, "BIG.ORI", &facts), fileio::kOk);
  EXPECT_EQ(facts.lone_lfs, 3000U);
  // The line number runs on from block to block; counting afresh in each would give a smaller one.
  EXPECT_EQ(facts.first_multibyte_line, 3001U);
  EXPECT_TRUE(facts.LooksUtf8());
}

TEST(TemplateFacts, AMissingTemplateIs53AndADirectory75) {
  MemHost host;
  host.AddDirectory("DIR.ORI");
  TemplateFacts facts;
  EXPECT_EQ(findings::ScanTemplate(host, "NONE.ORI", &facts), fileio::kFileNotFound);
  EXPECT_EQ(findings::ScanTemplate(host, "DIR.ORI", &facts), fileio::kAccessDenied);
  // The failed scans must not leave a handle open either.
  EXPECT_EQ(host.open_handles(), 0U);
}

}  // namespace
}  // namespace bday::testing
