// Nothing of the project waits on a file that is not one: a FIFO or a
// socket where bday.dat, the user file, a template or a screen belongs is
// refused before anything is read from it or written to it, by the real
// bday (75, through its log) and by every command of the real bdayctl
// (its name and what it is). Devices still work as they did: a screen that
// is a link to /dev/null, and a serial unit's node in a scratch device
// directory, opened without waiting and then read as a port is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fileio/file_channels.h"
#include "hosts/host_posix.h"
#include "tests/support/test_support.h"
#include "tests/support/unix_socket.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

// Long enough for any run here, under ASan on a loaded machine of two cores
// too; short enough that one that waits fails its test within a minute.
constexpr int kPatience = 60;

// bday.dat naming SCR/ and DATA/, a user with today's birthday (4 July),
// the templates of WELCOME and WELCOMEG, and an old WELCOME screen.
void LaySmallHost(const fs::path& dir) {
  LayHost(dir, {{"bday.dat", ConfigText("SCR/", "DATA/")},
                {"DATA/BDAY.USR", UserRecord("Ada Lovelace", "07-04")},
                {"DATA/WELCOME.ORI", "Welcome\r\n"},
                {"DATA/WELCOMEG.ORI", "Guests\r\n"},
                {"SCR/WELCOME", "old screen\r\n"}});
}

void MakeFifo(const fs::path& path) {
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << std::strerror(errno);
}

// The other end of a FIFO, held by the test: a byte waits in it, so a
// reader would find something and a writer would find a reader.
class HeldFifo {
 public:
  explicit HeldFifo(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_NONBLOCK)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::write(fd_, "x", 1), 1);
  }
  ~HeldFifo() { ::close(fd_); }
  HeldFifo(const HeldFifo&) = delete;
  HeldFifo& operator=(const HeldFifo&) = delete;

  // Everything in the FIFO now.
  [[nodiscard]] std::string Contents() const {
    std::string bytes;
    char buffer[64];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }

 private:
  int fd_;
};

TEST(NeverWait, BdayRefusesAFifoOrASocketWhereAFileBelongsWith75BeforeReadingIt) {
  const std::string rebuilt = "Welcome\r\n" + Greeting({PaddedName("Ada Lovelace")});
  const struct {
    std::string name;
    std::string special;  // what becomes a FIFO, or a socket
    bool socket;          // a socket instead of a FIFO
    std::string link;     // when set, this is a link to `special`
    std::string log;      // where the log line goes
    std::string welcome;  // SCR/WELCOME afterwards
  } cases[] = {
      {"bday.dat", "bday.dat", false, "", "BDERROR", "old screen\r\n"},
      {"the user file", "DATA/BDAY.USR", false, "", "DATA/BDERROR", "old screen\r\n"},
      {"the first template", "DATA/WELCOME.ORI", false, "", "DATA/BDERROR", "old screen\r\n"},
      {"a later template", "DATA/WELCOMEG.ORI", false, "", "DATA/BDERROR", rebuilt},
      {"a template, through a link", "DATA/FIFO", false, "DATA/WELCOMEG.ORI", "DATA/BDERROR",
       rebuilt},
      {"a template that is a socket", "DATA/WELCOME.ORI", true, "", "DATA/BDERROR",
       "old screen\r\n"},
      {"the user file, a socket", "DATA/BDAY.USR", true, "", "DATA/BDERROR", "old screen\r\n"},
  };
  for (const auto& c : cases) {
    for (const bool held : {false, true}) {
      if (held && c.socket) continue;
      SCOPED_TRACE(c.name + (held ? ", another process at its other end" : ""));
      const TempDir dir;
      LaySmallHost(dir.path());
      if (c.socket) {
        MakeSocket(dir / c.special);
      } else {
        MakeFifo(dir / c.special);
      }
      if (!c.link.empty()) {
        fs::remove(dir / c.link);
        fs::create_symlink(fs::path(c.special).filename(), dir / c.link);
      }
      std::optional<HeldFifo> other;
      if (held) other.emplace(dir / c.special);

      const RunResult run = RunBday(dir.path(), {.time_limit = kPatience});
      EXPECT_EQ(run.exit_status, 0) << "killed after " << kPatience << " s: it waited";
      EXPECT_EQ(run.standard_output, "");
      EXPECT_EQ(run.standard_error, "");
      EXPECT_EQ(ReadFile(dir / c.log), LogLine(75));
      EXPECT_EQ(ReadFile(dir / "SCR/WELCOME"), c.welcome);
      EXPECT_FALSE(fs::exists(dir / "SCR/WELCOMEG"));
      EXPECT_EQ(c.socket ? fs::is_socket(dir / c.special) : fs::is_fifo(dir / c.special), true);
      if (other) {
        EXPECT_EQ(other->Contents(), "x") << "the run read from it or wrote to it";
      }
    }
  }
}

