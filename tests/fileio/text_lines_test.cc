// Text lines through real files: how ReadLine splits bytes into lines, how
// WriteLine and WriteText put them back, and which system calls each costs.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fileio/file_channels.h"
#include "tests/support/fault_host.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using bday::fileio::ChannelMode;
using bday::fileio::FileChannels;
using bday::testing::FaultHost;
using bday::testing::HostCall;
using bday::testing::ReadFile;
using bday::testing::SystemHost;
using bday::testing::TempDir;
using bday::testing::WriteFile;

// `n` bytes that differ from their neighbours, so a line cut one byte too
// early or too late shows.
std::string Pattern(std::size_t n) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text.push_back(kAlphabet[i % kAlphabet.size()]);
  return text;
}

// Works in a fresh directory that is also the current one, so names are the
// short relative names the announcer uses.
class TextLines : public ::testing::Test {
 protected:
  TextLines() : previous_(fs::current_path()) { fs::current_path(dir_.path()); }
  ~TextLines() override { fs::current_path(previous_); }

  TempDir dir_;
  fs::path previous_;
  SystemHost posix_;
  FaultHost host_{posix_};
  FileChannels channels_{host_};
};

struct LineCase {
  std::string name;
  std::string bytes;
  std::vector<std::string> lines;
};

std::vector<LineCase> LineCases() {
  const std::string a = "alpha";
  const std::string b = "beta";
  std::string high;
  for (int c = 0x80; c <= 0xFF; ++c) high.push_back(static_cast<char>(c));
  const std::string odd = "\0nul\x1b[2J\tTab\f"s + high;
  // LF-only lines: 13 lines of 39 bytes and an LF, 520 bytes in all.
  std::string lf_lines;
  for (int i = 0; i < 13; ++i) lf_lines += Pattern(39) + "\n";

  return {
      {"empty file", "", {}},
      {"only 1Ah", "\x1a", {}},
      {"no line end", a, {a}},
      {"CR LF", a + "\r\n", {a}},
      {"two empty lines", "\r\n\r\n", {"", ""}},
      {"extra LFs after CR LF vanish", a + "\r\n\n\n" + b + "\r\n", {a, b}},
      {"LFs after the last CR LF run into the end", a + "\r\n\n\n", {a}},
      {"lone CR ends a line", a + "\r" + b + "\r\n", {a, b}},
      {"CR as the first byte is an empty line", "\r" + a + "\r\n", {"", a}},
      {"lone LF stays in the line", a + "\n" + b + "\r\n", {a + "\n" + b}},
      {"CR right behind an LF of the line stays", a + "\n\r" + b + "\r\n", {a + "\n\r" + b}},
      {"line may start with LF then keep a CR", "\n\r" + a + "\r\n", {"\n\r" + a}},
      {"1Ah after a line end hides the rest", a + "\r\n\x1a" + b + "\r\n", {a}},
      {"1Ah inside a line ends it and the file", a + "\x1a" + b, {a}},
      {"1Ah between CR and LF", a + "\r\x1a\n" + b, {a}},
      {"300-byte line", Pattern(300) + "\r\n", {Pattern(255), Pattern(300).substr(255)}},
      {"255 bytes then CR LF", Pattern(255) + "\r\n", {Pattern(255), ""}},
      {"255 bytes at the very end", Pattern(255), {Pattern(255)}},
      // The 255th byte is an LF: the line is returned there, and the CR
      // that follows begins the next line, where it stands first.
      {"LF as 255th byte, CR next",
       Pattern(254) + "\n\r" + b + "\r\n",
       {Pattern(254) + "\n", "", b}},
      {"odd bytes pass through", odd + "\r\n" + odd, {odd, odd}},
      {"LF-only lines come 255 bytes at a time",
       lf_lines,
       {lf_lines.substr(0, 255), lf_lines.substr(255, 255), lf_lines.substr(510)}},
      // Block edges: the block holds bytes 0..127, the next one 128..255.
      {"CR last in a block, LF first in the next",
       Pattern(127) + "\r\n" + b + "\r\n",
       {Pattern(127), b}},
      {"CR LF as the last two bytes of a block",
       Pattern(126) + "\r\n" + b + "\r\n",
       {Pattern(126), b}},
      {"CR last in a block, text next", Pattern(127) + "\r" + b + "\r\n", {Pattern(127), b}},
      {"LF last in a block, CR first in the next",
       Pattern(127) + "\n\r" + b + "\r\n",
       {Pattern(127) + "\n\r" + b}},
      {"255-byte cut on the second block's last byte",
       "\r" + Pattern(300),
       {"", Pattern(255), Pattern(300).substr(255)}},
      {"1Ah first in the second block", Pattern(128) + "\x1a" + b, {Pattern(128)}},
      {"LFs skipped across two block edges", a + "\r" + std::string(300, '\n') + b, {a, b}},
  };
}

