// A file bdayctl writes for the operator (export's CSV, preview's picture):
// replaced as a whole through FileReplace, as the user file is, so it is
// complete or as it was; a link is followed to the file it names, and a
// device, a FIFO, a socket or a directory in its place is refused and left
// alone. Only names FileReplace makes are ever created or removed. It is
// never one of the files a run uses (KeptFile), under any name.
#ifndef BDAY_OPERATORFILE_WHOLE_FILE_H_
#define BDAY_OPERATORFILE_WHOLE_FILE_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_replace.h"

namespace bday::operatorfile {

// Says on standard error that an edit waits for the edit lock that another
// edit of the files in `directory` holds; for FileReplace::Lock.
void SayWaitingForLock(const std::string& directory);

// A file a run reads or writes, which no file written for the operator may
// be: `path` as the run finds it, and what it is to the run, for the
// refusal ("its user file").
struct KeptFile {
  std::string path;
  std::string role;
};

class WholeFileWrite {
 public:
  // Takes the edit lock and starts the new file. Throws ToolError, with
  // exit status 1 and nothing touched when `path` is one of `kept` under
  // any name: through links, as another hard link of it, or spelt another
  // way in case, which a run's case-insensitive lookup would take for it
  // (or it for the new file).
  WholeFileWrite(const std::string& path, const std::vector<KeptFile>& kept);

  // Appends to the new file. Throws ToolError.
  void Write(std::string_view bytes);
  // Puts the new file in place. Throws ToolError.
  void Commit();

 private:
  platform::FileReplace replace_;
};

}  // namespace bday::operatorfile

#endif  // BDAY_OPERATORFILE_WHOLE_FILE_H_
