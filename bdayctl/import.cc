// bdayctl import FILE: users from CSV rows name,birthday, appended to the
// user file or, with --replace, in place of it. Every row is checked before
// anything is written; one bad row and nothing is written at all.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bdayctl/birthday.h"
#include "bdayctl/block_io.h"
#include "bdayctl/command.h"
#include "bdayctl/csv.h"
#include "bdayctl/host_setup.h"
#include "bdayctl/tool_error.h"
#include "bdayctl/user_file.h"
#include "bdayctl/user_file_edit.h"
#include "bdayctl/user_name.h"
#include "fileio/system_host.h"

namespace bday::bdayctl {
namespace {

using announcer::kRecordLength;

struct ImportOptions {
  std::string file;
  bool replace = false;
  bool duplicate = false;
};

// The rows taken, as records, and the line each came from.
struct Rows {
  std::string records;
  std::vector<std::uint64_t> lines;
};

std::string_view StripBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameWord(std::string_view field, std::string_view word) {
  field = StripBlanks(field);
  return std::equal(field.begin(), field.end(), word.begin(), word.end(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

bool IsHeader(const CsvRow& row) {
  return row.error.empty() && row.fields.size() == 2 && SameWord(row.fields[0], "name") &&
         SameWord(row.fields[1], "birthday");
}

// What is wrong with a row, or nothing; on nothing, *record is its record.
std::string RowProblem(const CsvRow& row, bool first, std::string* record) {
  if (!row.error.empty()) return row.error;
  if (row.fields.size() != 2) {
    return "a row is name,birthday, and this one has " + std::to_string(row.fields.size()) +
           (row.fields.size() == 1 ? " field" : " fields");
  }
  std::string problems;
  std::string error;
  const std::optional<std::string> name = NameFromUtf8(row.fields[0], &error);
  if (!name) problems = error;
  const std::string_view birthday = StripBlanks(row.fields[1]);
  const std::optional<std::string> key = ParseBirthday(birthday, &error);
  if (!key) {
    if (!problems.empty()) problems += "; ";
    problems += error;
    if (first && birthday.find_first_of("0123456789") == std::string_view::npos) {
      problems += " (a header line, when there is one, is name,birthday)";
    }
  }
  if (problems.empty()) *record = MakeRecord(*name, *key);
  return problems;
}

void Report(const std::string& source, std::uint64_t line, const std::string& reason) {
  std::cerr << "bdayctl: " << source << ':' << line << ": " << reason << '\n';
}

Rows ReadRows(fileio::Host& host, const std::string& path, const std::string& source) {
  std::optional<BlockInput> input;
  if (path == "-") {
    input.emplace(host, host.StandardInput(), source);
  } else {
    input.emplace(host, path, /*missing_is_empty=*/false);
  }
  Rows rows;
  std::uint64_t bad = 0;
  bool first = true;
  std::string record;
  const auto take = [&](const std::vector<CsvRow>& batch) {
    for (const CsvRow& row : batch) {
      const bool is_first = std::exchange(first, false);
      if (is_first && IsHeader(row)) continue;
      if (const std::string problem = RowProblem(row, is_first, &record); !problem.empty()) {
        Report(source, row.line, problem);
        ++bad;
        continue;
      }
      rows.records += record;
      rows.lines.push_back(row.line);
    }
  };
  CsvReader csv;
  std::vector<char> buffer(kBlockSize);
  for (std::size_t got = input->Read(buffer.data(), buffer.size()); got > 0;
       got = input->Read(buffer.data(), buffer.size())) {
    take(csv.Feed({buffer.data(), got}));
  }
  take(csv.Finish());
  if (bad > 0) {
    throw ToolError::About(source, std::to_string(bad) + (bad == 1 ? " bad row" : " bad rows") +
                                       "; nothing was imported");
  }
  return rows;
}

// Reports each row that is already in the user file; throws when any is.
void RefuseKnownUsers(UserFileReader& reader, const Rows& rows, const std::string& source) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> index;  // hash, row
  index.reserve(rows.lines.size());
  for (std::uint32_t i = 0; i < rows.lines.size(); ++i) {
    index.emplace_back(UserHash(std::string_view(rows.records).substr(i * kRecordLength)), i);
  }
  std::sort(index.begin(), index.end());
  std::vector<std::pair<std::uint64_t, std::uint32_t>> known;  // row, record number
  std::vector<bool> reported(rows.lines.size());
  std::uint64_t number = 0;
  for (std::string_view records = reader.Next(); !records.empty(); records = reader.Next()) {
    for (std::size_t at = 0; at < records.size(); at += kRecordLength) {
      ++number;
      const std::string_view record = records.substr(at, kRecordLength);
      const std::uint64_t hash = UserHash(record);
      auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(hash, 0U));
      for (; it != index.end() && it->first == hash; ++it) {
        const std::uint32_t row = it->second;
        if (reported[row] ||
            !SameUser(record,
                      std::string_view(rows.records).substr(row * kRecordLength, kRecordLength))) {
          continue;
        }
        reported[row] = true;
        known.emplace_back(row, number);
      }
    }
  }
  if (known.empty()) return;
  std::sort(known.begin(), known.end());
  for (const auto& [row, record_number] : known) {
    const std::string_view record =
        std::string_view(rows.records).substr(row * kRecordLength, kRecordLength);
    Report(source, rows.lines[row],
           NameForDisplay(RecordName(record)) + ", " + std::string(RecordKey(record)) +
               " is already in the user file as record " + std::to_string(record_number) +
               " (--duplicate imports it all the same)");
  }
  throw ToolError::About(source, std::to_string(known.size()) +
                                     (known.size() == 1 ? " row is" : " rows are") +
                                     " already in the user file; nothing was imported");
}

int RunImport(const ImportOptions& options, const GlobalOptions& global) {
  const auto host = fileio::MakeSystemHost();
  const std::string source = options.file == "-" ? "standard input" : options.file;
  // The rows are read before the lock is taken: standard input may be slow.
  const Rows rows = ReadRows(*host, options.file, source);

  const HostFile file = LocateUserFile(*host, global);
  UserFileEdit edit(*host, file);
  if (!options.replace) {
    UserFileReader reader = edit.Read();
    edit.RequireWholeRecords(reader);
    if (!options.duplicate && reader.record_count() > 0) RefuseKnownUsers(reader, rows, source);
  }
  edit.Create();
  std::uint64_t kept = 0;
  if (!options.replace) {
    // Closed before the commit: a system may refuse to replace an open file.
    UserFileReader reader = edit.Read();
    edit.CopyAll(reader);
    kept = reader.records_read();
  }
  edit.Write(rows.records);
  edit.Commit();
  const std::size_t added = rows.lines.size();
  std::cout << "imported " << added << (added == 1 ? " user" : " users") << " into " << edit.name()
            << ", which now holds " << kept + added << (kept + added == 1 ? " record" : " records")
            << '\n';
  return kExitOk;
}

}  // namespace

CommandRunner AttachImport(CLI::App& command, const GlobalOptions& global) {
  auto options = std::make_shared<ImportOptions>();
  command.add_option("FILE", options->file, "The CSV file; - for standard input")->required();
  command.add_flag("--replace", options->replace,
                   "Replace the whole user file instead of appending to it");
  command.add_flag("--duplicate", options->duplicate,
                   "Append rows even when the user file has the same name on the same day");
  command.footer(
      "Reads CSV (RFC 4180): one user per row, name,birthday, with an optional header line "
      "name,birthday; UTF-8 with or without a byte-order mark; CR LF or LF line ends; a name "
      "holding a comma or a quote goes in double quotes, a quote in it doubled (\"Lovelace, "
      "Ada\"). Names and birthdays follow the rules of 'bdayctl add'. Every row is checked "
      "first, and each bad one reported as FILE:LINE: reason; then nothing is written at all. "
      "Appending also refuses rows already in the user file, unless --duplicate. "
      "'bdayctl export' writes this format, so export then import --replace gives back the "
      "same file.");
  return [options, &global] { return RunImport(*options, global); };
}

}  // namespace bday::bdayctl
