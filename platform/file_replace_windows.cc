// FileReplace on Windows.
//
//   the lock        LockFileEx on the file ".bdayctl-lock" in the target's
//                   directory: one file for every session and every spelling
//                   of the directory's path; the system frees the lock when
//                   a killed edit's handle goes. The lock file is opened
//                   without delete sharing, so nobody can rename or delete it
//                   while an edit holds it (an edit that then made a new one
//                   would lock another file), and after locking the name is
//                   checked to still lead to the locked file (its file ID).
//                   UnlockFileEx before the handle closes.
//   the new file    ".NAME.bdayctl-XXXXXX" beside NAME, made with CREATE_NEW
//   the commit      FlushFileBuffers; the old file's encryption and
//                   compression kept (or the edit refused, saying why), its
//                   attributes and access rights given to the new one, with
//                   the archive attribute set (it is a changed file);
//                   one rename through the new file's handle that replaces
//                   the target: FileRenameInfoEx with POSIX semantics, or,
//                   where the file system refuses that (before Windows 10
//                   1607, FAT, exFAT, Wine), FileRenameInfo with
//                   ReplaceIfExists on the same handle; FlushFileBuffers of
//                   that handle after the rename (on FAT the directory flush
//                   does nothing, and the file's own flush writes its entry),
//                   then of the directory
//
// A rename is one step: whoever opens the target sees the old file or the
// new one, and a kill at any moment leaves one of them under the target's
// name. Without POSIX semantics no rename replaces a target that another
// process holds open; the edit waits the passing-hold retries for it, then
// fails saying so, with the old file as it was.
//
// A new file is removed only while the target is proven there: with the
// target missing (a replace of an older kind, stopped between its renames,
// leaves that state) or a look at it that says neither (a file deleted but
// still open answers 5, a network that has gone 53, 59 or 64, a drive not
// ready 21), the new file may be the only copy; it stays, through a failed
// edit and as a leftover.
//
// Names are UTF-8 and reach the system through the wide calls; every open
// but the lock's shares reading, writing and deleting, and a call that
// another process's passing hold refuses is tried again for about a second.
// Windows follows no symbolic link here: the target is the name given.
#include <windows.h>
// aclapi.h after windows.h, which it needs.
#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fileio/device_names.h"
#include "hosts/calls_windows.h"
#include "hosts/error_codes_windows.h"
#include "hosts/host_windows.h"
#include "platform/file_replace.h"
#include "platform/file_replace_common.h"

