// Replacing a file as a whole: whoever opens it sees the old file or the new
// one, never a mix, and a failure at any point (a full disk, a refused
// permission, the process killed) leaves the old file byte for byte.
//
// An edit goes Lock, (read the file as it stands), Create, Write..., Commit:
//
//   Lock    waits until no other edit of a file in the same directory is
//           under way and holds that advisory lock until the object goes;
//           then, while the target exists, removes the new files of edits
//           that were killed before their end. Only edits take the lock;
//           readers never wait for it. (On Windows the lock is held on a
//           file of the directory, kEditLockName, which stays there.)
//   Create  makes a new, empty file beside the target, under a name no
//           reader looks for, after making sure the target is a regular
//           file (or missing) that may be written: a device, a FIFO, a
//           socket or a directory is refused and left as it is, and so is
//           a file with no write permission bit at all, as a run refuses
//           it, even to a process the system would let write it.
//   Write   appends to the new file; every byte is handed to the system.
//   Commit  gives the new file the target's whole access: its owner and
//           group, every mode bit, its access ACL and the other extended
//           attributes this process may read (a new target gets what a
//           file created there gets: the mode under the umask, or the
//           directory's default ACL); flushes it to disk, renames it over
//           the target and flushes the directory. An attribute that cannot
//           be given to the new file fails the Commit, the old file kept.
//           On Windows it gives the new file the target's attributes (with
//           the archive attribute set, as for any changed file) and DACL
//           instead; the owner then is the user who edits, as for any file
//           that user creates. An encrypted or compressed target stays so:
//           the new file is compressed where its directory did not make it
//           so, and an encrypted target in a directory that does not
//           encrypt new files fails the Commit, saying why.
//
// An edit that ends without a Commit (a failure, an exception) removes its
// new file when the object goes. One killed leaves it behind for the next
// Lock to remove.
//
// On POSIX a target that is a symbolic link is followed: the file it leads
// to is replaced and the link stays. Other names of the file (hard links)
// are not kept: they go on naming the old file (callers that must not cut
// them ask NamesOfFile, platform/file_links.h, first). In a sticky directory
// open to everyone (as /tmp is), a link is followed only where the kernel's
// protected_symlinks would follow it (the link is the caller's or the
// directory owner's), and a file of another user is not replaced.
//
// The new file's name is ".NAME.bdayctl-XXXXXX"; for a NAME so long that
// this name would pass the 255 bytes a name may have, NAME is cut (at a
// character's start) so that it does not.
//
// Every call returns false on failure and says what went wrong in *failure:
// the path concerned and the system's own words for the failure.
#ifndef BDAY_PLATFORM_FILE_REPLACE_H_
#define BDAY_PLATFORM_FILE_REPLACE_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace bday::platform {

// The file in a target's directory that holds the edit lock on Windows.
inline constexpr std::string_view kEditLockName = ".bdayctl-lock";

struct ReplaceFailure {
  std::string path;   // the file or directory the failure concerns
  std::string words;  // what went wrong, in the system's words
  // True only when the rename has been done and the failure came after it:
  // the target is the new file, but the rename may not be on disk yet.
  bool replaced = false;
  // True only when Lock gave up: another edit held the lock all the time
  // it was given.
  bool held = false;
};

class FileReplace {
 public:
  // `target` need not exist yet; the directory that holds it must.
  explicit FileReplace(std::string target);
  ~FileReplace();  // removes an uncommitted new file; releases the lock
  FileReplace(const FileReplace&) = delete;
  FileReplace& operator=(const FileReplace&) = delete;

  // Waits for the edit lock of the target's directory, then removes the
  // new files that killed edits of this target left. When another edit
  // holds the lock for more than a moment (kLockPatience), calls `waiting`
  // once, with the directory, before waiting on. Fails when the directory
  // cannot be opened, or the target is a link that leads nowhere or that
  // someone else planted where anyone may. With `most_wait` (milliseconds)
  // not negative, it waits no longer than that and then fails with
  // failure->held.
  [[nodiscard]] bool Lock(ReplaceFailure* failure,
                          const std::function<void(const std::string& directory)>& waiting = {},
                          int most_wait = -1);
  static constexpr int kLockPatience = 1000;  // milliseconds

  // REQUIRES: Lock succeeded. Programs this process starts from now on hold
  // the lock with it, so that it lasts until the last of them ends, even
  // when this process is killed first (bdayctl run's bday). POSIX only: on
  // Windows the lock ends with this process.
  void ShareLockWithChildren();

  // REQUIRES: Lock succeeded, Create not called yet.
  // Fails when the target exists and is not a regular file or may not be
  // written or is another user's where anyone may plant a file, and when no
  // file can be made in its directory.
  [[nodiscard]] bool Create(ReplaceFailure* failure);

  // REQUIRES: Create succeeded. All of `bytes` or a failure (a full disk).
  [[nodiscard]] bool Write(std::string_view bytes, ReplaceFailure* failure);

  // REQUIRES: Create succeeded. Asks the system to start putting on disk
  // what was written so far, and returns without waiting for it: the flush
  // of Commit then has less left to wait for. A hint, of which nothing
  // comes where the system has no such call (on Windows, and POSIX other
  // than Linux); a failure to write is told by Commit.
  void StartWriteBack();
  // REQUIRES: Create succeeded. Afterwards the target is the new file. A
  // failure before the rename leaves the target as it was and removes the
  // new file; one after it (the directory flush) sets failure->replaced.
  [[nodiscard]] bool Commit(ReplaceFailure* failure);
  // As Commit; a target that did not exist is given the owner and group of
  // its directory when this process may give a file away (root on POSIX),
  // so that whoever owns the directory may use it. *given_owner then says
  // whose it is, "user bbs (1000), group bbs (1000)", when that is not the
  // caller; it is empty otherwise, and always on Windows.
  [[nodiscard]] bool Commit(ReplaceFailure* failure, std::string* given_owner);

  // The file the edit replaces, links followed; valid after Lock.
  [[nodiscard]] const std::string& target() const;
  // The new file while it exists, else empty.
  [[nodiscard]] const std::string& temporary() const;

  // Whether `name`, a name in a directory, is one that Create makes for a
  // target whose last part is `base`; for tools that look for leftovers.
  static bool IsTemporaryName(std::string_view name, std::string_view base);

  struct State;  // defined by the system's implementation

 private:
  std::unique_ptr<State> state_;
};

}  // namespace bday::platform

#endif  // BDAY_PLATFORM_FILE_REPLACE_H_
