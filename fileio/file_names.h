// How a channel's name becomes a device or a file the system can open.
//
// Names are upper-cased (a-z only) and cut to 255 bytes, both a character
// at a time where the host decodes them from a double-byte code page (see
// SetNameLeadBytes); on this
// case-sensitive file system each '/'-separated part is then matched against
// the stored names ignoring ASCII case, so "bday.dat" finds BDAY.DAT,
// bday.dat or Bday.Dat alike.
#ifndef BDAY_FILEIO_FILE_NAMES_H_
#define BDAY_FILEIO_FILE_NAMES_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/error_numbers.h"
#include "fileio/host.h"

namespace bday::fileio {

enum class Device {
  kNone,  // an ordinary file
  kKeyboard,
  kScreen,
  kNull,
  kPrinter1,
  kPrinter2,
  kPrinter3,
  kSerial1,
  kSerial2,
};

struct PreparedName {
  std::string text;               // first 255 bytes, a-z upper-cased
  Device device = Device::kNone;  // set when the first five bytes name a device
};

inline constexpr std::size_t kMaxNameLength = 255;

// The characters after which a name goes on inside a directory: '/'; on
// Windows also '\' and a drive's ':' ("D:" + "DATA" is DATA in D:'s current
// directory).
#ifdef _WIN32
inline constexpr std::string_view kDirectoryEnds = "/\\:";
#else
inline constexpr std::string_view kDirectoryEnds = "/";
#endif
// The separator the system writes between a path's parts.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// Cuts, upper-cases and classifies `name`; 64 for an empty name.
ErrorNumber PrepareName(std::string_view name, PreparedName* prepared);

// The bytes that begin a character of two in the code page the host
// decodes the run's names from (Host::SystemName): on Windows, an OEM code
// page of double-byte characters (932, 936, 949, 950), whose second bytes
// may be letters that upper-casing must leave alone and a cut must not part
// from the first. Set by the host, for the whole process; by default none,
// and every byte is a character of its own (code page 437, POSIX).
using LeadBytes = std::array<bool, 256>;
void SetNameLeadBytes(const LeadBytes& lead);

// Opens the prepared file name `prepared`, given to the host as its
// SystemName (host.h). The exact name is tried first with
// `existing`; only when the system says it is missing are the directories on
// the way listed to find a stored name that differs in case (on a host whose
// names ignore case, also when it says a directory on the way is missing:
// a directory there may tell case apart all the same). A file that is
// still missing is created under its upper-cased name with `create`, when
// given, or reported as 53. A missing directory on the way, or a part on the
// way that is not a directory, gives 76.
ErrorNumber OpenByName(Host& host, const std::string& prepared, OpenHow existing,
                       std::optional<OpenHow> create, Handle* handle);

// Where OpenByName would find the prepared file name `prepared`, without opening
// anything for writing: for tools that must name the file a run will use.
struct StoredName {
  ErrorNumber error = kOk;  // 76 when a directory on the way is missing
  bool found = false;       // the file exists
  std::string path;         // its stored spelling, in the host's form (Host::SystemName);
                            // when missing, the name it is created under
};
StoredName FindStoredName(Host& host, const std::string& prepared);

// Whether the stored name `stored` matches `part`, an upper-cased name,
// ignoring ASCII case.
bool SameIgnoringCase(std::string_view stored, std::string_view part);

// Of the stored names of one directory, the one that `part` (upper-cased)
// stands for: the byte-equal one when there is one, else the first
// case-insensitive match in byte order; nothing when none matches.
std::optional<std::string> PickStoredName(const std::vector<std::string>& names,
                                          std::string_view part);

}  // namespace bday::fileio

#endif  // BDAY_FILEIO_FILE_NAMES_H_