TEST_F(TextLines, ReadLineFollowsTheLineRules) {
  for (const LineCase& c : LineCases()) {
    SCOPED_TRACE(c.name);
    WriteFile("CASE.TXT", c.bytes);
    ASSERT_EQ(channels_.OpenChannel(1, "CASE.TXT", ChannelMode::kInput, 128), 0);
    bool at_end = true;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i + 1));
      ASSERT_EQ(channels_.AtEnd(1, &at_end), 0);
      EXPECT_FALSE(at_end);
      std::string line;
      ASSERT_EQ(channels_.ReadLine(1, &line), 0);
      EXPECT_EQ(line, c.lines[i]);
    }
    // Once reached, the end stays reached and a failed read stores nothing.
    for (int again = 0; again < 2; ++again) {
      ASSERT_EQ(channels_.AtEnd(1, &at_end), 0);
      EXPECT_TRUE(at_end);
      std::string line = "untouched";
      EXPECT_EQ(channels_.ReadLine(1, &line), 62);
      EXPECT_EQ(line, "untouched");
    }
    ASSERT_EQ(channels_.CloseChannel(1), 0);
  }
}

TEST_F(TextLines, WriteLineWritesTheTextAndCrLfOnly) {
  std::string high;
  for (int c = 0; c <= 0xFF; ++c) high.push_back(static_cast<char>(c));
  struct WriteCase {
    std::string name;
    std::vector<std::string> lines;
    std::string file;
  };
  const std::vector<WriteCase> cases = {
      {"empty text", {""}, "\r\n"},
      {"300 bytes get no line end inside", {Pattern(300)}, Pattern(300) + "\r\n"},
      {"CR and LF inside the text are plain bytes", {"a\rb\nc"}, "a\rb\nc\r\n"},
      {"every byte value passes", {high}, high + "\r\n"},
      {"several lines", {"one", "", "three"}, "one\r\n\r\nthree\r\n"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(channels_.OpenChannel(2, "OUT.TXT", ChannelMode::kOutput, 128), 0);
    for (const std::string& line : c.lines) ASSERT_EQ(channels_.WriteLine(2, line), 0);
    // Nothing is held back: the bytes are in the file before the close.
    EXPECT_EQ(ReadFile("OUT.TXT"), c.file);
    ASSERT_EQ(channels_.CloseChannel(2), 0);
    EXPECT_EQ(ReadFile("OUT.TXT"), c.file);
  }
}

TEST_F(TextLines, WriteTextPiecesJoinIntoOneLine) {
  ASSERT_EQ(channels_.OpenChannel(1, "LOG", ChannelMode::kOutput, 128), 0);
  ASSERT_EQ(channels_.WriteText(1, "ERROR #"), 0);
  EXPECT_EQ(ReadFile("LOG"), "ERROR #");
  ASSERT_EQ(channels_.WriteText(1, ""), 0);
  ASSERT_EQ(channels_.WriteText(1, " 52 "), 0);
  ASSERT_EQ(channels_.WriteText(1, "OCCURRED ON "), 0);
  ASSERT_EQ(channels_.WriteLine(1, "12-25-2023"), 0);
  ASSERT_EQ(channels_.CloseChannel(1), 0);
  EXPECT_EQ(ReadFile("LOG"), "ERROR # 52 OCCURRED ON 12-25-2023\r\n");
}

// What copying `in` line by line gives, worked out straight from the line
// rules on the whole byte string, with no blocks.
std::string ReferenceCopy(const std::string& in) {
  const std::string text = in.substr(0, in.find('\x1a'));
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string line;
    while (i < text.size() && line.size() < 255) {
      const char c = text[i++];
      if (c == '\r' && (line.empty() || line.back() != '\n')) {
        while (i < text.size() && text[i] == '\n') ++i;
        break;
      }
      line.push_back(c);
    }
    out += line + "\r\n";
  }
  return out;
}

// Random bytes drawn from `alphabet`, each position independently.
std::string Mix(std::mt19937& random, std::size_t size, const std::string& alphabet) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(alphabet[pick(random)]);
  return bytes;
}

