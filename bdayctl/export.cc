// bdayctl export [FILE]: the user file as CSV in UTF-8, name,birthday, the
// format import reads; with --bom a byte-order mark first, which
// spreadsheets take as the sign of UTF-8 (the line ends are CR LF anyway).
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>

#include "bdayctl/command.h"
#include "cli/tool_error.h"
#include "hosts/system_host.h"
#include "operatorfile/block_io.h"
#include "operatorfile/whole_file.h"
#include "platform/console_text.h"
#include "setup/host_setup.h"
#include "userfile/user_csv.h"
#include "userfile/user_file.h"

namespace bday::bdayctl {
namespace {

struct ExportOptions {
  std::string file;
  bool bom = false;
};

// The CSV, after a byte-order mark when asked.
void WriteCsv(userfile::UserFileReader& reader, operatorfile::BlockOutput& out, bool bom) {
  if (bom) out.Append("\xEF\xBB\xBF");
  userfile::WriteUserCsv(reader, out);
}

int RunExport(const ExportOptions& options, const cli::GlobalOptions& global) {
  const auto host = hosts::MakeSystemHost();
  const setup::HostFile file = setup::LocateUserFile(*host, global.file);
  if (global.file.empty()) setup::NoteOtherSpellings(*host, file, std::cerr);
  userfile::UserFileReader reader(*host, file.on_disk);

  if (options.file.empty() || options.file == "-") {
    operatorfile::BlockOutput out(*host, host->StandardOutput(), "standard output");
    WriteCsv(reader, out, options.bom);
    return cli::kExitOk;
  }

  // The CSV file is replaced as a whole too: complete, or as it was.
  operatorfile::WholeFileWrite csv(NamedFromStart(global, options.file),
                                   setup::RunFiles(*host, global.file));
  operatorfile::BlockOutput out([&csv](std::string_view text) { csv.Write(text); });
  WriteCsv(reader, out, options.bom);
  csv.Commit();
  return cli::kExitOk;
}

}  // namespace

CommandRunner AttachExport(CLI::App& command, const cli::GlobalOptions& global) {
  auto options = std::make_shared<ExportOptions>();
  command.add_option("FILE", options->file, "Where the CSV goes (default: standard output)");
  command.add_flag("--bom", options->bom, "Begin with a UTF-8 byte-order mark, for spreadsheets");
  return [options, &global] { return RunExport(*options, global); };
}

}  // namespace bday::bdayctl
