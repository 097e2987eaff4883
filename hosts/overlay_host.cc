/*
 * Lets a run write files, units and standard output while all of its output stays in memory, over
 * a base host that is opened here for reading only. Open decides where a handle's bytes live: a
 * file being read stays on a base handle, and the first Write has CopyIn move it into a shared
 * in-memory copy. That copy is entered by its normalised path, so later opens, listings and status
 * questions find it. Before bytes are stored, Write applies the size limit and disk room that
 * Place recorded when the copy was made.
 */
#include "hosts/overlay_host.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "fileio/ascii.h"

namespace bday::hosts {
namespace {

constexpr std::array<std::string_view, 5> kUnits = {"LPT1", "LPT2", "LPT3", "COM1", "COM2"};

// Large enough that copying a file in costs few calls.
constexpr std::size_t kCopyBlock = 1 << 16;

// The room a held file grows to once it is past kLargeHeld: room reserved
// and not written is not memory the system hands out, and a screen the
// run writes line by line is then not copied at each doubling of its room
// (a few MiB of fresh memory for a 1 MiB template). Smaller files, which
// most are, grow as strings do.
constexpr std::uint64_t kLargeHeld = std::uint64_t{1} << 16;
constexpr std::uint64_t kHeldGrowth = std::uint64_t{4} << 20;

// These opens need none of the old bytes, so Open skips the base's contents for them and starts
// with an empty copy.
bool Truncates(fileio::OpenHow how) {
  return how == fileio::OpenHow::kWriteTruncateExisting ||
         how == fileio::OpenHow::kWriteTruncateCreate;
}

bool Creates(fileio::OpenHow how) {
  return how == fileio::OpenHow::kReadWriteCreate || how == fileio::OpenHow::kWriteTruncateCreate;
}

bool CanRead(fileio::OpenHow how) {
  return how == fileio::OpenHow::kReadExisting || how == fileio::OpenHow::kReadWriteExisting ||
         how == fileio::OpenHow::kReadWriteCreate;
}

// The key of the directory that holds the last part of `key`.
std::string ParentKey(std::string_view key) {
  // Expects a key made by Key, with no doubled or trailing slash: "a/b" gives "a", "/a" gives "/"
  // and "a" gives ".", which are the forms Key gives those directories.
  const std::size_t slash = key.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(key.substr(0, slash));
}

std::string LastPart(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

OverlayHost::OverlayHost(fileio::Host& base) : ForwardingHost(base) {
  for (const std::string_view unit : kUnits) {
    auto device = std::make_shared<Held>();
    device->name = unit;
    device->device = true;
    devices_.emplace(Key(base.DevicePath(unit)), std::move(device));
  }
}

// An open file has either a held copy or a base handle it must close; CopyIn closes the base
// handle when it switches from one to the other.
OverlayHost::~OverlayHost() {
  for (const auto& [handle, file] : open_) {
    if (!file.held) base().Close(file.base);
  }
}

// Spellings of one path must give one key, since the maps are searched by it: "/a//./b/" becomes
// "/a/b", and "" and "./" become ".". A ".." is kept as a part like any other.
std::string OverlayHost::Key(std::string_view path) const {
  std::string key;
  if (!path.empty() && path.front() == '/') key = "/";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!key.empty() && key.back() != '/') key.push_back('/');
      key.append(part);
    }
    start = end + 1;
  }
  if (key.empty()) key = ".";
  // Only ASCII letters are folded, and only when the base ignores case; the name as it was opened
  // stays in Held.
  if (base().NamesIgnoreCase()) fileio::AsciiStrToUpper(&key);
  return key;
}

std::optional<std::string> OverlayHost::HeldFile(const std::string& path) const {
  const std::string* const bytes = HeldFileBytes(path);
  if (bytes == nullptr) return std::nullopt;
  return *bytes;
}

// Points into the held copy itself, so a later write can change or move the bytes. Units are kept
// in another map and give null here.
const std::string* OverlayHost::HeldFileBytes(const std::string& path) const {
  const auto it = held_.find(Key(path));
  return it == held_.end() ? nullptr : &it->second->bytes;
}

std::vector<std::string> OverlayHost::HeldNames() const {
  std::vector<std::string> names;
  names.reserve(held_.size());
  for (const auto& [key, held] : held_) names.push_back(held->name);
  return names;
}

std::string OverlayHost::DeviceOutput(std::string_view unit) const {
  for (const auto& [key, device] : devices_) {
    if (device->name == unit) return device->bytes;
  }
  return {};
}

