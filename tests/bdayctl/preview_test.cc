// bdayctl preview end to end: on the sample host and with every corpus
// screen as a template, the bytes it shows are those the real bday writes
// under faketime for the same date; a run that would fail is reported with
// the line bday leaves; and after every preview the host is exactly as it
// was, times included, with no file created.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "png/screen_png.h"
#include "tests/support/test_support.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/unix_socket.h"
#include "text/cp437.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

fs::path SampleHost() {
  return fs::path(BDAY_SOURCE_DIR) / "examples" / "host";
}

fs::path Corpus() {
  return fs::path(BDAY_SOURCE_DIR) / "tests" / "data" / "corpus";
}

void CopyTree(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive);
}

ToolOptions On(const std::string& date, bool unprivileged = false) {
  ToolOptions options;
  options.date = date;
  options.unprivileged = unprivileged;
  return options;
}

std::vector<std::string> Preview(const std::string& date, const std::string& screen) {
  return {"preview", "--date", date, "--screen", screen, "--raw"};
}

TEST(Preview, OnTheSampleHostShowsWhatBdayWritesAndChangesNothing) {
  for (const std::string date : {"2024-07-04", "2024-01-01", "2024-02-29", "2023-03-10"}) {
    SCOPED_TRACE(date);
    TempDir real;
    TempDir previewed;
    CopyTree(SampleHost(), real.path());
    CopyTree(SampleHost(), previewed.path());
    ASSERT_EQ(RunBday(real.path(), {.date = date}).exit_status, 0);
    const TreeSnapshot before = SnapshotOf(previewed.path());

    for (const std::string screen : {"welcome", "welcomec", "welcomeg"}) {
      const std::string written = ReadFile(real / "gfiles" / screen);
      const RunResult raw = RunBdayctl(previewed.path(), Preview(date, screen));
      EXPECT_EQ(raw.exit_status, 0) << raw.standard_error;
      EXPECT_EQ(raw.standard_output, written) << screen;
      // By default, for a UTF-8 terminal, on the day the clock says: faketime
      // sets it on Linux; nothing can on Windows, where the date is given.
      const RunResult shown =
          kOnWindows ? RunBdayctl(previewed.path(), {"preview", "--date", date, "--screen", screen})
                     : RunBdayctl(previewed.path(), {"preview", "--screen", screen}, On(date));
      EXPECT_EQ(shown.exit_status, 0) << shown.standard_error;
      EXPECT_EQ(shown.standard_output, text::Cp437ToUtf8(written, text::Controls::kAsIs));
    }
    EXPECT_EQ(SnapshotOf(previewed.path()), before);
  }
}

// A host with one corpus screen as its WELCOME template, no user file and
// no screen yet: the run creates both, the preview neither.
void LayCorpusHost(const fs::path& root, const fs::path& screen) {
  WriteFile(root / "bday.dat", ConfigText("gfiles/", "data/"));
  fs::create_directories(root / "data");
  fs::create_directories(root / "gfiles");
  fs::copy_file(screen, root / "data" / "WELCOME.ORI");
}

TEST(Preview, EveryCorpusScreenAsATemplateShowsWhatBdayWrites) {
  BDAY_LINUX_ONLY("the date bdayctl takes as today, set by faketime");
  int screens = 0;
  for (const auto& entry : fs::directory_iterator(Corpus())) {
    if (entry.path().extension() == ".md") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++screens;
    TempDir real;
    TempDir previewed;
    LayCorpusHost(real.path(), entry.path());
    LayCorpusHost(previewed.path(), entry.path());
    ASSERT_EQ(RunBday(real.path(), {.date = "2024-07-04"}).exit_status, 0);
    const TreeSnapshot before = SnapshotOf(previewed.path());
    const RunResult raw = RunBdayctl(previewed.path(), {"preview", "--raw"}, On("2024-07-04"));
    EXPECT_EQ(raw.exit_status, 0) << raw.standard_error;
    EXPECT_EQ(raw.standard_output, ReadFile(real / "gfiles" / "WELCOME"));
    EXPECT_EQ(SnapshotOf(previewed.path()), before);
  }
  EXPECT_GT(screens, 0);
}

// Trims the line ends and blanks a log line or console report has around it.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.erase(0, 1);
  return text;
}

