// MemHost must answer every call as PosixHost does on the same layout, or
// the runs and fuzzers built on it prove nothing about the real program.
// Each case here lays one tree twice, in memory and in a scratch directory,
// makes the same calls on both and compares every answer and the trees left.
#include "hosts/mem_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "announcer/announcer_run.h"
#include "announcer/error_trap.h"
#include "tests/support/fault_host.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;
using fileio::Handle;
using fileio::OpenHow;

// The run names its files relative to the current directory, so the real
// side of a comparison runs inside its scratch directory.
class ScopedCurrentDirectory {
 public:
  // Saves the old directory before moving. If the move throws, no object exists, so nothing has to
  // be undone. The current directory belongs to the whole process, so nothing else may rely on
  // relative paths while one of these lives.
  explicit ScopedCurrentDirectory(const fs::path& directory) : previous_(fs::current_path()) {
    fs::current_path(directory);
  }
  // Going back at the end of the scope takes the process out of the scratch directory before the
  // TempDir declared outside that scope is destroyed.
  ~ScopedCurrentDirectory() { fs::current_path(previous_); }
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  fs::path previous_;
};

// Paths are relative to the root of the tree and use forward slashes, so the same entry serves
// both overloads of Lay.
struct Layout {
  std::vector<std::string> directories;
  std::map<std::string, std::string> files;
};

// Directories go in before files on both sides, so a file's parent is there when the file is laid.
void Lay(const Layout& layout, MemHost& host) {
  for (const std::string& directory : layout.directories) host.AddDirectory(directory);
  for (const auto& [path, bytes] : layout.files) host.AddFile(path, bytes);
}

void Lay(const Layout& layout, const fs::path& root) {
  for (const std::string& directory : layout.directories) fs::create_directories(root / directory);
  for (const auto& [path, bytes] : layout.files) WriteFile(root / path, bytes);
}

// --- Scripts of raw calls ---

enum class Do { kOpen, kRead, kReadAt, kWrite, kLength, kClose, kList };

// One call of a script. Fields that a call does not use keep their defaults, so the helpers below
// name only what matters. Designated initializers must follow the order of declaration, which is
// why ReadAt sets size before offset although it takes them the other way round.
struct Op {
  Do what;
  // Must be 0 to 3, because Transcript keeps four handles and indexes them unchecked.
  int slot = 0;  // which of the script's handles
  std::string path = {};
  OpenHow how = OpenHow::kReadExisting;
  std::size_t size = 0;
  std::uint64_t offset = 0;
  std::string bytes = {};
};

Op Open(int slot, std::string path, OpenHow how) {
  return {.what = Do::kOpen, .slot = slot, .path = std::move(path), .how = how};
}
Op Read(int slot, std::size_t size) {
  return {.what = Do::kRead, .slot = slot, .size = size};
}
Op ReadAt(int slot, std::uint64_t offset, std::size_t size) {
  return {.what = Do::kReadAt, .slot = slot, .size = size, .offset = offset};
}
Op Write(int slot, std::string bytes) {
  return {.what = Do::kWrite, .slot = slot, .bytes = std::move(bytes)};
}
Op Length(int slot) {
  return {.what = Do::kLength, .slot = slot};
}
Op Close(int slot) {
  return {.what = Do::kClose, .slot = slot};
}
Op List(std::string path) {
  return {.what = Do::kList, .path = std::move(path)};
}

