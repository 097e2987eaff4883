// cmake --install of this build tree into a scratch DESTDIR, and what an
// operator gets from it: the programs, man pages that lint clean and follow
// man-pages(7), bdayctl(1) naming every command and option the program
// has, systemd units that systemd accepts and that start the installed
// programs, and a cron example whose line does tonight's job and never runs
// beside another run or an edit. Linux only, as the installation is (dist/CMakeLists.txt).
#ifndef _WIN32
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <regex>
#include <sstream>
#include <string_view>
#include <thread>

#include "tests/support/lock_waiter.h"
#include "tests/support/syscall_trace.h"
#include "tests/support/test_support.h"

namespace bday::testing {
namespace {

namespace fs = std::filesystem;

// Runs `args` (found on PATH) in `directory`, with `environment` added to
// this process's, no standard input, and both output streams captured; with
// a `fake_time` ("YYYY-MM-DD hh:mm:ss"), on a fake clock from then.
RunResult RunCommand(const std::vector<std::string>& args, const fs::path& directory,
                     const std::vector<std::string>& environment = {},
                     const std::string& fake_time = {}) {
  const TempDir scratch;
  std::vector<std::string> strings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // No shared memory of a process of this test's, made for its children.
    if (!std::string_view(*entry).starts_with("FAKETIME_SHARED=")) strings.emplace_back(*entry);
  }
  std::vector<std::string> added = environment;
  if (!fake_time.empty()) {
    const std::vector<std::string> settings = FakeClockSettings(fake_time);
    added.insert(added.end(), settings.begin(), settings.end());
  }
  strings.insert(strings.end(), added.begin(), added.end());
  std::string command_line = "cd " + directory.string() + " &&";
  for (const std::string& entry : added) command_line += " " + entry;
  for (const std::string& arg : args) command_line += " '" + arg + "'";
  std::vector<char*> envp;
  envp.reserve(strings.size() + 1);
  for (std::string& entry : strings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings = args;
  std::vector<char*> argv;
  argv.reserve(argv_strings.size() + 1);
  for (std::string& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const std::string out_path = (scratch / "stdout").string();
  const std::string err_path = (scratch / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  RunResult result;
  result.command_line = command_line;
  if (spawned != 0) {
    result.standard_error = args[0] + ": cannot be started";
    NoteRun(result);
    return result;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.standard_output = ReadFile(out_path);
  result.standard_error = ReadFile(err_path);
  NoteRun(result);
  if (!fake_time.empty()) {
    // The shell leaves libfaketime's shared memory behind when it ends.
    ForgetFakeClockOf(pid);
    result.wrapper_failure = WrapperFailure({}, result);
    if (!result.wrapper_failure.empty()) {
      ADD_FAILURE() << "the fake clock failed: " << result.wrapper_failure;
    }
  }
  return result;
}

bool HaveCommand(const std::string& name) {
  return RunCommand({"sh", "-c", "command -v " + name}, "/").exit_status == 0;
}

// The text of a roff source with the escapes this project's pages use
// turned into what they print: "\-" as "-", font changes dropped.
std::string PlainRoff(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  return std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
}

// One installation of the build tree for the whole suite: the tests only
// read it, or work on copies.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = std::make_unique<TempDir>();
    install_ = RunCommand({BDAY_CMAKE_COMMAND, "--install", BDAY_BUILD_DIR}, root_->path(),
                          {"DESTDIR=" + root_->path().string()});
  }
  static void TearDownTestSuite() { root_.reset(); }

  void SetUp() override {
    ASSERT_EQ(install_.exit_status, 0) << install_.standard_output << install_.standard_error;
  }

  // Where `full_path`, an absolute path of the installation, is under DESTDIR.
  static fs::path Staged(const std::string& full_path) {
    return root_->path() / fs::path(full_path).relative_path();
  }
  static fs::path Program(const std::string& name) {
    return Staged(std::string(BDAY_INSTALL_BINDIR) + "/" + name);
  }
  static fs::path ManPage(const std::string& page) {
    return Staged(std::string(BDAY_INSTALL_MANDIR) + "/man" + page.substr(page.size() - 1) + "/" +
                  page);
  }
  static fs::path Unit(const std::string& name) {
    return Staged(std::string(BDAY_INSTALL_UNITDIR) + "/" + name);
  }
  static fs::path Doc(const std::string& name) {
    return Staged(std::string(BDAY_INSTALL_DOCDIR) + "/" + name);
  }
  // Where bash-completion looks for a command's completion, by its name.
  static fs::path Completion(const std::string& name) {
    return Staged(std::string(BDAY_INSTALL_DATADIR) + "/bash-completion/completions/" + name);
  }

  static std::unique_ptr<TempDir> root_;
  static RunResult install_;
};

std::unique_ptr<TempDir> Installed::root_;
RunResult Installed::install_;

TEST_F(Installed, EveryPartIsInItsPlaceAndNothingElse) {
  std::set<std::string> files;
  for (const std::string& path : PathsUnder(root_->path())) {
    if (path.back() != '/') files.insert(path);
  }
  std::set<std::string> expected;
  for (const fs::path& path :
       {Program("bday"), Program("bdayctl"), ManPage("bday.1"), ManPage("bdayctl.1"),
        ManPage("bday.5"), Unit("bday@.service"), Unit("bday@.timer"), Doc("README.md"),
        Doc("examples/bday.cron"), Completion("bdayctl")}) {
    expected.insert(fs::relative(path, root_->path()).string());
  }
  for (const auto& [path, bytes] : FilesUnder(fs::path(BDAY_SOURCE_DIR) / "examples" / "host")) {
    expected.insert(fs::relative(Doc("examples/host/" + path), root_->path()).string());
    EXPECT_EQ(ReadFile(Doc("examples/host/" + path)), bytes) << path;
  }
  if (!std::string_view(BDAY_INSTALL_PNG_MODULE).empty()) {
    expected.insert(fs::relative(Staged(BDAY_INSTALL_PNG_MODULE), root_->path()).string());
  }
  EXPECT_EQ(files, expected);

  for (const char* name : {"bday", "bdayctl"}) {
    const auto mode = fs::status(Program(name)).permissions();
    EXPECT_NE(mode & fs::perms::others_exec, fs::perms::none) << name;
  }
  const RunResult version = RunCommand({Program("bdayctl").string(), "--version"}, "/");
  EXPECT_EQ(version.standard_output, std::string("bdayctl ") + BDAY_VERSION + "\n");
}

TEST_F(Installed, ManPagesLintCleanAndKeepTheSectionOrderOfManPages7) {
  if (!HaveCommand("mandoc") || !HaveCommand("man")) GTEST_SKIP() << "needs mandoc and man-db";
  // man-pages(7), "Sections within a manual page".
  const std::vector<std::string> order = {
      "NAME",        "LIBRARY",        "SYNOPSIS",  "CONFIGURATION", "DESCRIPTION", "OPTIONS",
      "EXIT STATUS", "RETURN VALUE",   "ERRORS",    "ENVIRONMENT",   "FILES",       "VERSIONS",
      "ATTRIBUTES",  "STANDARDS",      "NOTES",     "CAVEATS",       "BUGS",        "EXAMPLES",
      "AUTHORS",     "REPORTING BUGS", "COPYRIGHT", "SEE ALSO"};
  for (const char* page : {"bday.1", "bdayctl.1", "bday.5"}) {
    SCOPED_TRACE(page);
    const fs::path path = ManPage(page);
    const RunResult lint = RunCommand({"mandoc", "-Tlint", "-Wwarning", path.string()}, "/");
    EXPECT_EQ(lint.exit_status, 0);
    EXPECT_EQ(lint.standard_output + lint.standard_error, "");
    const RunResult shown =
        RunCommand({"man", "--warnings", "-l", path.string()}, "/", {"MANWIDTH=80"});
    EXPECT_EQ(shown.exit_status, 0);
    EXPECT_EQ(shown.standard_error, "");
    EXPECT_NE(shown.standard_output.find("NAME"), std::string::npos);
    // Every character has a glyph on a plain terminal as on a UTF-8 one:
    // groff with all its warnings, which man --warnings leaves out.
    if (HaveCommand("groff")) {
      for (const char* device : {"-Tascii", "-Tutf8"}) {
        const RunResult typeset =
            RunCommand({"groff", "-ww", "-z", "-man", device, path.string()}, "/");
        EXPECT_EQ(typeset.exit_status, 0) << device;
        EXPECT_EQ(typeset.standard_error, "") << device;
      }
    }

    const std::string source = ReadFile(path);
    EXPECT_NE(source.find(std::string("\"bday ") + BDAY_VERSION + "\""), std::string::npos)
        << "the page's footer names the version";
    std::vector<std::string> headings;
    for (const std::string& line : Lines(source)) {
      if (line.starts_with(".SH ")) headings.push_back(line.substr(4));
    }
    ASSERT_FALSE(headings.empty());
    EXPECT_EQ(headings.front(), "NAME");
    EXPECT_EQ(headings.back(), "SEE ALSO");
    std::ptrdiff_t last = -1;
    for (const std::string& heading : headings) {
      const auto found = std::find(order.begin(), order.end(), heading);
      ASSERT_NE(found, order.end()) << heading << " is not a heading of man-pages(7)";
      EXPECT_GT(found - order.begin(), last) << heading << " is out of order";
      last = found - order.begin();
    }
  }
}

// The page documents what the program offers: each command of
// "bdayctl --help", and each long option of it and of "bdayctl CMD --help".
TEST_F(Installed, BdayctlPageNamesEveryCommandAndOptionOfTheProgram) {
  const std::string page = PlainRoff(ReadFile(ManPage("bdayctl.1")));
  const std::string bdayctl = Program("bdayctl").string();
  const std::regex option(R"(^\s+(?:-\w,)?(--[\w-]+))");

  auto options_of = [&](const std::vector<std::string>& args) {
    std::vector<std::string> found;
    const RunResult help = RunCommand(args, "/");
    EXPECT_EQ(help.exit_status, 0) << help.standard_error;
    for (const std::string& line : Lines(help.standard_output)) {
      std::smatch match;
      if (std::regex_search(line, match, option) && match[1] != "--help") {
        found.push_back(match[1]);
      }
    }
    return std::make_pair(found, help.standard_output);
  };

  const auto [global_options, help] = options_of({bdayctl, "--help"});
  std::vector<std::string> commands;
  bool in_commands = false;
  for (const std::string& line : Lines(help)) {
    if (line.starts_with("Subcommands:")) {
      in_commands = true;
    } else if (in_commands && line.starts_with("  ")) {
      commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  ASSERT_FALSE(commands.empty()) << help;
  for (const std::string& name : global_options) {
    EXPECT_NE(page.find(name), std::string::npos) << "bdayctl " << name;
  }
  for (const std::string& command : commands) {
    const std::regex entry(R"(\.TP\n(?:\.B[IR]? )?)" + command + R"(\b)");
    EXPECT_TRUE(std::regex_search(page, entry)) << "no entry for the command " << command;
    for (const std::string& name : options_of({bdayctl, command, "--help"}).first) {
      EXPECT_NE(page.find(name), std::string::npos) << "bdayctl " << command << " " << name;
    }
  }
}

// A host with bday.dat and the three templates of the sample host.
void CopySampleHost(const fs::path& to) {
  fs::copy(fs::path(BDAY_SOURCE_DIR) / "examples" / "host", to, fs::copy_options::recursive);
}

// The greeting for the sample host's two users born on 4 July.
std::string SampleGreetingFor0704(const fs::path& host) {
  const std::string users = ReadFile(host / "data" / "bday.usr");
  std::vector<std::string> names;
  for (std::size_t at = 0; at + 36 <= users.size(); at += 36) {
    if (users.compare(at + 31, 5, "07-04") == 0) names.push_back(users.substr(at, 31));
  }
  EXPECT_EQ(names.size(), 2U);
  return Greeting(names);
}

// init --sample takes the templates of the sample host where the package
// put it, found from the installed program; a night on the host it made
// greets as the sample does.
TEST_F(Installed, InitTakesTheSampleTemplatesFromTheInstallation) {
  BDAY_LINUX_ONLY("faketime");
  TempDir dir;
  const RunResult init =
      RunCommand({Program("bdayctl").string(), "init", "host", "--sample"}, dir.path());
  ASSERT_EQ(init.exit_status, 0) << init.standard_output << init.standard_error;
  const fs::path sample = Doc("examples/host");
  const fs::path host = dir / "host";
  for (const char* name : {"WELCOME", "WELCOMEC", "WELCOMEG"}) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
    EXPECT_EQ(ReadFile(host / "data" / (std::string(name) + ".ORI")),
              ReadFile(sample / "data" / (lower + ".ori")))
        << name;
  }
  EXPECT_NE(init.standard_output.find("from the sample " + sample.string() + "/data/welcome.ori"),
            std::string::npos)
      << init.standard_output;

  WriteFile(host / "data" / "BDAY.USR", ReadFile(sample / "data" / "bday.usr"));
  ASSERT_EQ(RunBday(host, {.date = "2024-07-04"}).exit_status, 0);
  EXPECT_EQ(ReadFile(host / "gfiles" / "WELCOME"),
            ReadFile(sample / "data" / "welcome.ori") + SampleGreetingFor0704(sample));
}

// A sample host that lacks a template is found out before init makes
// anything: what it made before it failed would be a host half made, with
// bday.dat and some templates but not all.
TEST_F(Installed, InitWithASampleHostNotAllThereMakesNothing) {
  TempDir dir;
  // A copy of the installation, so that the staged one stays whole.
  const fs::path copy = dir / "installed";
  fs::copy(root_->path(), copy, fs::copy_options::recursive);
  const fs::path staged_doc = fs::relative(Doc("examples/host"), root_->path());
  fs::remove(copy / staged_doc / "data" / "welcomec.ori");
  const fs::path bdayctl = copy / fs::relative(Program("bdayctl"), root_->path());

  const RunResult init = RunCommand({bdayctl.string(), "init", "host", "--sample"}, dir.path());
  EXPECT_EQ(init.exit_status, 1) << init.standard_output;
  EXPECT_NE(init.standard_error.find("the sample's template of WELCOMEC cannot be read"),
            std::string::npos)
      << init.standard_error;
  EXPECT_EQ(PathsUnder(dir / "host"), std::set<std::string>{}) << init.standard_output;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The installed bdayctl draws with the module installed beside it, found
// from where the program is (here under DESTDIR, not the configured
// prefix), and no other command loads it.
TEST_F(Installed, BdayctlFindsItsPngModuleWhereverTheInstallationIs) {
  if (std::string_view(BDAY_INSTALL_PNG_MODULE).empty()) {
    GTEST_SKIP() << "this build has no PNG support";
  }
  if (!HaveCommand("strace")) GTEST_SKIP() << "needs strace";
  const TempDir scratch;
  CopySampleHost(scratch / "host");
  const std::string bdayctl = Program("bdayctl").string();
  const std::string png = (scratch / "shot.png").string();
  const std::string trace = (scratch / "trace").string();
  std::vector<std::string> drawing =
      Strace({"-f", "-qq", "-e", "trace=openat", "-o", trace, bdayctl});
  drawing.insert(drawing.end(), {"preview", "--date", "07-04", "--png", png});
  const RunResult drawn = RunCommand(drawing, scratch / "host");
  ASSERT_EQ(drawn.exit_status, 0) << drawn.standard_error;
  EXPECT_EQ(ReadFile(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  const std::string module = Staged(BDAY_INSTALL_PNG_MODULE).string();
  EXPECT_NE(ReadFile(trace).find('"' + module + '"'), std::string::npos) << ReadFile(trace);

  std::vector<std::string> listing =
      Strace({"-f", "-qq", "-e", "trace=openat", "-o", trace, bdayctl, "list"});
  const RunResult listed = RunCommand(listing, scratch / "host");
  ASSERT_EQ(listed.exit_status, 0) << listed.standard_error;
  EXPECT_EQ(ReadFile(trace).find("bdayctl-png"), std::string::npos) << ReadFile(trace);
}

TEST_F(Installed, UnitsPassSystemdVerifyAndStartTheInstalledPrograms) {
  if (!HaveCommand("systemd-analyze")) GTEST_SKIP() << "needs systemd-analyze";
  const TempDir scratch;
  const fs::path host = scratch / "srv" / "bbs";
  fs::create_directories(host);
  CopySampleHost(host);
  const std::string instance =
      Lines(RunCommand({"systemd-escape", "--path", host.string()}, "/").standard_output).at(0);

  // The units as installed, but with the programs they start looked for
  // under DESTDIR: a unit that starts anything else fails the verify.
  const std::string bindir = std::string(BDAY_INSTALL_BINDIR) + "/";
  std::string service = ReadFile(Unit("bday@.service"));
  for (std::size_t at = 0; (at = service.find("\nExecStart=" + bindir, at)) != std::string::npos;) {
    at += std::string("\nExecStart=").size();
    service.insert(at, root_->path().string());
  }
  const fs::path units = scratch / "units";
  fs::create_directories(units);
  WriteFile(units / "bday@.service", service);
  fs::copy_file(Unit("bday@.timer"), units / "bday@.timer");
  fs::create_symlink("bday@.service", units / ("bday@" + instance + ".service"));
  fs::create_symlink("bday@.timer", units / ("bday@" + instance + ".timer"));

  // MANPATH lets verify find the pages that Documentation= names.
  const RunResult verify =
      RunCommand({"systemd-analyze", "verify", (units / ("bday@" + instance + ".service")).string(),
                  (units / ("bday@" + instance + ".timer")).string()},
                 "/", {"MANPATH=" + Staged(BDAY_INSTALL_MANDIR).string()});
  EXPECT_EQ(verify.exit_status, 0) << verify.standard_error;
  EXPECT_EQ(verify.standard_error, "");

  // What the service runs, run in the order it runs them, in %f.
  std::vector<std::string> commands;
  for (const std::string& line : Lines(service)) {
    if (line.starts_with("ExecStart=")) commands.push_back(line.substr(10));
  }
  ASSERT_EQ(commands.size(), 1U);
  EXPECT_TRUE(commands[0].ends_with("/bdayctl run")) << commands[0];
  // bdayctl run starts bday and judges its run: nothing for a good night;
  // the verdict into the journal and a failed unit for a failed one (a
  // read-only screen, here).
  const struct {
    const char* night;
    int status;
    std::string verdict;
  } nights[] = {
      {"a good night", 0, ""},
      {"a read-only screen", 1, "This run (07-04-2024) failed: "},
  };
  for (const auto& night : nights) {
    SCOPED_TRACE(night.night);
    if (night.status != 0) {
      fs::permissions(host / "gfiles" / "welcomec", fs::perms::owner_read);
    }
    const RunResult run = RunCommand({"sh", "-c", commands[0]}, host, {}, "2024-07-04 00:05:00");
    EXPECT_EQ(run.exit_status, night.status) << commands[0] << ": " << run.standard_error;
    const std::vector<std::string> words = Lines(run.standard_output);
    if (night.status == 0) {
      EXPECT_EQ(run.standard_output, "");
    } else {
      ASSERT_FALSE(words.empty());
      EXPECT_TRUE(words.back().starts_with(night.verdict)) << run.standard_output;
    }
    fs::permissions(host / "gfiles" / "welcomec", fs::perms::owner_all);
  }
  EXPECT_TRUE(EndsWith(ReadFile(host / "gfiles" / "welcome"), SampleGreetingFor0704(host)));
}

TEST_F(Installed, CronLineDoesTonightsJobAndNeverBesideAnEdit) {
  std::string path_setting;
  std::string job;
  for (const std::string& line : Lines(ReadFile(Doc("examples/bday.cron")))) {
    if (line.starts_with("PATH=")) path_setting = line.substr(5);
    if (!line.empty() && line[0] != '#' && line.find('=') > line.find(' ')) job = line;
  }
  ASSERT_EQ(path_setting.substr(0, path_setting.find(':')), BDAY_INSTALL_BINDIR);
  // minute hour day month weekday, the user, the command
  std::istringstream fields(job);
  std::array<std::string, 6> schedule;
  for (std::string& field : schedule) fields >> field;
  EXPECT_EQ(schedule, (std::array<std::string, 6>{"5", "0", "*", "*", "*", "bbs"})) << job;
  std::string command;
  std::getline(fields >> std::ws, command);
  // The one form every scheduler line of the project has.
  EXPECT_EQ(command, "cd /srv/bbs && bdayctl run");

  const TempDir scratch;
  const fs::path host = scratch / "host";
  CopySampleHost(host);
  ReplaceAll(command, "/srv/bbs", host.string());
  const std::string path = "PATH=" + Staged(BDAY_INSTALL_BINDIR).string() + ":/usr/bin:/bin";

  // While an edit (or another run) holds the host's edit lock, the run
  // waits for it, and starts bday only after it.
  const fs::path screen = host / "gfiles" / "welcome";
  const std::string yesterday = ReadFile(screen);
  {
    const int held = open((host / "data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::atomic<bool> ended = false;
    bool waiter_seen = false;
    std::string screen_while_held;
    std::thread holder([&] {
      waiter_seen = AwaitAWaiterForTheLockOf(host / "data", ended);
      screen_while_held = ReadFile(screen);
      close(held);
    });
    const RunResult waited = RunCommand({"sh", "-c", command}, "/", {path}, "2024-07-04 00:05:00");
    ended = true;
    holder.join();
    EXPECT_TRUE(waiter_seen);
    EXPECT_EQ(screen_while_held, yesterday);
    EXPECT_EQ(waited.exit_status, 0) << waited.standard_error;
    EXPECT_TRUE(EndsWith(ReadFile(screen), SampleGreetingFor0704(host)));
  }

  const RunResult run = RunCommand({"sh", "-c", command}, "/", {path}, "2024-07-04 00:05:00");
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_output + run.standard_error, "") << "cron would mail this";
  EXPECT_TRUE(EndsWith(ReadFile(screen), SampleGreetingFor0704(host)));
}

}  // namespace
}  // namespace bday::testing

#endif  // _WIN32