namespace bday::platform {

namespace {

// Where the headers of older systems lack them.
constexpr DWORD kRenameReplaceIfExists = 0x1;  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
constexpr DWORD kRenamePosixSemantics = 0x2;   // FILE_RENAME_FLAG_POSIX_SEMANTICS
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The lock file's: no delete sharing, so that it cannot be renamed away or
// deleted while open ("delete access allows both delete and rename").
constexpr DWORD kShareLock = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::string Words(int error) {
  return hosts::WindowsCodeWords(error);
}

int LastError() {
  return hosts::LastErrorCode();
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

std::wstring Wide(const std::string& utf8) {
  std::wstring wide;
  hosts::WideName(utf8, &wide);
  return wide;
}

// The call `name` through the tests' seam: the hook's code when it has one,
// else the call's own (0 on success).
template <typename Call>
int Checked(std::string_view name, Call&& call) {
  if (const int injected = hosts::AskWindowsCallHook(name); injected != 0) return injected;
  return call() ? 0 : LastError();
}

// CreateFileW through the seam, tried again while another process holds
// the file for a moment.
int OpenOnce(const std::wstring& path, DWORD rights, DWORD share, DWORD disposition, DWORD flags,
             HANDLE* file) {
  return Checked("CreateFileW", [&] {
    *file = ::CreateFileW(path.c_str(), rights, share, nullptr, disposition, flags, nullptr);
    return *file != INVALID_HANDLE_VALUE;
  });
}
int Open(const std::wstring& path, DWORD rights, DWORD disposition, DWORD flags, HANDLE* file,
         DWORD share = kShareAll) {
  return hosts::RetryWhileHeld(
      [&] { return OpenOnce(path, rights, share, disposition, flags, file); });
}

// What a look at a name says of the file.
enum class Presence {
  kPresent,
  kAbsent,
  kUnknown,  // a failure that says neither: a new file is kept then
};
Presence Look(const std::wstring& path) {
  const int error = Checked("GetFileAttributesW", [&] {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  });
  if (error == 0) return Presence::kPresent;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Presence::kAbsent;
  return Presence::kUnknown;
}

// The codes by which a file system says it has no FileRenameInfoEx, or not
// with POSIX semantics (665 on exFAT).
bool RefusesRenameInfoEx(int code) {
  return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED ||
         code == ERROR_INVALID_FUNCTION || code == hosts::kWinFileSystemLimitation;
}

// Renames the file of `file` to `full` (a full path), replacing what is
// there, through the handle, as `kind` with `flags` in the ReplaceIfExists
// and Flags union (1 is ReplaceIfExists either way); tried again while
// another process holds the target for a moment.
int RenameByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, std::string_view call, DWORD flags,
                   const std::wstring& full) {
  const std::size_t name_bytes = full.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  std::memcpy(&rename->ReplaceIfExists, &flags, sizeof flags);
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, full.data(), name_bytes);
  return hosts::RetryWhileHeld([&] {
    return Checked(call, [&] {
      return ::SetFileInformationByHandle(file, kind, rename, static_cast<DWORD>(buffer.size()));
    });
  });
}

// Whether the handles `a` and `b` are of one file: the same volume and file
// index. 0 with *same set, or the code of the call that failed.
int SameFile(HANDLE a, HANDLE b, bool* same) {
  BY_HANDLE_FILE_INFORMATION of_a{};
  BY_HANDLE_FILE_INFORMATION of_b{};
  const auto info = [](HANDLE file, BY_HANDLE_FILE_INFORMATION* of) {
    return Checked("GetFileInformationByHandle",
                   [&] { return ::GetFileInformationByHandle(file, of); });
  };
  if (const int error = info(a, &of_a); error != 0) return error;
  if (const int error = info(b, &of_b); error != 0) return error;
  *same = of_a.dwVolumeSerialNumber == of_b.dwVolumeSerialNumber &&
          of_a.nFileIndexHigh == of_b.nFileIndexHigh && of_a.nFileIndexLow == of_b.nFileIndexLow;
  return 0;
}

// Unlocks before closing, as LockFileEx asks; the close frees the lock in
// any case.
void Unlock(HANDLE lock) {
  OVERLAPPED whole{};
  Checked("UnlockFileEx", [&] { return ::UnlockFileEx(lock, 0, MAXDWORD, MAXDWORD, &whole); });
  ::CloseHandle(lock);
}

// The codes by which a file system says it has no such thing (access rights
// on FAT, a directory to flush on some network file systems).
bool HasNone(int code) {
  return code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED;
}

// `file`'s attributes; through the tests' seam, `call`'s non-zero answer
// is added to them (FILE_ATTRIBUTE_COMPRESSED or _ENCRYPTED, which Wine
// never gives a file).
int AttributesOf(HANDLE file, std::string_view call, DWORD* attributes) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return LastError();
  *attributes = info.dwFileAttributes | static_cast<DWORD>(hosts::AskWindowsCallHook(call));
  return 0;
}