struct FailingNight {
  const char* name;
  std::string config;  // empty: no bday.dat
  bool unprivileged = false;
  std::string logged_in;  // where bday leaves its line; empty: on the console
  std::string meaning;
  std::function<void(const fs::path&)> change = [](const fs::path&) {};
  std::string swallowed = {};  // the line bday sends to NULL:, where nobody sees it
};

TEST(Preview, ARunThatWouldFailPrintsTheLineBdayLeavesAndExits1) {
  BDAY_LINUX_ONLY("the date bdayctl takes as today, set by faketime, and unprivileged users");
  const std::vector<FailingNight> nights = {
      {"a missing screen directory", ConfigText("gfils/", "data/"), false, "data/BDERROR",
       "a directory on the way does not exist"},
      {"a missing data directory", ConfigText("gfiles/", "dat/"), false, "",
       "a directory on the way does not exist"},
      {"a screen the user may not write", ConfigText("gfiles/", "data/"), true, "data/BDERROR",
       "access denied"},
      // The first template read is a read of NULL: (54), and the log goes
      // there too: bday leaves nothing to see, and has failed all the same.
      {"the data prefix NULL:", ConfigText("gfiles/", "NULL:"), false, "",
       "swallows it, since the data prefix names it: a device used in the wrong direction",
       [](const fs::path&) {}, "ERROR # 54 OCCURRED ON 07-04-2024"},
      // The screen's open finds nothing to create through the link (53),
      // and the copy's first write meets the channel not open.
      {"a screen linked into a missing directory", ConfigText("gfiles/", "data/"), false,
       "data/BDERROR", "a file that should be open is not",
       [](const fs::path& root) {
         fs::remove(root / "gfiles" / "welcome");
         fs::create_symlink("../nowhere/welcome", root / "gfiles" / "welcome");
       }},
  };
  for (const FailingNight& night : nights) {
    SCOPED_TRACE(night.name);
    TempDir real;
    TempDir previewed;
    for (const TempDir* dir : {&real, &previewed}) {
      CopyTree(SampleHost(), dir->path());
      fs::remove(*dir / "bday.dat");
      if (!night.config.empty()) WriteFile(*dir / "bday.dat", night.config);
      // Everything open to the unprivileged user but the screens' directory
      // and the second screen.
      for (const auto& entry : fs::recursive_directory_iterator(dir->path())) {
        fs::permissions(entry.path(), fs::perms::all);
      }
      fs::permissions(*dir / "gfiles" / "welcomec", fs::perms::owner_all);
      fs::permissions(*dir / "gfiles",
                      fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
      night.change(dir->path());
    }
    const RunResult run =
        RunBday(real.path(), {.date = "2024-07-04", .unprivileged = night.unprivileged});
    const std::string line = !night.swallowed.empty()  ? night.swallowed
                             : night.logged_in.empty() ? Trimmed(run.standard_error)
                                                       : Trimmed(ReadFile(real / night.logged_in));
    if (!night.swallowed.empty()) {
      EXPECT_EQ(run.standard_error, "");
      EXPECT_FALSE(fs::exists(real / "data" / "BDERROR"));
    }
    ASSERT_FALSE(line.empty());

    const TreeSnapshot before = SnapshotOf(previewed.path());
    const RunResult shown =
        RunBdayctl(previewed.path(), {"preview"}, On("2024-07-04", night.unprivileged));
    EXPECT_EQ(shown.exit_status, 1);
    EXPECT_EQ(shown.standard_output, "");
    EXPECT_NE(shown.standard_error.find("\"" + line + "\""), std::string::npos)
        << shown.standard_error << "\nwanted " << line;
    EXPECT_NE(shown.standard_error.find(night.meaning), std::string::npos) << shown.standard_error;
    EXPECT_EQ(SnapshotOf(previewed.path()), before);
  }
}

// Thirteen born on the day: the screen shows eleven, and preview names the
// two passed over on standard error, as check and status do.
TEST(Preview, ADayOfMoreUsersThanTheGreetingHoldsNamesThosePassedOver) {
  TempDir host;
  CopyTree(SampleHost(), host.path());
  std::string more;
  for (int i = 1; i <= 11; ++i) more += UserRecord("User " + std::to_string(i), "07-04");
  const fs::path users = host / "data" / "bday.usr";
  WriteFile(users, ReadFile(users) + more);
  const RunResult shown = RunBdayctl(host.path(), Preview("2024-07-04", "WELCOME"));
  EXPECT_EQ(shown.exit_status, 0);
  EXPECT_EQ(shown.standard_error,
            "bdayctl: note: data/bday.usr: 13 users share the birthday 07-04, and the greeting "
            "has room for 11: the run greets the first 11 in file order, so the file's order "
            "decides, and passes over record 380 (User 10), record 381 (User 11)\n");
  EXPECT_NE(shown.standard_output.find(PaddedName("User 9")), std::string::npos);
  EXPECT_EQ(shown.standard_output.find(PaddedName("User 10")), std::string::npos);
  // Another day, room for all: nothing said.
  const RunResult other = RunBdayctl(host.path(), Preview("2024-07-05", "WELCOME"));
  EXPECT_EQ(other.exit_status, 0);
  EXPECT_EQ(other.standard_error, "");
}

TEST(Preview, WhatCannotBeShownIsSaid) {
  BDAY_LINUX_ONLY("the date bdayctl takes as today, set by faketime");
  TempDir dir;
  CopyTree(SampleHost(), dir.path());
  fs::remove(dir / "data" / "welcomec.ori");
  const struct {
    std::vector<std::string> args;
    std::string config;
    int status;
    std::string says;
  } cases[] = {
      {{"preview", "--screen", "WELCOMEC"}, "", 1, "not rebuilt by the run of 07-04-2024"},
      {{"preview", "--screen", "WELCOMEX"}, "", 2, "WELCOMEX"},
      {{"preview", "--date", "2023-02-29"}, "", 2, "not a date"},
      {{"preview", "--raw", "--png", "x.png"}, "", 2, "excludes"},
      // The screens would go to standard output: the preview shows none of it.
      {{"preview"}, ConfigText("SCRN:", "data/"), 1, "names a device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    if (!c.config.empty()) WriteFile(dir / "bday.dat", c.config);
    const TreeSnapshot before = SnapshotOf(dir.path());
    const RunResult result = RunBdayctl(dir.path(), c.args, On("2024-07-04"));
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_NE(result.standard_error.find(c.says), std::string::npos) << result.standard_error;
    EXPECT_EQ(SnapshotOf(dir.path()), before);
  }
}

#ifndef _WIN32
// What is in `dir`: files by their bytes, links by their target.
std::map<std::string, std::string> Entries(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string& what = entries[entry.path().filename().string()];
    if (entry.is_symlink()) {
      what = "-> " + fs::read_symlink(entry).string();
    } else {
      what = entry.is_regular_file() ? ReadFile(entry.path()) : "(not a file)";
    }
  }
  return entries;
}

TEST(Preview, APngReplacesOnlyAFileAndNothingItDidNotMake) {
  BDAY_LINUX_ONLY("device nodes, FIFOs, sockets and links made by the test");
  if (!png::PngSupported()) GTEST_SKIP() << "this build has no PNG support";
  TempDir host;
  CopyTree(SampleHost(), host.path());
  const struct {
    std::string name;
    std::function<void(const fs::path&)> lay;  // in the directory of shot.png
    std::string says;                          // on standard error; empty: written
  } cases[] = {
      {"a character device",
       [](const fs::path& d) {
         ASSERT_EQ(::mknod((d / "shot.png").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
       },
       "shot.png: a character device, not a regular file; it is left as it is"},
      {"a FIFO", [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "shot.png").c_str(), 0666), 0); },
       "shot.png: a FIFO (named pipe), not a regular file; it is left as it is"},
      {"a socket", [](const fs::path& d) { MakeSocket(d / "shot.png"); },
       "shot.png: a socket, not a regular file; it is left as it is"},
      {"a directory", [](const fs::path& d) { fs::create_directory(d / "shot.png"); },
       "shot.png: a directory, not a regular file; it is left as it is"},
      {"a planted shot.png.part link to another file",
       [](const fs::path& d) {
         WriteFile(d / "victim", "keep me");
         fs::create_symlink("victim", d / "shot.png.part");
       },
       ""},
      {"the user's own shot.png.part",
       [](const fs::path& d) { WriteFile(d / "shot.png.part", "mine"); }, ""},
      {"a link to the picture",
       [](const fs::path& d) {
         WriteFile(d / "real.png", "old");
         fs::create_symlink("real.png", d / "shot.png");
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    c.lay(out.path());
    const std::map<std::string, std::string> before = Entries(out.path());
    const RunResult result =
        RunBdayctl(out.path(), {"--dir", host.path().string(), "preview", "--png", "shot.png"},
                   On("2024-07-04"));
    std::map<std::string, std::string> after = Entries(out.path());
    if (!c.says.empty()) {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_NE(result.standard_error.find(c.says), std::string::npos) << result.standard_error;
      EXPECT_EQ(after, before);
      continue;
    }
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    // The picture is where shot.png leads, and nothing else changed.
    const fs::path picture = fs::exists(out / "real.png") ? out / "real.png" : out / "shot.png";
    EXPECT_EQ(ReadFile(picture).substr(1, 3), "PNG");
    for (const auto& [name, bytes] : before) {
      if (out / name != picture) {
        EXPECT_EQ(after[name], bytes) << name;
      }
    }
    EXPECT_EQ(after.size(), before.size() + (before.contains("shot.png") ? 0 : 1));
  }
}

#endif  // device nodes, FIFOs and links made by the test

// A PNG decoder's checks, in Python's standard library: every chunk's CRC,
// the image data inflating to exactly one filter byte and one row of
// palette indices per line. Prints the width and height.
constexpr const char* kDecodePng = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
at, idat, header = 8, b'', None
while at < len(data):
    length, kind = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    crc, = struct.unpack('>I', data[at + 8 + length:at + 12 + length])
    assert zlib.crc32(kind + body) == crc, kind
    if kind == b'IHDR': header = struct.unpack('>IIBBBBB', body)
    if kind == b'IDAT': idat += body
    at += 12 + length
    if kind == b'IEND': break
width, height, depth, colour = header[:4]
channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
row = 1 + (width * depth * channels + 7) // 8
assert len(zlib.decompress(idat)) == height * row, 'image data'
print(width, height)
)";

TEST(Preview, APngIsEightyColumnsOfTheFontWide) {
  TempDir host;
  TempDir elsewhere;
  CopyTree(SampleHost(), host.path());
  // Nothing sets the date of a Windows program, and a build without PNG
  // support (the Windows one) refuses whatever the date.
  const RunResult result =
      RunBdayctl(elsewhere.path(), {"--dir", host.path().string(), "preview", "--png", "shot.png"},
                 kOnWindows ? ToolOptions{} : On("2024-07-04"));
  if (!png::PngSupported()) {
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.standard_error.find("no PNG support"), std::string::npos);
    EXPECT_FALSE(fs::exists(elsewhere / "shot.png"));
    const RunResult help = RunBdayctl(elsewhere.path(), {"--help"});
    EXPECT_NE(help.standard_output.find("no PNG support"), std::string::npos);
    return;
  }
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, "");
  // Named from where bdayctl was started, not from --dir.
  ASSERT_TRUE(fs::exists(elsewhere / "shot.png"));
  EXPECT_FALSE(fs::exists(host / "shot.png"));
  const std::string png = ReadFile(elsewhere / "shot.png");
  ASSERT_GE(png.size(), 33U);
  ASSERT_EQ(png.substr(12, 4), "IHDR");
  const auto byte = [&png](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(png[i]));
  };
  const unsigned width = (byte(16) << 24U) | (byte(17) << 16U) | (byte(18) << 8U) | byte(19);
  const unsigned height = (byte(20) << 24U) | (byte(21) << 16U) | (byte(22) << 8U) | byte(23);
  EXPECT_EQ(width, static_cast<unsigned>(png::kScreenColumns * png::kFontWidth));
  EXPECT_GT(height, 0U);
  EXPECT_EQ(height % 16, 0U);

  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not installed: the PNG was not decoded";
  }
  WriteFile(elsewhere / "decode.py", kDecodePng);
  const std::string command =
      "python3 " + (elsewhere / "decode.py").string() + " " + (elsewhere / "shot.png").string();
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char answer[64] = {};
  const bool read = std::fgets(answer, sizeof answer, pipe) != nullptr;
  EXPECT_EQ(pclose(pipe), 0) << "the PNG does not decode";
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(answer), std::to_string(width) + " " + std::to_string(height) + "\n");
}

}  // namespace
}  // namespace bday::testing
