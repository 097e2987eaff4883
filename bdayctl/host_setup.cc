#include "bdayctl/host_setup.h"

#include <algorithm>
#include <filesystem>

#include "bdayctl/host_reads.h"
#include "bdayctl/quoted.h"
#include "bdayctl/tool_error.h"
#include "fileio/console_text.h"
#include "fileio/file_channels.h"
#include "fileio/file_names.h"

namespace bday::bdayctl {

using fileio::ErrorNumber;

ConfigReading ReadHostConfig(fileio::Host& host) {
  fileio::FileChannels files(host);
  ConfigReading reading;
  struct Stop {};
  try {
    announcer::ReadConfigFile(files, reading.config,
                              [&reading](announcer::StepLocator where, ErrorNumber error) {
                                if (error == fileio::kOk) return;
                                reading.error = error;
                                reading.failed_line = announcer::ConfigLineOf(where);
                                throw Stop{};
                              });
  } catch (const Stop&) {
    // The first failure is the one to report.
  }
  return reading;
}

std::string ConfigProblem(const ConfigReading& reading) {
  const std::string name(announcer::kConfigFileName);
  if (reading.error == fileio::kFileNotFound && reading.failed_line == 0) {
    std::error_code ignored;
    return name + ": not found in " + fileio::Utf8FromPath(std::filesystem::current_path(ignored)) +
           "; bday reads it from the directory it runs in (give that one with --dir DIR)";
  }
  if (reading.error == fileio::kReadPastEnd) {
    const int lines = reading.failed_line - 1;
    return name + ": line " + std::to_string(reading.failed_line) + " is missing: the file has " +
           std::to_string(lines) + (lines == 1 ? " line" : " lines") +
           " ended by CR and a run needs four (lines end in CR or CR LF; an LF alone does not "
           "end a line)";
  }
  std::string where = reading.failed_line == 0
                          ? std::string()
                          : " line " + std::to_string(reading.failed_line) + ":";
  return name + ":" + where +
         " cannot be read: " + std::string(fileio::ErrorMeaning(reading.error)) + " (error " +
         std::to_string(reading.error) + ")";
}

std::optional<HostFile> LocateHostFile(fileio::Host& host, const std::string& name,
                                       ErrorNumber* error) {
  *error = fileio::kOk;
  fileio::PreparedName prepared;
  if (const ErrorNumber bad = fileio::PrepareName(name, &prepared); bad != fileio::kOk) {
    *error = bad;
    return std::nullopt;
  }
  if (prepared.device != fileio::Device::kNone) return std::nullopt;
  const fileio::StoredName stored = fileio::FindStoredName(host, prepared.text);
  *error = stored.error;
  return HostFile{name, stored.path, stored.found};
}

std::optional<NulPrefix> FindNulPrefix(fileio::Host& host, const announcer::HostConfig& config) {
  const bool data = config.data_prefix.find('\0') != std::string::npos;
  if (!data && config.screen_prefix.find('\0') == std::string::npos) return std::nullopt;
  // The run's own answer to a name with a NUL in it.
  fileio::Handle handle = -1;
  const int code = host.Open(std::string(1, '\0'), fileio::OpenHow::kReadExisting, &handle);
  if (code == 0) host.Close(handle);
  const ErrorNumber number = code == 0 ? fileio::kSystemFailure : host.ErrorNumberFor(code);
  NulPrefix found;
  found.what = std::string(data ? "line 4 (the data prefix) \"" : "line 3 (the screen prefix) \"") +
               ShownCp437(data ? config.data_prefix : config.screen_prefix) +
               "\" holds NUL bytes, which no file name can hold, so a run fails with error " +
               std::to_string(number) +
               (data ? " at the user file and cannot write its error log either"
                     : " at the first screen whose template exists");
  bool utf16 = false;
  std::string head;
  ErrorNumber error = fileio::kOk;
  const std::optional<HostFile> config_file =
      LocateHostFile(host, std::string(announcer::kConfigFileName), &error);
  if (config_file && ReadHead(host, config_file->on_disk, 4096, &head) == fileio::kOk) {
    const auto nuls = static_cast<std::size_t>(std::count(head.begin(), head.end(), '\0'));
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
      found.what += std::string("; bday.dat begins with ") +
                    (head[0] == '\xFF' ? "FFh FEh" : "FEh FFh") +
                    ", the byte-order mark of UTF-16: it was most likely saved as UTF-16, which "
                    "puts a NUL beside every letter";
      utf16 = true;
    } else if (4 * nuls >= head.size()) {
      found.what += "; a NUL beside every other byte: bday.dat was most likely saved as UTF-16";
      utf16 = true;
    }
  }
  found.fix = utf16 ? "save bday.dat as plain text (ASCII or CP437) with CR LF line ends, for "
                      "example with iconv -f UTF-16 -t CP437"
                    : std::string("remove the NUL bytes from ") + (data ? "line 4" : "line 3");
  return found;
}

HostFile LocateUserFile(fileio::Host& host, const GlobalOptions& global) {
  if (!global.file.empty()) {
    std::error_code ignored;
    return HostFile{global.file, global.file,
                    std::filesystem::exists(fileio::PathFromUtf8(global.file), ignored)};
  }
  const ConfigReading reading = ReadHostConfig(host);
  if (reading.error != fileio::kOk) throw ToolError(ConfigProblem(reading), kExitUsage);
  if (const std::optional<NulPrefix> nul = FindNulPrefix(host, reading.config);
      nul && reading.config.data_prefix.find('\0') != std::string::npos) {
    throw ToolError::About(announcer::kConfigFileName, nul->what + "; " + nul->fix, kExitUsage);
  }

  const std::string name = announcer::UserFileName(reading.config.data_prefix);
  ErrorNumber error = fileio::kOk;
  const std::optional<HostFile> file = LocateHostFile(host, name, &error);
  if (!file) {
    throw ToolError::About(name,
                           "the data prefix (line 4 of bday.dat) names a device, so there is "
                           "no user file to work on; name one with --file PATH",
                           kExitUsage);
  }
  if (error != fileio::kOk) {
    throw ToolError::About(name, std::string(fileio::ErrorMeaning(error)) +
                                     " (the data prefix is line 4 of bday.dat)");
  }
  return *file;
}

}  // namespace bday::bdayctl