// Keeps the encryption and compression of the old file, whose attributes
// are `was`, on the new `file`, which the rename does not carry over: a
// file made in an encrypted or compressed directory has them already;
// compression is asked for otherwise; encryption cannot be given to a file held open (EncryptFileW
// takes a closed file by name, and would leave an edit half made), so the
// edit is refused then. 0 with `refusal` empty when both are kept, 0 with
// the words of why not, or the code of a call that failed.
int KeepStorage(DWORD was, HANDLE file, std::string* refusal) {
  DWORD is = 0;
  if (const int got = AttributesOf(file, "GetFileInformationByHandle(new)", &is); got != 0) {
    return got;
  }
  if ((was & FILE_ATTRIBUTE_ENCRYPTED) != 0 && (is & FILE_ATTRIBUTE_ENCRYPTED) == 0) {
    *refusal =
        "the user file is encrypted and the new file would not be (a new file is made encrypted "
        "only in an encrypted directory): mark its directory encrypted, or decrypt the file, "
        "and edit again";
    return 0;
  }
  if ((was & FILE_ATTRIBUTE_COMPRESSED) != 0 && (is & FILE_ATTRIBUTE_COMPRESSED) == 0) {
    USHORT format = COMPRESSION_FORMAT_DEFAULT;
    DWORD returned = 0;
    if (const int refused = Checked("DeviceIoControl(FSCTL_SET_COMPRESSION)",
                                    [&] {
                                      return ::DeviceIoControl(file, FSCTL_SET_COMPRESSION, &format,
                                                               sizeof format, nullptr, 0, &returned,
                                                               nullptr);
                                    });
        refused != 0) {
      *refusal =
          "the user file is compressed and the new file cannot be made so: " + Words(refused) +
          "; uncompress the file, or its directory, and edit again";
      return 0;
    }
    // Asked again, so that a file system that takes the call and does
    // nothing is not believed.
    if (const int got = AttributesOf(file, "GetFileInformationByHandle(new)", &is); got != 0) {
      return got;
    }
    if ((is & FILE_ATTRIBUTE_COMPRESSED) == 0) {
      *refusal =
          "the user file is compressed and the new file did not become so; uncompress the file, "
          "or its directory, and edit again";
    }
  }
  return 0;
}

// Gives `file` the attributes (hidden, system, not indexed) and the access
// rights (the DACL, protected or inheriting as the old one was) of the file
// `old`, read through a handle of it (the calls by name are not long-path
// ones), and the archive attribute, since it is a changed file that a backup
// by that attribute must take; its encryption and compression too, or
// `refusal` says why not (KeepStorage). 0 or the code of the call that
// failed. A file system without access rights (FAT) has none to give. The owner is not
// given: the new file is the editing user's.
int TakeOver(const std::wstring& old, HANDLE file, std::string* refusal) {
  HANDLE source = INVALID_HANDLE_VALUE;
  if (const int error = Open(old, READ_CONTROL | FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, &source);
      error != 0) {
    return error;
  }
  DWORD was = 0;
  int error = AttributesOf(source, "GetFileInformationByHandle(old)", &was);
  if (error == 0) error = KeepStorage(was, file, refusal);
  if (error == 0 && !refusal->empty()) {
    ::CloseHandle(source);
    return 0;
  }
  if (error == 0) {
    constexpr DWORD kKept =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO basic{};  // times of 0 are left as they are
    basic.FileAttributes = (was & kKept) | FILE_ATTRIBUTE_ARCHIVE;
    error = Checked("SetFileInformationByHandle(FileBasicInfo)", [&] {
      return ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
    });
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (error == 0) {
    const DWORD got = ::GetSecurityInfo(source, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, &dacl, nullptr, &descriptor);
    if (got != ERROR_SUCCESS) {
      dacl = nullptr;
      descriptor = nullptr;
      if (!HasNone(static_cast<int>(got))) error = static_cast<int>(got);
    }
  }
  ::CloseHandle(source);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (error == 0 && dacl != nullptr &&
      ::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                            : UNPROTECTED_DACL_SECURITY_INFORMATION);
    if (const int injected = hosts::AskWindowsCallHook("SetSecurityInfo"); injected != 0) {
      error = injected;
    } else {
      error = static_cast<int>(
          ::SetSecurityInfo(file, SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr));
    }
    if (HasNone(error)) error = 0;
  }
  if (descriptor != nullptr) ::LocalFree(descriptor);
  return error;
}

}  // namespace