// Numbers go up and are not handed out again after Close, so a stale handle finds nothing and gets
// EBADF.
fileio::Handle OverlayHost::Allocate(OpenFile file) {
  const fileio::Handle handle = next_handle_++;
  open_.emplace(handle, std::move(file));
  return handle;
}

// A Status that fails counts as no device, which leaves Open to go on and report the base's own
// error.
bool OverlayHost::IsDeviceNode(const std::string& path) {
  fileio::FileStatus status;
  return base().Status(path, &status) == 0 && (status.kind == fileio::FileKind::kCharacterDevice ||
                                               status.kind == fileio::FileKind::kBlockDevice);
}

// Passes on the bytes the base offers for its last read under this host's handle number, so it
// must run after the base call that may change them. The test for a base handle of 0 or more keeps
// -1, no base file, from matching.
void OverlayHost::Mirror(fileio::Handle handle, const OpenFile& file) {
  const fileio::HeldBytes& below = base().held();
  if (!file.held && file.base >= 0 && below.handle == file.base) {
    held_bytes_ = below;
    held_bytes_.handle = handle;
  } else {
    held_bytes_ = fileio::HeldBytes{};
  }
}

// Remembers the file it found, as a pointer into the map; Close must forget it before the entry is
// erased.
OverlayHost::OpenFile* OverlayHost::Lookup(fileio::Handle handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return nullptr;
  last_handle_ = handle;
  last_file_ = &it->second;
  return last_file_;
}

// The order of the cases matters: units come first, then files already in memory, whose bytes are
// newer than the base's, and only then the base. A handle is allocated last, so a failed open
// leaves none behind.
int OverlayHost::Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) {
  const std::string key = Key(path);
  OpenFile file;
  file.path = path;
  file.can_read = CanRead(how);
  file.can_write = how != fileio::OpenHow::kReadExisting;

  if (const auto device = devices_.find(key); device != devices_.end()) {
    // The unit is asked about, never opened: whether its node is there and
    // may be used as the run would.
    if (const int error = base().CheckWrite(path, how); error != 0) return error;
    // Every open of a unit shares one Held, so output from successive opens gathers in one string,
    // and a truncating open does not clear it.
    file.held = device->second;
  } else if (const auto held = held_.find(key); held != held_.end()) {
    file.held = held->second;
    // Other handles on this file share the bytes and see them vanish, but keep their positions;
    // Write fills the gap if one of them writes next.
    if (Truncates(how)) file.held->bytes.clear();
  } else if (how == fileio::OpenHow::kReadExisting && IsDeviceNode(path)) {
    // The system gives a device's length as 0, so a run reads nothing of it:
    // asked about, never opened, as a unit is.
    if (const int error = base().CheckWrite(path, how); error != 0) return error;
    // This Held is not entered in a map, so it goes away with the handle.
    file.held = std::make_shared<Held>();
    file.held->name = path;
    file.held->device = true;
  } else if (how == fileio::OpenHow::kReadExisting) {
    if (const int error = base().Open(path, how, &file.base); error != 0) return error;
  } else {
    // The base is never opened for writing, so this question is what brings out the error a real
    // open for writing would give.
    if (const int error = base().CheckWrite(path, how); error != 0) return error;
    if (!Truncates(how)) {
      // Read through the base until the first write; only a file that is
      // missing (and may be created) starts empty here.
      const int error = base().Open(path, fileio::OpenHow::kReadExisting, &file.base);
      // A missing file is accepted for kReadWriteCreate, while kReadWriteExisting returns the
      // error, as does any other failure.
      if (error != 0 && !(Creates(how) && base().ErrorNumberFor(error) == fileio::kFileNotFound)) {
        return error;
      }
      if (error != 0) file.base = -1;
    }
    // The copy is entered at open, not at the first write, so a file created and never written
    // still shows in listings and Status.
    if (file.base < 0) {
      file.held = std::make_shared<Held>();
      file.held->name = path;
      Place(*file.held, path);
      held_.emplace(key, file.held);
    }
  }
  *handle = Allocate(std::move(file));
  return 0;
}

int OverlayHost::Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) {
  if (handle == kStandardInput) {
    *got = 0;
    return 0;
  }
  OpenFile* file = Find(handle);
  if (file == nullptr || !file->can_read) return EBADF;
  if (!file->held) {
    const int error = base().Read(file->base, buffer, size, got);
    Mirror(handle, *file);
    // The base keeps its own place for this handle; counting along here lets the first Write carry
    // on from the same place once the file is in memory.
    if (error == 0) file->position += *got;
    return error;
  }
  const int error = ReadAt(handle, file->position, buffer, size, got);
  if (error == 0) file->position += *got;
  return error;
}

