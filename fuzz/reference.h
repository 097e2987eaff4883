// What the fuzz targets share: a check that stops the fuzzer with a message,
// and a reference for the line rules written apart from fileio/, byte by
// byte instead of block by block, so the two can be compared.
#ifndef BDAY_FUZZ_REFERENCE_H_
#define BDAY_FUZZ_REFERENCE_H_

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bday::fuzz {

// Set by a target to print what it was looking at when a check fails.
inline std::function<void()> DescribeFailure;

}  // namespace bday::fuzz

// A failed check is a finding: print what failed and abort, so libFuzzer
// saves the input.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      if (bday::fuzz::DescribeFailure) bday::fuzz::DescribeFailure();                    \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace bday::fuzz {

// The lines that reading `file` to its end gives: nothing from the first
// 1Ah on; a CR ends a line unless it stands right behind an LF of the line;
// the LFs right after a line-ending CR vanish; a line is cut after 255 bytes;
// a last line without a line end still counts.
inline std::vector<std::string> ReferenceLines(std::string_view file) {
  file = file.substr(0, file.find('\x1a'));
  std::vector<std::string> lines;
  std::string line;
  bool skipping_lf = false;  // right after a CR that ended a line
  for (const char byte : file) {
    if (skipping_lf && byte == '\n') continue;
    skipping_lf = false;
    if (byte == '\r' && (line.empty() || line.back() != '\n')) {
      lines.push_back(line);
      line.clear();
      skipping_lf = true;
      continue;
    }
    line.push_back(byte);
    if (line.size() == 255) {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The file that copying `file` line by line gives: every line with CR LF.
inline std::string NormalForm(std::string_view file) {
  std::string out;
  for (const std::string& line : ReferenceLines(file)) out.append(line).append("\r\n");
  return out;
}

// `bytes` with every byte outside printable ASCII as \xNN, for messages.
inline std::string Escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out.push_back(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out.append(hex);
    }
  }
  return out;
}

}  // namespace bday::fuzz

#endif  // BDAY_FUZZ_REFERENCE_H_
