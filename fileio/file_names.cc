#include "fileio/file_names.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "fileio/ascii.h"

namespace bday::fileio {
namespace {

constexpr std::array<std::pair<std::string_view, Device>, 8> kDevices{{
    {"KYBD:", Device::kKeyboard},
    {"SCRN:", Device::kScreen},
    {"NULL:", Device::kNull},
    {"LPT1:", Device::kPrinter1},
    {"LPT2:", Device::kPrinter2},
    {"LPT3:", Device::kPrinter3},
    {"COM1:", Device::kSerial1},
    {"COM2:", Device::kSerial2},
}};

LeadBytes& NameLeadBytes() {
  static LeadBytes lead{};
  return lead;
}

// An absolute name such as "/A" starts with an empty part, and "A//B" has one inside; these are
// copied without a listing, so the path keeps its shape.
bool PassesUnchanged(std::string_view part) {
  return part.empty() || part == "." || part == "..";
}

struct Resolution {
  ErrorNumber error = kOk;  // 76 or a mapped listing failure
  bool found = false;       // the last part exists under `path`
  std::string path;         // stored spelling; the upper-cased last part when not found
};

// Walks `name` part by part, listing each directory on the way. Parts end
// at kDirectoryEnds; a drive letter before its colon is no part to look up.
Resolution ResolveCase(Host& host, const std::string& name) {
  Resolution result;
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find_first_of(kDirectoryEnds, start);
    const bool last = slash == std::string::npos;
    const std::string_view part =
        std::string_view(name).substr(start, last ? std::string::npos : slash - start);
    const bool drive = start == 0 && !last && name[slash] == ':';
    if (PassesUnchanged(part) || drive) {
      result.path.append(part);
    } else {
      // The directory holding this part, as resolved so far.
      const std::string directory = start == 0 ? std::string(".") : result.path;
      const ErrorNumber listed = host.ErrorNumberFor(host.ListDirectory(directory, &names));
      if (listed == kFileNotFound || listed == kPathNotFound) {
        result.error = kPathNotFound;
        return result;
      }
      if (listed == kAccessDenied) {
        // Unreadable but maybe searchable: only the exact name can work.
        names.assign(1, std::string(part));
      } else if (listed != kOk) {
        result.error = listed;
        return result;
      }
      const std::optional<std::string> stored = PickStoredName(names, part);
      if (!stored) {
        if (!last) {
          result.error = kPathNotFound;
          return result;
        }
        result.path.append(part);
        return result;  // every directory exists, the file does not
      }
      result.path.append(*stored);
    }
    if (last) break;
    result.path.push_back(name[slash]);
    start = slash + 1;
  }
  result.found = true;
  return result;
}

// For a host whose system matches names ignoring case, where `name` was
// not found: its spelling in directories that tell case apart, when the
// listing finds one other than `name` itself, or the listing's failure (76
// for a directory on the way missing in every case), as on POSIX; nothing
// when it finds no other spelling, and the system's answer stands. A name that
// begins with two separators (a share, "\\?\") is left to the system.
std::optional<Resolution> CaseSensitiveSpelling(Host& host, const std::string& name) {
  if (name.size() >= 2 && kDirectoryEnds.find(name[0]) != std::string_view::npos &&
      kDirectoryEnds.find(name[1]) != std::string_view::npos) {
    return std::nullopt;
  }
  Resolution resolved = ResolveCase(host, name);
  if (resolved.error == kOk && resolved.path == name) return std::nullopt;
  return resolved;
}

}  // namespace

// Only the stored name is folded, so the part must already be upper case: "Users" matches "USERS",
// but "USERS" does not match "Users".
bool SameIgnoringCase(std::string_view stored, std::string_view part) {
  if (stored.size() != part.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (AsciiToUpper(stored[i]) != part[i]) return false;
  }
  return true;
}

