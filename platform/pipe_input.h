// A pipe opened for reading, for input that may come from a pipeline
// (bdayctl import <(cmd)): one that has a writer is read to its end; a
// FIFO that nobody writes is refused at once, never waited on.
#ifndef BDAY_PLATFORM_PIPE_INPUT_H_
#define BDAY_PLATFORM_PIPE_INPUT_H_

#include <string>

#include "fileio/host.h"

namespace bday::platform {

// What OpenPipe answers for a pipe with no writer and nothing in it.
inline constexpr int kNoWriterCode = -1;

// Opens the FIFO `path` for reading without waiting and sets *handle, a
// descriptor the system host reads and closes (PosixHost), whose reads then
// wait for the writer. Answers 0; kNoWriterCode when no process has it open
// for writing and it holds nothing; the system's code otherwise. On
// Windows, where no FIFO has a path, it answers the system's "not
// supported".
int OpenPipe(const std::string& path, fileio::Handle* handle);

}  // namespace bday::platform

#endif  // BDAY_PLATFORM_PIPE_INPUT_H_