int OverlayHost::ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
                        std::size_t* got) {
  OpenFile* file = Find(handle);
  if (file == nullptr || !file->can_read) return EBADF;
  if (!file->held) {
    // When the bytes the base already offers cover the request, no read is made and the full size
    // is reported.
    if (fileio::CopyHeld(base().held(), file->base, offset, buffer, size)) {
      *got = size;
      return 0;
    }
    const int error = base().ReadAt(file->base, offset, buffer, size, got);
    Mirror(handle, *file);
    return error;
  }
  const std::string& bytes = file->held->bytes;
  *got = 0;
  // Reading at or past the end is not an error, it gets 0 bytes. With 10 bytes stored, 5 asked for
  // at offset 8 get 2.
  if (file->held->device || offset >= bytes.size()) return 0;
  *got = std::min<std::uint64_t>(size, bytes.size() - offset);
  std::copy_n(bytes.data() + offset, *got, buffer);
  return 0;
}

// Brings the base file of `file` into memory, for its first write.
int OverlayHost::CopyIn(OpenFile& file) {
  // Nothing in the open file changes until the whole copy is made, so a failed read leaves the
  // handle on its base file.
  auto held = std::make_shared<Held>();
  held->name = file.path;
  Place(*held, file.path);
  std::string block(kCopyBlock, '\0');
  for (;;) {
    std::size_t got = 0;
    // The offset is the count copied so far, so a short read is simply followed by another; only a
    // read of 0 bytes ends the loop.
    if (const int error =
            base().ReadAt(file.base, held->bytes.size(), block.data(), block.size(), &got);
        error != 0) {
      return error;
    }
    if (got == 0) break;
    held->bytes.append(block, 0, got);
  }
  base().Close(file.base);
  // Marks the base handle as gone, so that neither Close nor the destructor closes it again.
  file.base = -1;
  file.held = held;
  held_.insert_or_assign(Key(file.path), std::move(held));
  return 0;
}

int OverlayHost::Write(fileio::Handle handle, std::string_view bytes, std::size_t* put) {
  if (handle == kStandardOutput) {
    standard_output_.append(bytes);
    *put = bytes.size();
    return 0;
  }
  OpenFile* file = Find(handle);
  if (file == nullptr || !file->can_write) return EBADF;
  if (!file->held) {
    held_bytes_ = fileio::HeldBytes{};  // the base's bytes go, or are read again
    if (const int error = CopyIn(*file); error != 0) return error;
  }
  std::string& stored = file->held->bytes;
  // Unit output is appended whatever the handle's position, and neither the size limit nor disk
  // room applies.
  if (file->held->device) {
    stored.append(bytes);
    *put = bytes.size();
    return 0;
  }
  if (const std::optional<std::uint64_t> limit = file->held->size_limit; limit) {
    // The limit is met before the disk's room: a write that starts at it
    // fails, one that crosses it is cut.
    if (!bytes.empty() && file->position >= *limit) return file->held->too_large;
    // With a limit of 100 and a position of 90, a write of 20 bytes is cut to 10, and the next one
    // gets too_large.
    bytes = bytes.substr(0, std::min<std::uint64_t>(bytes.size(), *limit - file->position));
  }
  const std::uint64_t fitting = Fitting(*file->held, file->position, bytes.size());
  // Fitting returns less than the size only for a disk it found, so the entry looked up here
  // exists.
  if (fitting == 0 && !bytes.empty()) return disks_.at(file->held->file_system).full;
  bytes = bytes.substr(0, fitting);
  // Growing from a capacity of 65536 to an end of 65537 reserves 4 MiB, the largest of the three;
  // past 4 MiB, doubling takes over.
  if (const std::uint64_t end = file->position + bytes.size(); end > stored.capacity()) {
    stored.reserve(
        std::max<std::uint64_t>({end, stored.capacity() * 2, end > kLargeHeld ? kHeldGrowth : 0}));
  }
  // The position can lie past the end after another handle truncated the file; the gap reads as
  // zeros.
  if (stored.size() < file->position) stored.resize(file->position, '\0');
  // Overwrites what is there and appends the rest: 5 bytes at position 8 of a 10-byte file replace
  // 2 and leave 13.
  stored.replace(file->position,
                 std::min<std::uint64_t>(bytes.size(), stored.size() - file->position), bytes);
  file->position += bytes.size();
  *put = bytes.size();
  return 0;
}

// If the base cannot tell the room, or gives a block size of 0, no file system is recorded and
// Fitting lets every write through. The first answer for a disk is kept, since Fitting itself
// counts what held files take from it.
void OverlayHost::Place(Held& held, const std::string& path) {
  fileio::DiskRoom room;
  if (base().Room(path, &room) != 0) return;
  held.size_limit = room.size_limit;
  held.too_large = room.too_large;
  if (room.block_size == 0) return;
  held.file_system = room.file_system;
  held.blocks_on_disk = room.blocks_taken;
  disks_.try_emplace(room.file_system, Disk{room.block_size, room.free_blocks, room.full});
}

