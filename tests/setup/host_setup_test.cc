// bday.dat read the run's way: RunLines splits text as the run's ReadLine
// does, and a bday.dat short of a line says exactly how the lines the run
// took from it ended: by a CR, at 255 bytes, or at the end of the file with
// LFs inside, which end no line for the run.
#include "setup/host_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileio/file_channels.h"
#include "hosts/mem_host.h"

namespace bday::testing {
namespace {

using setup::RunLine;

// Turns an end into words so that a failed comparison of two lists prints names a reader knows. A
// value outside the three enumerators gives "?".
const char* EndName(RunLine::End end) {
  switch (end) {
    case RunLine::End::kCr:
      return "CR";
    case RunLine::End::kFull:
      return "255 bytes";
    case RunLine::End::kEndOfFile:
      return "end of file";
  }
  return "?";
}

// The lines the run's own ReadLine takes from `bytes`, up to four.
std::vector<std::string> ReadByTheRun(const std::string& bytes) {
  // Declared before the channels built on it, so it is destroyed after them.
  hosts::MemHost host;
  host.AddFile("FILE", bytes);
  fileio::FileChannels files(host);
  // EXPECT, not ASSERT: a fatal assertion can't be used in a function that returns a value.
  EXPECT_EQ(files.OpenChannel(1, "FILE", fileio::ChannelMode::kInput, 128), fileio::kOk);
  // The size is tested before the read, so no fifth line is taken. Any status but kOk ends the
  // list, which stays empty for an empty file.
  std::vector<std::string> lines;
  std::string line;
  while (lines.size() < 4 && files.ReadLine(1, &line) == fileio::kOk) lines.push_back(line);
  files.CloseAll();
  return lines;
}

// Texts are checked against the real ReadLine, which hands back no reason for a line's end, so the
// ends are checked against the table. With 600 bytes, two lines fill up at 255 and the last 90 run
// to the end of the file.
TEST(RunLines, SplitAsTheRunsReadLineDoesAndSayWhatEndedEach) {
  const struct {
    std::string bytes;
    // One entry for each line expected, so the list's length also checks how many lines come back.
    std::vector<RunLine::End> ends;
  } cases[] = {
      {"", {}},
      {"abc", {RunLine::End::kEndOfFile}},
      {"a\nb\nc\nd\n", {RunLine::End::kEndOfFile}},
      {"a\r\nb\r\nc\nd\n", {RunLine::End::kCr, RunLine::End::kCr, RunLine::End::kEndOfFile}},
      {"a\rb\r\n\n\nc\r", {RunLine::End::kCr, RunLine::End::kCr, RunLine::End::kCr}},
      {"a\n\rb\r", {RunLine::End::kCr}},  // a CR behind an LF is kept
      {"a\r\x1A"
       "b\r",
       {RunLine::End::kCr}},
      {"a\x1A\r", {RunLine::End::kEndOfFile}},
      {std::string(255, 'x') + "\r", {RunLine::End::kFull, RunLine::End::kCr}},
      {std::string(600, 'x'), {RunLine::End::kFull, RunLine::End::kFull, RunLine::End::kEndOfFile}},
      {"1\r2\r3\r4\r5\r",
       {RunLine::End::kCr, RunLine::End::kCr, RunLine::End::kCr, RunLine::End::kCr}},
  };
  for (const auto& c : cases) {
    // Prints CR, LF and 1Ah as escapes, which keeps the failing case readable.
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    // The same limit of four as in ReadByTheRun; the row with five lines would differ otherwise.
    const std::vector<RunLine> lines = setup::RunLines(c.bytes, 4);
    std::vector<std::string> texts;
    std::vector<std::string> ends;
    for (const RunLine& line : lines) {
      texts.push_back(line.text);
      ends.emplace_back(EndName(line.end));
    }
    std::vector<std::string> expected_ends;
    for (const RunLine::End end : c.ends) expected_ends.emplace_back(EndName(end));
    EXPECT_EQ(texts, ReadByTheRun(c.bytes));
    EXPECT_EQ(ends, expected_ends);
  }
}

// An LF right after a CR is not counted as inside a line: "a\r\nb\nc\r\nd\n" holds four LFs, but
// only the one between b and c and the one after d are reported.
TEST(ConfigProblem, ALineMissingSaysExactlyHowTheRunsLinesEnded) {
  const struct {
    std::string bytes;
    // Compared as the start of the message, so a row may stop before its tail.
    std::string says;  // after "bday.dat: "
  } cases[] = {
      {"", "line 1 is missing: the file is empty; a run needs four"},
      {"abc",
       "line 2 is missing: the file has no line ended by CR, and line 1 runs to the end of the "
       "file with no CR; a run needs four (lines end in CR or CR LF; an LF alone does not end a "
       "line)"},
      {"Lakeside\nsettings\ngfiles/\ndata/\n",
       "line 2 is missing: the file has no line ended by CR, and line 1 runs to the end of the "
       "file with no CR (4 LFs inside line 1, which end no line for the run); a run needs four"},
      {"a\r\nb\r\nc\nd\n",
       "line 4 is missing: the file has 2 lines ended by CR, and line 3 runs to the end of the "
       "file with no CR (2 LFs inside line 3, which end no line for the run); a run needs four"},
      {"a\r\nb\nc\r\nd\n",
       "line 4 is missing: the file has 2 lines ended by CR, and line 3 runs to the end of the "
       "file with no CR (2 LFs inside lines 2 and 3, which end no line for the run)"},
      {"a\nb\r\nc\r\n",
       "line 3 is missing: the file has 2 lines ended by CR (1 LF inside line 1, which ends no "
       "line for the run); a run needs four"},
      {"one\r\ntwo\r\nSCR/\r\n",
       "line 4 is missing: the file has 3 lines ended by CR and a run needs four"},
      {"one\r\ntwo\r\nSCR/\x1A\r\n",
       "line 4 is missing: the file has 2 lines ended by CR, and line 3 runs to a 1Ah byte, which "
       "ends the file for the run, with no CR; a run needs four"},
      {std::string(300, 'x') + "\r\n",
       "line 3 is missing: the file has 1 line ended by CR, 1 line broken off at 255 bytes; a "
       "run needs four"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    hosts::MemHost host;
    host.AddFile("bday.dat", c.bytes);
    const setup::ConfigReading reading = setup::ReadHostConfig(host);
    // Each row gives fewer than four lines, so reading must run past the end. The 300 bytes make
    // two: 255, then 45 ended by the CR.
    EXPECT_EQ(reading.error, fileio::kReadPastEnd);
    const std::string words = setup::ConfigProblem(reading);
    // Position 0 ties the words to the start of the message; finding them later fails too.
    EXPECT_EQ(words.find("bday.dat: " + c.says), 0U) << words;
  }
}

}  // namespace
}  // namespace bday::testing
