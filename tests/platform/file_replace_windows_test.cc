// FileReplace on Windows, under Wine or Windows: the old file or the new one
// under the target's name whatever happens, readers that never stand in the
// way (or, without POSIX renames, an edit that says who does), and one edit
// at a time across processes.
//
// What Wine never answers (the partial failures of a replace made of
// several renames, exFAT's refusal, a deleted file still open, a network
// that has gone, a lock file taken away) is injected through the seam of
// the Windows calls (calls_windows.h), as Microsoft documents the answers;
// each test says which of its rows rest on Wine and which on the
// documentation alone. A kill at each call is a real one, in a child
// process.
#include <windows.h>
#undef WriteConsole  // windows.h's name for its console function
// sddl.h after windows.h, which it needs.
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/calls_windows.h"
#include "hosts/error_codes_windows.h"
#include "platform/file_replace.h"
#include "tests/support/test_platform.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;
using platform::FileReplace;
using platform::ReplaceFailure;

const std::string kOld = UserRecord("Old", "01-01");
const std::string kNew = UserRecord("New", "02-02") + UserRecord("Newer", "03-03");

// The seam's state: the calls made, and what to answer at which of them.
struct Seam {
  std::vector<std::string> calls;
  std::map<std::string, std::vector<int>> answers;  // by call, in turn; 0 makes it
  int kill_at = -1;                                 // the index of a call to die at
  std::function<void(std::string_view)> before;     // done before an answer is given
};
Seam* seam = nullptr;

int Hook(std::string_view call) {
  const int index = static_cast<int>(seam->calls.size());
  seam->calls.emplace_back(call);
  if (index == seam->kill_at) ::TerminateProcess(::GetCurrentProcess(), 9);
  auto& answers = seam->answers[std::string(call)];
  if (answers.empty()) return 0;
  const int answer = answers.front();
  answers.erase(answers.begin());
  if (answer != 0 && seam->before) seam->before(call);
  return answer;
}

// Installs a seam for the life of the object.
class SeamInstalled {
 public:
  explicit SeamInstalled(Seam* s) {
    seam = s;
    hosts::SetWindowsCallHook(Hook);
  }
  ~SeamInstalled() {
    hosts::SetWindowsCallHook(nullptr);
    seam = nullptr;
  }
  SeamInstalled(const SeamInstalled&) = delete;
  SeamInstalled& operator=(const SeamInstalled&) = delete;
};

// One whole edit of `target` to `bytes`; the failure of the first step that
// failed, or an empty path.
ReplaceFailure Edit(const fs::path& target, const std::string& bytes) {
  FileReplace replace(target.string());
  ReplaceFailure failure;
  if (replace.Lock(&failure) && replace.Create(&failure) && replace.Write(bytes, &failure) &&
      replace.Commit(&failure)) {
    return {};
  }
  return failure;
}

// The new files of `target` in its directory.
std::vector<std::string> Temporaries(const fs::path& target) {
  std::vector<std::string> found;
  const std::string base = target.filename().string();
  for (const auto& entry : fs::directory_iterator(target.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (FileReplace::IsTemporaryName(name, base)) found.push_back(name);
  }
  return found;
}

TEST(WindowsReplace, OneRenameReplacesTheFileAndTheDirectoryIsFlushed) {
  TempDir dir;
  WriteFile(dir / "BDAY.USR", kOld);
  Seam recorded;
  {
    const SeamInstalled installed(&recorded);
    EXPECT_EQ(Edit(dir / "BDAY.USR", kNew).path, "");
  }
  EXPECT_EQ(ReadFile(dir / "BDAY.USR"), kNew);
  EXPECT_TRUE(Temporaries(dir / "BDAY.USR").empty());
  EXPECT_TRUE(fs::exists(dir / platform::kEditLockName));
  // The rename by handle (with POSIX semantics, or, where the system
  // refuses that, as Wine does, without), the renamed file's flush, the
  // directory's, and the lock's release; never a copy, a rename by name or
  // a rename in steps.
  const auto rename = std::find(recorded.calls.begin(), recorded.calls.end(),
                                "SetFileInformationByHandle(FileRenameInfoEx)");
  ASSERT_NE(rename, recorded.calls.end());
  std::vector<std::string> after(rename + 1, recorded.calls.end());
  if (!after.empty() && after.front() == "SetFileInformationByHandle(FileRenameInfo)") {
    after.erase(after.begin());
  }
  const std::vector<std::string> tail = {"FlushFileBuffers", "CreateFileW", "FlushFileBuffers",
                                         "UnlockFileEx"};
  EXPECT_EQ(after, tail);
  EXPECT_EQ(std::count(recorded.calls.begin(), recorded.calls.end(), "MoveFileExW"), 0);
  // A target that is not there yet is made the same way.
  EXPECT_EQ(Edit(dir / "NEW.USR", kNew).path, "");
  EXPECT_EQ(ReadFile(dir / "NEW.USR"), kNew);
}

// The DACL of `path` in the security descriptor language; empty when it
// cannot be read.
std::wstring DaclOf(const fs::path& path) {
  DWORD size = 0;
  ::GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<unsigned char> descriptor(size);
  if (size == 0 || !::GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(),
                                       size, &size)) {
    return {};
  }
  wchar_t* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return {};
  }
  std::wstring dacl(text);
  ::LocalFree(text);
  return dacl;
}