// Gives how many of `size` bytes fit. With 512-byte blocks, 3 free, 1 taken on disk by this file,
// and another held file of 600 bytes that had 1 block, the other now needs 2, so 2 stay free and
// this file may use 3, or 1536 bytes. Growing it by 1000 bytes from position 1000 then fits 536.
std::uint64_t OverlayHost::Fitting(const Held& held, std::uint64_t position,
                                   std::uint64_t size) const {
  const auto disk = disks_.find(held.file_system);
  if (held.file_system.empty() || disk == disks_.end()) return size;
  const std::uint64_t block = disk->second.block_size;
  const auto blocks = [block](std::uint64_t bytes) { return (bytes + block - 1) / block; };
  // The blocks free once every other held file of this disk has its size.
  auto free = static_cast<std::int64_t>(disk->second.free_blocks);
  for (const auto& [key, other] : held_) {
    if (other.get() == &held || other->file_system != held.file_system) continue;
    // Signed, because a held file smaller than its version on disk gives blocks back.
    free -= static_cast<std::int64_t>(blocks(other->bytes.size())) -
            static_cast<std::int64_t>(other->blocks_on_disk);
  }
  const std::int64_t room_blocks = free + static_cast<std::int64_t>(held.blocks_on_disk);
  const std::uint64_t end = position + size;
  // Bytes within the present size need no new block, so they pass even on a full disk.
  if (end <= held.bytes.size()) return size;  // rewritten in place
  const std::uint64_t most = room_blocks > 0 ? static_cast<std::uint64_t>(room_blocks) * block : 0;
  if (end <= most) return size;
  return most > position ? most - position : 0;
}

int OverlayHost::Length(fileio::Handle handle, std::uint64_t* length) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return EBADF;
  if (!file->held) return base().Length(file->base, length);
  *length = file->held->device ? 0 : file->held->bytes.size();
  return 0;
}

int OverlayHost::Close(fileio::Handle handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return EBADF;
  // The offered bytes may come from the base handle about to be closed, so they are withdrawn
  // first.
  held_bytes_ = fileio::HeldBytes{};
  // The handle is gone even when the base's close fails; a held copy stays, for later opens and
  // HeldFile.
  const int error = it->second.held ? 0 : base().Close(it->second.base);
  if (handle == last_handle_) {
    last_handle_ = -1;
    last_file_ = nullptr;
  }
  open_.erase(it);
  return error;
}

int OverlayHost::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  if (const int error = base().ListDirectory(path, names); error != 0) return error;
  const std::string directory = Key(path);
  for (const auto& [key, held] : held_) {
    // Only direct children count: the key "a/b/c" is listed for "a/b", not for "a".
    if (ParentKey(key) != directory) continue;
    std::string name = LastPart(held->name);
    const bool listed = std::any_of(names->begin(), names->end(), [&](const std::string& other) {
      // Compared as keys, so on a base that ignores case a held "DATA.TXT" is not added beside a
      // listed "data.txt".
      return Key(other) == Key(name);
    });
    if (!listed) names->push_back(std::move(name));
  }
  return 0;
}

int OverlayHost::Status(const std::string& path, fileio::FileStatus* status) {
  const int error = base().Status(path, status);
  // Only a file the base reports as missing is changed; one that exists there keeps the base's
  // answer.
  if (held_.contains(Key(path)) && error == 0 && status->kind == fileio::FileKind::kMissing) {
    status->kind = fileio::FileKind::kRegular;
  }
  return error;
}

int OverlayHost::Permissions(const std::string& path, fileio::FilePermissions* permissions) {
  const int error = base().Permissions(path, permissions);
  // The base's answer stands when it has one; permissions are made up only for a held file it
  // cannot answer for.
  if (error == 0 || !held_.contains(Key(path))) return error;
  // Made here: what the base says of the current directory names the user.
  fileio::FilePermissions here;
  base().Permissions(".", &here);
  *permissions = fileio::FilePermissions{};
  permissions->known = true;
  permissions->owner = {here.user, here.user == "root"};
  permissions->group = here.user_group;
  permissions->has_mode = here.has_mode;
  permissions->mode = here.has_mode ? 0644U : 0U;
  permissions->owned = true;
  permissions->user = here.user;
  permissions->user_group = here.user_group;
  permissions->may_read = true;
  permissions->may_write = true;
  return 0;
}

}  // namespace bday::hosts
