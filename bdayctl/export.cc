// bdayctl export [FILE]: the user file as CSV in UTF-8, name,birthday, the
// format import reads.
#include <CLI/CLI.hpp>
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
};

int RunExport(const ExportOptions& options, const GlobalOptions& global) {
  const auto host = fileio::MakeSystemHost();
  const HostFile file = LocateUserFile(*host, global.file);
  UserFileReader reader(*host, file.on_disk);

  if (options.file.empty() || options.file == "-") {
    BlockOutput out(*host, host->StandardOutput(), "standard output");
    WriteUserCsv(reader, out);
    return kExitOk;
  }

  // The CSV file is replaced as a whole too: complete, or as it was.
  WholeFileWrite csv(options.file, RunFiles(*host, global.file));
  BlockOutput out([&csv](std::string_view text) { csv.Write(text); });
  WriteUserCsv(reader, out);
  csv.Commit();
  return kExitOk;
}

}  // namespace

CommandRunner AttachExport(CLI::App& command, const GlobalOptions& global) {
  auto options = std::make_shared<ExportOptions>();
  command.add_option("FILE", options->file, "Where the CSV goes (default: standard output)");
  return [options, &global] { return RunExport(*options, global); };
}

}  // namespace bday::bdayctl
