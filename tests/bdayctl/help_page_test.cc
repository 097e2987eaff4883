// bdayctl(1) and "bdayctl --help" say the same of the program's words: the
// commands, in the same order; for each command, the line that opens its
// entry in the page is the synopsis its --help makes (its arguments, its
// options with their value names, which of them exclude or need which), and
// a number's range is said in its text; the global options have their
// entries and the SYNOPSIS its line; and no option either of them names is
// one the program lacks. The prose of each is written for its place and
// left free. Linux only, as the page is.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

std::vector<std::string> Words(const std::string& text, char separator = ' ') {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; std::getline(in, word, separator);) {
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

std::string Joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
  return text;
}

// An argument or an option as CLI11's help shows it.
struct HelpEntry {
  std::vector<std::string> names;  // {"-q", "--quiet"}; {"NAME"} for an argument
  std::string value;               // "MM-DD", "N"; empty for a flag or an argument
  bool positional = false;
  bool required = false;
  std::string range;  // "1 to 366" for a number of [1 - 366]
  std::vector<std::string> excludes;
  std::vector<std::string> needs;
};

struct Help {
  std::string text;
  std::vector<HelpEntry> entries;     // in the order shown, --help left out
  std::vector<std::string> commands;  // "Subcommands:"
};

// "  --days N:INT in [1 - 366] Excludes: --date --today --month": the names,
// the value's name without the type CLI11 adds, and the relations.
HelpEntry ReadHelpEntry(std::string shown, bool positional) {
  HelpEntry entry;
  std::smatch range;
  if (std::regex_search(shown, range, std::regex(R"( in \[(\S+) - (\S+)\])"))) {
    entry.range = range[1].str() + " to " + range[2].str();
  }
  shown = std::regex_replace(shown, std::regex(R"(:[A-Z]+( in \[[^\]]*\])?)"), "");
  std::vector<std::string> words = Words(shown);
  entry.positional = positional;
  entry.names = Words(words.at(0), ',');
  std::vector<std::string>* list = nullptr;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "REQUIRED") {
      entry.required = true;
      list = nullptr;
    } else if (word == "Excludes:") {
      list = &entry.excludes;
    } else if (word == "Needs:") {
      list = &entry.needs;
    } else if (list != nullptr && word.starts_with("-")) {
      list->push_back(word);
    } else if (i == 1 && entry.value.empty()) {
      // An argument's type (TEXT, MM-DD) is not part of its synopsis.
      if (!positional) entry.value = word;
    } else {
      ADD_FAILURE() << "a word of CLI11's help this test does not know: " << word << " in "
                    << shown;
    }
  }
  return entry;
}

// CLI11 pads an entry's names to 30 columns and puts its description
// behind them, or on the next line, 30 blanks in, when they do not fit.
Help ReadHelp(const std::vector<std::string>& args) {
  Help help;
  const RunResult run = RunBdayctl("/", args);
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  help.text = run.standard_output;
  const std::vector<std::string> lines = Lines(help.text);
  const std::string indent(30, ' ');
  std::string section;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!line.empty() && line.back() == ':' && line[0] != ' ') {
      section = line;
      continue;
    }
    if (!line.starts_with("  ") || line.starts_with(indent) || line[2] == ' ') continue;
    const bool alone = i + 1 < lines.size() && lines[i + 1].starts_with(indent);
    const std::string shown = alone ? line.substr(2) : line.substr(2, 28);
    if (section == "Subcommands:") {
      help.commands.push_back(Words(shown).at(0));
    } else if (section == "Positionals:" || section == "Options:") {
      HelpEntry entry = ReadHelpEntry(shown, section == "Positionals:");
      if (entry.names.back() != "--help") help.entries.push_back(entry);
    }
  }
  return help;
}

// The synopsis of a command as its --help makes it, in the page's way:
// the arguments first, [BIRTHDAY] when it may be left out; then each option
// in brackets in the order shown, with its value's name, its short and long
// names as alternatives (-q | --quiet); options that exclude each other in
// one pair of brackets as alternatives, and one that needs another inside
// that one's brackets: [--replace [--allow-empty]].
std::string Synopsis(const std::string& command, const std::vector<HelpEntry>& entries) {
  std::string synopsis = command;
  for (const HelpEntry& entry : entries) {
    if (!entry.positional) continue;
    const std::string& name = entry.names.at(0);
    synopsis += " " + (entry.required ? name : "[" + name + "]");
  }
  struct Choice {
    std::vector<std::string> names;
    std::string text;
  };
  std::vector<std::vector<Choice>> groups;  // each one pair of brackets
  const auto find = [&groups](const std::string& name) -> Choice* {
    for (std::vector<Choice>& group : groups) {
      for (Choice& choice : group) {
        if (std::find(choice.names.begin(), choice.names.end(), name) != choice.names.end()) {
          return &choice;
        }
      }
    }
    return nullptr;
  };
  for (const HelpEntry& entry : entries) {
    if (entry.positional) continue;
    Choice choice{entry.names, Joined(entry.names, " | ")};
    if (!entry.value.empty()) choice.text += " " + entry.value;
    if (!entry.needs.empty()) {
      Choice* needed = find(entry.needs.at(0));
      if (needed == nullptr) {
        ADD_FAILURE() << entry.names.back() << " needs an option shown after it";
        continue;
      }
      needed->text += " [" + choice.text + "]";
      continue;
    }
    bool placed = false;
    for (const std::string& excluded : entry.excludes) {
      for (std::vector<Choice>& group : groups) {
        for (const Choice& other : group) {
          if (!placed &&
              std::find(other.names.begin(), other.names.end(), excluded) != other.names.end()) {
            group.push_back(choice);
            placed = true;
            break;
          }
        }
      }
    }
    if (!placed) groups.push_back({choice});
  }
  for (const std::vector<Choice>& group : groups) {
    std::vector<std::string> texts;
    texts.reserve(group.size());
    for (const Choice& choice : group) texts.push_back(choice.text);
    synopsis += " [" + Joined(texts, " | ") + "]";
  }
  return synopsis;
}

