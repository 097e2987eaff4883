/*
 * Sets up a host in one pass: InitHost holds the sample templates in memory, settles the two
 * prefixes from bday.dat or the options, then makes directories, the user file and the templates.
 * The prefixes come first because they decide every later name, and the directories come before
 * the files that go into them. What is made goes through Maker, which creates, gives away and
 * reports, and carries the owner, which may be dropped on the way. A failure leaves as a ToolError
 * and undoes nothing; a further run keeps the files it finds.
 */
#include "newhost/host_init.h"

#include <map>

#include "announcer/greeting.h"
#include "announcer/host_files.h"
#include "cli/tool_error.h"
#include "setup/host_reads.h"
#include "setup/host_setup.h"
#include "tonight/night_verdict.h"
#include "tonight/tonight.h"

namespace bday::newhost {
namespace {

// A screen or a sample template is read whole; none is near this long.
constexpr std::size_t kMostTemplateBytes = std::size_t{64} << 20;

// Keeps references to the options and to say, so it must not outlive the call that was handed
// them.
class Maker {
 public:
  Maker(const InitOptions& options, const std::function<void(const std::string&)>& say)
      : options_(options), say_(say) {}

  // Makes the file, gives it to the owner and says so; false when
  // something was there already.
  bool File(const std::string& path, std::string_view bytes, const std::string& what) {
    std::string words;
    switch (platform::MakeNewFile(path, bytes, &words)) {
      case platform::Made::kExisted:
        say_("kept " + path + ": it exists");
        return false;
      case platform::Made::kFailed:
        throw cli::ToolError::About(path, "cannot be made: " + words);
      case platform::Made::kMade:
        break;
    }
    // Given away before it is reported: when Own throws, no "made" line is said, and the error's
    // own words tell that the file is there.
    Own(path);
    say_("made " + path + what);
    return true;
  }

  // A directory that exists is passed over in silence and keeps its owner. The same one may well
  // come twice: the prefixes "bbs/gfiles/" and "bbs/data/" both name "bbs".
  void Directory(const std::string& path) {
    std::string words;
    switch (platform::MakeNewDirectory(path, &words)) {
      case platform::Made::kExisted:
        return;
      case platform::Made::kFailed:
        throw cli::ToolError::About(path, "the directory cannot be made: " + words);
      case platform::Made::kMade:
        break;
    }
    Own(path);
    say_("made " + path + "/");
  }

 private:
  void Own(const std::string& path) {
    if (!owner_) return;
    // Files that already have the right user and group need no call that could fail. When the
    // owner cannot be told, giving is tried all the same.
    const std::optional<platform::Account> now = platform::OwnerOf(path);
    if (now && now->uid == owner_->uid && now->gid == owner_->gid) return;
    std::string words;
    if (platform::GiveFile(path, *owner_, &words)) return;
    if (options_.owner_given) {
      throw cli::ToolError::About(path,
                                  "made, but cannot be given to " + owner_->name + ": " + words);
    }
    // The directory's owner, whom only root may give files to: what init
    // makes stays the maker's, and that is said once.
    say_("note: what init makes stays yours, not " + owner_->name +
         "'s, the owner of the directory: " + words + " (run init as root, or give --owner)");
    // With no owner left, later calls of Own return at once, which keeps the note to one, and
    // owner() tells InitHost's caller that nobody was given the files.
    owner_.reset();
  }

  const InitOptions& options_;
  // Initialized from options_, so it must stay declared after it. It is a copy, since Own may drop
  // it while the options stay as they were.
  std::optional<platform::Account> owner_ = options_.owner;