TEST(WindowsReplace, TheNewFileHasTheAttributesAndAccessRightsOfTheOld) {
  TempDir dir;
  const fs::path target = dir / "BDAY.USR";
  WriteFile(target, kOld);
  // Hidden, and backed up already: no archive attribute.
  ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN));
  // Everyone may read it, and nobody gets rights from the directory.
  PSECURITY_DESCRIPTOR asked = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;FA;;;WD)", SDDL_REVISION_1, &asked, nullptr));
  const bool set = ::SetFileSecurityW(target.c_str(), DACL_SECURITY_INFORMATION, asked);
  ::LocalFree(asked);
  const std::wstring dacl = DaclOf(target);

  EXPECT_EQ(Edit(target, kNew).path, "");
  EXPECT_EQ(ReadFile(target), kNew);
  // Still hidden, and changed since the backup: archive (rests on Wine,
  // which keeps both).
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  if (!set || dacl.empty()) GTEST_SKIP() << "this system keeps no access rights of its own";
  EXPECT_TRUE(DaclOf(target) == dacl);

  // A failure to give them is the edit's failure, before the rename; a file
  // system without access rights (FAT) has none to give.
  Seam refused;
  refused.answers["SetSecurityInfo"] = {ERROR_NOT_SUPPORTED, ERROR_ACCESS_DENIED};
  const SeamInstalled installed(&refused);
  EXPECT_EQ(Edit(target, kOld).path, "");
  EXPECT_EQ(ReadFile(target), kOld);
  const ReplaceFailure failure = Edit(target, kNew);
  EXPECT_NE(failure.words.find("access rights of the old one"), std::string::npos) << failure.words;
  EXPECT_FALSE(failure.replaced);
  EXPECT_EQ(ReadFile(target), kOld);
  EXPECT_TRUE(Temporaries(target).empty());
}