struct FileReplace::State {
  std::string target;                  // as given
  std::string directory;               // holds the target; "." for a bare name
  std::string base;                    // the target's last part
  std::string prefix;                  // the target up to its last part
  HANDLE lock = INVALID_HANDLE_VALUE;  // the directory's lock file, locked
  HANDLE temporary_file = INVALID_HANDLE_VALUE;
  std::string temporary;        // while the new file exists
  bool target_existed = false;  // when Create made the new file
};

FileReplace::FileReplace(std::string target) : state_(std::make_unique<State>()) {
  state_->target = std::move(target);
}

FileReplace::~FileReplace() {
  State& s = *state_;
  if (s.temporary_file != INVALID_HANDLE_VALUE) ::CloseHandle(s.temporary_file);
  // Unless the target that was there is proven there still, the new file
  // may be its only copy.
  if (!s.temporary.empty() && (!s.target_existed || Look(Wide(s.target)) == Presence::kPresent)) {
    ::DeleteFileW(Wide(s.temporary).c_str());
  }
  if (s.lock != INVALID_HANDLE_VALUE) Unlock(s.lock);
}

// A lock of LockFileEx is this process's own: it ends with this process
// whichever handles a child holds, so there is nothing to share.
void FileReplace::ShareLockWithChildren() {}

const std::string& FileReplace::target() const {
  return state_->target;
}

const std::string& FileReplace::temporary() const {
  return state_->temporary;
}

