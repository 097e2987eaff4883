// Real screens as welcome templates: ANSI art with SAUCE records behind a
// 1Ah, lines far over 255 bytes, LF-only and bare-CR line ends, CP437 and
// Shift-JIS bytes, NULs, control codes. None of them was written for this
// project (tests/data/corpus/SOURCES.md says where each comes from). Each
// one goes through the real bday binary as WELCOME.ORI, and the screen it
// leaves must be what an independent copy by the line rules gives, plus
// the greeting, and must show the facts known about the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoBirthdays =
    "Happy Birthday to the following users:\r\n\r\n"
    "None of our users have birthdays today.\r\n\r\n";
static_assert(kNoBirthdays.size() == 85);

fs::path CorpusData() {
  return fs::path(BDAY_SOURCE_DIR) / "tests" / "data" / "corpus";
}

// The template copied line by line, written here straight from the line
// rules and sharing nothing with the program: a CR ends the line unless it
// directly follows an LF of that line, the LFs right behind a line-ending CR
// are skipped, any other LF is an ordinary byte, a line is given out as
// soon as it holds 255 bytes, nothing from the first 1Ah on is read, and
// every line goes out followed by CR LF.
std::string CopyByLineRules(std::string_view in) {
  in = in.substr(0, std::min(in.find('\x1a'), in.size()));
  std::string out;
  std::string line;
  std::size_t i = 0;
  while (i < in.size()) {
    const char c = in[i++];
    if (c == '\r' && (line.empty() || line.back() != '\n')) {
      out += line + "\r\n";
      line.clear();
      while (i < in.size() && in[i] == '\n') ++i;
      continue;
    }
    line.push_back(c);
    if (line.size() == 255) {
      out += line + "\r\n";
      line.clear();
    }
  }
  if (!line.empty()) out += line + "\r\n";
  return out;
}

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

std::size_t CountHigh(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
}

// A second way to the expected copy, for files simple enough to allow it.
enum class Shortcut {
  kNone,
  kUnchanged,      // CR LF lines of at most 254 bytes: back byte for byte
  kCutEvery255,    // no CR before the 1Ah: CR LF after every 255 bytes and at the end
  kEveryCrGetsLf,  // bare CR line ends only, short lines, last one ended
  kLiteral,        // exactly `literal`
};

// What is known of each file (its provenance list gives these figures);
// the counts cover the bytes before the first 1Ah, the part that is read.
struct CorpusFile {
  const char* name;
  std::size_t size;
  std::size_t first_eof;  // offset of the first 1Ah; npos when there is none
  bool sauce;             // a SAUCE record somewhere in the file
  bool sauce_before_eof;  // the text "SAUCE00" before any 1Ah, so it is copied
  std::size_t esc, nul, high, tab, form_feed;
  std::vector<std::string> hidden;  // texts that only come after the first 1Ah
  Shortcut shortcut = Shortcut::kNone;
  std::string literal = {};
};

constexpr std::size_t kNone = std::string::npos;

