/*
 * Finds the files a run of bday would use and words what is wrong with them. ReadHostConfig reads
 * the configuration with the announcer's own reader and keeps the first failure, which
 * ConfigProblem turns into a message. Names built from the configured prefixes go through
 * LocateHostFile, which maps a name to its path on disk. LocateUserFile joins these steps for the
 * commands, unless --file names the user file directly.
 */
#include "bdayctl/host_setup.h"

#include <filesystem>
#include <vector>

#include "announcer/host_files.h"
#include "bdayctl/tool_error.h"
#include "fileio/file_channels.h"
#include "fileio/file_names.h"

namespace bday::bdayctl {

using fileio::ErrorNumber;

ConfigReading ReadHostConfig(fileio::Host& host) {
  fileio::FileChannels files(host);
  ConfigReading reading;
  struct Stop {};
  try {
    // The reader reports the outcome of its steps to the callback. Throwing Stop from there is
    // what ends the reading at the first failure, so a later error cannot overwrite it; config
    // then holds only what was read before.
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
  // Access denied with no line number means the failure came before any line was read, which is
  // how a FIFO or a socket can show up. Only then is the path looked up to name its kind.
  if (reading.error == fileio::kAccessDenied && reading.failed_line == 0) {
    fileio::ErrorNumber ignored = fileio::kOk;
    const std::string name(announcer::kConfigFileName);
    if (const std::optional<HostFile> file = LocateHostFile(host, name, &ignored)) {
      reading.kind = SpecialFileKind(file->on_disk);
    }
  }
  return reading;
}

std::string SpecialFileKind(const std::string& path) {
  std::error_code error;
  // status follows symbolic links, and with an error code it does not throw: a path that is
  // missing or cannot be examined lands in the default case, as directories and regular files do,
  // and gives an empty string.
  switch (std::filesystem::status(path, error).type()) {
    case std::filesystem::file_type::fifo:
      return "a FIFO (named pipe)";
    case std::filesystem::file_type::socket:
      return "a socket";
    default:
      return {};
  }
}

std::string SpecialFilesNote(fileio::Host& host, const announcer::HostConfig& config) {
  std::vector<std::string> names = {announcer::UserFileName(config.data_prefix),
                                    announcer::ErrorLogName(config.data_prefix)};
  for (const std::string_view variant : announcer::kWelcomeVariants) {
    names.push_back(announcer::TemplateName(config.data_prefix, variant));
    names.push_back(announcer::ScreenName(config.screen_prefix, variant));
  }
  // Each entry starts with "; ", so the note can be appended to a message as it stands, and it is
  // empty when there is nothing to tell.
  std::string note;
  for (const std::string& name : names) {
    fileio::ErrorNumber error = fileio::kOk;
    const std::optional<HostFile> file = LocateHostFile(host, name, &error);
    // Names of devices and files that do not exist are passed over.
    if (!file || !file->exists) continue;
    if (const std::string kind = SpecialFileKind(file->on_disk); !kind.empty()) {
      note += "; " + file->on_disk + " is " + kind + ", not a file";
    }
  }
  return note;
}

std::string ConfigProblem(const ConfigReading& reading) {
  const std::string name(announcer::kConfigFileName);
  if (reading.error == fileio::kFileNotFound && reading.failed_line == 0) {
    std::error_code ignored;
    return name + ": not found in " + std::filesystem::current_path(ignored).string() +
           "; bday reads it from the directory it runs in (give that one with --dir DIR)";
  }
  if (!reading.kind.empty()) {
    return name + ": " + reading.kind +
           ", not a file: a run refuses it as it refuses a directory (error 75), before "
           "reading anything";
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

// Returns nothing both for a name that cannot be prepared and for a device; *error is set only in
// the first case. A file that is not there is still returned, with exists false.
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

HostFile LocateUserFile(fileio::Host& host, const GlobalOptions& global) {
  // The configuration is not read at all here, so --file works even where bday.dat is missing or
  // damaged.
  if (!global.file.empty()) {
    std::error_code ignored;
    return HostFile{global.file, global.file, std::filesystem::exists(global.file, ignored)};
  }
  const ConfigReading reading = ReadHostConfig(host);
  if (reading.error != fileio::kOk) throw ToolError(ConfigProblem(reading), kExitUsage);

  const std::string name = announcer::UserFileName(reading.config.data_prefix);
  ErrorNumber error = fileio::kOk;
  const std::optional<HostFile> file = LocateHostFile(host, name, &error);
  if (!file) {
    throw ToolError::About(name,
                           "the data prefix (line 4 of bday.dat) names a device, so there is "
                           "no user file to work on; name one with --file PATH",
                           kExitUsage);
  }
  // A failed lookup is an error of its own; going on would pass the file off as merely missing.
  if (error != fileio::kOk) {
    throw ToolError::About(name, std::string(fileio::ErrorMeaning(error)) +
                                     " (the data prefix is line 4 of bday.dat)");
  }
  return *file;
}

}  // namespace bday::bdayctl