TEST(WindowsReplace, AnEncryptedOrCompressedFileStaysSoOrTheEditIsRefused) {
  // Wine gives no file either attribute and encrypts nothing: what a file
  // of each kind answers is injected, as GetFileInformationByHandle and
  // FSCTL_SET_COMPRESSION document it; a row that rests on Wine says so.
  constexpr int kCompressed = FILE_ATTRIBUTE_COMPRESSED;
  constexpr int kEncrypted = FILE_ATTRIBUTE_ENCRYPTED;
  enum class Outcome { kMade, kRefused, kWinesAnswer };
  struct Case {
    const char* name;
    std::vector<int> old_file;  // added to the old file's attributes
    std::vector<int> new_file;  // added to the new file's, at each look
    std::vector<int> compress;  // FSCTL_SET_COMPRESSION's answers; none: the call is made
    bool compress_asked;        // whether the new file is asked to compress
    Outcome outcome;
    std::string words = {};  // what a refusal says
  };
  const std::vector<Case> cases = {
      {"neither (rests on Wine)", {}, {}, {}, false, Outcome::kMade},
      {"compressed, in a directory that compresses new files",
       {kCompressed},
       {kCompressed},
       {},
       false,
       Outcome::kMade},
      {"compressed, on a file system without compression",
       {kCompressed},
       {},
       {ERROR_INVALID_FUNCTION},
       true,
       Outcome::kRefused,
       "the user file is compressed and the new file cannot be made so"},
      // Wine's own answer to the request decides whether the edit is made
      // (the second look injected as compressed) or refused.
      {"compressed on request",
       {kCompressed},
       {0, kCompressed},
       {},
       true,
       Outcome::kWinesAnswer,
       "the user file is compressed"},
      {"encrypted, in a directory that encrypts new files",
       {kEncrypted},
       {kEncrypted},
       {},
       false,
       Outcome::kMade},
      {"encrypted, in one that does not (the new file's attributes rest on Wine)",
       {kEncrypted},
       {},
       {},
       false,
       Outcome::kRefused,
       "the user file is encrypted and the new file would not be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path target = dir / "BDAY.USR";
    WriteFile(target, kOld);
    Seam answers;
    answers.answers["GetFileInformationByHandle(old)"] = c.old_file;
    answers.answers["GetFileInformationByHandle(new)"] = c.new_file;
    answers.answers["DeviceIoControl(FSCTL_SET_COMPRESSION)"] = c.compress;
    ReplaceFailure failure;
    {
      const SeamInstalled installed(&answers);
      failure = Edit(target, kNew);
    }
    const bool asked = std::find(answers.calls.begin(), answers.calls.end(),
                                 "DeviceIoControl(FSCTL_SET_COMPRESSION)") != answers.calls.end();
    EXPECT_EQ(asked, c.compress_asked);
    const bool made =
        c.outcome == Outcome::kMade || (c.outcome == Outcome::kWinesAnswer && failure.path.empty());
    if (made) {
      EXPECT_EQ(failure.path, "") << failure.words;
      EXPECT_EQ(ReadFile(target), kNew);
    } else {
      EXPECT_NE(failure.words.find(c.words), std::string::npos) << failure.words;
      EXPECT_FALSE(failure.replaced);
      EXPECT_EQ(ReadFile(target), kOld);
    }
    EXPECT_TRUE(Temporaries(target).empty());
  }
}

TEST(WindowsReplace, WhereThePosixRenameIsRefusedThePlainOneGoesThroughTheSameHandle) {
  // The codes by which a file system refuses FileRenameInfoEx or its POSIX
  // semantics. 87 rests on Wine as well (it gives it); 50 and 1 (file
  // systems without the class) and 665 (exFAT) on the documentation alone.
  for (const int code :
       {static_cast<int>(ERROR_INVALID_PARAMETER), static_cast<int>(ERROR_NOT_SUPPORTED),
        static_cast<int>(ERROR_INVALID_FUNCTION), 665}) {
    SCOPED_TRACE("refused with " + std::to_string(code));
    TempDir dir;
    WriteFile(dir / "BDAY.USR", kOld);
    Seam refused;
    refused.answers["SetFileInformationByHandle(FileRenameInfoEx)"] = {code};
    {
      const SeamInstalled installed(&refused);
      EXPECT_EQ(Edit(dir / "BDAY.USR", kNew).path, "");
    }
    // Straight after the refusal, with no open or close between: the same
    // handle, whose DELETE access no other handle has.
    const auto ex = std::find(refused.calls.begin(), refused.calls.end(),
                              "SetFileInformationByHandle(FileRenameInfoEx)");
    ASSERT_NE(ex, refused.calls.end());
    ASSERT_NE(ex + 1, refused.calls.end());
    EXPECT_EQ(*(ex + 1), "SetFileInformationByHandle(FileRenameInfo)");
    EXPECT_EQ(std::count(refused.calls.begin(), refused.calls.end(), "MoveFileExW"), 0);
    EXPECT_EQ(ReadFile(dir / "BDAY.USR"), kNew);
    EXPECT_TRUE(Temporaries(dir / "BDAY.USR").empty());
  }
}

TEST(WindowsReplace, AHoldOnTheFileIsWaitedForAndThenReported) {
  TempDir dir;
  const fs::path target = dir / "BDAY.USR";
  WriteFile(target, kOld);
  {
    // Three passing holds at the rename, then it goes through.
    Seam held;
    held.answers["SetFileInformationByHandle(FileRenameInfoEx)"] = {
        hosts::kWinSharingViolation, hosts::kWinAccessDenied, hosts::kWinUnableToRemoveReplaced};
    const SeamInstalled installed(&held);
    EXPECT_EQ(Edit(target, kNew).path, "");
    EXPECT_EQ(ReadFile(target), kNew);
  }
  {
    // Held for good: the failure, with the old file kept and no new file left.
    Seam held;
    held.answers["SetFileInformationByHandle(FileRenameInfoEx)"] =
        std::vector<int>(hosts::kRetries, hosts::kWinLockViolation);
    const SeamInstalled installed(&held);
    const ReplaceFailure failure = Edit(target, kOld);
    EXPECT_EQ(failure.path, target.string());
    EXPECT_FALSE(failure.replaced);
    EXPECT_EQ(ReadFile(target), kNew);
    EXPECT_TRUE(Temporaries(target).empty());
  }
}

// Whether this system renames with POSIX semantics (Windows 10 1607 and
// later on NTFS; not Wine), found by an edit that records its calls.
bool RenamesPosixStyle() {
  TempDir dir;
  Seam recorded;
  const SeamInstalled installed(&recorded);
  Edit(dir / "PROBE", "x");
  return std::find(recorded.calls.begin(), recorded.calls.end(),
                   "SetFileInformationByHandle(FileRenameInfo)") == recorded.calls.end();
}

const char kHeldWords[] = "another program holds the file open";

TEST(WindowsReplace, AReaderThatKeepsTheFileOpenStandsInTheWayOnlyWithoutPosixRenames) {
  // With POSIX renames the edit goes through and the reader goes on reading
  // the old file. Without them (Wine, FAT, exFAT, older systems) no rename
  // replaces an open target: the edit waits the retries, then says another
  // program holds the file, with both files as they were. Whichever this
  // system does rests on it: Wine shows the second.
  TempDir dir;
  const fs::path target = dir / "BDAY.USR";
  WriteFile(target, kOld);
  SystemHost host;
  fileio::Handle handle = -1;
  ASSERT_EQ(host.Open(target.string(), fileio::OpenHow::kReadExisting, &handle), 0);
  const bool posix = RenamesPosixStyle();
  const DWORD start = ::GetTickCount();
  const ReplaceFailure failure = Edit(target, kNew);
  std::string bytes(256, '\0');
  std::size_t got = 0;
  ASSERT_EQ(host.ReadAt(handle, 0, bytes.data(), bytes.size(), &got), 0);
  EXPECT_EQ(bytes.substr(0, got), kOld);
  EXPECT_EQ(host.Close(handle), 0);
  if (posix) {
    EXPECT_EQ(failure.path, "");
    EXPECT_EQ(ReadFile(target), kNew);
    return;
  }
  EXPECT_EQ(failure.path, target.string());
  EXPECT_NE(failure.words.find(kHeldWords), std::string::npos) << failure.words;
  EXPECT_FALSE(failure.replaced);
  EXPECT_GE(::GetTickCount() - start, (hosts::kRetries - 1) * hosts::kRetryPause - 50);
  EXPECT_EQ(ReadFile(target), kOld);
  EXPECT_TRUE(Temporaries(target).empty());
  // Once the reader has gone, the edit goes through.
  EXPECT_EQ(Edit(target, kNew).path, "");
  EXPECT_EQ(ReadFile(target), kNew);
}

TEST(WindowsReplace, APlainRenameRefusedForAnOpenTargetSaysAnotherProgramHoldsIt) {
  // The documented answer (STATUS_ACCESS_DENIED when the target is open and
  // ReplaceIfExists is set; a sharing violation when it is open without
  // delete sharing), for a system where the reader of the test above is
  // not there to give it: access denied rests on Wine too, the sharing
  // violation on the documentation alone. A hold that passes within the
  // retries is no failure.
  for (const int code : {hosts::kWinAccessDenied, hosts::kWinSharingViolation}) {
    SCOPED_TRACE("held with " + std::to_string(code));
    TempDir dir;
    const fs::path target = dir / "BDAY.USR";
    WriteFile(target, kOld);
    Seam held;
    held.answers["SetFileInformationByHandle(FileRenameInfoEx)"] = {ERROR_INVALID_PARAMETER,
                                                                    ERROR_INVALID_PARAMETER};
    held.answers["SetFileInformationByHandle(FileRenameInfo)"] =
        std::vector<int>(hosts::kRetries, code);
    const SeamInstalled installed(&held);
    const ReplaceFailure failure = Edit(target, kNew);
    EXPECT_NE(failure.words.find(kHeldWords), std::string::npos) << failure.words;
    EXPECT_FALSE(failure.replaced);
    EXPECT_EQ(ReadFile(target), kOld);
    EXPECT_TRUE(Temporaries(target).empty());
    held.answers["SetFileInformationByHandle(FileRenameInfo)"] =
        std::vector<int>(hosts::kRetries - 1, code);
    EXPECT_EQ(Edit(target, kNew).path, "");
    EXPECT_EQ(ReadFile(target), kNew);
  }
}

TEST(WindowsReplace, EditsBesideALoopOfRunsAllSucceedAndNoRunSeesAMix) {
  // Runs open the user file as the host does, read it whole and close it,
  // one after another: no edit fails, no run is refused the file, and each
  // sees the old bytes or the new ones.
  TempDir dir;
  const fs::path target = dir / "BDAY.USR";
  WriteFile(target, kOld);
  SystemHost host;
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::atomic<int> refused{0};
  std::atomic<int> runs_made{0};
  std::thread runs([&] {
    while (!done) {
      fileio::Handle handle = -1;
      if (host.Open(target.string(), fileio::OpenHow::kReadExisting, &handle) != 0) {
        ++refused;
        continue;
      }
      std::string bytes(256, '\0');
      std::size_t got = 0;
      host.ReadAt(handle, 0, bytes.data(), bytes.size(), &got);
      bytes.resize(got);
      if (bytes != kOld && bytes != kNew) ++mixed;
      host.Close(handle);
      ++runs_made;
      ::Sleep(10);  // the rest of a run: its screens
    }
  });
  int failed = 0;
  for (int i = 0; i < 15; ++i) {
    if (!Edit(target, i % 2 == 0 ? kNew : kOld).path.empty()) ++failed;
  }
  done = true;
  runs.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(refused, 0);
  EXPECT_GT(runs_made, 0);
  EXPECT_EQ(ReadFile(target), kNew);
}

// The documented partial failures of a replace in several renames, as if
// the commit had met them: the state they leave is made, then the code is
// answered.
TEST(WindowsReplace, ANewFileIsKeptWhileTheTargetIsMissing) {
  struct Case {
    const char* name;
    int code;
    // What the failure leaves of the old file: nothing, or a backup name.
    const char* old_left_as;
  };
  const std::vector<Case> cases = {
      {"the replaced file gone (1176)", hosts::kWinUnableToMoveReplacement, nullptr},
      {"the replaced file under another name (1177)", hosts::kWinUnableToMoveReplacement2,
       "BDAY.USR.OLD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path target = dir / "BDAY.USR";
    WriteFile(target, kOld);
    Seam partial;
    partial.answers["SetFileInformationByHandle(FileRenameInfoEx)"] = {c.code};
    partial.before = [&](std::string_view) {
      if (c.old_left_as != nullptr) {
        fs::rename(target, dir / c.old_left_as);
      } else {
        fs::remove(target);
      }
    };
    {
      const SeamInstalled installed(&partial);
      const ReplaceFailure failure = Edit(target, kNew);
      EXPECT_EQ(failure.path, target.string());
    }
    // The new file is the only whole copy of the users now: it stays, with
    // every byte, and so it does through the next edit's lock.
    ASSERT_EQ(Temporaries(target).size(), 1U);
    const fs::path kept = dir / Temporaries(target).front();
    EXPECT_EQ(ReadFile(kept), kNew);
    {
      FileReplace next(target.string());
      ReplaceFailure failure;
      ASSERT_TRUE(next.Lock(&failure)) << failure.words;
    }
    EXPECT_EQ(ReadFile(kept), kNew);
    if (c.old_left_as != nullptr) {
      EXPECT_EQ(ReadFile(dir / c.old_left_as), kOld);
    }
  }
}

TEST(WindowsReplace, AFailedFlushAfterTheRenameSaysTheFileIsReplaced) {
  // The flushes are the new file's before the rename, the renamed file's
  // after it, and the directory's. Every code here is injected; that the
  // flushes succeed otherwise rests on Wine.
  struct Case {
    const char* name;
    std::vector<int> flushes;
    bool directory;  // the failure concerns the directory, not the file
  };
  const std::vector<Case> cases = {
      {"the renamed file's flush", {0, ERROR_WRITE_FAULT}, false},
      {"the directory's flush", {0, 0, ERROR_WRITE_FAULT}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path target = dir / "BDAY.USR";
    WriteFile(target, kOld);
    Seam flush;
    flush.answers["FlushFileBuffers"] = c.flushes;
    const SeamInstalled installed(&flush);
    const ReplaceFailure failure = Edit(target, kNew);
    EXPECT_EQ(failure.path, c.directory ? dir.path().string() : target.string());
    EXPECT_TRUE(failure.replaced);
    EXPECT_EQ(ReadFile(target), kNew);
    EXPECT_TRUE(Temporaries(target).empty());
  }
  // A file system with no directory to flush (some network ones) is done.
  TempDir dir;
  const fs::path target = dir / "BDAY.USR";
  WriteFile(target, kOld);
  Seam none;
  none.answers["FlushFileBuffers"] = {0, 0, ERROR_NOT_SUPPORTED};
  const SeamInstalled installed(&none);
  EXPECT_EQ(Edit(target, kNew).path, "");
  EXPECT_EQ(ReadFile(target), kNew);
}

TEST(WindowsReplace, TheDirectoryIsOpenedOnceForItsFlush) {
  // A refusal of the directory's open is not a passing hold there: asked
  // once, and the made edit reported as made (documentation alone; under
  // Wine the open with FILE_ADD_FILE alone succeeds, as the other tests
  // show).
  TempDir dir;
  const fs::path target = dir / "BDAY.USR";
  WriteFile(target, kOld);
  Seam refused;
  const SeamInstalled installed(&refused);
  {
    FileReplace replace(target.string());
    ReplaceFailure failure;
    ASSERT_TRUE(replace.Lock(&failure) && replace.Create(&failure) && replace.Write(kNew, &failure))
        << failure.words;
    // The first open from here on reads the old file's rights; every later
    // one is the directory's.
    refused.answers["CreateFileW"] = {0};
    for (int i = 0; i < hosts::kRetries; ++i) {
      refused.answers["CreateFileW"].push_back(ERROR_ACCESS_DENIED);
    }
    const std::size_t before = refused.calls.size();
    EXPECT_FALSE(replace.Commit(&failure));
    EXPECT_EQ(failure.path, dir.path().string());
    EXPECT_TRUE(failure.replaced);
    EXPECT_EQ(std::count(refused.calls.begin() + static_cast<std::ptrdiff_t>(before),
                         refused.calls.end(), "CreateFileW"),
              2);
  }
  EXPECT_EQ(ReadFile(target), kNew);
}

TEST(WindowsReplace, ANewFileGoesOnlyWhileTheTargetIsProvenThere) {
  // What a look at the target answers, and whether the new file of a failed
  // edit and an older edit's leftover then go. A deleted file still open
  // answers 5 (DeleteFileW), a network that has gone 53, 59 or 64, a drive
  // not ready 21: the documentation alone, injected; a target that is there
  // rests on Wine.
  const std::vector<std::pair<int, bool>> looks = {
      {0, true},
      {hosts::kWinAccessDenied, false},
      {hosts::kWinBadNetPath, false},
      {hosts::kWinUnexpectedNetError, false},
      {hosts::kWinNetNameDeleted, false},
      {21, false},
      {hosts::kWinFileNotFound, false},
  };
  for (const auto& [look, removed] : looks) {
    SCOPED_TRACE("the look answers " + std::to_string(look));
    TempDir dir;
    const fs::path target = dir / "BDAY.USR";
    WriteFile(target, kOld);
    Seam seen;
    seen.answers["SetFileInformationByHandle(FileRenameInfoEx)"] = {ERROR_WRITE_FAULT};
    // Lock's look, made; then the failed edit's own, in its destructor.
    seen.answers["GetFileAttributesW"] = {0, look};
    {
      const SeamInstalled installed(&seen);
      EXPECT_EQ(Edit(target, kNew).path, target.string());
    }
    EXPECT_EQ(ReadFile(target), kOld);
    const std::vector<std::string> left = Temporaries(target);
    EXPECT_EQ(left.empty(), removed);
    if (left.empty()) continue;
    EXPECT_EQ(ReadFile(dir / left.front()), kNew);
    // The next edit's Lock takes it for a leftover only when the target is
    // proven there.
    Seam next;
    next.answers["GetFileAttributesW"] = {look};
    {
      const SeamInstalled installed(&next);
      FileReplace replace(target.string());
      ReplaceFailure failure;
      ASSERT_TRUE(replace.Lock(&failure)) << failure.words;
    }
    EXPECT_EQ(Temporaries(target).size(), 1U);
    FileReplace replace(target.string());
    ReplaceFailure failure;
    ASSERT_TRUE(replace.Lock(&failure)) << failure.words;
    EXPECT_TRUE(Temporaries(target).empty());
  }
}

TEST(WindowsReplace, TheLockFileCannotBeRenamedOrDeletedWhileAnEditHoldsIt) {
  // Rests on Wine: the lock file is open without delete sharing, so another
  // process cannot take it away to let a second edit lock a new one.
  TempDir dir;
  const fs::path target = dir / "BDAY.USR";
  WriteFile(target, kOld);
  const fs::path lock = dir / platform::kEditLockName;
  {
    FileReplace holding(target.string());
    ReplaceFailure failure;
    ASSERT_TRUE(holding.Lock(&failure)) << failure.words;
    EXPECT_FALSE(::MoveFileExW(lock.c_str(), (dir / "moved").c_str(), 0));
    EXPECT_FALSE(::DeleteFileW(lock.c_str()));
    EXPECT_TRUE(fs::exists(lock));
    EXPECT_FALSE(fs::exists(dir / "moved"));
  }
  // Free again once the edit has gone.
  EXPECT_TRUE(::MoveFileExW(lock.c_str(), (dir / "moved").c_str(), 0));
}

TEST(WindowsReplace, ALockFileWhoseNameLeadsElsewhereAfterLockingIsLockedAfresh) {
  // A name that no longer opens the locked file (a program that ignores the
  // sharing renamed it away): the documentation alone, injected as the
  // check's open finding nothing. The lock is released before the handle
  // closes, and the edit locks the file the name leads to now.
  TempDir dir;
  const fs::path target = dir / "BDAY.USR";
  WriteFile(target, kOld);
  Seam moved;
  moved.answers["CreateFileW"] = {0, hosts::kWinFileNotFound};
  {
    const SeamInstalled installed(&moved);
    EXPECT_EQ(Edit(target, kNew).path, "");
  }
  EXPECT_EQ(ReadFile(target), kNew);
  const std::vector<std::string> head(moved.calls.begin(), moved.calls.begin() + 9);
  const std::vector<std::string> relocked = {"CreateFileW",
                                             "LockFileEx",
                                             "CreateFileW",
                                             "UnlockFileEx",
                                             "CreateFileW",
                                             "LockFileEx",
                                             "CreateFileW",
                                             "GetFileInformationByHandle",
                                             "GetFileInformationByHandle"};
  EXPECT_EQ(head, relocked);
  EXPECT_EQ(moved.calls.back(), "UnlockFileEx");
  // Never the same file: the edit gives up, saying why, and holds nothing.
  Seam always;
  for (int i = 0; i < 10; ++i) {
    always.answers["CreateFileW"].push_back(0);
    always.answers["CreateFileW"].push_back(hosts::kWinFileNotFound);
  }
  {
    const SeamInstalled installed(&always);
    const ReplaceFailure failure = Edit(target, kOld);
    EXPECT_NE(failure.words.find("lock file was replaced"), std::string::npos) << failure.words;
  }
  EXPECT_EQ(ReadFile(target), kNew);
  EXPECT_EQ(Edit(target, kOld).path, "");
}

// The child of the kill test: an edit of BDAY_KILL_TARGET to the new
// bytes, killed at the call numbered BDAY_KILL_AT (or after its last).
TEST(WindowsReplaceChild, DISABLED_AnEditKilledAtACall) {
  const char* target = std::getenv("BDAY_KILL_TARGET");
  const char* at = std::getenv("BDAY_KILL_AT");
  if (target == nullptr || at == nullptr) GTEST_SKIP() << "run by the kill test only";
  Seam killing;
  killing.kill_at = std::atoi(at);
  const SeamInstalled installed(&killing);
  Edit(target, kNew);
  ::TerminateProcess(::GetCurrentProcess(), 9);
}

fs::path ThisProgram() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// A kill at each Windows call of an edit, in a child process: the target
// is the old file or the new one, byte for byte, and the next edit works
// and leaves no new file behind.
TEST(WindowsReplace, KilledAtAnyCallTheFileIsOldOrNew) {
  TempDir dir;
  const fs::path target = dir / "BDAY.USR";
  WriteFile(target, kOld);
  Seam recorded;
  {
    const SeamInstalled installed(&recorded);
    ASSERT_EQ(Edit(target, kOld).path, "");
  }
  const int calls = static_cast<int>(recorded.calls.size());
  ASSERT_GT(calls, 5);
  ::SetEnvironmentVariableW(L"BDAY_KILL_TARGET", target.wstring().c_str());
  int old_seen = 0;
  int new_seen = 0;
  for (int kill = 0; kill <= calls; ++kill) {
    SCOPED_TRACE("killed at call " + std::to_string(kill) +
                 (kill < calls ? " (" + recorded.calls[static_cast<std::size_t>(kill)] + ")"
                               : " (after the last)"));
    WriteFile(target, kOld);
    ::SetEnvironmentVariableW(L"BDAY_KILL_AT", std::to_wstring(kill).c_str());
    ProgramRun run;
    run.binary = ThisProgram();
    run.args = {"--gtest_filter=WindowsReplaceChild.*", "--gtest_also_run_disabled_tests"};
    const RunResult child = RunProgram(dir.path(), run);
    EXPECT_EQ(child.exit_status, 9) << child.standard_output;
    const std::string after = ReadFile(target);
    EXPECT_TRUE(after == kOld || after == kNew) << after.size() << " bytes";
    (after == kOld ? old_seen : new_seen) += 1;
    EXPECT_EQ(Edit(target, kNew).path, "");
    EXPECT_EQ(ReadFile(target), kNew);
    EXPECT_TRUE(Temporaries(target).empty());
  }
  ::SetEnvironmentVariableW(L"BDAY_KILL_TARGET", nullptr);
  ::SetEnvironmentVariableW(L"BDAY_KILL_AT", nullptr);
  // Killed before the rename the file is old, after it new.
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
}

TEST(WindowsReplace, OneEditAtATimeAcrossProcesses) {
  // An edit of this process holds the lock; bdayctl, another process,
  // waits for it, whatever spelling of the directory it is given.
  TempDir dir;
  WriteFile(dir / "bday.dat", ConfigText("", ""));
  WriteFile(dir / "BDAY.USR", kOld);
  std::optional<FileReplace> holding(std::in_place, (dir / "BDAY.USR").string());
  ReplaceFailure failure;
  ASSERT_TRUE(holding->Lock(&failure)) << failure.words;
  std::atomic<DWORD> finished{0};
  const DWORD start = ::GetTickCount();
  std::thread other([&] {
    const RunResult result = RunBdayctl(dir.path(), {"add", "Ada", "07-04"});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    finished = ::GetTickCount();
  });
  ::Sleep(1500);
  EXPECT_EQ(finished.load(), 0U) << "the other edit did not wait";
  ASSERT_TRUE(holding->Create(&failure) && holding->Write(kNew, &failure) &&
              holding->Commit(&failure))
      << failure.words;
  holding.reset();
  other.join();
  EXPECT_GE(finished.load() - start, 1400U);
  EXPECT_EQ(ReadFile(dir / "BDAY.USR"), kNew + UserRecord("Ada", "07-04"));
}

}  // namespace
}  // namespace bday::testing
