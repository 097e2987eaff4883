// What bdayctl does is written once, in bdayctl(1); "bdayctl --help" and
// "bdayctl COMMAND --help" give the synopsis and one line per option, made
// from the options themselves, and point to the page. These tests hold the
// two together: the page's SYNOPSIS is the program's usage, its commands
// are the program's in the same order, each command's entry opens with the
// usage its --help prints (arguments, options, value names, which exclude or
// need which), a range its --help gives is said in the entry too, and
// neither names an option the program lacks. And they keep the page the one
// place of that prose: README.md and the Windows README.txt tell tasks and
// point to the page, but repeat none of its entries. Linux only, as the
// page is.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

std::string Joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
  return text;
}

std::string FirstWord(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  in >> word;
  return word;
}

// "bdayctl ARGS --help" as bdayctl's help lays it out: "Usage: " and the
// lines under it indented to match; a heading ("Options:") and under it
// "  NAMES VALUE", two blanks or more, and the description.
struct Help {
  std::string text;
  std::vector<std::string> usage;                            // without "Usage: "
  std::map<std::string, std::vector<std::string>> sections;  // heading: each entry's names
};

Help ReadHelp(const std::vector<std::string>& args) {
  Help help;
  const RunResult run = RunBdayctl("/", args);
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  help.text = run.standard_output;
  const std::string label = "Usage: ";
  const std::string under(label.size(), ' ');
  std::string section;
  bool in_usage = false;
  for (const std::string& line : Lines(help.text)) {
    if (line.starts_with(label) || (in_usage && line.starts_with(under))) {
      help.usage.push_back(line.substr(label.size()));
      in_usage = true;
      continue;
    }
    in_usage = false;
    if (!line.empty() && line[0] != ' ' && line.back() == ':') {
      section = line.substr(0, line.size() - 1);
    } else if (!section.empty() && line.starts_with("  ")) {
      help.sections[section].push_back(line.substr(2, line.find("  ", 2) - 2));
    } else {
      section.clear();
    }
  }
  EXPECT_FALSE(help.usage.empty()) << help.text;
  return help;
}

// The page's source with the escapes it uses turned into what they print.
std::string PlainRoff(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  return std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
}

// A line of the page as it prints: a font macro's arguments, joined by
// blanks (.B, .I) or run together (.BR, .IR, .RB, ...); another request
// (.TP, .PP, ...) prints nothing; text prints as it is.
std::string PrintedLine(const std::string& line) {
  static const std::regex font(R"(^\.([BIR]{1,2}) ?(.*)$)");
  std::smatch match;
  if (!std::regex_match(line, match, font)) return line.starts_with(".") ? "" : line;
  std::vector<std::string> arguments;
  static const std::regex argument(R"re("([^"]*)"|(\S+))re");
  const std::string rest = match[2];
  for (auto it = std::sregex_iterator(rest.begin(), rest.end(), argument);
       it != std::sregex_iterator(); ++it) {
    arguments.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
  }
  return Joined(arguments, match[1].length() == 1 ? " " : "");
}

// The lines of the section `heading` (.SH or .SS) up to the next heading.
std::vector<std::string> Section(const std::vector<std::string>& page, const std::string& heading) {
  std::vector<std::string> lines;
  bool in = false;
  for (const std::string& line : page) {
    if (line.starts_with(".SH ") || line.starts_with(".SS ")) {
      in = line.substr(4) == heading;
    } else if (in) {
      lines.push_back(line);
    }
  }
  return lines;
}

// Each entry (.TP) of `section`: its first printed line, and the rest.
struct PageEntry {
  std::string head;
  std::string body;
};
std::vector<PageEntry> Entries(const std::vector<std::string>& section) {
  std::vector<PageEntry> entries;
  for (std::size_t i = 0; i + 1 < section.size(); ++i) {
    if (section[i] == ".TP") {
      entries.push_back({PrintedLine(section[++i]), ""});
    } else if (!entries.empty()) {
      entries.back().body += PrintedLine(section[i]) + " ";
    }
  }
  return entries;
}

std::vector<std::string> Page() {
  return Lines(PlainRoff(ReadFile(std::string(BDAY_SOURCE_DIR) + "/man/bdayctl.1")));
}

std::set<std::string> OptionsNamed(const std::string& text) {
  static const std::regex option(R"((?:^|[^\w-])(--[a-z][\w-]*))");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// "(1 to 366)": how the help and the page give a number's range.
std::set<std::string> RangesSaid(const std::string& text) {
  static const std::regex range(R"(\(-?\d+ to -?\d+\))");
  std::set<std::string> ranges;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), range);
       it != std::sregex_iterator(); ++it) {
    ranges.insert(it->str());
  }
  return ranges;
}