TEST_F(TextLines, CopyLineByLineGivesTheNormalForm) {
  std::mt19937 random(20240704);
  struct Source {
    std::string name;
    std::string bytes;
  };
  std::vector<Source> sources;
  // Weighted alphabets: a letter repeated is drawn more often.
  sources.push_back(
      {"mostly text, some CR and LF", Mix(random, 900, "aaaaaaaaaaaaaaaabbbbbbbbbbbb\r\n")});
  sources.push_back({"line-end heavy", Mix(random, 700, "ab\r\r\n\n\n")});
  sources.push_back({"long runs", Mix(random, 1500, std::string(200, 'x') + "\r\n\n")});
  sources.push_back({"LF only", Mix(random, 1100, std::string(60, 'y') + "\n")});
  sources.push_back(
      {"odd bytes and a late 1Ah",
       Mix(random, 600, "\0\x1b\t\x80\xff\r\nzzzzzzzzzzzzz"s) + "\x1a" + Mix(random, 50, "q\r\n")});
  sources.push_back({"1Ah somewhere", Mix(random, 800, std::string(400, 'w') + "\r\n\x1a")});
  // Lines of at most 254 clean bytes, each with CR LF, come back unchanged.
  std::string clean;
  for (std::size_t length : {0U, 1U, 254U, 127U, 126U, 200U, 253U, 5U}) {
    clean += Mix(random, length, "abc \t\x01\x7f\xfe") + "\r\n";
  }
  sources.push_back({"clean lines", clean});

  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    WriteFile("IN.TXT", source.bytes);
    ASSERT_EQ(channels_.OpenChannel(1, "IN.TXT", ChannelMode::kInput, 128), 0);
    ASSERT_EQ(channels_.OpenChannel(2, "COPY.TXT", ChannelMode::kOutput, 128), 0);
    bool at_end = false;
    std::string line;
    for (;;) {
      ASSERT_EQ(channels_.AtEnd(1, &at_end), 0);
      if (at_end) break;
      ASSERT_EQ(channels_.ReadLine(1, &line), 0);
      ASSERT_EQ(channels_.WriteLine(2, line), 0);
    }
    channels_.CloseAll();
    EXPECT_EQ(ReadFile("COPY.TXT"), ReferenceCopy(source.bytes));
    if (source.name == "clean lines") {
      EXPECT_EQ(ReadFile("COPY.TXT"), source.bytes);
    }
  }
}

TEST_F(TextLines, InputReadsWholeBlocksStartingAtOpenAndAtEndNeverReads) {
  std::string text;
  for (std::size_t i = 0; i < 20; ++i) text += Pattern(i * 7) + "\r\n";
  WriteFile("BLOCKS.TXT", text);
  ASSERT_EQ(channels_.OpenChannel(1, "BLOCKS.TXT", ChannelMode::kInput, 36), 0);
  // The open costs one open, the length query and the first block.
  ASSERT_EQ(host_.call_count(), 3);
  EXPECT_EQ(host_.calls()[0].call, HostCall::kOpen);
  EXPECT_EQ(host_.calls()[1].call, HostCall::kLength);
  EXPECT_EQ(host_.calls()[2].call, HostCall::kRead);

  bool at_end = false;
  std::string line;
  for (;;) {
    const int before = host_.call_count();
    for (int again = 0; again < 3; ++again) ASSERT_EQ(channels_.AtEnd(1, &at_end), 0);
    EXPECT_EQ(host_.call_count(), before) << "AtEnd made a system call";
    if (at_end) break;
    ASSERT_EQ(channels_.ReadLine(1, &line), 0);
  }
  EXPECT_EQ(channels_.ReadLine(1, &line), 62);
  std::size_t reads = 0;
  for (const auto& call : host_.calls()) {
    if (call.call != HostCall::kRead) continue;
    ++reads;
    EXPECT_EQ(call.size, 128U);
  }
  EXPECT_EQ(reads, (text.size() + 127) / 128);
}

TEST_F(TextLines, NoReadPastTheLengthKnownAtOpen) {
  for (const std::size_t size : {1U, 127U, 128U, 129U, 256U, 257U}) {
    SCOPED_TRACE(size);
    // Lines of 40 bytes; the byte count is what matters here.
    std::string text;
    while (text.size() < size) text += Pattern(38) + "\r\n";
    text.resize(size);
    WriteFile("SIZED.TXT", text);
    const std::size_t reads_before = host_.CountOf(HostCall::kRead);
    ASSERT_EQ(channels_.OpenChannel(1, "SIZED.TXT", ChannelMode::kInput, 128), 0);
    std::string line;
    int result = 0;
    while ((result = channels_.ReadLine(1, &line)) == 0) {
    }
    EXPECT_EQ(result, 62);
    EXPECT_EQ(host_.CountOf(HostCall::kRead) - reads_before, (size + 127) / 128);
    ASSERT_EQ(channels_.CloseChannel(1), 0);
  }
}