const std::vector<CorpusFile>& Corpus() {
  static const std::vector<CorpusFile> files = {
      {"ansi_sauce_crlf_nail.ans", 6556, 6427, true, false, 809, 0, 1221, 0, 0, {}},
      {"ansi_sauce_longlines_cleaner.ans", 6828, 6699, true, false, 970, 0, 711, 0, 0, {}},
      // "SAUCE00" and a SAUCE-like run sit mid-art, before the 1Ah; the
      // real record after the 1Ah must still go.
      {"ansi_embedded_sauce_nul_burps.ans", 9063, 8934, true, true, 1180, 9, 1685, 0, 0, {}},
      {"ansi_longline_noeol_eof_cleaner.ans", 5478, 5477, false, false, 666, 0, 1341, 0, 0, {}},
      {"text_sauce_comnt_lf.txt", 466, 12, true, false, 0, 0, 0, 0, 0, {"COMNT"}},
      {"ansi_sauce_comnt3_retrotxt.ans", 8101, 7775, true, false, 892, 0, 1259, 0, 0, {"COMNT"}},
      {"ansi_rgb_sauce_comnt_retrotxt.ans",
       17876,
       17678,
       true,
       false,
       1095,
       0,
       200,
       0,
       0,
       {"COMNT"}},
      {"text_sauce_comnt_crlf_retrotxt.txt", 1448, 1250, true, false, 0, 0, 0, 0, 0, {"COMNT"}},
      {"text_controls_mid1a_retrotxt.txt",
       476,
       390,
       false,
       false,
       1,
       0,
       0,
       14,
       1,
       {"Text after the substitute EOF character will be hidden", "DOS viewers"}},
      {"text_cr_only_sjis_gutenberg.txt",
       24612,
       kNone,
       false,
       false,
       0,
       0,
       10583,
       0,
       0,
       {},
       Shortcut::kEveryCrGetsLf},
      {"ansi_multiscreen_sauce_pablodraw.ans", 55582, 55453, true, false, 5005, 0, 2479, 0, 0, {}},
      {"ansi_nul_blanks_pablodraw.ans", 15276, kNone, false, false, 1413, 3540, 2273, 0, 0, {}},
      {"ansi_lf_longline_sauce_enigma.ans",
       4268,
       4139,
       true,
       false,
       511,
       0,
       786,
       0,
       0,
       {},
       Shortcut::kCutEvery255},
      {"ansi_noeol_no1a_enigma.ans",
       740,
       kNone,
       false,
       false,
       52,
       0,
       153,
       0,
       0,
       {},
       Shortcut::kCutEvery255},
      {"ansi_allbytes_fonttest_enigma.ans",
       8788,
       kNone,
       false,
       false,
       860,
       0,
       1152,
       0,
       1,
       {},
       Shortcut::kCutEvery255},
      // No 1Ah at all: the COMNT and SAUCE trailer is ordinary text here.
      {"ansi_noeol_sauce_no1a_moebius.ans",
       4141,
       kNone,
       true,
       true,
       305,
       23,
       1879,
       0,
       0,
       {},
       Shortcut::kCutEvery255},
      {"ansi_ctrlchars_mid1a_moebius.ans", 444, 264, true, false, 18, 0, 0, 2, 0, {"(SUB)"}},
      {"term_bare_cr_crlf_xterm.in", 3731, kNone, false, false, 0, 0, 0, 0, 0, {}},
      {"term_formfeeds_xterm.in", 168, kNone, false, false, 0, 0, 0, 0, 83, {}},
      {"term_vim_capture_xterm.in", 14247, kNone, false, false, 1258, 0, 0, 0, 0, {}},
      // Text, CR, CR LF, 1Ah: the bare CR becomes CR LF, then an empty line.
      {"text_cr_crlf_eof_wwiv.txt",
       31,
       30,
       false,
       false,
       0,
       0,
       0,
       0,
       0,
       {},
       Shortcut::kLiteral,
       "This is GFILES\\COMMENT.TXT.\r\n\r\n"},
      {"text_crlf_cp437_help_wwiv.hlp",
       4118,
       kNone,
       false,
       false,
       0,
       0,
       174,
       0,
       0,
       {},
       Shortcut::kUnchanged},
      {"ansi_lf_welcome_wwiv.ans",
       3362,
       kNone,
       false,
       false,
       408,
       0,
       1023,
       0,
       0,
       {},
       Shortcut::kCutEvery255},
      {"text_lf_tabs_ff_gpl2.txt",
       17990,
       kNone,
       false,
       false,
       0,
       0,
       0,
       15,
       5,
       {},
       Shortcut::kCutEvery255},
  };
  return files;
}

// The reference copy is the yardstick for every corpus file, so it is held
// to results worked out by hand first.
TEST(CorpusReference, CopyMatchesHandWorkedLines) {
  const std::string a255(255, 'a');
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"\x1a", ""},
      {"a", "a\r\n"},
      {"a\r\n\r\n", "a\r\n\r\n"},
      {"a\r\n\n\nb\r\n", "a\r\nb\r\n"},
      {"a\rb\r\n", "a\r\nb\r\n"},
      {"a\nb\r\n", "a\nb\r\n"},
      {"a\n\rb\r\n", "a\n\rb\r\n"},
      {"a\n\r\nb\r\n", "a\n\r\nb\r\n"},  // the CR stays, so the LF after it is ordinary
      {"a\r\n\x1a b\r\n", "a\r\n"},
      {a255 + "\r\n", a255 + "\r\n\r\n"},
      {a255 + "\nb", a255 + "\r\n\nb\r\n"},
      {std::string(300, 'c') + "\r\n",
       std::string(255, 'c') + "\r\n" + std::string(45, 'c') + "\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CopyByLineRules(c.in), c.out) << "input of " << c.in.size() << " bytes";
  }
}