TEST(HelpAndPage, GiveTheSameSynopses) {
  const std::vector<std::string> page = Page();
  Help global = ReadHelp({"--help"});
  const std::vector<std::string>& commands = global.sections["Subcommands"];
  ASSERT_FALSE(commands.empty()) << global.text;

  // The SYNOPSIS is the program's usage, line for line.
  std::vector<std::string> synopsis;
  for (const std::string& line : Section(page, "SYNOPSIS")) {
    if (line == ".br") {
      synopsis.emplace_back();
    } else {
      if (synopsis.empty()) synopsis.emplace_back();
      synopsis.back() += (synopsis.back().empty() ? "" : " ") + PrintedLine(line);
    }
  }
  EXPECT_EQ(synopsis, global.usage);

  // Each global option has its entry under OPTIONS, written "-h, --help".
  std::vector<std::string> expected;
  for (const std::string& names : global.sections["Options"]) {
    expected.push_back(std::regex_replace(names, std::regex(","), ", "));
  }
  std::vector<std::string> entries;
  for (const PageEntry& entry : Entries(Section(page, "OPTIONS"))) entries.push_back(entry.head);
  std::sort(entries.begin(), entries.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries, expected);

  // The commands, in the order of --help, each entry opening with its usage.
  std::set<std::string> known = OptionsNamed(global.text);
  const std::vector<PageEntry> described = Entries(Section(page, "Commands"));
  std::vector<std::string> named;
  named.reserve(described.size());
  for (const PageEntry& entry : described) named.push_back(FirstWord(entry.head));
  EXPECT_EQ(named, commands);
  for (const std::string& command : commands) {
    const Help help = ReadHelp({command, "--help"});
    ASSERT_EQ(help.usage.size(), 1U) << help.text;
    std::set<std::string> offered = OptionsNamed(help.usage.front());
    known.insert(offered.begin(), offered.end());
    offered.insert(known.begin(), known.end());
    // What the lines of the options name besides them is an option too.
    for (const std::string& name : OptionsNamed(help.text)) {
      EXPECT_TRUE(offered.contains(name)) << "bdayctl " << command << " --help names " << name;
    }
    const auto entry = std::find_if(described.begin(), described.end(), [&](const PageEntry& e) {
      return FirstWord(e.head) == command;
    });
    if (entry == described.end()) continue;
    EXPECT_EQ("bdayctl " + entry->head, help.usage.front());
    for (const std::string& range : RangesSaid(help.text)) {
      EXPECT_NE(entry->body.find(range), std::string::npos)
          << "bdayctl " << command << " --help gives " << range << "; its entry does not";
    }
  }

  // The page names no option the program lacks.
  for (const std::string& line : page) {
    for (const std::string& name : OptionsNamed(line)) {
      EXPECT_TRUE(known.contains(name)) << "bdayctl(1) names " << name;
    }
  }
}

// The words of a text, lower case, letters and digits only: how a copied
// sentence is found again whatever its markup.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words(1);
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      words.back() += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!words.back().empty()) {
      words.emplace_back();
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

// So many words running alike in two texts are one copied from the other;
// fewer are a phrase both may well use ("the same name on the same day").
constexpr std::size_t kCopiedRun = 8;

std::string RunAt(const std::vector<std::string>& words, std::size_t at) {
  return Joined({words.begin() + static_cast<std::ptrdiff_t>(at),
                 words.begin() + static_cast<std::ptrdiff_t>(at + kCopiedRun)},
                " ");
}

// The paragraphs of a README's prose: blank lines part them; README.md's
// fenced blocks and README.txt's indented lines are examples, not prose.
std::vector<std::string> Paragraphs(const std::string& text, bool indented_are_examples) {
  std::vector<std::string> paragraphs(1);
  bool fenced = false;
  for (const std::string& line : Lines(text)) {
    if (line.starts_with("```")) fenced = !fenced;
    if (fenced || line.starts_with("```") || line.empty() ||
        (indented_are_examples && line.starts_with("  "))) {
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
    } else {
      paragraphs.back() += line + " ";
    }
  }
  return paragraphs;
}

TEST(HelpAndPage, ReadmesPointToThePageInsteadOfRepeatingIt) {
  // What the page says of each command and option.
  const std::vector<std::string> page = Page();
  std::set<std::string> runs;
  for (const char* heading : {"Commands", "OPTIONS"}) {
    for (const PageEntry& entry : Entries(Section(page, heading))) {
      const std::vector<std::string> words = Words(entry.body);
      for (std::size_t at = 0; at + kCopiedRun <= words.size(); ++at) runs.insert(RunAt(words, at));
    }
  }
  ASSERT_GT(runs.size(), 100U) << "the page's entries were not found";

  const std::vector<std::string> readmes = {"README.md", "dist/windows/README.txt"};
  for (const std::string& readme : readmes) {
    for (const std::string& paragraph : Paragraphs(
             ReadFile(std::string(BDAY_SOURCE_DIR) + "/" + readme), readme.ends_with(".txt"))) {
      const std::vector<std::string> words = Words(paragraph);
      for (std::size_t at = 0; at + kCopiedRun <= words.size(); ++at) {
        if (!runs.contains(RunAt(words, at))) continue;
        ADD_FAILURE() << readme << " repeats bdayctl(1) (\"" << RunAt(words, at)
                      << "\"): point to the page instead, in the paragraph \""
                      << paragraph.substr(0, 60) << "...\"";
        break;
      }
    }
  }
}

}  // namespace
}  // namespace bday::testing

#endif  // _WIN32
