#include "operatorfile/whole_file.h"

#include <iostream>

#include "cli/tool_error.h"

namespace bday::bdayctl {
namespace {

void Check(bool done, const fileio::ReplaceFailure& failure) {
  if (!done) throw ToolError::About(failure.path, failure.words);
}

}  // namespace

void SayWaitingForLock(const std::string& directory) {
  std::cerr << "bdayctl: waiting for another bdayctl to finish its change of the files in "
            << directory << " (it holds their edit lock)\n"
            << std::flush;
}

WholeFileWrite::WholeFileWrite(const std::string& path) : replace_(path) {
  fileio::ReplaceFailure failure;
  Check(replace_.Lock(&failure, SayWaitingForLock), failure);
  Check(replace_.Create(&failure), failure);
}

void WholeFileWrite::Write(std::string_view bytes) {
  fileio::ReplaceFailure failure;
  Check(replace_.Write(bytes, &failure), failure);
}

void WholeFileWrite::Commit() {
  fileio::ReplaceFailure failure;
  Check(replace_.Commit(&failure), failure);
}

}  // namespace bday::bdayctl
