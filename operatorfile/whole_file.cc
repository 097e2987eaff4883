/*
 * Turns each false return of FileReplace into a thrown ToolError naming the path and the system's
 * words. Constructing a WholeFileWrite checks the name, locks and creates; Write calls then
 * append, and Commit must come last, since without it the new file is dropped when the object
 * goes.
 */
#include "operatorfile/whole_file.h"

#include <iostream>

#include "cli/tool_error.h"
#include "fileio/ascii.h"
#include "platform/resolved_path.h"

namespace bday::operatorfile {
namespace {

// `failure` is a reference, so it is read after the step given as `done` has filled it.
void Check(bool done, const platform::ReplaceFailure& failure) {
  if (!done) throw cli::ToolError::About(failure.path, failure.words);
}

void RefuseKeptFile(const std::string& path, const std::vector<KeptFile>& kept) {
  const std::string resolved = platform::ResolvedPath(path);
  for (const KeptFile& file : kept) {
    // Either match refuses: the first catches OUT.CSV against out.csv, the second another hard
    // link, whose text differs.
    if (fileio::EqualsIgnoringAsciiCase(resolved, platform::ResolvedPath(file.path)) ||
        platform::SameFile(path, file.path)) {
      throw cli::ToolError::About(path, "a run of bday would take this for " + file.role + " " +
                                            file.path +
                                            "; bdayctl writes over no file a run uses: "
                                            "give another name");
    }
  }
}

}  // namespace

void SayWaitingForLock(const std::string& directory) {
  std::cerr << "bdayctl: waiting for another bdayctl to finish its change of the files in "
            << directory << " (it holds their edit lock)\n"
            << std::flush;
}

WholeFileWrite::WholeFileWrite(const std::string& path, const std::vector<KeptFile>& kept)
    : replace_(path) {
  RefuseKeptFile(path, kept);  // before the lock, which may tidy its directory
  platform::ReplaceFailure failure;
  // No time limit is given, so this waits as long as the lock is held; the notice comes after
  // kLockPatience, 1000 ms.
  Check(replace_.Lock(&failure, SayWaitingForLock), failure);
  Check(replace_.Create(&failure), failure);
}

void WholeFileWrite::Write(std::string_view bytes) {
  platform::ReplaceFailure failure;
  Check(replace_.Write(bytes, &failure), failure);
}

void WholeFileWrite::Commit() {
  platform::ReplaceFailure failure;
  Check(replace_.Commit(&failure), failure);
}

}  // namespace bday::operatorfile
