/*
 * Finds the user file that the host's configuration names, and returns nothing when the
 * configuration cannot be read or the file cannot be located or does not exist.
 */
#include "bdayctl/setup_findings.h"

namespace bday::bdayctl {

std::optional<HostFile> AddSetupFindings(fileio::Host& host, Findings& findings) {
  static_cast<void>(findings);
  const ConfigReading reading = ReadHostConfig(host);
  if (reading.error != fileio::kOk) return std::nullopt;
  fileio::ErrorNumber error = fileio::kOk;
  std::optional<HostFile> user_file =
      LocateHostFile(host, announcer::UserFileName(reading.config.data_prefix), &error);
  if (error != fileio::kOk || !user_file || !user_file->exists) return std::nullopt;
  return user_file;
}

}  // namespace bday::bdayctl
