// make_host DIR RECORDS MMDD
//
// Writes a benchmark host directory for bday:
//   DIR/BDAY.DAT      four CR LF lines, both prefixes empty (all files in DIR)
//   DIR/BDAY.USR      RECORDS records of 36 bytes (31-byte blank-padded name, "MM-DD")
//   DIR/WELCOME.ORI, DIR/WELCOMEC.ORI, DIR/WELCOMEG.ORI
//                     screen templates of 1 MiB (1,048,576 bytes) each
//
// About 1 in 365 records has the birthday MMDD (given as "MM-DD" or "MMDD"); the
// others are spread evenly over the remaining days of a leap year (02-29
// included).  The output depends only on the arguments: a fixed-seed
// std::mt19937_64 is used, and only its raw output (which the standard pins
// down exactly), never a distribution.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kNameLen = 31;
constexpr std::size_t kKeyLen = 5;
constexpr std::size_t kTemplateSize = 1048576;
constexpr std::size_t kMaxLine = 255;  // bday's line limit

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : engine_(seed) {}
  // Value in [0, n).  The modulo bias is irrelevant here and keeps the
  // output identical across standard libraries.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
  bool OneIn(std::size_t n) { return Below(n) == 0; }

 private:
  std::mt19937_64 engine_;
};

std::vector<std::string> LeapYearDays() {
  constexpr std::array<int, 12> kMonthDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::vector<std::string> days;
  for (int m = 0; m < 12; ++m) {
    for (int d = 1; d <= kMonthDays[static_cast<std::size_t>(m)]; ++d) {
      const int month = m + 1;
      std::string key = {static_cast<char>('0' + month / 10), static_cast<char>('0' + month % 10),
                         '-', static_cast<char>('0' + d / 10), static_cast<char>('0' + d % 10)};
      days.push_back(std::move(key));
    }
  }
  return days;
}

bool ParseDay(std::string_view arg, const std::vector<std::string>& days, std::string& out) {
  std::string key;
  if (arg.size() == 5 && arg[2] == '-') {
    key = std::string(arg);
  } else if (arg.size() == 4) {
    key = std::string(arg.substr(0, 2)) + "-" + std::string(arg.substr(2, 2));
  } else {
    return false;
  }
  for (const auto& d : days) {
    if (d == key) {
      out = key;
      return true;
    }
  }
  return false;
}

bool WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "make_host: cannot write " << path.string() << "\n";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// User file

