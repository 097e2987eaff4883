// The bench hosts' contents, shared by make_host and the micro-benchmarks:
// user records and screen templates, generated from fixed seeds.
//
// The output depends only on the arguments: a fixed-seed std::mt19937_64 is
// used, and only its raw output (which the standard pins down exactly), never
// a distribution.
#ifndef BDAY_BENCH_HOST_GEN_H_
#define BDAY_BENCH_HOST_GEN_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bday::bench {

inline constexpr std::size_t kNameLen = 31;
inline constexpr std::size_t kKeyLen = 5;
inline constexpr std::size_t kRecordLen = kNameLen + kKeyLen;
inline constexpr std::size_t kTemplateSize = 1048576;
inline constexpr std::size_t kMinTemplateSize = 64;
inline constexpr std::size_t kMaxLine = 255;  // bday's line limit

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

inline std::vector<std::string> LeapYearDays() {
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

// The user file, one 36-byte record at a time: "User 000001" and so on,
// blank-padded to 31 bytes, then the "MM-DD" key.  About 1 in 365 records
// has the key `today`; the others are spread evenly over the remaining days
// of a leap year (02-29 included).
class UserRecords {
 public:
  explicit UserRecords(std::string today) : today_(std::move(today)) {
    for (auto& d : LeapYearDays()) {
      if (d != today_) others_.push_back(std::move(d));
    }
  }

  // The next record; `*matches` tells whether it has today's key.
  std::string_view Next(bool* matches) {
    char name[64];
    std::snprintf(name, sizeof name, "User %06zu", ++count_);
    record_.assign(name);
    record_.resize(kNameLen, ' ');
    *matches = rng_.OneIn(365);
    record_ += *matches ? today_ : others_[rng_.Below(others_.size())];
    return {record_.data(), kRecordLen};
  }

 private:
  std::string today_;
  std::vector<std::string> others_;
  Rng rng_{0x62646179'75737231ULL};  // "bdayusr1"
  std::size_t count_ = 0;
  std::string record_;
};

// ---------------------------------------------------------------------------
// Screen templates

inline constexpr std::array<std::string_view, 14> kAnsi = {
    "\x1b[0m", "\x1b[1;33m",      "\x1b[0;36m",  "\x1b[1;31;44m", "\x1b[2J", "\x1b[H",   "\x1b[K",
    "\x1b[5m", "\x1b[0;1;37;40m", "\x1b[10;20H", "\x1b[s",        "\x1b[u",  "\x1b[32m", "\x1b[7m"};

inline constexpr std::string_view kWords[] = {
    "Welcome", "to",   "the",    "board",    "caller", "sysop", "files",   "messages", "doors",
    "today",   "new",  "upload", "download", "node",   "baud",  "ratio",   "bulletin", "echo",
    "net",     "mail", "chat",   "page",     "time",   "left",  "minutes", "online"};

// One random content byte: never CR, LF or 1Ah; about half of them high
// (CP437 box drawing, accents, blocks ...), the rest printable ASCII.
inline char ContentByte(Rng& rng) {
  if (rng.OneIn(2)) return static_cast<char>(0x80 + rng.Below(0x80));
  return static_cast<char>(0x20 + rng.Below(0x5f));
}

inline void AppendText(Rng& rng, std::string& line, std::size_t len) {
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

inline void AppendPlainBytes(Rng& rng, std::string& line, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) line += ContentByte(rng);
}

// One template line including its line end.  Never longer than 1000 bytes.
inline std::string TemplateLine(Rng& rng) {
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

// A template of exactly `size` bytes (at least kMinTemplateSize).
inline std::string MakeTemplate(std::uint64_t seed, std::string_view title, std::size_t size) {
  Rng rng(seed);
  std::string out;
  out.reserve(size);
  out += "\x1b[2J\x1b[H\x1b[1;37;44m";
  out += title;
  out += "\x1b[0m";
  // A title line too long for a small template is cut, leaving room for its
  // CR LF and for the final line's.
  if (out.size() + 4 > size) out.resize(size - 4);
  out += "\r\n";
  // Stop while there is room for at least one more line of any kind, then
  // fill up to the exact size with one final line.
  while (size - out.size() > 2048) out += TemplateLine(rng);
  const std::size_t rest = size - out.size() - 2;
  for (std::size_t i = 0; i < rest; ++i) out += static_cast<char>('A' + i % 26);
  out += "\r\n";
  return out;
}

// The three templates of a host.
struct TemplateSpec {
  const char* file;
  std::uint64_t seed;
  std::string_view title;
};
inline constexpr std::array<TemplateSpec, 3> kTemplates = {{
    {"WELCOME.ORI", 0x57454c434f4d4531ULL, "Welcome to the Benchmark BBS"},
    {"WELCOMEC.ORI", 0x57454c434f4d4332ULL, "Welcome, caller (colour screen)"},
    {"WELCOMEG.ORI", 0x57454c434f4d4733ULL, "Welcome, guest (graphics screen)"},
}};

}  // namespace bday::bench

#endif  // BDAY_BENCH_HOST_GEN_H_
