// bdayctl export [FILE]: the user file as CSV in UTF-8, name,birthday, the
// format import reads.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <optional>

#include "bdayctl/block_io.h"
#include "bdayctl/command.h"
#include "bdayctl/cp437.h"
#include "bdayctl/csv.h"
#include "bdayctl/host_setup.h"
#include "bdayctl/tool_error.h"
#include "bdayctl/user_file.h"
#include "bdayctl/user_name.h"
#include "fileio/file_replace.h"
#include "fileio/system_host.h"

namespace bday::bdayctl {
namespace {

using announcer::kRecordLength;

struct ExportOptions {
  std::string file;
};

// The CSV of every whole record, a block at a time; `flush` takes each
// block of text.
template <typename Flush>
void WriteCsv(UserFileReader& reader, std::string& text, Flush&& flush) {
  text += "name,birthday\r\n";
  std::string field;
  for (std::string_view records = reader.Next(); !records.empty(); records = reader.Next()) {
    for (std::size_t at = 0; at < records.size(); at += kRecordLength) {
      const std::string_view record = records.substr(at, kRecordLength);
      field.clear();
      AppendCp437AsUtf8(field, TrimmedName(RecordName(record)), Controls::kAsGlyphs);
      AppendCsvField(text, field);
      text.push_back(',');
      field.clear();
      AppendCp437AsUtf8(field, TrimmedKey(RecordKey(record)), Controls::kAsGlyphs);
      AppendCsvField(text, field);
      text += "\r\n";
      if (text.size() >= kBlockSize) flush();
    }
  }
  flush();
}

int RunExport(const ExportOptions& options, const GlobalOptions& global) {
  const auto host = fileio::MakeSystemHost();
  const HostFile file = LocateUserFile(*host, global);
  UserFileReader reader(*host, file.on_disk);

  if (options.file.empty() || options.file == "-") {
    BlockOutput out(*host, host->StandardOutput(), "standard output");
    std::string text;
    WriteCsv(reader, text, [&] {
      out.Append(text);
      text.clear();
    });
    out.Flush();
    return kExitOk;
  }

  std::error_code ignored;
  if (reader.exists() && std::filesystem::equivalent(options.file, file.on_disk, ignored)) {
    throw ToolError::About(options.file,
                           "this is the user file itself; export writes CSV to another file, "
                           "or to standard output when none is given",
                           kExitUsage);
  }
  // The CSV file is replaced as a whole too: complete, or as it was.
  fileio::FileReplace replace(options.file);
  fileio::ReplaceFailure failure;
  const auto check = [&failure](bool done) {
    if (!done) throw ToolError::About(failure.path, failure.words);
  };
  check(replace.Lock(&failure));
  check(replace.Create(&failure));
  std::string text;
  text.reserve(kBlockSize + kBlockSize / 8);
  WriteCsv(reader, text, [&] {
    check(replace.Write(text, &failure));
    text.clear();
  });
  check(replace.Commit(&failure));
  return kExitOk;
}

}  // namespace

CommandRunner AttachExport(CLI::App& command, const GlobalOptions& global) {
  auto options = std::make_shared<ExportOptions>();
  command.add_option("FILE", options->file, "Where the CSV goes (default: standard output)");
  command.footer(
      "Writes every record of the user file as CSV in UTF-8: a header line name,birthday, then "
      "one row per record in file order, with CR LF line ends. Names lose their trailing "
      "blanks; control bytes show as the glyphs a CP437 screen draws, which import refuses, so "
      "they have to be corrected before the rows go back. A trailing piece shorter than a "
      "record is left out. 'bdayctl import --replace' of the output gives back the same file.");
  return [options, &global] { return RunExport(*options, global); };
}

}  // namespace bday::bdayctl