TEST_F(TextLines, EachLineIsOneWriteOfTheTextAndOneOfTheLineEnd) {
  ASSERT_EQ(channels_.OpenChannel(1, "W.TXT", ChannelMode::kOutput, 128), 0);
  struct Expected {
    std::string text;
    std::vector<std::size_t> writes;
  };
  const std::vector<Expected> cases = {
      {"hello", {5, 2}},
      {"", {2}},
      {Pattern(300), {300, 2}},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.text.size());
    const std::size_t first = host_.calls().size();
    ASSERT_EQ(channels_.WriteLine(1, c.text), 0);
    std::vector<std::size_t> writes;
    for (std::size_t i = first; i < host_.calls().size(); ++i) {
      EXPECT_EQ(host_.calls()[i].call, HostCall::kWrite);
      writes.push_back(host_.calls()[i].size);
    }
    EXPECT_EQ(writes, c.writes);
  }
  const int before = host_.call_count();
  ASSERT_EQ(channels_.WriteText(1, ""), 0);
  EXPECT_EQ(host_.call_count(), before) << "an empty piece made a system call";
}

TEST_F(TextLines, FailedRefillSurfacesInTheReadLineThatTookTheBlocksLastByte) {
  struct RefillCase {
    std::string name;
    std::string bytes;
    std::string first_line;  // read before the block runs out
    int refill = 1;          // which refill from there on fails
  };
  const std::vector<RefillCase> cases = {
      // Line 2 spans bytes 102..151; its 26th byte is the block's last.
      {"last byte inside a line", Pattern(100) + "\r\n" + Pattern(48) + "\r\n", Pattern(100)},
      // The LF skipped after line 2's CR is the block's last byte.
      {"last byte is a skipped LF", "x\r\n" + Pattern(123) + "\r\n" + Pattern(10), "x"},
      // The 255-byte cut comes after the block's last byte.
      {"last byte inside a long line", "y\r\n" + Pattern(300), "y"},
      // Line 2 is cut at 255 bytes exactly on the second block's last
      // byte (byte 255): that ReadLine takes it, so it gets the failure.
      {"255-byte cut on the block's last byte", "\r" + Pattern(300), "", 2},
  };
  for (const RefillCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("R.TXT", c.bytes);
    ASSERT_EQ(channels_.OpenChannel(1, "R.TXT", ChannelMode::kInput, 128), 0);
    std::string line;
    // The first line ends inside the first block: it reads nothing.
    const int before = host_.call_count();
    ASSERT_EQ(channels_.ReadLine(1, &line), 0);
    EXPECT_EQ(line, c.first_line);
    EXPECT_EQ(host_.call_count(), before);
    host_.FailCall(host_.call_count() + c.refill, EIO);
    line = "untouched";
    EXPECT_EQ(channels_.ReadLine(1, &line), 57);
    EXPECT_EQ(line, "untouched");
    EXPECT_EQ(host_.calls().back().call, HostCall::kRead);
    host_.FailCall(0, 0);
    ASSERT_EQ(channels_.CloseChannel(1), 0);
  }
}

TEST_F(TextLines, ShortOrRefusedWritesGiveDiskFullAndKeepWhatWasStored) {
  struct WriteFailure {
    std::string name;
    int call;  // 1: the text's write, 2: the line end's
    bool shorten;
    int error;
    std::string file;
  };
  const std::vector<WriteFailure> cases = {
      {"text stored in part", 1, true, 0, "hello"},
      {"line end stored in part", 2, true, 0, "hello world\r"},
      {"text refused, disk full", 1, false, ENOSPC, ""},
      {"line end refused, disk full", 2, false, ENOSPC, "hello world"},
      {"quota exhausted", 1, false, EDQUOT, ""},
  };
  for (const WriteFailure& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(channels_.OpenChannel(1, "FULL.TXT", ChannelMode::kOutput, 128), 0);
    if (c.shorten) {
      host_.ShortenWrite(host_.call_count() + c.call);
    } else {
      host_.FailCall(host_.call_count() + c.call, c.error);
    }
    EXPECT_EQ(channels_.WriteLine(1, "hello world"), 61);
    EXPECT_EQ(ReadFile("FULL.TXT"), c.file);
    // A failure closes nothing: the next line goes out whole.
    host_.FailCall(0, 0);
    ASSERT_EQ(channels_.WriteLine(1, "next"), 0);
    EXPECT_EQ(ReadFile("FULL.TXT"), c.file + "next\r\n");
    ASSERT_EQ(channels_.CloseChannel(1), 0);
  }
}

}  // namespace