TEST(NeverWait, BdayRefusesAFifoScreenAndLeavesItAsItWas) {
  const TempDir dir;
  LaySmallHost(dir.path());
  MakeFifo(dir / "SCR/WELCOME");
  const HeldFifo other(dir / "SCR/WELCOME");
  const RunResult run = RunBday(dir.path(), {.time_limit = kPatience});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(ReadFile(dir / "DATA/BDERROR"), LogLine(75));
  EXPECT_TRUE(fs::is_fifo(dir / "SCR/WELCOME"));
  EXPECT_EQ(other.Contents(), "x");
}

TEST(NeverWait, LinksToCharacterDevicesWorkAsBefore) {
  const TempDir dir;
  LaySmallHost(dir.path());
  // A screen nobody wants, swallowed; a template that reads as empty.
  fs::remove(dir / "SCR/WELCOME");
  fs::create_symlink("/dev/null", dir / "SCR/WELCOME");
  fs::remove(dir / "DATA/WELCOMEG.ORI");
  fs::create_symlink("/dev/null", dir / "DATA/WELCOMEG.ORI");
  const RunResult run = RunBday(dir.path(), {.time_limit = kPatience});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_FALSE(fs::exists(dir / "DATA/BDERROR"));
  EXPECT_EQ(fs::read_symlink(dir / "SCR/WELCOME"), "/dev/null");
  EXPECT_EQ(ReadFile(dir / "SCR/WELCOMEG"), Greeting({PaddedName("Ada Lovelace")}));
}

TEST(NeverWait, ASerialUnitIsOpenedWithoutWaitingThenReadAndWrittenAsAPort) {
  // A FIFO stands in for the node of COM1: a port's open waits for its
  // carrier unless asked not to, as a FIFO's waits for its other end.
  const TempDir dev;
  MakeFifo(dev / "ttyS0");
  const HeldFifo line(dev / "ttyS0");
  hosts::PosixHost host(dev.path().string());
  fileio::FileChannels channels(host);
  ASSERT_EQ(channels.OpenChannel(1, "COM1:9600,N,8,1", fileio::ChannelMode::kOutput, 128), 0);
  ASSERT_EQ(channels.WriteLine(1, "ATZ"), 0);
  channels.CloseAll();
  EXPECT_EQ(line.Contents(), "xATZ\r\n");

  // Opened for reading: the open does not wait, and the port is then
  // read as one, each read waiting for its bytes.
  fileio::Handle handle = -1;
  ASSERT_EQ(host.Open(host.DevicePath("COM1"), fileio::OpenHow::kReadWriteExisting, &handle), 0);
  EXPECT_EQ(::fcntl(handle, F_GETFL) & O_NONBLOCK, 0);
  host.Close(handle);

  // The same FIFO under a name where no unit's node is looked for is no
  // port: refused.
  fs::create_hard_link(dev / "ttyS0", dev / "LINE");
  EXPECT_EQ(host.ErrorNumberFor(
                host.Open((dev / "LINE").string(), fileio::OpenHow::kReadExisting, &handle)),
            fileio::kAccessDenied);
}

TEST(NeverWait, APrinterWithNobodyAtTheOtherEndFailsAtOnceInsteadOfWaiting) {
  // A FIFO stands in for the node of LPT1: with no reader, an open for
  // writing that may wait never returns; this one fails at once, as a unit
  // that is not there (57). With a reader, the line goes through.
  const TempDir dev;
  MakeFifo(dev / "lp0");
  hosts::PosixHost host(dev.path().string());
  {
    fileio::FileChannels channels(host);
    ASSERT_EQ(channels.OpenChannel(1, "LPT1:", fileio::ChannelMode::kOutput, 128), 0);
    EXPECT_EQ(channels.WriteLine(1, "page"), fileio::kDeviceError);
    channels.CloseAll();
  }
  const HeldFifo reader(dev / "lp0");
  fileio::FileChannels channels(host);
  ASSERT_EQ(channels.OpenChannel(1, "LPT1:", fileio::ChannelMode::kOutput, 128), 0);
  EXPECT_EQ(channels.WriteLine(1, "page"), 0);
  channels.CloseAll();
  EXPECT_EQ(reader.Contents(), "xpage\r\n");
}

