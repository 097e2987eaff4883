// FileReplace on Windows.
//
//   the lock        a named mutex for the target's directory (its full path,
//                   upper-cased); the system frees it with a killed edit
//   the new file    ".NAME.bdayctl-XXXXXX" beside NAME, made with CREATE_NEW
//   the commit      FlushFileBuffers, close, then ReplaceFile over an
//                   existing target (which keeps its attributes and access
//                   rights) or MoveFileEx onto a new one, both written through
//
// Windows follows no symbolic link here: the target is the name given.
#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fileio/file_replace.h"
#include "fileio/file_replace_common.h"
#include "fileio/windows_host.h"

namespace bday::fileio {

namespace {

std::string Words(DWORD error) {
  return WindowsCodeWords(static_cast<int>(error));
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

struct FileReplace::State {
  std::string target;     // as given
  std::string directory;  // holds the target; "." for a bare name
  std::string base;       // the target's last part
  HANDLE lock = nullptr;  // the directory's edit mutex, owned
  HANDLE temporary_file = INVALID_HANDLE_VALUE;
  std::string temporary;  // while the new file exists
};

FileReplace::FileReplace(std::string target) : state_(std::make_unique<State>()) {
  state_->target = std::move(target);
}

FileReplace::~FileReplace() {
  State& s = *state_;
  if (s.temporary_file != INVALID_HANDLE_VALUE) ::CloseHandle(s.temporary_file);
  if (!s.temporary.empty()) ::DeleteFileA(s.temporary.c_str());
  if (s.lock != nullptr) {
    ::ReleaseMutex(s.lock);
    ::CloseHandle(s.lock);
  }
}

const std::string& FileReplace::target() const {
  return state_->target;
}

const std::string& FileReplace::temporary() const {
  return state_->temporary;
}

bool FileReplace::Lock(ReplaceFailure* failure,
                       const std::function<void(const std::string& directory)>& waiting) {
  State& s = *state_;
  // The last part follows the last separator, or a drive's colon ("D:X").
  std::size_t cut = s.target.size();
  while (cut > 0 && !IsSeparator(s.target[cut - 1]) && s.target[cut - 1] != ':') --cut;
  s.base = s.target.substr(cut);
  if (cut == 0) {
    s.directory = ".";
  } else if (IsSeparator(s.target[cut - 1])) {
    s.directory = s.target.substr(0, cut - 1);
    if (s.directory.empty() || s.directory.back() == ':') s.directory.push_back('\\');
  } else {
    s.directory = s.target.substr(0, cut) + ".";  // "D:" alone: the drive's current directory
  }
  if (s.base.empty() || s.base == "." || s.base == "..") {
    return Fail(failure, s.target, Words(ERROR_DIRECTORY));
  }
  const DWORD attributes = ::GetFileAttributesA(s.directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return Fail(failure, s.directory, Words(::GetLastError()));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Fail(failure, s.directory, Words(ERROR_DIRECTORY));
  }

  // One mutex per directory, named after its full path in one spelling.
  char full[MAX_PATH * 2];
  const DWORD length = ::GetFullPathNameA(s.directory.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) {
    return Fail(failure, s.directory, Words(::GetLastError()));
  }
  std::string name = "Local\\bdayctl-edit:";
  for (DWORD i = 0; i < length; ++i) {
    const char c = full[i];
    name.push_back(c == '\\' ? '/' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  }
  while (name.back() == '/') name.pop_back();
  s.lock = ::CreateMutexA(nullptr, FALSE, name.c_str());
  if (s.lock == nullptr) return Fail(failure, s.directory, Words(::GetLastError()));
  // An abandoned mutex (an edit killed while it held it) is ours all the same.
  DWORD waited = ::WaitForSingleObject(s.lock, kLockPatience);
  if (waited == WAIT_TIMEOUT) {
    if (waiting) waiting(s.directory);
    waited = ::WaitForSingleObject(s.lock, INFINITE);
  }
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(s.lock);
    s.lock = nullptr;
    return Fail(failure, s.directory, Words(error));
  }

  // Under the lock no other edit is under way, so every new file of this
  // target that is still here was left by an edit that did not finish.
  const std::string prefix = cut == 0 ? std::string() : s.target.substr(0, cut);
  WIN32_FIND_DATAA found{};
  HANDLE search = ::FindFirstFileA((prefix + "." + s.base + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  std::vector<std::string> leftovers;
  do {
    if (IsTemporaryName(found.cFileName, s.base)) leftovers.emplace_back(found.cFileName);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  for (const std::string& leftover : leftovers) {
    // One that cannot go now is tried again by the next edit.
    ::DeleteFileA((prefix + leftover).c_str());
  }
  return true;
}

bool FileReplace::Create(ReplaceFailure* failure) {
  State& s = *state_;
  const DWORD attributes = ::GetFileAttributesA(s.target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Fail(failure, s.target, Words(ERROR_DIRECTORY));
    }
    // The rename needs only the directory, but a file the user may not
    // write is not the user's to replace.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return Fail(failure, s.target, Words(ERROR_ACCESS_DENIED));
    }
    HANDLE probe = ::CreateFileA(s.target.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return Fail(failure, s.target, Words(::GetLastError()));
    if (::GetFileType(probe) != FILE_TYPE_DISK) {
      ::CloseHandle(probe);
      return Fail(failure, s.target, "not a regular file");
    }
    ::CloseHandle(probe);
  } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    return Fail(failure, s.target, Words(error));
  }

  const std::size_t cut = s.target.size() - s.base.size();
  const std::string prefix = s.target.substr(0, cut);
  std::random_device seed;
  std::mt19937 pick(seed());
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + "." + s.base + std::string(kTemporaryMarker);
    for (std::size_t i = 0; i < kTemporaryUniqueLength; ++i) {
      name.push_back(kLetters[pick() % kLetters.size()]);
    }
    HANDLE file = ::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      s.temporary_file = file;
      s.temporary = name;
      return true;
    }
    if (const DWORD error = ::GetLastError(); error != ERROR_FILE_EXISTS) {
      return Fail(failure, s.directory, Words(error));
    }
  }
  return Fail(failure, s.directory, Words(ERROR_FILE_EXISTS));
}

bool FileReplace::Write(std::string_view bytes, ReplaceFailure* failure) {
  State& s = *state_;
  while (!bytes.empty()) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30U));
    DWORD put = 0;
    if (!::WriteFile(s.temporary_file, bytes.data(), size, &put, nullptr)) {
      return Fail(failure, s.target, Words(::GetLastError()));
    }
    // A write that stores nothing without an error is a full disk.
    if (put == 0) return Fail(failure, s.target, Words(ERROR_DISK_FULL));
    bytes.remove_prefix(put);
  }
  return true;
}

bool FileReplace::Commit(ReplaceFailure* failure) {
  State& s = *state_;
  // Whatever fails before the rename leaves the old file; the destructor
  // removes the new one.
  if (!::FlushFileBuffers(s.temporary_file)) {
    return Fail(failure, s.target, Words(::GetLastError()));
  }
  HANDLE file = s.temporary_file;
  s.temporary_file = INVALID_HANDLE_VALUE;
  if (!::CloseHandle(file)) return Fail(failure, s.target, Words(::GetLastError()));

  // ReplaceFile takes no '/' for a separator (Wine's answers "directory
  // name invalid"), though the names a run builds often hold one.
  const auto native = [](std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  };
  const std::string target = native(s.target);
  const std::string temporary = native(s.temporary);
  const bool exists = ::GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES;
  const BOOL moved = exists
                         ? ::ReplaceFileA(target.c_str(), temporary.c_str(), nullptr,
                                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                         : ::MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
  if (!moved) return Fail(failure, s.target, Words(::GetLastError()));
  s.temporary.clear();
  return true;
}

}  // namespace bday::fileio