bool WriteUsers(const std::filesystem::path& path, std::size_t records, const std::string& today,
                const std::vector<std::string>& days, std::size_t& matches) {
  std::vector<std::string> others;
  for (const auto& d : days) {
    if (d != today) others.push_back(d);
  }
  Rng rng(0x62646179'75737231ULL);  // "bdayusr1"
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string rec;
  matches = 0;
  for (std::size_t n = 1; n <= records && out; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "User %06zu", n);
    rec.assign(name);
    rec.resize(kNameLen, ' ');
    if (rng.OneIn(365)) {
      rec += today;
      ++matches;
    } else {
      rec += others[rng.Below(others.size())];
    }
    out.write(rec.data(), static_cast<std::streamsize>(kNameLen + kKeyLen));
  }
  out.close();
  if (!out) {
    std::cerr << "make_host: cannot write " << path.string() << "\n";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Screen templates

constexpr std::array<std::string_view, 14> kAnsi = {
    "\x1b[0m",    "\x1b[1;33m", "\x1b[0;36m", "\x1b[1;31;44m", "\x1b[2J", "\x1b[H",
    "\x1b[K",     "\x1b[5m",    "\x1b[0;1;37;40m", "\x1b[10;20H", "\x1b[s", "\x1b[u",
    "\x1b[32m",   "\x1b[7m"};

constexpr std::string_view kWords[] = {
    "Welcome", "to", "the", "board", "caller", "sysop", "files", "messages", "doors",
    "today",   "new", "upload", "download", "node", "baud", "ratio", "bulletin", "echo",
    "net",     "mail", "chat", "page", "time", "left", "minutes", "online"};

// One random content byte: never CR, LF or 1Ah; about half of them high
// (CP437 box drawing, accents, blocks ...), the rest printable ASCII.
char ContentByte(Rng& rng) {
  if (rng.OneIn(2)) return static_cast<char>(0x80 + rng.Below(0x80));
  return static_cast<char>(0x20 + rng.Below(0x5f));
}

void AppendText(Rng& rng, std::string& line, std::size_t len) {
  while (line.size() < len) {
    switch (rng.Below(6)) {
      case 0:
        line += kAnsi[rng.Below(kAnsi.size())];
        break;
      case 1:
      case 2:
        line += kWords[rng.Below(std::size(kWords))];
        line += ' ';
        break;
      default:
        line += ContentByte(rng);
        break;
    }
  }
  line.resize(len);  // may cut an ESC sequence; that is fine for a byte copier
}

void AppendPlainBytes(Rng& rng, std::string& line, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) line += ContentByte(rng);
}

// One template line including its line end.  Never longer than 1000 bytes.
std::string TemplateLine(Rng& rng) {
  std::string line;
  const std::size_t kind = rng.Below(100);
  if (kind < 50) {
    AppendText(rng, line, rng.Below(81));  // short line, 0..80 bytes
  } else if (kind < 58) {
    // empty line
  } else if (kind < 70) {
    AppendPlainBytes(rng, line, kMaxLine);  // exactly 255 bytes
  } else if (kind < 75) {
    AppendPlainBytes(rng, line, kMaxLine - 1);  // 254 bytes
  } else if (kind < 85) {
    AppendText(rng, line, kMaxLine + 1 + rng.Below(600));  // 256..855 bytes
  } else if (kind < 89) {
    AppendPlainBytes(rng, line, 2 * kMaxLine);  // two full chunks
  } else if (kind < 94) {
    // lone LFs are ordinary bytes
    AppendText(rng, line, 1 + rng.Below(30));
    line += '\n';
    AppendText(rng, line, line.size() + 1 + rng.Below(30));
  } else if (kind < 97) {
    // a CR right behind an LF stays in the line
    AppendText(rng, line, 1 + rng.Below(30));
    line += "\n\r";
    AppendText(rng, line, line.size() + 1 + rng.Below(30));
  } else {
    // several LFs after the line end are skipped
    AppendText(rng, line, rng.Below(60));
    line += "\r\n\n";
    if (rng.OneIn(2)) line += "\n\n";
    return line;
  }
  line += "\r\n";
  return line;
}

std::string MakeTemplate(std::uint64_t seed, std::string_view title) {
  Rng rng(seed);
  std::string out;
  out.reserve(kTemplateSize);
  out += "\x1b[2J\x1b[H\x1b[1;37;44m";
  out += title;
  out += "\x1b[0m\r\n";
  // Stop while there is room for at least one more line of any kind, then
  // fill up to the exact size with one final line.
  while (kTemplateSize - out.size() > 2048) out += TemplateLine(rng);
  const std::size_t rest = kTemplateSize - out.size() - 2;
  for (std::size_t i = 0; i < rest; ++i) out += static_cast<char>('A' + i % 26);
  out += "\r\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_host DIR RECORDS MMDD\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  char* end = nullptr;
  const unsigned long long records = std::strtoull(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0') {
    std::cerr << "make_host: bad record count '" << argv[2] << "'\n";
    return 2;
  }
  const auto days = LeapYearDays();
  std::string today;
  if (!ParseDay(argv[3], days, today)) {
    std::cerr << "make_host: bad day '" << argv[3] << "' (want MM-DD)\n";
    return 2;
  }

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::cerr << "make_host: cannot create " << dir.string() << ": " << ec.message() << "\n";
    return 1;
  }

  if (!WriteFile(dir / "BDAY.DAT", "Benchmark BBS\r\nBench Sysop\r\n\r\n\r\n")) return 1;

  std::size_t matches = 0;
  if (!WriteUsers(dir / "BDAY.USR", static_cast<std::size_t>(records), today, days, matches)) {
    return 1;
  }

  struct Template {
    const char* file;
    std::uint64_t seed;
    std::string_view title;
  };
  constexpr Template kTemplates[] = {
      {"WELCOME.ORI", 0x57454c434f4d4531ULL, "Welcome to the Benchmark BBS"},
      {"WELCOMEC.ORI", 0x57454c434f4d4332ULL, "Welcome, caller (colour screen)"},
      {"WELCOMEG.ORI", 0x57454c434f4d4733ULL, "Welcome, guest (graphics screen)"},
  };
  for (const auto& t : kTemplates) {
    if (!WriteFile(dir / t.file, MakeTemplate(t.seed, t.title))) return 1;
  }

  std::cout << "make_host: " << dir.string() << ": " << records << " records, " << matches
            << " with birthday " << today << "\n";
  return 0;
}