// The page's source with the escapes it uses turned into what they print.
std::string PlainRoff(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  return std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
}

// A line of the page as it prints: a font macro's arguments, joined by
// blanks (.B, .I) or run together (.BR, .IR, .RB, ...); other text as it is.
std::string PrintedLine(const std::string& line) {
  static const std::regex font(R"(^\.([BIR]{1,2}) ?(.*)$)");
  std::smatch match;
  if (!std::regex_match(line, match, font)) return line;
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

std::set<std::string> OptionsNamed(const std::string& text) {
  static const std::regex option(R"((?:^|[^\w-])(--[a-z][\w-]*))");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

TEST(HelpAndPage, GiveTheSameCommandsOptionsAndValueNames) {
  const std::string source = PlainRoff(ReadFile(std::string(BDAY_SOURCE_DIR) + "/man/bdayctl.1"));
  const std::vector<std::string> page = Lines(source);
  const Help global = ReadHelp({"--help"});
  ASSERT_FALSE(global.commands.empty()) << global.text;

  std::set<std::string> known = {"--help"};
  for (const HelpEntry& entry : global.entries) known.insert(entry.names.back());

  // The global options: their synopsis, and an entry for each under OPTIONS.
  std::vector<HelpEntry> settings;
  std::vector<std::string> expected_entries = {"-h, --help"};
  for (const HelpEntry& entry : global.entries) {
    if (entry.names.back() != "--version") settings.push_back(entry);
    expected_entries.push_back(Joined(entry.names, ", ") +
                               (entry.value.empty() ? "" : " " + entry.value));
  }
  std::vector<std::string> synopsis;
  for (const std::string& line : Section(page, "SYNOPSIS")) {
    if (line == ".br") {
      synopsis.emplace_back();
    } else {
      if (synopsis.empty()) synopsis.emplace_back();
      synopsis.back() += (synopsis.back().empty() ? "" : " ") + PrintedLine(line);
    }
  }
  EXPECT_EQ(synopsis,
            (std::vector<std::string>{Synopsis("bdayctl", settings) + " command [options]",
                                      "bdayctl --help | --version"}));
  std::vector<std::string> entries;
  for (const PageEntry& entry : Entries(Section(page, "OPTIONS"))) entries.push_back(entry.head);
  std::sort(entries.begin(), entries.end());
  std::sort(expected_entries.begin(), expected_entries.end());
  EXPECT_EQ(entries, expected_entries);

  // The commands, in the order of --help, each entry opening with its synopsis.
  const std::vector<PageEntry> described = Entries(Section(page, "Commands"));
  std::vector<std::string> commands;
  commands.reserve(described.size());
  for (const PageEntry& entry : described) commands.push_back(Words(entry.head).at(0));
  EXPECT_EQ(commands, global.commands);
  std::vector<std::string> footers;
  for (const std::string& command : global.commands) {
    const Help help = ReadHelp({command, "--help"});
    for (const HelpEntry& entry : help.entries) known.insert(entry.names.back());
    footers.push_back(help.text);
    const auto entry = std::find_if(described.begin(), described.end(), [&](const PageEntry& e) {
      return Words(e.head).at(0) == command;
    });
    if (entry == described.end()) continue;
    EXPECT_EQ(entry->head, Synopsis(command, help.entries));
    // A number's range is said in the entry's text too.
    for (const HelpEntry& option : help.entries) {
      if (option.range.empty()) continue;
      EXPECT_NE(entry->body.find("(" + option.range + ")"), std::string::npos)
          << command << " " << option.names.back() << ": " << option.range;
    }
  }

  // What either says in its own words names no option the program lacks.
  for (const std::string& name : OptionsNamed(source)) {
    EXPECT_TRUE(known.contains(name)) << "bdayctl(1) names " << name;
  }
  for (std::size_t i = 0; i < footers.size(); ++i) {
    for (const std::string& name : OptionsNamed(footers[i])) {
      EXPECT_TRUE(known.contains(name))
          << "bdayctl " << global.commands[i] << " --help names " << name;
    }
  }
}

}  // namespace
}  // namespace bday::testing

#endif  // _WIN32