TEST(CorpusData, EveryFileIsListedWithItsOrigin) {
  const std::string sources = ReadFile(CorpusData() / "SOURCES.md");
  std::set<std::string> on_disk;
  for (const auto& entry : fs::directory_iterator(CorpusData())) {
    const std::string name = entry.path().filename().string();
    if (name != "SOURCES.md") on_disk.insert(name);
  }
  std::set<std::string> known;
  for (const CorpusFile& file : Corpus()) {
    SCOPED_TRACE(file.name);
    known.insert(file.name);
    EXPECT_NE(sources.find(std::string("| ") + file.name + " |"), std::string::npos);
    const std::string bytes = ReadFile(CorpusData() / file.name);
    // A changed size means git or an editor touched the bytes.
    EXPECT_EQ(bytes.size(), file.size);
    EXPECT_EQ(bytes.find('\x1a'), file.first_eof);
    EXPECT_EQ(bytes.find("SAUCE00") != std::string::npos, file.sauce);
  }
  EXPECT_EQ(on_disk, known);
}

TEST(CorpusRun, EveryRealScreenComesThroughByTheLineRules) {
  for (const CorpusFile& file : Corpus()) {
    SCOPED_TRACE(file.name);
    const std::string original = ReadFile(CorpusData() / file.name);
    ASSERT_EQ(original.size(), file.size);
    const std::string_view read_part = std::string_view(original).substr(
        0, file.first_eof == kNone ? original.size() : file.first_eof);

    TempDir dir;
    WriteFile(dir / "bday.dat", ConfigText("", ""));
    WriteFile(dir / "WELCOME.ORI", original);
    const RunResult result = RunBday(dir.path());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "");
    EXPECT_FALSE(fs::exists(dir / "BDERROR"));
    EXPECT_EQ(ReadFile(dir / "WELCOME.ORI"), original);

    const std::string screen = ReadFile(dir / "WELCOME");
    ASSERT_GE(screen.size(), kNoBirthdays.size());
    ASSERT_EQ(screen.substr(screen.size() - kNoBirthdays.size()), kNoBirthdays);
    const std::string copied = screen.substr(0, screen.size() - kNoBirthdays.size());

    EXPECT_TRUE(copied == CopyByLineRules(original))
        << "the copy differs from the line rules; sizes " << copied.size() << " and "
        << CopyByLineRules(original).size();

    std::string second_way;
    switch (file.shortcut) {
      case Shortcut::kNone:
        break;
      case Shortcut::kUnchanged:
        second_way = original;
        break;
      case Shortcut::kCutEvery255:
        ASSERT_EQ(read_part.find('\r'), std::string_view::npos);
        for (std::size_t at = 0; at < read_part.size(); at += 255) {
          second_way.append(read_part.substr(at, 255)).append("\r\n");
        }
        break;
      case Shortcut::kEveryCrGetsLf:
        ASSERT_EQ(read_part.find('\n'), std::string_view::npos);
        for (const char c : read_part) {
          second_way.push_back(c);
          if (c == '\r') second_way.push_back('\n');
        }
        break;
      case Shortcut::kLiteral:
        second_way = file.literal;
        break;
    }
    if (file.shortcut != Shortcut::kNone) {
      EXPECT_TRUE(copied == second_way)
          << "sizes " << copied.size() << " and " << second_way.size();
    }

    // Nothing from the first 1Ah on reaches the screen.
    EXPECT_EQ(screen.find('\x1a'), std::string::npos);
    EXPECT_EQ(copied.find("SAUCE00") != std::string::npos, file.sauce_before_eof);
    for (const std::string& text : file.hidden) {
      EXPECT_EQ(original.find(text) != std::string::npos, true) << text;
      EXPECT_EQ(copied.find(text), std::string::npos) << text;
    }

    // Every other byte before the 1Ah survives, ESC and 80h-FFh among them.
    EXPECT_EQ(Count(copied, "\x1b"), file.esc);
    EXPECT_EQ(Count(copied, std::string_view("\0", 1)), file.nul);
    EXPECT_EQ(CountHigh(copied), file.high);
    EXPECT_EQ(Count(copied, "\t"), file.tab);
    EXPECT_EQ(Count(copied, "\f"), file.form_feed);
    EXPECT_EQ(CountHigh(read_part), file.high);

    // Every line ends in CR LF and no run between line ends exceeds 255 bytes.
    if (!copied.empty()) {
      EXPECT_EQ(copied.substr(copied.size() - 2), "\r\n");
    }
    std::size_t start = 0;
    std::size_t longest = 0;
    for (std::size_t end = copied.find("\r\n"); end != std::string::npos;
         end = copied.find("\r\n", start)) {
      longest = std::max(longest, end - start);
      start = end + 2;
    }
    EXPECT_EQ(start, copied.size());
    EXPECT_LE(longest, 255U);
  }
}

}  // namespace
}  // namespace bday::testing