 public:
  [[nodiscard]] const std::optional<platform::Account>& owner() const { return owner_; }
  const std::function<void(const std::string&)>& say_;
};

// The prefixes of an existing bday.dat, which init keeps; the operator's
// other ones are said to be unused.
announcer::HostConfig KeptConfig(fileio::Host& host, const std::string& on_disk,
                                 const InitOptions& options,
                                 const std::function<void(const std::string&)>& say) {
  const setup::ConfigReading reading = setup::ReadHostConfig(host);
  if (reading.error != fileio::kOk) {
    throw cli::ToolError::About(on_disk, setup::ConfigProblem(reading) +
                                             "; init leaves it as it is: put it right, or move it "
                                             "away and run init again");
  }
  say("kept " + on_disk + ": it exists");
  // An empty option was not given and one equal to the kept prefix changes nothing, so both pass
  // without a note. With "gfiles/" kept, --screens art/ gets one.
  const auto unused = [&](const std::string& given, const std::string& kept, const char* option) {
    if (!given.empty() && given != kept) {
      say("note: " + std::string(option) + " " + given + " is not used: " + on_disk + " says \"" +
          kept + "\"");
    }
  };
  unused(options.screen_prefix, reading.config.screen_prefix, "--screens");
  unused(options.data_prefix, reading.config.data_prefix, "--data");
  return reading.config;
}

}  // namespace

// The prefixes go in exactly as given, with no separator added. They must stay the third and
// fourth lines, as the text above them says.
std::string ConfigBytes(std::string_view screen_prefix, std::string_view data_prefix) {
  std::string bytes = "bday settings: line 3 is put before each screen's name,\r\n";
  bytes += "line 4 before bday.usr, the templates (WELCOME.ORI, ...) and BDERROR\r\n";
  bytes.append(screen_prefix).append("\r\n");
  bytes.append(data_prefix).append("\r\n");
  return bytes;
}

std::string TemplateFromScreen(std::string_view screen, bool* greeted) {
  // Only the last kGreetingMost bytes are searched for a greeting; a shorter screen is searched
  // whole.
  const std::size_t from =
      screen.size() > announcer::kGreetingMost ? screen.size() - announcer::kGreetingMost : 0;
  const std::optional<std::vector<std::string>> names = tonight::GreetingAtEnd(screen.substr(from));
  if (greeted != nullptr) *greeted = names.has_value();
  // The greeting's length is found by building the block again from the names, so GreetingBlock
  // must give as many bytes as the screen ends in.
  const std::string_view body =
      names ? screen.substr(0, screen.size() - tonight::GreetingBlock(*names).size()) : screen;
  // A run cuts a longer line into lines of kMaxLineLength bytes, and ends a
  // line of that length where the template went on: such a line ends in
  // no CR LF of the template's own. Without it the run writes the screen
  // again as it stands.
  std::string made;
  made.reserve(body.size());
  std::size_t start = 0;
  while (start < body.size()) {
    const std::size_t end = body.find(fileio::kLineEnd, start);
    // The last piece has no line end of its own and gets none, whatever its length.
    if (end == std::string_view::npos) {
      made.append(body.substr(start));
      break;
    }
    const std::string_view line = body.substr(start, end - start);
    made.append(line);
    // Only a line of exactly kMaxLineLength bytes with no lone CR or LF in it loses its end. With
    // M for that length, lines of M, M and 5 bytes become one line of 2M + 5 bytes.
    if (line.size() != fileio::kMaxLineLength ||
        line.find_first_of("\r\n") != std::string_view::npos) {
      made.append(fileio::kLineEnd);
    }
    start = end + fileio::kLineEnd.size();
  }
  return made;
}

// Each separator after the first byte ends one directory, so parents come before what they hold:
// "a/b/" has them at 1 and 3, giving "a" and "a/b". What follows the last separator is the start
// of a file name and names no directory.
std::vector<std::string> PrefixDirectories(std::string_view prefix) {
  std::vector<std::string> directories;
  for (std::size_t at = 0; at < prefix.size(); ++at) {
    const bool separator = prefix[at] == '/'
#ifdef _WIN32
                           || prefix[at] == '\\'
#endif
        ;
    // A leading separator is the root, which is there; so is a drive
    // ("C:\\") on Windows.
    if (!separator || at == 0) continue;
#ifdef _WIN32
    if (prefix[at - 1] == ':') continue;
#endif
    directories.emplace_back(prefix.substr(0, at));
  }
  return directories;
}

std::optional<platform::Account> InitHost(fileio::Host& host, const InitOptions& options,
                                          const std::function<void(const std::string&)>& say) {
  fileio::ErrorNumber error = fileio::kOk;
  // The sample's templates are read before anything is made, so that a
  // sample host that is not all there leaves no half-made host behind.
  struct SampleTemplate {
    std::string on_disk;
    std::string bytes;
  };
  std::map<std::string_view, SampleTemplate> samples;
  for (const std::string_view variant : announcer::kWelcomeVariants) {
    if (options.sample.empty()) break;
    // The sample is looked up under the default data prefix, whatever prefix this host uses.
    const std::optional<setup::HostFile> sample = setup::LocateHostFile(
        host, options.sample + "/" + announcer::TemplateName(kDefaultDataPrefix, variant), &error);
    SampleTemplate& held = samples[variant];
    if (!sample || !sample->exists ||
        setup::ReadHead(host, sample->on_disk, kMostTemplateBytes, &held.bytes) != fileio::kOk) {
      throw cli::ToolError::About(
          options.sample, "the sample's template of " + std::string(variant) + " cannot be read");
    }
    held.on_disk = sample->on_disk;
  }
  Maker make(options, say);
  const std::string config_name(announcer::kConfigFileName);
  const std::optional<setup::HostFile> config = setup::LocateHostFile(host, config_name, &error);
  announcer::HostConfig prefixes;
  if (config && config->exists) {
    prefixes = KeptConfig(host, config->on_disk, options, say);
  } else {
    // An option left empty takes the default, so bday.dat is written with both prefixes settled.
    prefixes.screen_prefix =
        options.screen_prefix.empty() ? std::string(kDefaultScreenPrefix) : options.screen_prefix;
    prefixes.data_prefix =
        options.data_prefix.empty() ? std::string(kDefaultDataPrefix) : options.data_prefix;
    // Named as every document names it; any case is found alike.
    if (!make.File(config_name, ConfigBytes(prefixes.screen_prefix, prefixes.data_prefix),
                   " (screens: \"" + prefixes.screen_prefix + "\", data: \"" +
                       prefixes.data_prefix + "\")")) {
      // File found the name taken although the lookup gave no existing file. The prefixes standing
      // there then replace the chosen ones, or everything below would be made under names that
      // bday.dat does not give.
      prefixes = KeptConfig(host, config_name, options, say);
    }
  }

  for (const std::string* prefix : {&prefixes.screen_prefix, &prefixes.data_prefix}) {
    for (const std::string& directory : PrefixDirectories(*prefix)) make.Directory(directory);
  }

  const std::optional<setup::HostFile> users =
      setup::LocateHostFile(host, announcer::UserFileName(prefixes.data_prefix), &error);
  // When the lookup gives no file at all, the user file is neither kept nor made.
  if (users && users->exists) {
    say("kept " + users->on_disk + ": it exists");
  } else if (users) {
    make.File(users->on_disk, "", " (no users yet: add them with bdayctl add or bdayctl import)");
  }

  // For each variant the first that applies wins: a template already there, the host's own screen,
  // the sample. The sample thus never replaces what the host shows its callers.
  for (const std::string_view variant : announcer::kWelcomeVariants) {
    const std::optional<setup::HostFile> kept =
        setup::LocateHostFile(host, announcer::TemplateName(prefixes.data_prefix, variant), &error);
    const std::optional<setup::HostFile> screen =
        setup::LocateHostFile(host, announcer::ScreenName(prefixes.screen_prefix, variant), &error);
    if (!kept || !screen) continue;  // a device: nothing to make
    if (kept->exists) {
      say("kept " + kept->on_disk + ": it exists");
      continue;
    }
    std::string bytes;
    if (screen->exists) {
      if (setup::ReadHead(host, screen->on_disk, kMostTemplateBytes, &bytes) != fileio::kOk) {
        throw cli::ToolError::About(screen->on_disk, "cannot be read to make its template");
      }
      bool greeted = false;
      const std::string made = TemplateFromScreen(bytes, &greeted);
      // The result needs no look: if the name was taken meanwhile, File has already said that it
      // was kept.
      make.File(kept->on_disk, made,
                " from the screen " + screen->on_disk +
                    (greeted ? ", less the greeting it ended in" : ""));
      continue;
    }
    if (const auto sample = samples.find(variant); sample != samples.end()) {
      make.File(kept->on_disk, sample->second.bytes, " from the sample " + sample->second.on_disk);
      continue;
    }
    // Having neither is no error; the other variants are still handled.
    say("left " + screen->on_disk + " without a template: there is neither the screen nor " +
        kept->on_disk + ", so a run passes it over; put a template there, or run init --sample");
  }
  return make.owner();
}

}  // namespace bday::newhost
