// How a channel name finds its file on a file system that tells upper from
// lower case: every part of the name is matched ignoring ASCII case, an
// exact upper-case entry wins, then the first match in byte order; a file
// that is created gets the upper-cased name.
#include "fileio/file_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fileio/file_channels.h"
#include "tests/support/fault_host.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using bday::fileio::ChannelMode;
using bday::fileio::FileChannels;
using bday::testing::FaultHost;
using bday::testing::HostCall;
using bday::testing::ReadFile;
using bday::testing::SystemHost;
using bday::testing::TempDir;
using bday::testing::WriteFile;

// A directory tree to build: a path ending in '/' is a directory, any other
// a file holding its own path as its content, so a read shows which file
// was found. Entries are made in the order given.
using Tree = std::vector<std::string>;

void Build(const Tree& tree) {
  for (const std::string& entry : tree) {
    if (entry.back() == '/') {
      fs::create_directories(entry);
    } else {
      WriteFile(entry, entry);
    }
  }
}

// Every path under the current directory, sorted, directories with a
// trailing '/', in the spelling they are stored with.
Tree Listing() {
  Tree paths;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    std::string path = entry.path().lexically_relative(".").generic_string();
    if (entry.is_directory()) path += '/';
    paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

class FileNames : public ::testing::Test {
 protected:
  FileNames() : previous_(fs::current_path()) { fs::current_path(dir_.path()); }
  ~FileNames() override { fs::current_path(previous_); }

  // Moves into a fresh, empty directory for the next case.
  void FreshDirectory() {
    fs::current_path(dir_.path());
    const fs::path next = dir_ / ("case" + std::to_string(++cases_));
    fs::create_directory(next);
    fs::current_path(next);
  }

  // Opens `name` for reading on channel 1 and returns the open's number;
  // on success *content is the file's first line and the channel is closed.
  int ReadFirstLine(const std::string& name, std::string* content) {
    const int error = channels_.OpenChannel(1, name, ChannelMode::kInput, 128);
    if (error != 0) return error;
    EXPECT_EQ(channels_.ReadLine(1, content), 0);
    EXPECT_EQ(channels_.CloseChannel(1), 0);
    return 0;
  }

  TempDir dir_;
  fs::path previous_;
  int cases_ = 0;
  SystemHost posix_;
  FaultHost host_{posix_};
  FileChannels channels_{host_};
};

TEST_F(FileNames, InputFindsStoredNamesWhateverTheirCase) {
  BDAY_LINUX_ONLY("stored names that differ only in case, and the lookup by listing");
  struct Case {
    std::string name;
    Tree tree;
    std::string open;
    int error;
    std::string found;  // the stored path whose content is read
  };
  const std::vector<Case> cases = {
      {"stored lower case", {"bday.dat"}, "bday.dat", 0, "bday.dat"},
      {"stored mixed case", {"Bday.Dat"}, "bday.dat", 0, "Bday.Dat"},
      {"asked in upper case", {"Bday.Dat"}, "BDAY.DAT", 0, "Bday.Dat"},
      {"exact upper case wins",
       {"bday.dat", "Bday.Dat", "BDAY.DAT", "bDAY.DAT"},
       "bday.dat",
       0,
       "BDAY.DAT"},
      // Made in reverse byte order, so the order of making cannot decide.
      {"first in byte order, made last",
       {"bday.dat", "bDay.dat", "Bday.Dat"},
       "Bday.dat",
       0,
       "Bday.Dat"},
      {"first in byte order, made first",
       {"BdAY.dat", "bDAY.DAT", "bday.dat"},
       "bday.dat",
       0,
       "BdAY.dat"},
      {"directories on the way ignore case",
       {"Data/", "Data/sub/", "Data/sub/Bday.Usr"},
       "DATA/Sub/bday.usr",
       0,
       "Data/sub/Bday.Usr"},
      {"exact upper-case directory wins",
       {"data/", "data/X.TXT", "DATA/", "DATA/X.TXT"},
       "data/x.txt",
       0,
       "DATA/X.TXT"},
      {"first directory in byte order",
       {"data/", "data/X.TXT", "Data/", "Data/X.TXT"},
       "data/x.txt",
       0,
       "Data/X.TXT"},
      // The directory is chosen before its contents are looked at: a file
      // that only the later candidate holds is not found there.
      {"no second try in another directory",
       {"data/", "data/X.TXT", "Data/"},
       "data/x.txt",
       53,
       ""},
      {"dot, dot-dot and empty parts pass",
       {"Data/", "Data/x.Txt"},
       "./data/../data//x.txt",
       0,
       "Data/x.Txt"},
      {"dot in the middle", {"Data/", "Data/x.Txt"}, "data/./x.txt", 0, "Data/x.Txt"},
      {"backslash is an ordinary byte",
       {"Data/", "Data/X.TXT", "a\\b.Txt"},
       "A\\B.txt",
       0,
       "a\\b.Txt"},
      {"backslash separates nothing", {"Data/", "Data/X.TXT"}, "data\\x.txt", 53, ""},
      {"blanks are part of the name", {"X.TXT ", "X.TXT"}, "x.txt ", 0, "X.TXT "},
      {"a trailing blank is not trimmed", {"X.TXT"}, "x.txt ", 53, ""},
      {"only a to z change case", {"caf\xe9.txt"}, "CAF\xc9.TXT", 53, ""},
      {"bytes above 7Fh match as they are", {"caf\xe9.txt"}, "caf\xe9.txt", 0, "caf\xe9.txt"},
      {"missing file in the current directory", {"Data/"}, "missing.txt", 53, ""},
      {"missing file in an existing directory",
       {"Data/", "Data/other"},
       "data/missing.txt",
       53,
       ""},
      {"missing directory", {"Data/"}, "nodir/x.txt", 76, ""},
      {"missing directory deeper", {"Data/", "Data/X.TXT"}, "data/nodir/x.txt", 76, ""},
      {"regular file on the way, exact name", {"FILE.TXT"}, "file.txt/x.txt", 76, ""},
      {"regular file on the way, other case", {"File.txt"}, "file.txt/x.txt", 76, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDirectory();
    Build(c.tree);
    std::string content = "untouched";
    EXPECT_EQ(ReadFirstLine(c.open, &content), c.error);
    if (c.error == 0) {
      EXPECT_EQ(content, c.found);
    }
    // Reading never changes the tree.
    Tree sorted = c.tree;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Listing(), sorted);
    EXPECT_EQ(host_.open_handles(), 0U);
  }
}

TEST_F(FileNames, AbsoluteNamesAreResolvedFromTheRoot) {
  Build({"Data/", "Data/Bday.Dat"});
  const std::string root = dir_.path().string();
  std::string content;
  ASSERT_EQ(ReadFirstLine(root + "/data/bday.dat", &content), 0);
  EXPECT_EQ(content, "Data/Bday.Dat");
  EXPECT_EQ(ReadFirstLine(root + "/data/missing", &content), 53);
  EXPECT_EQ(ReadFirstLine(root + "/nodir/missing", &content), 76);

  ASSERT_EQ(channels_.OpenChannel(1, root + "/data/new.usr", ChannelMode::kRandom, 36), 0);
  channels_.CloseAll();
  EXPECT_EQ(Listing(), (Tree{"Data/", "Data/Bday.Dat", "Data/NEW.USR"}));
}

TEST_F(FileNames, MissingFilesAreCreatedUpperCasedInTheStoredDirectory) {
  struct Case {
    std::string name;
    Tree tree;
    std::string open;
    ChannelMode mode;
    int error;
    Tree after;
  };
  const std::vector<Case> cases = {
      {"Random, user file",
       {"Data/"},
       "data/bday.usr",
       ChannelMode::kRandom,
       0,
       {"Data/", "Data/BDAY.USR"}},
      {"Output, screen",
       {"Screens/"},
       "screens/welcome",
       ChannelMode::kOutput,
       0,
       {"Screens/", "Screens/WELCOME"}},
      {"Output, mixed-case request",
       {"a/", "a/B/"},
       "A/b/Welcome.Ori",
       ChannelMode::kOutput,
       0,
       {"a/", "a/B/", "a/B/WELCOME.ORI"}},
      {"Output, current directory", {}, "bderror", ChannelMode::kOutput, 0, {"BDERROR"}},
      {"Random finds a stored mixed-case file",
       {"Data/", "Data/Bday.Usr"},
       "data/bday.usr",
       ChannelMode::kRandom,
       0,
       {"Data/", "Data/Bday.Usr"}},
      {"Output cuts a stored lower-case file",
       {"welcome"},
       "WELCOME",
       ChannelMode::kOutput,
       0,
       {"welcome"}},
      {"Random, missing directory",
       {"Data/"},
       "nodata/bday.usr",
       ChannelMode::kRandom,
       76,
       {"Data/"}},
      {"Output, missing directory",
       {"Data/"},
       "data/nodir/welcome",
       ChannelMode::kOutput,
       76,
       {"Data/"}},
      {"Random, regular file on the way",
       {"Data"},
       "data/bday.usr",
       ChannelMode::kRandom,
       76,
       {"Data"}},
      {"Output, regular file on the way",
       {"DATA"},
       "data/welcome",
       ChannelMode::kOutput,
       76,
       {"DATA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDirectory();
    Build(c.tree);
    EXPECT_EQ(channels_.OpenChannel(1, c.open, c.mode, 36), c.error);
    channels_.CloseAll();
    EXPECT_EQ(Listing(), c.after);
    EXPECT_EQ(host_.open_handles(), 0U);
  }
  // The stored file that Random found kept its content; the one Output found
  // was cut.
  fs::current_path(dir_ / "case5");
  EXPECT_EQ(ReadFile("Data/Bday.Usr"), "Data/Bday.Usr");
  fs::current_path(dir_ / "case6");
  EXPECT_EQ(fs::file_size("welcome"), 0U);
}

TEST_F(FileNames, AnExactUpperCaseNameCostsOneOpenAndNoListing) {
  Build({"BDAY.DAT", "DATA/", "DATA/BDAY.USR", "DATA/WELCOME", "bday.dat", "data/"});
  struct Case {
    std::string open;
    ChannelMode mode;
  };
  const std::vector<Case> cases = {
      {"bday.dat", ChannelMode::kInput},
      {"BDAY.DAT", ChannelMode::kInput},
      {"data/bday.usr", ChannelMode::kRandom},
      {"Data/Welcome", ChannelMode::kOutput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    const std::size_t first = host_.calls().size();
    ASSERT_EQ(channels_.OpenChannel(1, c.open, c.mode, 36), 0);
    std::size_t opens = 0;
    for (std::size_t i = first; i < host_.calls().size(); ++i) {
      EXPECT_NE(host_.calls()[i].call, HostCall::kListDirectory) << host_.calls()[i].path;
      if (host_.calls()[i].call == HostCall::kOpen) ++opens;
    }
    EXPECT_EQ(opens, 1U);
    ASSERT_EQ(channels_.CloseChannel(1), 0);
  }
}

TEST_F(FileNames, AStoredOtherCaseNameIsOpenedByItsStoredSpelling) {
  BDAY_LINUX_ONLY("the lookup by listing of a case-sensitive file system");
  Build({"Data/", "Data/Bday.Usr"});
  ASSERT_EQ(channels_.OpenChannel(1, "data/bday.usr", ChannelMode::kRandom, 36), 0);
  ASSERT_EQ(channels_.CloseChannel(1), 0);
  std::vector<std::string> opened;
  for (const auto& call : host_.calls()) {
    if (call.call == HostCall::kOpen) opened.push_back(call.path);
  }
  // The upper-cased name first, and, once that is missing, the stored one.
  EXPECT_EQ(opened, (std::vector<std::string>{"DATA/BDAY.USR", "Data/Bday.Usr"}));
}

TEST_F(FileNames, AHostThatIgnoresCaseStillFindsNamesInDirectoriesThatTellCaseApart) {
  // A Windows directory marked case-sensitive (WSL marks every one it
  // makes) misses "GFILES" for "gfiles" though the host promises case never
  // matters: the documentation alone, with a Linux directory standing in
  // for one. A 53 or 76 from the system is checked by the listing.
  BDAY_LINUX_ONLY("a directory that tells case apart under a host that says names ignore case");
  host_.SayNamesIgnoreCase(true);
  struct Case {
    std::string name;
    Tree tree;
    std::string open;
    int error;
    std::string found;
  };
  const std::vector<Case> cases = {
      {"directory and file of another case",
       {"gfiles/", "gfiles/welcome"},
       "GFILES/WELCOME",
       0,
       "gfiles/welcome"},
      {"deeper",
       {"host/", "host/Data/", "host/Data/Bday.Usr"},
       "HOST/DATA/BDAY.USR",
       0,
       "host/Data/Bday.Usr"},
      {"the exact name, no listing needed",
       {"DATA/", "DATA/BDAY.USR"},
       "DATA/BDAY.USR",
       0,
       "DATA/BDAY.USR"},
      {"missing file", {"data/", "data/other"}, "DATA/MISSING", 53, ""},
      {"missing directory", {"data/"}, "NODIR/X", 76, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDirectory();
    Build(c.tree);
    std::string content = "untouched";
    EXPECT_EQ(ReadFirstLine(c.open, &content), c.error);
    if (c.error == 0) {
      EXPECT_EQ(content, c.found);
    }
  }
  // A file made there goes into the stored directory, under its upper-cased
  // name, and no upper-case twin of the directory is made.
  FreshDirectory();
  Build({"data/"});
  ASSERT_EQ(channels_.OpenChannel(1, "DATA/BDERROR", ChannelMode::kOutput, 128), 0);
  EXPECT_EQ(channels_.WriteLine(1, "x"), 0);
  channels_.CloseAll();
  EXPECT_EQ(Listing(), (Tree{"data/", "data/BDERROR"}));
  const bday::fileio::StoredName stored = bday::fileio::FindStoredName(host_, "DATA/BDERROR");
  EXPECT_TRUE(stored.found);
  EXPECT_EQ(stored.path, "data/BDERROR");
  // A file missing there keeps the name the run asks for; a directory
  // missing in every case is 76.
  const bday::fileio::StoredName missing = bday::fileio::FindStoredName(host_, "DATA/MISSING");
  EXPECT_FALSE(missing.found);
  EXPECT_EQ(missing.error, 0);
  EXPECT_EQ(missing.path, "DATA/MISSING");
  EXPECT_EQ(bday::fileio::FindStoredName(host_, "NODIR/X").error, 76);
}

// Lead bytes set for the test's life, and none again afterwards.
class LeadBytesSet {
 public:
  explicit LeadBytesSet(const bday::fileio::LeadBytes& lead) {
    bday::fileio::SetNameLeadBytes(lead);
  }
  ~LeadBytesSet() { bday::fileio::SetNameLeadBytes({}); }
  LeadBytesSet(const LeadBytesSet&) = delete;
  LeadBytesSet& operator=(const LeadBytesSet&) = delete;
};

TEST(PreparedNames, DoubleByteCharactersAreUpperCasedAndCutWhole) {
  // Name, prepared text: with no lead bytes (code page 437, POSIX) every
  // byte is a character; with Shift-JIS's (code page 932: 81h-9Fh and
  // E0h-FCh) a lead byte and the byte after it are one character, whose
  // second byte may be a letter (83h 65h is the katakana TE).
  const std::string te = "\x83\x65";
  const std::vector<std::pair<std::string, std::string>> single = {
      {te + "/welcome",
       "\x83"
       "E/WELCOME"},
      {std::string(256, 'a'), std::string(255, 'A')},
  };
  for (const auto& [name, text] : single) {
    bday::fileio::PreparedName prepared;
    ASSERT_EQ(bday::fileio::PrepareName(name, &prepared), 0);
    EXPECT_EQ(prepared.text, text);
  }
  bday::fileio::LeadBytes lead{};
  for (std::size_t byte = 0x81; byte <= 0xFC; ++byte) lead[byte] = byte <= 0x9F || byte >= 0xE0;
  const LeadBytesSet set(lead);
  const std::vector<std::pair<std::string, std::string>> shift_jis = {
      {te + "/welcome", te + "/WELCOME"},
      {"a" + te + "b" + te, "A" + te + "B" + te},
      {"\x83", "\x83"},  // a lead byte alone at the end
      // The cut falls before a character it would part.
      {std::string(254, 'a') + te, std::string(254, 'A')},
      {std::string(253, 'a') + te + "b", std::string(253, 'A') + te},
      {"com1:" + te, "COM1:" + te},
  };
  for (const auto& [name, text] : shift_jis) {
    bday::fileio::PreparedName prepared;
    ASSERT_EQ(bday::fileio::PrepareName(name, &prepared), 0);
    EXPECT_EQ(prepared.text, text) << name;
  }
  bday::fileio::PreparedName prepared;
  EXPECT_EQ(bday::fileio::PrepareName("", &prepared), 64);
}

}  // namespace
