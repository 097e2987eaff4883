// make_host [--template-bytes N] DIR RECORDS MMDD
//
// Writes a benchmark host directory for bday:
//   DIR/BDAY.DAT      four CR LF lines, both prefixes empty (all files in DIR)
//   DIR/BDAY.USR      RECORDS records of 36 bytes (31-byte blank-padded name, "MM-DD")
//   DIR/WELCOME.ORI, DIR/WELCOMEC.ORI, DIR/WELCOMEG.ORI
//                     screen templates of 1 MiB (1,048,576 bytes) each, or of
//                     N bytes (at least 64) with --template-bytes: small
//                     templates keep the record scan the bulk of a run, as
//                     instruction counting under callgrind wants
//
// About 1 in 365 records has the birthday MMDD (given as "MM-DD" or "MMDD").
// The contents come from host_gen.h and depend only on the arguments.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "host_gen.h"

namespace {

using namespace bday::bench;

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

// A whole decimal number and nothing else.
bool ParseCount(const char* text, unsigned long long& out) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  out = std::strtoull(text, &end, 10);
  return *end == '\0';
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

bool WriteUsers(const std::filesystem::path& path, std::size_t records, const std::string& today,
                std::size_t& matches) {
  UserRecords users(today);
  std::ofstream out;
  out.rdbuf()->pubsetbuf(nullptr, 0);  // each chunk below is one write
  out.open(path, std::ios::binary | std::ios::trunc);
  matches = 0;
  // Written in writes of 256 KiB, as bdayctl import writes a user file: the
  // kernel caches a file in pieces the size of its writes, and a file
  // written 8 KiB at a time reads about half again as slowly from the
  // cache, so the host's user file would not read as the floor's does.
  constexpr std::size_t kChunk = 1 << 18;
  std::string chunk;
  chunk.reserve(kChunk + 64);
  for (std::size_t n = 1; n <= records && out; ++n) {
    bool match = false;
    const std::string_view record = users.Next(&match);
    if (match) ++matches;
    chunk.append(record);
    if (chunk.size() >= kChunk || n == records) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  out.close();
  if (!out) {
    std::cerr << "make_host: cannot write " << path.string() << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t template_size = kTemplateSize;
  int first = 1;
  if (argc > 2 && std::string_view(argv[1]) == "--template-bytes") {
    unsigned long long bytes = 0;
    if (!ParseCount(argv[2], bytes) || bytes < kMinTemplateSize) {
      std::cerr << "make_host: bad template size '" << argv[2] << "' (want at least "
                << kMinTemplateSize << ")\n";
      return 2;
    }
    template_size = static_cast<std::size_t>(bytes);
    first = 3;
  }
  if (argc - first != 3) {
    std::cerr << "usage: make_host [--template-bytes N] DIR RECORDS MMDD\n";
    return 2;
  }
  const std::filesystem::path dir = argv[first];
  unsigned long long records = 0;
  if (!ParseCount(argv[first + 1], records)) {
    std::cerr << "make_host: bad record count '" << argv[first + 1] << "'\n";
    return 2;
  }
  std::string today;
  if (!ParseDay(argv[first + 2], LeapYearDays(), today)) {
    std::cerr << "make_host: bad day '" << argv[first + 2] << "' (want MM-DD)\n";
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
  if (!WriteUsers(dir / "BDAY.USR", static_cast<std::size_t>(records), today, matches)) return 1;

  for (const auto& t : kTemplates) {
    if (!WriteFile(dir / t.file, MakeTemplate(t.seed, t.title, template_size))) return 1;
  }

  std::cout << "make_host: " << dir.string() << ": " << records << " records, " << matches
            << " with birthday " << today << "\n";
  return 0;
}