// An exact match wins at once. Otherwise the smallest in byte order is taken, so the listing order
// does not matter: for "USERS", "Users" is picked over "users".
std::optional<std::string> PickStoredName(const std::vector<std::string>& names,
                                          std::string_view part) {
  std::optional<std::string> best;
  for (const std::string& name : names) {
    if (name == part) return name;
    if (SameIgnoringCase(name, part) && (!best || name < *best)) best = name;
  }
  return best;
}

void SetNameLeadBytes(const LeadBytes& lead) {
  NameLeadBytes() = lead;
}

ErrorNumber PrepareName(std::string_view name, PreparedName* prepared) {
  const LeadBytes& lead = NameLeadBytes();
  // A character at a time: a lead byte and the byte after it are one, which
  // is neither upper-cased nor cut in two.
  std::string text;
  text.reserve(std::min(name.size(), kMaxNameLength));
  for (std::size_t i = 0; i < name.size();) {
    const bool pair = lead[static_cast<unsigned char>(name[i])] && i + 1 < name.size();
    const std::size_t length = pair ? 2 : 1;
    if (text.size() + length > kMaxNameLength) break;
    if (pair) {
      text.append(name.substr(i, 2));
    } else {
      text.push_back(AsciiToUpper(name[i]));
    }
    i += length;
  }
  if (text.empty()) return kEmptyFileName;
  prepared->text = std::move(text);
  prepared->device = Device::kNone;
  const std::string_view head = std::string_view(prepared->text).substr(0, 5);
  for (const auto& [device_name, device] : kDevices) {
    if (head == device_name) prepared->device = device;
  }
  return kOk;
}

ErrorNumber OpenByName(Host& host, const std::string& prepared, OpenHow existing,
                       std::optional<OpenHow> create, Handle* handle) {
  const std::string name = host.SystemName(prepared);
  const ErrorNumber exact = host.ErrorNumberFor(host.Open(name, existing, handle));
  if (host.NamesIgnoreCase()) {
    if (exact != kFileNotFound && exact != kPathNotFound) return exact;
    // The system has matched every spelling already, unless a directory on
    // the way tells case apart (Windows 10 can mark one so, and WSL does
    // for every one it makes): the listing finds a name of another case.
    if (const std::optional<Resolution> other = CaseSensitiveSpelling(host, name)) {
      if (other->error != kOk) return other->error;
      if (!other->found && !create) return kFileNotFound;
      return host.ErrorNumberFor(host.Open(other->path, create.value_or(existing), handle));
    }
    // What is missing is missing.
    if (exact == kPathNotFound || !create) return exact;
    return host.ErrorNumberFor(host.Open(name, *create, handle));
  }
  if (exact != kFileNotFound) return exact;

  const Resolution resolved = ResolveCase(host, name);
  if (resolved.error != kOk) return resolved.error;
  if (!resolved.found && !create) return kFileNotFound;
  return host.ErrorNumberFor(host.Open(resolved.path, create.value_or(existing), handle));
}

StoredName FindStoredName(Host& host, const std::string& prepared) {
  const std::string name = host.SystemName(prepared);
  StoredName result;
  result.path = name;
  if (host.NamesIgnoreCase()) {
    Handle handle = -1;
    const ErrorNumber error = host.ErrorNumberFor(host.Open(name, OpenHow::kReadExisting, &handle));
    if (error == kOk) host.Close(handle);
    if (error == kFileNotFound || error == kPathNotFound) {
      // Only a name found there, or the listing's failure (76 for a directory
      // missing in every case), changes the answer: a missing file keeps the
      // name the run asks for.
      const std::optional<Resolution> other = CaseSensitiveSpelling(host, name);
      if (other && (other->found || other->error != kOk)) {
        result.error = other->error;
        result.found = other->found;
        if (other->found) result.path = other->path;
        return result;
      }
    }
    result.found = error != kFileNotFound && error != kPathNotFound;
    if (error == kPathNotFound) result.error = error;
    return result;
  }
  const Resolution resolved = ResolveCase(host, name);
  result.error = resolved.error;
  result.found = resolved.found;
  result.path = resolved.path;
  return result;
}

}  // namespace bday::fileio
