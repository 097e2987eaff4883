/*
 * Works out why a user may not use a path and which single command would change that. RefusalOf
 * asks the host for the path's permissions, rules out causes that are not rights, then goes
 * through the Windows cases, the access list, the owner and everyone else, and returns the first
 * match as words and a command. BlockedOnTheWay walks down from the root to the current directory
 * and hands the first one that may not be passed to RefusalOf. Paths go into the commands through
 * ShellWord or CmdWord, so that a blank does not split them.
 */
#include "setup/access_fix.h"

#include <cstdio>
#include <string_view>

namespace bday::setup {
namespace {

// The rights `use` needs, as chmod and setfacl spell them.
std::string Letters(Use use) {
  switch (use) {
    case Use::kRead:
      return "r";
    case Use::kReadWrite:
      return "rw";
    case Use::kWrite:
      return "w";
    case Use::kCreateIn:
      return "wx";
    case Use::kSearch:
      return "x";
  }
  return "rw";
}

// "read and write it", "create files in it".
std::string Doing(Use use) {
  switch (use) {
    case Use::kRead:
      return "read it";
    case Use::kReadWrite:
      return "read and write it";
    case Use::kWrite:
      return "write it";
    case Use::kCreateIn:
      return "create files in it";
    case Use::kSearch:
      return "pass through it";
  }
  return "use it";
}

std::string Octal(std::uint32_t mode) {
  // The mask leaves at most four octal digits, which fit the buffer with their final NUL, and
  // drops the file type: 0100644 gives "0644".
  char text[8] = {};
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777U));
  return text;
}

// A Windows path for cmd: backslashes, which its commands do not take for
// a switch as they take a slash, and in double quotes when it holds a blank.
std::string CmdWord(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path.find_first_of(" &()^;,") == std::string::npos ? path : "\"" + path + "\"";
}

}  // namespace

std::string ShellWord(const std::string& path) {
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./:@%+,-";
  if (!path.empty() && path.find_first_not_of(kPlain) == std::string::npos) return path;
  // A single quote cannot stand inside single quotes, so each one closes the word, adds \' and
  // opens it again: it's becomes 'it'\''s'. An empty path gives '', which the shell still counts
  // as an argument.
  std::string word = "'";
  for (const char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::string CrLfFix(const std::string& path) {
  return "sed -i 's/$/\\r/' " + ShellWord(path);
}

AccessRefusal RefusalOf(fileio::Host& host, const std::string& path, Use use,
                        const std::string& who) {
  fileio::FilePermissions facts;
  const std::string letters = Letters(use);
  if (host.Permissions(path, &facts) != 0 || !facts.known) {
    // With no facts there is no reason to give, so `why` stays empty and `fix` is words rather
    // than a command.
    return {"",
            "let " + (who.empty() ? std::string("the user bday runs as") : who) + " " + Doing(use)};
  }
  // From here on `who` serves the sentences only; the commands use facts.user, the host's own name
  // for the account.
  const std::string user = who.empty() ? facts.user : who;
  // Not a matter of rights: something else stands in the file's place.
  fileio::FileStatus status;
  // Skipped for the uses that expect a directory, where finding one is no obstacle.
  if (use != Use::kSearch && use != Use::kCreateIn && host.Status(path, &status) == 0) {
    const char* kind = status.kind == fileio::FileKind::kDirectory ? "a directory"
                       : status.kind == fileio::FileKind::kFifo    ? "a FIFO (named pipe)"
                       : status.kind == fileio::FileKind::kSocket  ? "a socket"
                                                                   : nullptr;
    if (kind != nullptr) {
      return {std::string("it is ") + kind + ", not a file",
              "move it out of the way (mv " + ShellWord(path) + " " + ShellWord(path + ".old") +
                  ") and put the file in its place"};
    }
  }
  const bool allowed = use == Use::kRead        ? facts.may_read
                       : use == Use::kReadWrite ? facts.may_read && facts.may_write
                       : use == Use::kSearch    ? facts.may_search
                                                : facts.may_write;
  if (allowed) return {"", ""};  // the rights let it: the refusal is not theirs
  if (!facts.has_mode) {
    // Windows: the read-only attribute first, which refuses every writer.
    if (facts.read_only && use != Use::kRead && use != Use::kSearch) {
      return {"its read-only attribute is set", "attrib -r " + CmdWord(path)};
    }
    const std::string grant = use == Use::kRead || use == Use::kSearch ? "RX" : "M";
    return {"its access list does not let " + user + " " + Doing(use),
            "icacls " + CmdWord(path) + " /grant " +
                (facts.user.empty() ? std::string("%USERNAME%") : facts.user) + ":(" + grant + ")"};
  }
  const std::string owned_by = facts.owner.name + (facts.group.empty() ? "" : ":" + facts.group);
  const std::string mode = Octal(facts.mode);
  // Asked ahead of the owner, since a change of mode or owner need not alter what an access list
  // entry refuses.
  if (facts.acl_decides) {
    return {"an entry of its access list, not its mode (" + mode + "), refuses " + user +
                " (getfacl " + ShellWord(path) + " shows it)",
            "setfacl -m u:" + facts.user + ":" + letters + " " + ShellWord(path)};
  }
  // For a file of mode 0444 that bbs owns and must read and write, the command is chmod u+rw.
  if (facts.owned) {
    return {"it belongs to " + owned_by + " with mode " + mode + ", which does not let its owner " +
                Doing(use),
            "chmod u+" + letters + " " + ShellWord(path)};
  }
  const std::string why = "it belongs to " + owned_by + " with mode " + mode +
                          ", which does not let " + user + " " + Doing(use);
  if (use == Use::kSearch) {
    // A directory above the host is seldom the run's own: let others pass.
    const bool in_group = !facts.group.empty() && facts.group == facts.user_group;
    // Members of the directory's group are judged by the group bits alone, so o+x would not help
    // them.
    return {why, std::string("chmod ") + (in_group ? "g+x " : "o+x ") + ShellWord(path)};
  }
  return {why, "chown " + facts.user + (facts.user_group.empty() ? "" : ":" + facts.user_group) +
                   " " + ShellWord(path)};
}

std::optional<BlockedWay> BlockedOnTheWay(fileio::Host& host, const std::string& who) {
  std::string here;
  if (host.CurrentDirectory(&here) != 0 || !here.starts_with('/')) return std::nullopt;
  fileio::FilePermissions facts;
  // Asked once for the root to learn whether the host has modes at all; without them there is
  // nothing to walk.
  if (host.Permissions("/", &facts) != 0 || !facts.known || !facts.has_mode) return std::nullopt;
  // "/", "/srv", "/srv/bbs", ... the host directory itself last.
  std::size_t end = 0;
  while (true) {
    // For /srv/bbs `end` goes 0, 4, 8, giving /, /srv and /srv/bbs; the walk stops once `end` is
    // the whole length.
    const std::string directory = end == 0 ? "/" : here.substr(0, end);
    if (host.Permissions(directory, &facts) != 0) return std::nullopt;
    if (facts.known && !facts.may_search) {
      return BlockedWay{directory, here, RefusalOf(host, directory, Use::kSearch, who)};
    }
    if (end == here.size()) return std::nullopt;
    end = here.find('/', end + 1);
    if (end == std::string::npos) end = here.size();
  }
}

}  // namespace bday::setup
