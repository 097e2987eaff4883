// An edit of the user file: under the edit lock the file is read as it
// stands, then the new file is written beside it and renamed over it
// (platform/file_replace.h). A failure at any point leaves the old file byte
// for byte; a run that reads the file meanwhile sees the old or the new one.
//
// The new file keeps the old one's whole access (owner, group, mode, ACL,
// extended attributes); a user file made new takes, as root, the owner and
// group of its directory, as the run's user needs. A file with other names
// (hard links) is not edited, since those would go on holding the old
// users, unless the operator asks for it (--break-links); nor is one made
// longer than a run can read (kMostRecords).
#ifndef BDAY_USERFILE_USER_FILE_EDIT_H_
#define BDAY_USERFILE_USER_FILE_EDIT_H_

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "fileio/channel.h"
#include "fileio/host.h"
#include "operatorfile/block_io.h"
#include "platform/file_replace.h"
#include "setup/host_setup.h"
#include "userfile/user_file.h"
#include "userfile/user_index.h"

namespace bday::userfile {

// The most records a run reads: it reads none that ends past byte 2^32 - 1.
inline constexpr std::uint64_t kMostRecords = fileio::kLastRecordByte / announcer::kRecordLength;

// The option that lets an edit cut the other names of the user file, and
// its help, for every command that edits it.
inline constexpr const char* kBreakLinksOption = "--break-links";
inline constexpr const char* kBreakLinksHelp =
    "Edit the user file even when it has other names (hard links); they go on naming the old "
    "file, with the users it held";

class UserFileEdit {
 public:
  // Waits until no other edit is under way. Throws ToolError. With
  // `break_links`, a file with other names is edited all the same.
  UserFileEdit(fileio::Host& host, const setup::HostFile& file, bool break_links = false);

  // The file as it stands; read it as often as needed before Commit.
  UserFileReader Read() { return {host_, replace_.target()}; }
  // Where it is, links followed.
  [[nodiscard]] const std::string& target() const { return replace_.target(); }

  // Throws ToolError when the file ends in a piece shorter than a record:
  // records appended behind it would be out of step and never read.
  void RequireWholeRecords(const UserFileReader& reader) const;
  // Throws ToolError when `more` records after those of `reader` would be
  // more than a run reads (kMostRecords). Write refuses that too, once the
  // new file has grown past it; this tells before anything is copied.
  void RequireRoomFor(const UserFileReader& reader, std::uint64_t more) const;

  // Starts the new file; refuses a user file with other names unless
  // `break_links`. Throws ToolError.
  void Create();
  // Appends to the new file, in blocks. Throws ToolError.
  void Write(std::string_view bytes);
  // Write of the record of `name` (1 to 31 bytes) and `key` (5 bytes),
  // made in place and kept inline: an import writes one a row.
  void WriteRecordOf(std::string_view name, std::string_view key) {
    constexpr std::size_t kSize = announcer::kRecordLength;
    char made[kSize];
    const bool in_place = pending_size_ + kSize < operatorfile::kBlockSize &&
                          written_ + kSize < (kMostRecords + 1) * kSize;
    char* const record = in_place ? pending_.get() + pending_size_ : made;
    std::memset(record, ' ', announcer::kNameWidth + 1);
    const std::size_t size = name.size();
    if (size >= 8) {
      // Whole words, the last overlapping the one before: no call.
      for (std::size_t at = 0; at + 8 < size; at += 8)
        std::memcpy(record + at, name.data() + at, 8);
      std::memcpy(record + size - 8, name.data() + size - 8, 8);
    } else {
      std::memcpy(record, name.data(), size);
    }
    std::memcpy(record + announcer::kNameWidth, key.data(), 4);
    record[announcer::kNameWidth + 4] = key[4];
    if (!in_place) return Write({made, kSize});
    pending_size_ += kSize;
    written_ += kSize;
  }
  // Calls `on_written` with the bytes of the new file written from now on,
  // a block at a time, before they are written; not the bytes pending now.
  void WatchWrites(std::function<void(std::string_view)> on_written);
  // From now on, each 16 MiB of the new file is put on disk as it is
  // written, not all at once when Commit flushes it: the writing goes on
  // while the rows after it are read.
  void WriteBackAsWritten() { write_back_ = true; }
  // Gives the watcher the bytes pending that it has not seen, now.
  void ShowPending();
  // The new file as written so far, for another pass over it before Commit.
  UserFileReader ReadNew();
  // Every whole record of `reader`, unchanged. With `users`, the user of
  // each goes into it too, and it is indexed (UserIndex::Index) at the end.
  void CopyRecords(UserFileReader& reader, UserIndex* users = nullptr);
  // Every record of `reader` and its trailing piece, unchanged.
  void CopyAll(UserFileReader& reader);
  // Puts the new file in place of the old, and says on standard output
  // whose a new file became when that is not the caller, and which other
  // names --break-links left with the old users. Throws ToolError.
  void Commit();

  // The file edited, as the messages name it.
  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  void Flush();
  // Throws ToolError when the new file holds more records than a run reads.
  void RequireReadable(std::uint64_t length) const;

  fileio::Host& host_;
  std::string name_;
  platform::FileReplace replace_;
  std::unique_ptr<char[]> pending_;  // of 2 blocks, made by Create
  std::size_t pending_size_ = 0;
  std::function<void(std::string_view)> on_written_;
  std::size_t shown_ = 0;
  bool write_back_ = false;
  std::uint64_t written_back_ = 0;  // of written_, what write-back was asked for  // of the bytes
                                    // pending, those on_written_ has seen
  bool break_links_ = false;
  std::uint64_t other_names_ = 0;  // of the old file, cut by --break-links
  std::uint64_t written_ = 0;      // bytes of the new file, pending ones too
};

// The user file whose edit this process has committed, or empty: a failure
// after it (the report cannot be printed) must say that the change is made.
const std::string& CommittedUserFile();

}  // namespace bday::userfile

#endif  // BDAY_USERFILE_USER_FILE_EDIT_H_