bool FileReplace::Lock(ReplaceFailure* failure,
                       const std::function<void(const std::string& directory)>& waiting,
                       int most_wait) {
  State& s = *state_;
  // The last part follows the last separator, or a drive's colon ("D:X").
  std::size_t cut = s.target.size();
  while (cut > 0 && !IsSeparator(s.target[cut - 1]) && s.target[cut - 1] != ':') --cut;
  s.base = s.target.substr(cut);
  s.prefix = s.target.substr(0, cut);
  if (cut == 0) {
    s.directory = ".";
  } else if (IsSeparator(s.target[cut - 1])) {
    s.directory = s.target.substr(0, cut - 1);
    if (s.directory.empty() || s.directory.back() == ':') s.directory.push_back('\\');
  } else {
    s.directory = s.target.substr(0, cut) + ".";  // "D:" alone: the drive's current directory
  }
  std::wstring wide_target;
  if (!hosts::WideName(s.target, &wide_target) || fileio::IsWindowsDeviceName(s.target)) {
    return Fail(failure, s.target, Words(hosts::kWinInvalidName));
  }
  if (s.base.empty() || s.base == "." || s.base == "..") {
    return Fail(failure, s.target, Words(ERROR_DIRECTORY));
  }
  const std::wstring directory = Wide(s.directory);
  const DWORD attributes = ::GetFileAttributesW(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(failure, s.directory, Words(LastError()));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Fail(failure, s.directory, Words(ERROR_DIRECTORY));
  }

  // The lock file stays: removing it would let two edits lock two files.
  const std::string lock_name = s.prefix + std::string(kEditLockName);
  const std::wstring wide_lock = Wide(lock_name);
  // Asked again and again for a moment, then waited for, once said so.
  constexpr int kTry = 20;  // milliseconds
  DWORD how = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
  int waited = 0;
  bool said_waiting = false;
  // A lock file that another name took the place of while this edit waited
  // (only a program that ignores the sharing can do it) is locked afresh.
  constexpr int kLockAttempts = 10;
  for (int attempt = 1; s.lock == INVALID_HANDLE_VALUE; ++attempt) {
    HANDLE lock = INVALID_HANDLE_VALUE;
    if (const int error = Open(wide_lock, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_HIDDEN, &lock, kShareLock);
        error != 0) {
      return Fail(failure, lock_name, Words(error));
    }
    for (;;) {
      OVERLAPPED whole{};
      const int error = Checked(
          "LockFileEx", [&] { return ::LockFileEx(lock, how, 0, MAXDWORD, MAXDWORD, &whole); });
      if (error == 0) break;
      if (error != hosts::kWinLockViolation || how == LOCKFILE_EXCLUSIVE_LOCK) {
        ::CloseHandle(lock);
        return Fail(failure, lock_name, Words(error));
      }
      if (most_wait >= 0 && waited >= most_wait) {
        ::CloseHandle(lock);
        return FailHeld(failure, s.directory);
      }
      if (waited >= kLockPatience && !said_waiting) {
        if (waiting) waiting(s.directory);
        said_waiting = true;
        // A bounded wait goes on asking; an unbounded one waits in the call.
        if (most_wait < 0) {
          how = LOCKFILE_EXCLUSIVE_LOCK;
          continue;
        }
      }
      ::Sleep(kTry);
      waited += kTry;
    }
    // The name must still lead to the locked file. An open for its
    // attributes alone meets no sharing.
    HANDLE named = INVALID_HANDLE_VALUE;
    int error = OpenOnce(wide_lock, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, &named);
    bool same = false;
    if (error == 0) {
      error = SameFile(lock, named, &same);
      ::CloseHandle(named);
      if (HasNone(error)) {  // no file IDs to compare
        same = true;
        error = 0;
      }
    } else if (error == ERROR_FILE_NOT_FOUND) {
      error = 0;  // the name leads nowhere now: not the locked file
    }
    if (error != 0) {
      Unlock(lock);
      return Fail(failure, lock_name, Words(error));
    }
    if (same) {
      s.lock = lock;
    } else {
      Unlock(lock);
      if (attempt == kLockAttempts) {
        return Fail(failure, lock_name, "the lock file was replaced while this edit locked it");
      }
    }
  }

  // Under the lock no other edit is under way, so every new file of this
  // target that is still here was left by an edit that did not finish.
  // Unless the target is proven there, one of them may be its only copy:
  // all stay.
  if (Look(wide_target) != Presence::kPresent) return true;
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(Wide(s.prefix + "." + s.base + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  std::vector<std::string> leftovers;
  do {
    const std::string name = hosts::Utf8FromWide(found.cFileName);
    if (IsTemporaryName(name, s.base)) leftovers.push_back(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  for (const std::string& leftover : leftovers) {
    // One that cannot go now is tried again by the next edit.
    ::DeleteFileW(Wide(s.prefix + leftover).c_str());
  }
  return true;
}

bool FileReplace::Create(ReplaceFailure* failure) {
  State& s = *state_;
  const std::wstring target = Wide(s.target);
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Fail(failure, s.target, Words(ERROR_DIRECTORY));
    }
    // The rename needs only the directory, but a file the user may not
    // write is not the user's to replace.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return Fail(failure, s.target, Words(ERROR_ACCESS_DENIED));
    }
    HANDLE probe = INVALID_HANDLE_VALUE;
    if (const int error = Open(target, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, &probe);
        error != 0) {
      return Fail(failure, s.target, Words(error));
    }
    const bool disk = ::GetFileType(probe) == FILE_TYPE_DISK;
    ::CloseHandle(probe);
    if (!disk) return Fail(failure, s.target, "not a regular file");
    s.target_existed = true;
  } else if (const int error = LastError(); error != ERROR_FILE_NOT_FOUND) {
    return Fail(failure, s.target, Words(error));
  }

  std::random_device seed;
  std::mt19937 pick(seed());
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = s.prefix + "." + s.base + std::string(kTemporaryMarker);
    for (std::size_t i = 0; i < kTemporaryUniqueLength; ++i) {
      name.push_back(kLetters[pick() % kLetters.size()]);
    }
    // DELETE: the rename goes through this handle; WRITE_DAC: it is given
    // the old file's access rights.
    HANDLE file = INVALID_HANDLE_VALUE;
    const int error = Open(Wide(name), GENERIC_WRITE | DELETE | WRITE_DAC, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, &file);
    if (error == 0) {
      s.temporary_file = file;
      s.temporary = name;
      return true;
    }
    if (error != ERROR_FILE_EXISTS) return Fail(failure, s.directory, Words(error));
  }
  return Fail(failure, s.directory, Words(ERROR_FILE_EXISTS));
}

