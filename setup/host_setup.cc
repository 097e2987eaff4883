/*
 * Finds the files a bday run would use from the current directory, following the run's own name
 * lookup, and puts into words what would stop it. ReadHostConfig reads bday.dat into a
 * ConfigReading, which ConfigProblem turns into a message; names built from its prefixes go
 * through LocateHostFile to reach the spelling on disk. LocateUserFile ties these together for the
 * user file and throws at the first obstacle, so the order of its checks decides which message the
 * operator sees. The functions keep no state between calls and ask the host anew.
 */
#include "setup/host_setup.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "announcer/host_files.h"
#include "cli/tool_error.h"
#include "fileio/file_channels.h"
#include "fileio/file_names.h"
#include "platform/console_text.h"
#include "setup/host_reads.h"
#include "text/joined.h"
#include "text/plural.h"
#include "text/quoted.h"

namespace bday::setup {

using fileio::ErrorNumber;

// Splits as the run does: a line ends at a CR, together with the LFs right behind it, at
// kMaxLineLength bytes, or where the file ends, at a 1Ah byte or the last byte. So "a\r\n\nb\r"
// gives "a" and "b", while "a\nb\r" gives one line with the LF inside. Empty input gives no lines.
std::vector<RunLine> RunLines(std::string_view bytes, std::size_t most) {
  std::vector<RunLine> lines;
  std::size_t at = 0;
  const auto ended = [&] { return at >= bytes.size() || bytes[at] == fileio::kEndOfFile; };
  while (lines.size() < most && !ended()) {
    RunLine line;
    line.end = RunLine::End::kEndOfFile;
    while (!ended()) {
      // Tested before the next byte is taken, so a CR behind a full line is not swallowed: it ends
      // an empty line of its own on the next round. A file that stops exactly here gives
      // kEndOfFile instead, since the loop's condition comes first.
      if (line.text.size() == fileio::kMaxLineLength) {
        line.end = RunLine::End::kFull;
        break;
      }
      // In "x\n\ry\r" the first CR stands behind an LF and stays in the text; the second one ends
      // the line.
      const char byte = bytes[at++];
      // A CR right behind an LF of the line is kept in it.
      if (byte == '\r' && (line.text.empty() || line.text.back() != '\n')) {
        while (at < bytes.size() && bytes[at] == '\n') ++at;
        line.end = RunLine::End::kCr;
        break;
      }
      line.text.push_back(byte);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

namespace {

// How the `taken` lines the run read before it met the end of `bytes`
// ended: "the file has 2 lines ended by CR, and line 3 runs to the end of
// the file with no CR (2 LFs in it, which end no line for the run)". Empty
// when `bytes` (the file's start) does not give those lines.
std::string LinesTaken(std::string_view bytes, int taken) {
  // A run needs four lines, so no more are split. The count must agree with what the run got
  // before it failed; otherwise the words would describe other lines than the run saw, and
  // ConfigProblem falls back to a plain count.
  const std::vector<RunLine> lines = RunLines(bytes, 4);
  if (lines.size() != static_cast<std::size_t>(taken)) return {};
  std::size_t by_cr = 0;
  std::size_t full = 0;
  std::size_t lfs = 0;
  std::vector<std::string> lf_lines;  // "line 3"
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const RunLine& line = lines[i];
    by_cr += line.end == RunLine::End::kCr ? 1 : 0;
    full += line.end == RunLine::End::kFull ? 1 : 0;
    const auto in_line =
        static_cast<std::size_t>(std::count(line.text.begin(), line.text.end(), '\n'));
    lfs += in_line;
    if (in_line > 0) lf_lines.push_back(std::to_string(i + 1));
  }
  if (lines.empty()) {
    return bytes.empty() ? "the file is empty"
                         : "the file holds nothing before a 1Ah byte, which ends it for the run";
  }
  std::string words =
      "the file has " +
      (by_cr == 0 ? std::string("no line") : text::Counted(by_cr, "line", "lines")) +
      " ended by CR";
  if (full > 0) {
    words += ", " + text::Counted(full, "line", "lines") + " broken off at 255 bytes";
  }
  // Only the last line can end this way. RunLines goes no further than the first 1Ah, so if
  // `bytes` holds one, that is what stopped it.
  if (lines.back().end == RunLine::End::kEndOfFile) {
    const bool end_byte = bytes.find(fileio::kEndOfFile) != std::string_view::npos;
    words += ", and line " + std::to_string(lines.size()) + " runs to " +
             (end_byte ? "a 1Ah byte, which ends the file for the run," : "the end of the file") +
             " with no CR";
  }
  if (lfs > 0) {
    words += " (" + text::Counted(lfs, "LF", "LFs") + " inside " +
             (lf_lines.size() == 1 ? "line " : "lines ") + text::Joined(lf_lines, ", ", " and ") +
             ", which " + text::Plural(lfs, "ends", "end") + " no line for the run)";
  }
  return words;
}

}  // namespace

ConfigReading ReadHostConfig(fileio::Host& host) {
  fileio::FileChannels files(host);
  ConfigReading reading;
  {
    fileio::ErrorNumber ignored = fileio::kOk;
    const std::string name(announcer::kConfigFileName);
    if (const std::optional<HostFile> file = LocateHostFile(host, name, &ignored);
        file && file->exists) {
      // Left unread: a device may never end, or wait for input. The run
      // finds it 0 bytes long (the system's length of a device) and line 1
      // missing, when it may open it at all.
      if (FileKindOf kind = KindOf(host, file->on_disk); kind.device()) {
        const int refused = host.CheckWrite(file->on_disk, fileio::OpenHow::kReadExisting);
        reading.error = refused != 0 ? host.ErrorNumberFor(refused) : fileio::kReadPastEnd;
        reading.failed_line = refused != 0 ? 0 : 1;
        reading.kind = std::move(kind.words);
        reading.device = true;
        return reading;
      }
    }
  }
  // Thrown out of the callback to leave ReadConfigFile at the first error, which a later step
  // could otherwise overwrite. The type is local, so the handler below catches nothing else and
  // other exceptions pass on to the caller.
  struct Stop {};
  try {
    announcer::ReadConfigFile(files, reading.config,
                              [&reading](announcer::StepLocator where, ErrorNumber error) {
                                if (error == fileio::kOk) return;
                                reading.error = error;
                                reading.failed_line = announcer::ConfigLineOf(where);
                                throw Stop{};
                              });
  } catch (const Stop&) {
    // The first failure is the one to report.
  }
  // ConfigProblem names this directory when bday.dat is missing. If the host cannot tell it, the
  // string is cleared so that no partial answer gets into the message.
  if (reading.error == fileio::kFileNotFound && reading.failed_line == 0 &&
      host.CurrentDirectory(&reading.directory) != 0) {
    reading.directory.clear();
  }
  if (reading.error == fileio::kReadPastEnd) {
    fileio::ErrorNumber ignored = fileio::kOk;
    const std::string name(announcer::kConfigFileName);
    std::string head;
    if (const std::optional<HostFile> file = LocateHostFile(host, name, &ignored);
        file && file->exists && ReadHead(host, file->on_disk, 1 << 16, &head) == fileio::kOk) {
      reading.lines_taken = LinesTaken(head, reading.failed_line - 1);
    }
  }
  // The refusal may come from what the file is and not from its rights. When KindOf reports a kind
  // that a run refuses, its words are kept so that ConfigProblem names the kind as the cause.
  if (reading.error == fileio::kAccessDenied && reading.failed_line == 0) {
    fileio::ErrorNumber ignored = fileio::kOk;
    const std::string name(announcer::kConfigFileName);
    if (const std::optional<HostFile> file = LocateHostFile(host, name, &ignored)) {
      if (FileKindOf kind = KindOf(host, file->on_disk); kind.refused()) {
        reading.kind = std::move(kind.words);
      }
    }
  }
  return reading;
}

// Sets words for the four special kinds only; a plain file, a directory or a missing name leaves
// them empty. When Status fails, the result stays as constructed, so callers cannot tell that from
// a kind without words by looking at `words`.
FileKindOf KindOf(fileio::Host& host, const std::string& path) {
  fileio::FileStatus status;
  FileKindOf found;
  // A name the system cannot tell about is no kind of its own.
  if (host.Status(path, &status) != 0) return found;
  found.kind = status.kind;
  switch (status.kind) {
    case fileio::FileKind::kFifo:
      found.words = "a FIFO (named pipe)";
      break;
    case fileio::FileKind::kSocket:
      found.words = "a socket";
      break;
    case fileio::FileKind::kCharacterDevice:
      found.words = "a character device";
      break;
    case fileio::FileKind::kBlockDevice:
      found.words = "a block device";
      break;
    default:
      break;
  }
  return found;
}

// Looks at the user file, the error log and every variant's template and screen, and adds a clause
// for each that is of a kind a run refuses. A clause opens with "; ", so the note can be put
// straight behind other text; it is empty when there is nothing to say.
std::string SpecialFilesNote(fileio::Host& host, const announcer::HostConfig& config) {
  std::vector<std::string> names = {announcer::UserFileName(config.data_prefix),
                                    announcer::ErrorLogName(config.data_prefix)};
  for (const std::string_view variant : announcer::kWelcomeVariants) {
    names.push_back(announcer::TemplateName(config.data_prefix, variant));
    names.push_back(announcer::ScreenName(config.screen_prefix, variant));
  }
  std::string note;
  for (const std::string& name : names) {
    fileio::ErrorNumber error = fileio::kOk;
    const std::optional<HostFile> file = LocateHostFile(host, name, &error);
    if (!file || !file->exists) continue;
    if (const FileKindOf kind = KindOf(host, file->on_disk); kind.refused()) {
      note += "; " + file->on_disk + " is " + kind.words + ", not a file";
    }
  }
  return note;
}

// The order of the tests matters. A device may carry kReadPastEnd, so it has to be recognised
// before the branch on missing lines, and a refused kind carries kAccessDenied, so it has to come
// before the general branch. Call this only for a reading that failed: with kOk the last branch
// would still word a failure.
std::string ConfigProblem(const ConfigReading& reading) {
  const std::string name(announcer::kConfigFileName);
  if (reading.error == fileio::kFileNotFound && reading.failed_line == 0) {
    return name + ": not found in " + reading.directory +
           "; bday reads it from the directory it runs in (give that one with --dir DIR)";
  }
  if (reading.device) {
    return name + ": " + reading.kind + ", not a file: " +
           (reading.error == fileio::kReadPastEnd
                ? "the system gives its length as 0, so a run reads no line from it and logs "
                  "error 62 in BDERROR here"
                : "a run cannot open it: " + std::string(fileio::ErrorMeaning(reading.error)) +
                      " (error " + std::to_string(reading.error) + ")");
  }
  if (!reading.kind.empty()) {
    return name + ": " + reading.kind +
           ", not a file: a run refuses it as it refuses a directory (error 75), before "
           "reading anything";
  }
  if (reading.error == fileio::kReadPastEnd) {
    const int lines = reading.failed_line - 1;
    const std::string taken =
        reading.lines_taken.empty()
            ? "the run takes " + text::Counted(lines, "line", "lines") + " from the file"
            : reading.lines_taken;
    // A plain count of CR-ended lines reads on; more words end with a ';'.
    const bool plain = taken.ends_with(" ended by CR");
    return name + ": line " + std::to_string(reading.failed_line) + " is missing: " + taken +
           (plain ? " and" : ";") +
           " a run needs four (lines end in CR or CR LF; an LF alone does not end a line)";
  }
  std::string where = reading.failed_line == 0
                          ? std::string()
                          : " line " + std::to_string(reading.failed_line) + ":";
  return name + ":" + where +
         " cannot be read: " + std::string(fileio::ErrorMeaning(reading.error)) + " (error " +
         std::to_string(reading.error) + ")";
}

// PrepareName turns the name into the form a run opens, and FindStoredName then looks for its
// spelling on disk. No result with kOk in `error` means a device; no result with another value
// means a name that cannot be prepared. A result can also come with an error from the lookup, so
// callers that care must look at both.
std::optional<HostFile> LocateHostFile(fileio::Host& host, const std::string& name,
                                       ErrorNumber* error) {
  *error = fileio::kOk;
  fileio::PreparedName prepared;
  if (const ErrorNumber bad = fileio::PrepareName(name, &prepared); bad != fileio::kOk) {
    *error = bad;
    return std::nullopt;
  }
  if (prepared.device != fileio::Device::kNone) return std::nullopt;
  const fileio::StoredName stored = fileio::FindStoredName(host, prepared.text);
  *error = stored.error;
  return HostFile{name, stored.path, stored.found};
}

// The name as configured is shown only where the host ignores case and the prepared name leads to
// the very same on_disk; in other cases the operator needs the spelling on disk to find the file.
// The separators are replaced last, because the comparison needs the host's own form.
std::string ShownName(const fileio::Host& host, const HostFile& file) {
  if (!host.NamesIgnoreCase()) return file.on_disk;
  fileio::PreparedName prepared;
  if (fileio::PrepareName(file.named, &prepared) != fileio::kOk ||
      host.SystemName(prepared.text) != file.on_disk) {
    return file.on_disk;
  }
  std::string shown = host.SystemName(file.named);
  std::replace(shown.begin(), shown.end(), '/', fileio::kSeparator);
  return shown;
}

// Reports, for each part of the path, the names in the same directory that equal it except for
// case. With BDAY.USR and bday.usr both in data/, a lookup of data/BDAY.USR gives one entry for
// the directory "data/": `taken` is the one PickStoredName chooses and `left` holds the other,
// both with their full path. A device or a name that cannot be prepared gives an empty list.
std::vector<OtherSpelling> OtherSpellings(fileio::Host& host, const std::string& name) {
  std::vector<OtherSpelling> found;
  fileio::PreparedName prepared;
  if (host.NamesIgnoreCase() || fileio::PrepareName(name, &prepared) != fileio::kOk ||
      prepared.device != fileio::Device::kNone) {
    return found;
  }
  // The walk of the run's own lookup (fileio/file_names.cc), every part
  // listed, keeping the spellings it passes over.
  const std::string path = host.SystemName(prepared.text);
  std::string resolved;
  std::vector<std::string> names;
  // `resolved` grows part by part in the stored spelling, with the separators of `path`, so the
  // next listing is of the directory a run really enters. For data/BDAY.USR the first pass lists
  // "." and the second, with `start` at 5, lists "data/", or "DATA/" if that is what was picked.
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find_first_of(fileio::kDirectoryEnds, start);
    const bool last = end == std::string::npos;
    const std::string part = path.substr(start, last ? std::string::npos : end - start);
    if (!part.empty() && part != "." && part != "..") {
      // A directory that cannot be listed, or a part that is not stored, ends the walk; what was
      // found higher up is still returned.
      if (host.ListDirectory(start == 0 ? std::string(".") : resolved, &names) != 0) break;
      const std::optional<std::string> stored = fileio::PickStoredName(names, part);
      if (!stored) break;
      const std::string slash = last ? "" : std::string(1, path[end]);
      OtherSpelling spelling{resolved, {}, !last};
      spelling.taken.append(*stored).append(slash);
      for (const std::string& other : names) {
        if (other != *stored && fileio::SameIgnoringCase(other, part)) {
          std::string left = resolved;
          spelling.left.push_back(left.append(other).append(slash));
        }
      }
      if (!spelling.left.empty()) {
        // A listing may come in any order; sorting gives the same message for the same directory.
        std::sort(spelling.left.begin(), spelling.left.end());
        found.push_back(std::move(spelling));
      }
      resolved += *stored;
    } else {
      // Empty parts, "." and ".." have no spelling to choose and are copied. A leading slash makes
      // an empty first part, so the next pass lists "/".
      resolved += part;
    }
    if (last) break;
    resolved.push_back(path[end]);
    start = end + 1;
  }
  return found;
}

// Names that share a directory would each report its doubles again, so an entry whose `taken` is
// already in the list is dropped. With DATA/ beside data/, the user file and the templates under
// that prefix meet the same choice, and one entry remains.
std::vector<OtherSpelling> RunOtherSpellings(fileio::Host& host,
                                             const announcer::HostConfig& config) {
  std::vector<std::string> names = {announcer::UserFileName(config.data_prefix)};
  for (const std::string_view variant : announcer::kWelcomeVariants) {
    names.push_back(announcer::TemplateName(config.data_prefix, variant));
  }
  for (const std::string_view variant : announcer::kWelcomeVariants) {
    names.push_back(announcer::ScreenName(config.screen_prefix, variant));
  }
  names.push_back(announcer::ErrorLogName(config.data_prefix));
  std::vector<OtherSpelling> all;
  for (const std::string& name : names) {
    for (OtherSpelling& spelling : OtherSpellings(host, name)) {
      const bool seen = std::any_of(all.begin(), all.end(), [&](const OtherSpelling& other) {
        return other.taken == spelling.taken;
      });
      if (!seen) all.push_back(std::move(spelling));
    }
  }
  return all;
}

// Two names read "A and a differ only in case: a run takes A and leaves a as it is". `left` must
// hold at least one name, which OtherSpellings sees to.
std::string OtherSpellingWords(const OtherSpelling& spelling) {
  std::vector<std::string> every = {spelling.taken};
  every.insert(every.end(), spelling.left.begin(), spelling.left.end());
  return text::Joined(every, ", ", " and ") + " differ only in case: a run takes " +
         spelling.taken + " and leaves " + text::Joined(spelling.left, ", ", " and ") +
         (spelling.left.size() == 1 ? " as it is" : " as they are");
}

// Writes nothing unless there was a choice. The walk starts from file.named and not from on_disk,
// since it has to repeat the lookup from the spelling the lookup was given.
void NoteOtherSpellings(fileio::Host& host, const HostFile& file, std::ostream& err) {
  const std::vector<OtherSpelling> spellings = OtherSpellings(host, file.named);
  if (spellings.empty()) return;
  std::vector<std::string> words;
  words.reserve(spellings.size());
  for (const OtherSpelling& spelling : spellings) words.push_back(OtherSpellingWords(spelling));
  err << "bdayctl: using " << file.on_disk << (file.exists ? "" : " (not there yet)")
      << ", the user file a run uses: " << text::Joined(words, "; ") << '\n';
}

namespace {

namespace fs = std::filesystem;

// Why a directory on the way to `path` (named as the operator gave it) is
// not one that can be entered: the first that is missing, not a directory
// or may not be searched; empty when every one can.
std::string DirectoryProblem(fileio::Host& host, const fs::path& path) {
  // Collected from the innermost directory outwards and visited from the back, so the outermost
  // fault is found first. For a/b/c the visits are a, a/b, a/b/c, and ancestors[at + 1] is the
  // directory above ancestors[at]. The root is its own parent_path, so without the break the loop
  // would not end.
  std::vector<fs::path> ancestors;
  for (fs::path up = path.parent_path(); !up.empty(); up = up.parent_path()) {
    ancestors.push_back(up);
    if (up == up.root_path()) break;
  }
  // The file itself is asked about too, although its absence is no fault here: only a Status call
  // on it shows that the innermost directory may not be searched.
  ancestors.insert(ancestors.begin(), path);
  const auto shown = [](const fs::path& directory) {
    const std::string name = platform::Utf8FromPath(directory);
    return name.ends_with('/') ? name : name + "/";
  };
  for (std::size_t at = ancestors.size(); at-- > 0;) {
    fileio::FileStatus status;
    const int code = host.Status(platform::Utf8FromPath(ancestors[at]), &status);
    // What the name itself answered: a link is there, wherever it leads.
    const int error = status.link ? 0 : code;
    // The directory above may be listed but not searched.
    if (error != 0 && host.ErrorNumberFor(error) == fileio::kAccessDenied &&
        at + 1 < ancestors.size()) {
      // Refused access to a name points at the directory that holds it, so that one is named. The
      // outermost entry has none above it in the list and gets the general message below.
      return "the directory " + shown(ancestors[at + 1]) + " may not be searched (" +
             host.DescribeCode(error) + ")";
    }
    if (at == 0) break;  // the file itself may be missing
    if (error == 0 && !status.link && status.kind == fileio::FileKind::kMissing) {
      return "the directory " + shown(ancestors[at]) + " does not exist";
    }
    if (error != 0) return shown(ancestors[at]) + ": " + host.DescribeCode(error);
    if (status.kind != fileio::FileKind::kDirectory) {
      return platform::Utf8FromPath(ancestors[at]) + " is not a directory";
    }
  }
  return {};
}

}  // namespace

// Does for a name built from a prefix what DirectoryProblem does for a path given by the operator:
// each directory part goes through the run's lookup, so one stored in another case is accepted.
// The search for a slash starts at 1 to pass over a root slash. If no part shows a fault, the
// general meaning of kPathNotFound is the answer.
std::string RunDirectoryProblem(fileio::Host& host, const std::string& name) {
  for (std::size_t slash = name.find('/', 1); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    fileio::PreparedName prepared;
    if (fileio::PrepareName(name.substr(0, slash), &prepared) != fileio::kOk) continue;
    const fileio::StoredName stored = fileio::FindStoredName(host, prepared.text);
    const std::string shown = name.substr(0, slash + 1);
    if (stored.error != fileio::kOk || !stored.found) {
      return "the directory " + shown + " does not exist";
    }
    fileio::FileStatus status;
    const int error = host.Status(stored.path, &status);
    if (error == 0 && status.kind == fileio::FileKind::kMissing) {
      return "the directory " + shown + " does not exist";
    }
    if (error != 0 && host.ErrorNumberFor(error) == fileio::kAccessDenied) {
      // Starting at size - 2 skips the closing slash: "data/sub/" finds the slash at 4 and names
      // "data/", while "data/" finds none and names "./".
      const std::size_t up = shown.rfind('/', shown.size() - 2);
      return "the directory " + (up == std::string::npos ? "./" : shown.substr(0, up + 1)) +
             " may not be searched (" + host.DescribeCode(error) + ")";
    }
    if (error != 0) return shown + ": " + host.DescribeCode(error);
    if (status.kind != fileio::FileKind::kDirectory) {
      return name.substr(0, slash) + " is not a directory";
    }
  }
  return std::string(fileio::ErrorMeaning(fileio::kPathNotFound));
}

namespace {

// Throws when `path`, the user file about to be used, names nothing a
// command could read or create: a link that leads nowhere, or a place in a
// directory that is missing, is not one, or may not be searched.
void RequireReachable(fileio::Host& host, const std::string& named, const std::string& path) {
  fileio::FileStatus status;
  const int error = host.Status(path, &status);
  // Tested first because the link's own directories may be sound, and DirectoryProblem would then
  // find nothing to name.
  if (status.link && status.kind == fileio::FileKind::kMissing) {
    throw cli::ToolError::About(named,
                                "a symbolic link that leads nowhere (to " + status.target + ")");
  }
  if (error == 0 && status.kind != fileio::FileKind::kMissing) return;
  // What is left is a missing name or an error. If no directory is at fault and Status gave no
  // error, the function returns quietly, because a file that is merely missing can still be
  // created.
  if (const std::string problem = DirectoryProblem(host, platform::PathFromUtf8(path));
      !problem.empty()) {
    throw cli::ToolError::About(named, problem);
  }
  if (error != 0) throw cli::ToolError::About(named, host.DescribeCode(error));
}

}  // namespace

// When both prefixes hold NULs only the data prefix is described, as it already stops a run at the
// user file.
std::optional<NulPrefix> FindNulPrefix(fileio::Host& host, const announcer::HostConfig& config) {
  const bool data = config.data_prefix.find('\0') != std::string::npos;
  if (!data && config.screen_prefix.find('\0') == std::string::npos) return std::nullopt;
  // The run's own answer to a name with a NUL in it.
  fileio::Handle handle = -1;
  // Tries a name of one NUL, so that the number in the message is the host's own answer. Should
  // the open succeed, there is no error to translate and kSystemFailure is used.
  const int code = host.Open(std::string(1, '\0'), fileio::OpenHow::kReadExisting, &handle);
  if (code == 0) host.Close(handle);
  const ErrorNumber number = code == 0 ? fileio::kSystemFailure : host.ErrorNumberFor(code);
  NulPrefix found;
  found.what = std::string(data ? "line 4 (the data prefix) " : "line 3 (the screen prefix) ") +
               text::QuotedCp437(data ? config.data_prefix : config.screen_prefix,
                                 text::Escaping::kControlsOnly) +
               " holds NUL bytes, which no file name can hold, so a run fails with error " +
               std::to_string(number) +
               (data ? " at the user file and cannot write its error log either"
                     : " at the first screen whose template exists");
  std::string encoding;  // the one the bytes show, when they show one
  std::string head;
  ErrorNumber error = fileio::kOk;
  const std::optional<HostFile> config_file =
      LocateHostFile(host, std::string(announcer::kConfigFileName), &error);
  if (config_file && ReadHead(host, config_file->on_disk, 4096, &head) == fileio::kOk) {
    const auto nuls = static_cast<std::size_t>(std::count(head.begin(), head.end(), '\0'));
    // UTF-32's marks first: little-endian's begins as UTF-16's does.
    const std::pair<std::string_view, std::string_view> marks[] = {
        {std::string_view("\xFF\xFE\0\0", 4), "FFh FEh 00h 00h, the byte-order mark of UTF-32"},
        {std::string_view("\0\0\xFE\xFF", 4), "00h 00h FEh FFh, the byte-order mark of UTF-32"},
        {"\xFF\xFE", "FFh FEh, the byte-order mark of UTF-16"},
        {"\xFE\xFF", "FEh FFh, the byte-order mark of UTF-16"},
    };
    for (const auto& [mark, words] : marks) {
      if (!head.starts_with(mark)) continue;
      // The last six characters of the words are the encoding's name, so every entry in `marks`
      // must end with it. The iconv command below uses it as well.
      encoding = words.substr(words.size() - 6);
      found.what += std::string("; bday.dat begins with ") + std::string(words) +
                    ": it was most likely saved as " + encoding + ", which puts " +
                    (encoding == "UTF-32" ? "three NULs" : "a NUL") + " beside every letter";
      break;
    }
    // Without a mark the share of NULs decides. Plain letters have three in four bytes as UTF-32
    // and one in two as UTF-16; the limits sit lower, at two thirds and one quarter, so other
    // characters may be mixed in. In 100 bytes, 75 NULs give 225 >= 200, so UTF-32; 50 give 150 <
    // 200 but 200 >= 100, so UTF-16. Below a quarter no encoding is named, and the advice is to
    // remove the NULs.
    if (!encoding.empty()) {
      // Said above.
    } else if (3 * nuls >= 2 * head.size()) {
      encoding = "UTF-32";
      found.what += "; three NULs beside every letter: bday.dat was most likely saved as UTF-32";
    } else if (4 * nuls >= head.size()) {
      encoding = "UTF-16";
      found.what += "; a NUL beside every other byte: bday.dat was most likely saved as UTF-16";
    }
  }
  found.fix = !encoding.empty()
                  ? "save bday.dat as plain text (ASCII or CP437) with CR LF line ends, for "
                    "example with iconv -f " +
                        encoding + " -t CP437"
                  : std::string("remove the NUL bytes from ") + (data ? "line 4" : "line 3");
  return found;
}

// Compares the names as PrepareName leaves them, since names that differ as built can be one file
// in that form. The variant asked about is in the result itself, so a single entry means that its
// screen is its own.
std::vector<std::string> VariantsSharingScreen(const announcer::HostConfig& config,
                                               std::string_view variant) {
  const auto cut = [&config](std::string_view of) {
    fileio::PreparedName prepared;
    fileio::PrepareName(announcer::ScreenName(config.screen_prefix, of), &prepared);
    return prepared.text;
  };
  const std::string mine = cut(variant);
  std::vector<std::string> sharing;
  for (const std::string_view other : announcer::kWelcomeVariants) {
    if (other == variant || cut(other) == mine) sharing.emplace_back(other);
  }
  return sharing;
}

// Two cases differ from a plain missing file: a link whose target is missing, and a name the
// lookup reports as found though Status does not see it, as happens when the directory cannot be
// listed. For these, asking about the run's own open, for reading and writing with creation,
// decides how the sentence ends.
std::string MissingUserFile(fileio::Host& host, const HostFile& file) {
  std::string usual = "missing: a run creates it empty and greets nobody, ever";
  fileio::FileStatus status;
  const int unknown = host.Status(file.on_disk, &status);
  const bool dangling = status.link && status.kind == fileio::FileKind::kMissing;
  const bool unlisted =
      file.exists && !status.link && unknown == 0 && status.kind == fileio::FileKind::kMissing;
  if (!dangling && !unlisted) return usual;
  std::string directory =
      platform::Utf8FromPath(platform::PathFromUtf8(file.on_disk).parent_path());
  directory = directory.empty() ? "./" : directory + "/";
  const std::string what =
      dangling ? "a symbolic link that leads nowhere (to " + status.target + ")"
               : "not there, and this user may not list " + directory +
                     ", so a run as this user takes the name as it is and cannot find the user "
                     "file under another spelling";
  const int code = host.CheckWrite(file.on_disk, fileio::OpenHow::kReadWriteCreate);
  const ErrorNumber create = host.ErrorNumberFor(code);
  if (create == fileio::kOk) {
    return what + ": a run creates it empty" + (dangling ? " where the link points" : "") +
           " and greets nobody";
  }
  // An open that creates the file cannot fail for want of the file itself, so this answer means
  // that its directory is missing.
  if (create == fileio::kFileNotFound) {
    return what +
           ", into a directory that does not exist: a run cannot create it, goes on "
           "with the user file not open and fails with error 52";
  }
  return what + ": a run cannot create it (" + host.DescribeCode(code) + ") and fails with error " +
         std::to_string(create);
}

// A given path is used as it stands, without bday.dat or the run's lookup; otherwise the name
// comes from the data prefix. The file returned may still be missing, with `exists` false, but its
// directories have been checked.
HostFile LocateUserFile(fileio::Host& host, const std::string& given) {
  if (!given.empty()) {
    RequireReachable(host, given, given);
    const FileKindOf kind = KindOf(host, given);
    if (kind.device()) throw cli::ToolError::About(given, kind.words + ", not a file");
    return HostFile{given, given, kind.kind != fileio::FileKind::kMissing};
  }
  const ConfigReading reading = ReadHostConfig(host);
  if (reading.error != fileio::kOk) throw cli::ToolError(ConfigProblem(reading), cli::kExitUsage);
  // Caught before a file name is built from the prefix. NULs in the screen prefix alone do not
  // touch the user file and are let through here.
  if (const std::optional<NulPrefix> nul = FindNulPrefix(host, reading.config);
      nul && reading.config.data_prefix.find('\0') != std::string::npos) {
    throw cli::ToolError::About(announcer::kConfigFileName, nul->what + "; " + nul->fix,
                                cli::kExitUsage);
  }

  const std::string name = announcer::UserFileName(reading.config.data_prefix);
  ErrorNumber error = fileio::kOk;
  std::optional<HostFile> file = LocateHostFile(host, name, &error);
  if (!file) {
    throw cli::ToolError::About(name,
                                "the data prefix (line 4 of bday.dat) names a device, so there is "
                                "no user file to work on; name one with --file PATH",
                                cli::kExitUsage);
  }
  // Kept apart from other errors because RunDirectoryProblem can walk the name and say which
  // directory is at fault.
  if (error == fileio::kPathNotFound) {
    throw cli::ToolError::About(
        name, RunDirectoryProblem(host, name) + " (the data prefix is line 4 of bday.dat)");
  }
  if (error != fileio::kOk) {
    throw cli::ToolError::About(name, std::string(fileio::ErrorMeaning(error)) +
                                          " (the data prefix is line 4 of bday.dat)");
  }
  // From here on the stored spelling is used, so the checks apply to the very file a run would
  // open.
  RequireReachable(host, file->on_disk, file->on_disk);
  if (const FileKindOf kind = KindOf(host, file->on_disk); kind.device()) {
    throw cli::ToolError::About(file->on_disk,
                                kind.words + ", not a file: " + std::string(kDeviceUserFile));
  }
  fileio::FileStatus named;
  const int unknown = host.Status(file->on_disk, &named);
  const bool there = named.link || (unknown == 0 && named.kind != fileio::FileKind::kMissing);
  // Going on could lead a command to create a second user file beside one stored in another case,
  // so it stops here.
  if (file->exists && !there) {
    // The lookup could not list the directory and took the name as it is.
    const std::string directory =
        platform::Utf8FromPath(platform::PathFromUtf8(file->on_disk).parent_path());
    throw cli::ToolError::About(
        (directory.empty() ? std::string(".") : directory) + "/",
        "the user running bdayctl may not list this directory, so whether it holds " + name +
            " under another case cannot be told, and " + file->on_disk +
            " is not there (let this user read the directory, or name the file with --file PATH)");
  }
  return *file;
}

// Lists the files a run in this directory uses, each with words for its role. A file need not
// exist to be listed, and one file can appear twice, as when --file names the run's own user file.
// Devices and names that cannot be prepared are left out.
std::vector<operatorfile::KeptFile> RunFiles(fileio::Host& host, const std::string& user_file) {
  std::vector<operatorfile::KeptFile> kept;
  const auto keep = [&host, &kept](const std::string& name, const std::string& role) {
    fileio::ErrorNumber ignored = fileio::kOk;
    if (const std::optional<HostFile> file = LocateHostFile(host, name, &ignored)) {
      kept.push_back({file->on_disk.empty() ? name : file->on_disk, role});
    }
  };
  keep(std::string(announcer::kConfigFileName), "its set-up file");
  if (!user_file.empty()) kept.push_back({user_file, "the user file (--file)"});
  const ConfigReading reading = ReadHostConfig(host);
  // bday.dat and the --file path are already in the list, so they are returned even when the
  // configuration cannot be read; the names below need its prefixes.
  if (reading.error != fileio::kOk) return kept;
  const announcer::HostConfig& config = reading.config;
  keep(announcer::UserFileName(config.data_prefix), "its user file");
  for (const std::string_view variant : announcer::kWelcomeVariants) {
    keep(announcer::TemplateName(config.data_prefix, variant), "its template");
    keep(announcer::ScreenName(config.screen_prefix, variant), "its screen");
  }
  keep(announcer::ErrorLogName(config.data_prefix), "its error log");
  return kept;
}

}  // namespace bday::setup