// One line per call: what it answered and what it delivered. Handles are
// named by slot, since the two hosts number them differently.
std::vector<std::string> Transcript(fileio::Host& host, const std::vector<Op>& script) {
  // Slots start at -1, so a call on a slot that was never opened still reaches the host, with a
  // bad handle, and its error is compared too.
  std::vector<Handle> slots(4, -1);
  std::vector<std::string> out;
  for (const Op& op : script) {
    // A reference, so that an open stores its handle for the later calls on the same slot.
    Handle& handle = slots[static_cast<std::size_t>(op.slot)];
    std::string result;
    int error = 0;
    switch (op.what) {
      case Do::kOpen: {
        Handle opened = -1;
        error = host.Open(op.path, op.how, &opened);
        // A failed open leaves -1 behind, not the slot's earlier handle. A script must therefore
        // close a slot before opening it again, or the old handle is lost and stays open.
        handle = error == 0 ? opened : -1;
        result = "open " + op.path + " how " + std::to_string(static_cast<int>(op.how));
        break;
      }
      case Do::kRead:
      case Do::kReadAt: {
        // Filled with question marks, so a host that reports more bytes than it delivered shows
        // them in its line. Reading 4 bytes at the start of "0123456789" gives "read 0123 -> 0".
        std::string buffer(op.size, '?');
        std::size_t got = 0;
        error = op.what == Do::kRead ? host.Read(handle, buffer.data(), op.size, &got)
                                     : host.ReadAt(handle, op.offset, buffer.data(), op.size, &got);
        // After an error the count and buffer are left out, so the hosts have to agree on the
        // error number but not on what they leave in the outputs.
        result = "read " + (error == 0 ? buffer.substr(0, got) : "");
        break;
      }
      case Do::kWrite: {
        std::size_t put = 0;
        error = host.Write(handle, op.bytes, &put);
        result = "write put " + std::to_string(error == 0 ? put : 0);
        break;
      }
      case Do::kLength: {
        std::uint64_t length = 0;
        error = host.Length(handle, &length);
        result = "length " + std::to_string(error == 0 ? length : 0);
        break;
      }
      case Do::kClose:
        // The slot keeps its number after the close. A second close or a read in the script thus
        // tests the answer for a handle that is already closed.
        error = host.Close(handle);
        result = "close";
        break;
      case Do::kList: {
        std::vector<std::string> names;
        error = host.ListDirectory(op.path, &names);
        // A real directory lists its entries in no fixed order, so both sides are sorted before
        // they are compared.
        std::sort(names.begin(), names.end());
        result = "list " + op.path + ":";
        // Names are printed even when the call failed, so a host that fills the list and then
        // reports an error differs from one that leaves it empty.
        for (const std::string& name : names) result += " " + name;
        break;
      }
    }
    out.push_back(result + " -> " + std::to_string(error));
  }
  return out;
}

// Ten bytes in "top" let offsets 10 and 11 fall exactly at the end and just past it. E stays empty
// for the listing of an empty directory.
const Layout kCallLayout = {
    .directories = {"D", "E"},
    .files = {{"top", "0123456789"}, {"D/f.txt", std::string(300, 'f')}, {"D/Mixed.Case", "m"}},
};

std::vector<Op> EveryWayOfOpeningEveryKindOfPath() {
  // Some paths catch a host that merely tidies the text: "M/../top" would shrink to "top", yet
  // POSIX has to find M first and fails. The length given with "to\0p" keeps the zero byte inside
  // the string. The last name, at 256 bytes, is one longer than the usual Linux limit for a name.
  const std::vector<std::string> paths = {"missing",
                                          "D/missing",
                                          "M/x",
                                          "top/x",
                                          "top/",
                                          "top/.",
                                          "top/..",
                                          "D",
                                          "D/",
                                          "D/.",
                                          ".",
                                          "..",
                                          "D/..",
                                          "D/../top",
                                          "M/../top",
                                          "D//f.txt",
                                          "./D/f.txt",
                                          "D/f.txt/",
                                          "d/f.txt",
                                          "new/",
                                          "E/../D/Mixed.Case",
                                          "",
                                          std::string("to\0p", 4),
                                          "/",
                                          "/..",
                                          std::string(256, 'x')};
  // The order matters, since the whole script runs on one tree. Plain reading comes first and sees
  // the length as laid; the truncating and creating modes then change what later opens find.
  // "missing" does not exist for the first three modes, and the fourth creates it.
  const OpenHow hows[] = {OpenHow::kReadExisting, OpenHow::kReadWriteExisting,
                          OpenHow::kWriteTruncateExisting, OpenHow::kReadWriteCreate,
                          OpenHow::kWriteTruncateCreate};
  std::vector<Op> script;
  for (const std::string& path : paths) {
    for (const OpenHow how : hows) {
      // When the open fails, the length and close that follow run on -1, so each refused open also
      // checks two answers for a bad handle.
      script.push_back(Open(0, path, how));
      script.push_back(Length(0));
      script.push_back(Close(0));
    }
  }
  return script;
}