bool FileReplace::Write(std::string_view bytes, ReplaceFailure* failure) {
  State& s = *state_;
  while (!bytes.empty()) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30U));
    DWORD put = 0;
    if (const int error = Checked(
            "WriteFile",
            [&] { return ::WriteFile(s.temporary_file, bytes.data(), size, &put, nullptr); });
        error != 0) {
      return Fail(failure, s.target, Words(error));
    }
    // A write that stores nothing without an error is a full disk.
    if (put == 0) return Fail(failure, s.target, Words(ERROR_DISK_FULL));
    bytes.remove_prefix(put);
  }
  return true;
}

// No call starts the write-back of a file without waiting for it.
void FileReplace::StartWriteBack() {}

bool FileReplace::Commit(ReplaceFailure* failure) {
  State& s = *state_;
  // Whatever fails before the rename leaves the old file; the destructor
  // removes the new one while the target is there.
  if (const int error =
          Checked("FlushFileBuffers", [&] { return ::FlushFileBuffers(s.temporary_file); });
      error != 0) {
    return Fail(failure, s.target, Words(error));
  }

  // The old file's attributes and access rights, as the POSIX replace keeps
  // the owner and the mode.
  if (s.target_existed) {
    std::string refusal;
    if (const int error = TakeOver(Wide(s.target), s.temporary_file, &refusal); error != 0) {
      return Fail(failure, s.target,
                  "cannot give the new file the attributes and access rights of the old one: " +
                      Words(error));
    }
    if (!refusal.empty()) return Fail(failure, s.target, refusal);
  }

  // The rename takes a full path, in the system's separators.
  std::string native = s.target;
  std::replace(native.begin(), native.end(), '/', '\\');
  const std::wstring target = Wide(native);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(target.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return Fail(failure, s.target, Words(LastError()));
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }

  // The handle stays open across the rename and is flushed after it.
  int error = RenameByHandle(s.temporary_file, kFileRenameInfoEx,
                             "SetFileInformationByHandle(FileRenameInfoEx)",
                             kRenameReplaceIfExists | kRenamePosixSemantics, full);
  if (RefusesRenameInfoEx(error)) {
    // A file system without POSIX renames: the plain rename, through the
    // same handle, which alone has the right to rename the new file.
    error =
        RenameByHandle(s.temporary_file, FileRenameInfo,
                       "SetFileInformationByHandle(FileRenameInfo)", kRenameReplaceIfExists, full);
    // It cannot replace a file that another process has open, whatever
    // that process shares.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
      return Fail(failure, s.target,
                  "another program holds the file open, so it cannot be replaced: " + Words(error));
    }
  }
  if (error != 0) return Fail(failure, s.target, Words(error));
  s.temporary.clear();

  // The renamed file's own flush, which writes its new directory entry
  // where the directory's flush does nothing (FAT).
  error = Checked("FlushFileBuffers", [&] { return ::FlushFileBuffers(s.temporary_file); });
  ::CloseHandle(s.temporary_file);
  s.temporary_file = INVALID_HANDLE_VALUE;
  if (error != 0) {
    Fail(failure, s.target, Words(error));
    failure->replaced = true;
    return false;
  }

  // What the rename changed is the directory's: flushed to the disk too,
  // through a handle with the one right a flush needs, FILE_ADD_FILE (the
  // rename needed it already), asked once: a refusal does not pass.
  HANDLE directory = INVALID_HANDLE_VALUE;
  error = OpenOnce(Wide(s.directory), FILE_ADD_FILE, kShareAll, OPEN_EXISTING,
                   FILE_FLAG_BACKUP_SEMANTICS, &directory);
  if (error == 0) {
    error = Checked("FlushFileBuffers", [&] { return ::FlushFileBuffers(directory); });
    ::CloseHandle(directory);
    if (HasNone(error)) error = 0;  // nothing there to flush
  }
  if (error != 0) {
    Fail(failure, s.directory, Words(error));
    failure->replaced = true;
    return false;
  }
  return true;
}

}  // namespace bday::platform
