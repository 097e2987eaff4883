// An edit of the user file: under the edit lock the file is read as it
// stands, then the new file is written beside it and renamed over it
// (platform/file_replace.h). A failure at any point leaves the old file byte
// for byte; a run that reads the file meanwhile sees the old or the new one.
#ifndef BDAY_USERFILE_USER_FILE_EDIT_H_
#define BDAY_USERFILE_USER_FILE_EDIT_H_

#include <string>
#include <string_view>

#include "fileio/host.h"
#include "platform/file_replace.h"
#include "setup/host_setup.h"
#include "userfile/user_file.h"
#include "userfile/user_index.h"

namespace bday::bdayctl {

class UserFileEdit {
 public:
  // Waits until no other edit is under way. Throws ToolError.
  UserFileEdit(fileio::Host& host, const HostFile& file);

  // The file as it stands; read it as often as needed before Commit.
  UserFileReader Read() { return {host_, replace_.target()}; }
  // Where it is, links followed.
  [[nodiscard]] const std::string& target() const { return replace_.target(); }

  // Throws ToolError when the file ends in a piece shorter than a record:
  // records appended behind it would be out of step and never read.
  void RequireWholeRecords(const UserFileReader& reader) const;

  // Starts the new file. Throws ToolError.
  void Create();
  // Appends to the new file, in blocks. Throws ToolError.
  void Write(std::string_view bytes);
  // The new file as written so far, for another pass over it before Commit.
  UserFileReader ReadNew();
  // Every whole record of `reader`, unchanged. With `users`, the user of
  // each goes into it too, and it is indexed (UserIndex::Index) at the end.
  void CopyRecords(UserFileReader& reader, UserIndex* users = nullptr);
  // Every record of `reader` and its trailing piece, unchanged.
  void CopyAll(UserFileReader& reader);
  // Puts the new file in place of the old. Throws ToolError.
  void Commit();

  // The file edited, as the messages name it.
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  void Flush();

  fileio::Host& host_;
  std::string name_;
  fileio::FileReplace replace_;
  std::string pending_;
};

// The user file whose edit this process has committed, or empty: a failure
// after it (the report cannot be printed) must say that the change is made.
const std::string& CommittedUserFile();

}  // namespace bday::bdayctl

#endif  // BDAY_USERFILE_USER_FILE_EDIT_H_