TEST(NeverWait, EveryBdayctlCommandRefusesAFifoWithItsNameAndKind) {
  const std::string fifo = "a FIFO (named pipe), not a";
  const struct {
    std::string special;
    std::vector<std::string> args;
    int status;
    std::string says;  // in what the command prints on standard error, or on standard output
  } cases[] = {
      {"DATA/BDAY.USR", {"list"}, 1, "DATA/BDAY.USR: " + fifo + " file"},
      {"DATA/BDAY.USR", {"add", "Bob", "01-02"}, 1, "DATA/BDAY.USR: " + fifo + " file"},
      {"DATA/BDAY.USR", {"remove", "Ada Lovelace"}, 1, "DATA/BDAY.USR: " + fifo + " file"},
      {"DATA/BDAY.USR", {"import", "-"}, 1, "DATA/BDAY.USR: " + fifo + " file"},
      {"DATA/BDAY.USR",
       {"import", "--replace", "-"},
       1,
       "DATA/BDAY.USR: " + fifo + " regular file; it is left as it is"},
      {"DATA/BDAY.USR", {"export"}, 1, "DATA/BDAY.USR: " + fifo + " file"},
      {"DATA/BDAY.USR", {"check"}, 1, "DATA/BDAY.USR on disk): " + fifo + " file"},
      {"DATA/BDAY.USR", {"status"}, 1, "DATA/BDAY.USR is " + fifo + " file"},
      {"DATA/BDAY.USR", {"preview"}, 1, "ERROR # 75"},
      {"DATA/BDAY.USR", {"preview"}, 1, "DATA/BDAY.USR is " + fifo + " file"},
      {"DATA/WELCOME.ORI", {"check"}, 1, "DATA/WELCOME.ORI: " + fifo + " file"},
      {"DATA/WELCOME.ORI", {"preview"}, 1, "DATA/WELCOME.ORI is " + fifo + " file"},
      {"bday.dat", {"list"}, 2, "bday.dat: " + fifo + " file"},
      {"bday.dat", {"add", "Bob", "01-02"}, 2, "bday.dat: " + fifo + " file"},
      {"bday.dat", {"check"}, 2, "bday.dat: " + fifo + " file"},
      {"bday.dat", {"status"}, 1, "bday.dat: " + fifo + " file"},
      {"bday.dat", {"preview"}, 2, "bday.dat: " + fifo + " file"},
      // A FIFO to import from is read when it has a writer; this one has none.
      {"", {"import", "ROWS"}, 1, "ROWS: a FIFO (named pipe) that no process writes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.special + " " + c.args.front());
    const TempDir dir;
    LaySmallHost(dir.path());
    MakeFifo(dir / (c.special.empty() ? "ROWS" : c.special));
    const RunResult run =
        RunBdayctl(dir.path(), c.args, {.date = "2024-07-04", .time_limit = kPatience});
    EXPECT_EQ(run.exit_status, c.status) << run.standard_error;
    EXPECT_NE((run.standard_error + run.standard_output).find(c.says), std::string::npos)
        << run.standard_error << run.standard_output;
    EXPECT_TRUE(fs::is_fifo(dir / (c.special.empty() ? "ROWS" : c.special)));
  }
}

TEST(NeverWait, BdayReadsNoRecordFromADeviceUserFile) {
  // The system gives a device's length as 0: the run greets nobody and
  // leaves the link alone.
  const TempDir dir;
  LaySmallHost(dir.path());
  fs::remove(dir / "DATA/BDAY.USR");
  fs::create_symlink("/dev/zero", dir / "DATA/BDAY.USR");
  const RunResult run = RunBday(dir.path(), {.time_limit = kPatience});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_FALSE(fs::exists(dir / "DATA/BDERROR"));
  EXPECT_EQ(ReadFile(dir / "SCR/WELCOME"), "Welcome\r\n" + Greeting({}));
  EXPECT_EQ(fs::read_symlink(dir / "DATA/BDAY.USR"), "/dev/zero");
}

TEST(NeverWait, EveryBdayctlCommandRefusesADeviceWithItsNameAndKind) {
  // A device that never ends (/dev/zero) or that is empty (/dev/null),
  // reached as a file: refused before anything is read, as a FIFO is, or
  // (a template) read as the run reads it, as 0 bytes long.
  const std::string zero = "a character device, not a file";
  const std::string run_reads = "a run finds it 0 bytes long, reads no record from it";
  const struct {
    std::string link;  // made a link to `device`; empty: --file names it
    std::string device;
    std::vector<std::string> args;
    int status;
    std::string says;  // in what the command prints on standard error, or on standard output
  } cases[] = {
      {"", "/dev/zero", {"list"}, 1, "/dev/zero: " + zero},
      {"", "/dev/zero", {"add", "Bob", "01-02"}, 1, "/dev/zero: " + zero},
      {"", "/dev/zero", {"remove", "Ada Lovelace"}, 1, "/dev/zero: " + zero},
      {"", "/dev/zero", {"import", "ROWS"}, 1, "/dev/zero: " + zero},
      {"", "/dev/zero", {"export"}, 1, "/dev/zero: " + zero},
      {"", "/dev/zero", {"check"}, 1, "/dev/zero: " + zero},
      {"", "/dev/null", {"list"}, 1, "/dev/null: " + zero},
      {"", "/dev/null", {"add", "Bob", "01-02"}, 1, "/dev/null: " + zero},
      {"", "/dev/null", {"export"}, 1, "/dev/null: " + zero},
      {"DATA/BDAY.USR", "/dev/zero", {"list"}, 1, "DATA/BDAY.USR: " + zero + ": " + run_reads},
      {"DATA/BDAY.USR", "/dev/zero", {"add", "Bob", "01-02"}, 1, "DATA/BDAY.USR: " + zero},
      {"DATA/BDAY.USR", "/dev/zero", {"remove", "Ada Lovelace"}, 1, "DATA/BDAY.USR: " + zero},
      {"DATA/BDAY.USR", "/dev/zero", {"import", "ROWS"}, 1, "DATA/BDAY.USR: " + zero},
      {"DATA/BDAY.USR", "/dev/zero", {"export"}, 1, "DATA/BDAY.USR: " + zero},
      {"DATA/BDAY.USR", "/dev/zero", {"check"}, 1, "DATA/BDAY.USR on disk): " + zero},
      {"DATA/BDAY.USR", "/dev/zero", {"status"}, 1, "DATA/BDAY.USR: " + zero + ": " + run_reads},
      // The run reads nothing from it, and the preview shows that.
      {"DATA/BDAY.USR", "/dev/zero", {"preview"}, 0, "Welcome"},
      {"DATA/WELCOME.ORI", "/dev/zero", {"check"}, 0, "DATA/WELCOME.ORI: " + zero},
      {"DATA/WELCOME.ORI", "/dev/zero", {"status"}, 1, "WELCOME"},
      // The system gives a template that is a device as 0 bytes long: the
      // run copies nothing of it, and the preview shows the greeting alone.
      {"DATA/WELCOME.ORI", "/dev/zero", {"preview"}, 0, "Happy Birthday to the following users"},
      {"DATA/WELCOMEG.ORI", "/dev/zero", {"preview", "--screen", "WELCOME"}, 0, "Welcome"},
      {"bday.dat", "/dev/zero", {"list"}, 2, "bday.dat: " + zero},
      {"bday.dat", "/dev/zero", {"add", "Bob", "01-02"}, 2, "bday.dat: " + zero},
      {"bday.dat", "/dev/zero", {"check"}, 2, "bday.dat: " + zero},
      {"bday.dat", "/dev/zero", {"status"}, 1, "bday.dat: " + zero},
      {"bday.dat", "/dev/zero", {"preview"}, 2, "bday.dat: " + zero},
      {"bday.dat", "/dev/null", {"list"}, 2, "bday.dat: " + zero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.link.empty() ? "--file " + c.device : c.link) + " " + c.args.front());
    const TempDir dir;
    LaySmallHost(dir.path());
    WriteFile(dir / "ROWS", "Bob,01-02\n");
    std::vector<std::string> args = c.args;
    if (c.link.empty()) {
      args.insert(args.begin(), {"--file", c.device});
    } else {
      fs::remove(dir / c.link);
      fs::create_symlink(c.device, dir / c.link);
    }
    const RunResult run =
        RunBdayctl(dir.path(), args, {.date = "2024-07-04", .time_limit = kPatience});
    EXPECT_EQ(run.exit_status, c.status) << run.standard_error;
    EXPECT_NE((run.standard_error + run.standard_output).find(c.says), std::string::npos)
        << run.standard_error << run.standard_output;
    if (!c.link.empty()) {
      EXPECT_EQ(fs::read_symlink(dir / c.link), c.device);
    }
    if (c.link != "DATA/BDAY.USR") {
      EXPECT_EQ(ReadFile(dir / "DATA/BDAY.USR"), UserRecord("Ada Lovelace", "07-04"));
    }
  }
}

}  // namespace
}  // namespace bday::testing