TEST(MemHostLikePosix, AnswersEveryCallAsTheRealSystemDoes) {
  BDAY_LINUX_ONLY("MemHost imitates the answers of a POSIX system");
  struct Case {
    const char* name;
    std::vector<Op> script;
  };
  // In the case with a gap, slot 0 reads 6 bytes and slot 1 then cuts the file to nothing. Slot 0
  // still writes at position 6, so "Z" makes the length 7 with six zero bytes before it. In the
  // case before it, "J" written over "hello" leaves the position at 1, and the next read gives
  // "ello".
  const std::vector<Case> cases = {
      {"every way of opening every kind of path", EveryWayOfOpeningEveryKindOfPath()},
      {"reads move the position, positioned reads do not",
       {Open(0, "top", OpenHow::kReadExisting), Read(0, 4), Read(0, 100), Read(0, 4),
        ReadAt(0, 2, 5), ReadAt(0, 10, 4), ReadAt(0, 11, 4), ReadAt(0, 1ULL << 63, 4), Read(0, 0),
        Write(0, "x"), Length(0), Close(0), Close(0), Read(0, 4), ReadAt(0, 0, 4), Length(0),
        Write(0, "x")}},
      {"cutting, creating and writing straight through",
       {Open(0, "D/f.txt", OpenHow::kWriteTruncateExisting),
        Length(0),
        Write(0, "abc"),
        Read(0, 4),
        ReadAt(0, 0, 4),
        Length(0),
        Open(1, "D/f.txt", OpenHow::kReadExisting),
        Read(1, 10),
        Write(0, "de"),
        Read(1, 10),
        Write(1, "no"),
        Open(2, "fresh", OpenHow::kReadWriteCreate),
        Write(2, "hello"),
        ReadAt(2, 1, 10),
        Read(2, 10),
        Write(2, ""),
        Length(2),
        Close(0),
        Close(1),
        Close(2),
        Open(0, "fresh", OpenHow::kReadWriteExisting),
        Write(0, "J"),
        Read(0, 10),
        Close(0),
        Open(0, "D/Mixed.Case", OpenHow::kWriteTruncateCreate),
        Length(0),
        Close(0)}},
      {"a write behind a cut leaves zero bytes in the gap",
       {Open(0, "top", OpenHow::kReadWriteExisting), Read(0, 6),
        Open(1, "top", OpenHow::kWriteTruncateExisting), Length(0), Write(0, "Z"), Length(1),
        Open(2, "top", OpenHow::kReadExisting), Read(2, 20), Close(0), Close(1), Close(2)}},
      {"a directory opens for reading only",
       {Open(0, "D", OpenHow::kReadExisting), Length(0), Read(0, 4), Read(0, 0), ReadAt(0, 0, 4),
        Write(0, "x"), Write(0, ""), Close(0)}},
      {"listings",
       {List("."), List("D"), List("D/"), List("E"), List("D/.."), List("top"), List("top/"),
        List("missing"), List("M/x"), List("top/x"), List(""), List(std::string("D\0", 2))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets new hosts and a new tree, because scripts cut and create files that would
    // change the answers of the next one.
    MemHost memory;
    Lay(kCallLayout, memory);
    const std::vector<std::string> from_memory = Transcript(memory, c.script);

    TempDir dir;
    Lay(kCallLayout, dir.path());
    SystemHost posix;
    std::vector<std::string> from_posix;
    {
      ScopedCurrentDirectory here(dir.path());
      from_posix = Transcript(posix, c.script);
    }
    // Stops here on a mismatch, since the loop below indexes both transcripts by the length of the
    // first.
    ASSERT_EQ(from_memory.size(), from_posix.size());
    for (std::size_t i = 0; i < from_memory.size(); ++i) EXPECT_EQ(from_memory[i], from_posix[i]);
    EXPECT_EQ(memory.Files(), FilesUnder(dir.path()));
    // Every script has to close each handle it managed to open, or its case fails here even when
    // all answers agree.
    EXPECT_EQ(memory.open_handles(), 0U);
  }
}

// --- Whole runs ---

struct CallTrace {
  // A type of its own rather than a bare vector, so that GoogleTest uses the PrintTo below when
  // two traces differ.
  std::vector<std::string> lines;
  bool operator==(const CallTrace&) const = default;
};

// What FaultHost saw, without the handle numbers, which differ by host.
CallTrace TraceOf(const FaultHost& host) {
  CallTrace trace;
  for (const CallRecord& call : host.calls()) {
    // The error is part of the line, so two runs match only if they make the same calls in the
    // same order and each call ends the same way.
    trace.lines.push_back(std::to_string(static_cast<int>(call.call)) + " " + call.path + " " +
                          std::to_string(call.size) + " " + std::to_string(call.offset) + " -> " +
                          std::to_string(call.error));
  }
  return trace;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CallTrace.
void PrintTo(const CallTrace& trace, std::ostream* out) {
  for (const std::string& line : trace.lines) *out << "\n  " << line;
}

TEST(MemHostLikePosix, TheRealRunLeavesTheSameFilesAndMakesTheSameCalls) {
  BDAY_LINUX_ONLY("MemHost imitates the answers of a POSIX system");
  // Two of the three records carry the clock's month and day and one does not. One name has a zero
  // byte in the middle, kept by giving its length of 6, and the text after the last record is
  // loose bytes rather than a record.
  const std::string users = UserRecord("Ada Lovelace", "07-04") + UserRecord("Bob", "12-25") +
                            UserRecord(std::string("Cy\0Zed", 6), "07-04") + "a short tail";
  // Mixes CR LF, bare CR and bare LF with empty lines, a line of over 300 characters and text
  // behind a 0x1a byte, so any difference in how the hosts deliver such bytes shows up in the
  // screens.
  const std::string odd_template = "Line one\r\nbare CR\rLF only\nCR LF LF\r\n\n\nlong " +
                                   std::string(300, 'x') + "\r\n\x1a after the end";
  struct Case {
    const char* name;
    Layout layout;
    std::string log = {};      // what BDERROR at the root must hold; empty: no log
    std::string console = {};  // the fatal report expected
  };
  // A case that gives neither log nor console must end without BDERROR and with an empty console.
  // The case with stored names in other cases relies on this: it lays "Data/" while the
  // configuration says "data/", and the run still has to end quietly on a case-sensitive host.
  const std::vector<Case> cases = {
      {"three templates and names",
       {{"data", "scr"},
        {{"bday.dat", ConfigText("scr/", "data/")},
         {"data/bday.usr", users},
         {"data/WELCOME.ORI", odd_template},
         {"data/WELCOMEC.ORI", ""},
         {"data/WELCOMEG.ORI", "no line end"},
         {"scr/WELCOMEC", "an old screen\r\n"}}}},
      {"stored names in other cases",
       {{"Data", "SCR"},
        {{"Bday.Dat", ConfigText("Scr/", "data/")},
         {"Data/BDAY.usr", users},
         {"Data/welcome.ori", "hello\r\n"},
         {"Data/WelcomeG.Ori", "g\r\n"},
         {"SCR/welcome", "old\r\n"}}}},
      {"a missing user file is created, a missing template passed over",
       {{}, {{"bday.dat", ConfigText("", "")}, {"WELCOMEG.ORI", "only g\r\n"}}}},
      {"no bday.dat", {}, LogLine(52)},
      {"three lines", {{}, {{"bday.dat", "a\r\nb\r\nc\r\n"}}}, LogLine(62)},
      {"bday.dat is a directory", {{"bday.dat"}, {}}, LogLine(75)},
      {"the screen directory is missing",
       {{}, {{"bday.dat", ConfigText("nowhere/", "")}, {"WELCOME.ORI", "t\r\n"}}},
       LogLine(76)},
      {"a screen is a directory",
       {{"WELCOMEC"},
        {{"bday.dat", ConfigText("", "")}, {"WELCOME.ORI", "t\r\n"}, {"WELCOMEC.ORI", "c\r\n"}}},
       LogLine(75)},
      {"the data directory is missing",
       {{}, {{"bday.dat", ConfigText("", "nowhere/")}}},
       "",
       "\nError 76  at pgm-ctr: 50 "},
      {"the data prefix runs through a file",
       {{}, {{"bday.dat", ConfigText("", "top/")}, {"top", "a file"}}},
       "",
       "\nError 76  at pgm-ctr: 50 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedClock clock({2024, 7, 4});

    // This run uses the host bare and supplies the files and console compared below. The second
    // run, inside FaultHost, supplies only the trace.
    MemHost memory;
    Lay(c.layout, memory);
    announcer::AnnouncerRun(memory, clock);

    // A second host laid afresh, because the first run has already changed its tree, and a repeat
    // on it could make different calls.
    MemHost traced_memory;
    Lay(c.layout, traced_memory);
    FaultHost memory_calls(traced_memory);
    announcer::AnnouncerRun(memory_calls, clock);

    TempDir dir;
    Lay(c.layout, dir.path());
    SystemHost posix;
    // Wrapping the real host records its calls and also gives the console text and the count of
    // open handles that are checked below.
    FaultHost posix_calls(posix);
    {
      ScopedCurrentDirectory here(dir.path());
      announcer::AnnouncerRun(posix_calls, clock);
    }

    const std::map<std::string, std::string> files = memory.Files();
    EXPECT_EQ(files, FilesUnder(dir.path()));
    EXPECT_EQ(TraceOf(memory_calls), TraceOf(posix_calls));
    EXPECT_EQ(memory.console(), posix_calls.console());
    EXPECT_EQ(memory.open_handles(), 0U);
    EXPECT_EQ(posix_calls.open_handles(), 0U);

    // And the scenario reached the ending it was built for.
    EXPECT_EQ(memory.console(), c.console);
    // An empty log means that BDERROR must not exist at all; an empty file of that name would fail
    // too.
    if (c.log.empty()) {
      EXPECT_FALSE(files.contains("BDERROR"));
    } else {
      EXPECT_EQ(memory.FileBytes("BDERROR"), c.log);
    }
  }
}

// Root passes the permission checks of a real disk, so a refused write cannot be shown there by a
// test that runs as root. These answers are therefore checked against fixed values instead of a
// second host.
TEST(MemHost, StandardStreamsAndTheLimitsADiskOfRootCannotShow) {
  // Screens sent to SCRN: land in standard output; standard input is empty.
  MemHost host;
  host.AddFile("bday.dat", ConfigText("SCRN:", ""));
  host.AddFile("WELCOME.ORI", "t\r\n");
  // Laid empty, so no user can match the date and the text for a day without birthdays is
  // expected.
  host.AddFile("bday.usr", "");
  FixedClock clock({2024, 7, 4});
  announcer::AnnouncerRun(host, clock);
  EXPECT_EQ(host.standard_output(),
            "t\r\nHappy Birthday to the following users:\r\n\r\n"
            "None of our users have birthdays today.\r\n\r\n");
  // Still the three files laid above: the screen went to standard output without leaving a file,
  // and no BDERROR was written.
  EXPECT_EQ(host.Files().size(), 3U);
  char byte = 0;
  // Starts at 1, so the zero checked below must have been stored by the read. End of input is a
  // success with no bytes, not an error.
  std::size_t got = 1;
  EXPECT_EQ(host.Read(host.StandardInput(), &byte, 1, &got), 0);
  EXPECT_EQ(got, 0U);

  // A read-only file refuses write access only.
  host.SetReadOnly("bday.usr");
  Handle handle = -1;
  EXPECT_EQ(host.Open("bday.usr", OpenHow::kReadWriteExisting, &handle), EACCES);
  EXPECT_EQ(host.Open("bday.usr", OpenHow::kWriteTruncateCreate, &handle), EACCES);
  // This handle stays open on purpose: it uses up the limit of one that is set next.
  ASSERT_EQ(host.Open("bday.usr", OpenHow::kReadExisting, &handle), 0);

  // Past the limit neither an open nor a listing gets a descriptor.
  host.SetOpenLimit(1);
  Handle second = -1;
  std::vector<std::string> names;
  EXPECT_EQ(host.Open("WELCOME.ORI", OpenHow::kReadExisting, &second), EMFILE);
  // Listing a directory needs a descriptor for a moment, as it does on a POSIX system, so it fails
  // at the limit just like an open.
  EXPECT_EQ(host.ListDirectory(".", &names), EMFILE);
  EXPECT_EQ(host.Close(handle), 0);
  // Works once the one handle is closed, which also shows that the refused open and listing took
  // no place under the limit.
  EXPECT_EQ(host.Open("WELCOME.ORI", OpenHow::kReadExisting, &second), 0);
  EXPECT_EQ(host.Close(second), 0);
}

}  // namespace
}  // namespace bday::testing
