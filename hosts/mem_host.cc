/*
 * Keeps a file tree in memory and answers host calls on it with errno codes, as a POSIX system
 * would. Setup calls such as AddFile and SetReadOnly take paths literally through MakePath and
 * Find, while the host calls walk them through Resolve, and through Follow where a final symbolic
 * link counts. Open turns the node it reaches into an entry of handles_, which Read, Write and
 * Length look up until Close erases it. Handles on one file share the node and so its bytes, but
 * each has its own position. Changes to a file are stamped with now_, not with a clock read here.
 */
#include "hosts/mem_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bday::hosts {

// One entry of the tree: a directory, a symbolic link (link is set) or a file of some kind. Nodes
// are held by shared_ptr from their directory and from open handles, so a node replaced in the
// tree lives on until the last handle to it is closed.
struct MemHost::Node {
  bool is_directory = false;
  bool read_only = false;
  fileio::FileKind kind = fileio::FileKind::kRegular;  // of a node that is no directory
  std::optional<std::string> link;                     // what a symbolic link holds
  std::int64_t modified = 0;
  fileio::FileOwner owner{"root", true};
  std::string bytes;                                     // files
  std::map<std::string, std::shared_ptr<Node>> entries;  // directories
};

namespace {

// The non-empty '/'-separated parts of `path`.
std::vector<std::string_view> Parts(std::string_view path) {
  // The parts are views into the caller's characters, so the string behind `path` must outlive the
  // result. "//a//b/" gives "a" and "b"; "" and "/" give nothing.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    // Past the last part this becomes size + 1, which ends the loop.
    start = slash + 1;
  }
  return parts;
}

constexpr std::size_t kNameMax = 255;  // the longest name one directory entry holds
constexpr int kMaxLinks = 40;          // as many links as the system follows for one name

// The directory part of `path`, with its '/'; empty for none.
std::string_view DirectoryOf(std::string_view path) {
  // "/a/b" gives "/a/", and "b" gives an empty view, so a relative link target can be appended
  // directly.
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

}  // namespace

MemHost::MemHost() : root_(std::make_shared<Node>()) {
  root_->is_directory = true;
}

MemHost::~MemHost() = default;

// --- The tree ---

std::shared_ptr<MemHost::Node> MemHost::MakePath(std::string_view path, bool last_is_directory) {
  // Walks down from the root, making directories where they are missing; those made on the way
  // keep a modified time of 0. "." and ".." are taken as plain names here, and links are not
  // followed. A path without parts gives the root itself.
  const std::vector<std::string_view> parts = Parts(path);
  std::shared_ptr<Node> directory = root_;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::shared_ptr<Node>& entry = directory->entries[std::string(parts[i])];
    const bool last = i + 1 == parts.size();
    const bool want_directory = !last || last_is_directory;
    // A file at the end is replaced by a fresh node even when one exists, so its old bytes, owner
    // and read-only mark do not carry over, and handles already open keep the old node. An
    // existing directory is kept with its entries; an entry of the wrong type is replaced, and a
    // directory replaced by a file loses its whole subtree from the tree.
    if (!entry || (last && !want_directory) || entry->is_directory != want_directory) {
      entry = std::make_shared<Node>();
      entry->is_directory = want_directory;
    }
    directory = entry;
  }
  return directory;
}

std::shared_ptr<MemHost::Node> MemHost::Find(std::string_view path) const {
  // An exact walk for the setup and inspection calls: a symbolic link is returned as itself, and
  // nullptr means that nothing has the name. The Set calls then do nothing.
  std::shared_ptr<Node> node = root_;
  for (const std::string_view part : Parts(path)) {
    if (!node->is_directory) return nullptr;
    const auto it = node->entries.find(std::string(part));
    if (it == node->entries.end()) return nullptr;
    node = it->second;
  }
  return node;
}

void MemHost::AddDirectory(std::string_view path) {
  // For a directory that exists already, only its time changes.
  MakePath(path, true)->modified = now_;
}

void MemHost::AddFile(std::string_view path, std::string_view bytes) {
  const std::shared_ptr<Node> node = MakePath(path, false);
  node->bytes.assign(bytes);
  node->modified = now_;
}

void MemHost::AddSpecial(std::string_view path, fileio::FileKind kind) {
  const std::shared_ptr<Node> node = MakePath(path, false);
  node->kind = kind;
  node->modified = now_;
}

void MemHost::AddLink(std::string_view path, std::string_view target) {
  const std::shared_ptr<Node> node = MakePath(path, false);
  node->link = std::string(target);
  node->modified = now_;
}

void MemHost::SetModified(std::string_view path, std::int64_t seconds) {
  if (const std::shared_ptr<Node> node = Find(path)) node->modified = seconds;
}

void MemHost::SetOwner(std::string_view path, fileio::FileOwner owner) {
  if (const std::shared_ptr<Node> node = Find(path)) node->owner = std::move(owner);
}

void MemHost::SetReadOnly(std::string_view path, bool read_only) {
  if (const std::shared_ptr<Node> node = Find(path)) node->read_only = read_only;
}

std::optional<std::string> MemHost::FileBytes(std::string_view path) const {
  const std::shared_ptr<Node> node = Find(path);
  // A missing path and a directory both give nullopt, while an empty file gives an empty string. A
  // link gives its own empty bytes, not its target's.
  if (!node || node->is_directory) return std::nullopt;
  return node->bytes;
}

bool MemHost::IsDirectory(std::string_view path) const {
  const std::shared_ptr<Node> node = Find(path);
  return node && node->is_directory;
}

std::map<std::string, std::string> MemHost::Files() const {
  std::map<std::string, std::string> files;
  struct Walker {
    std::map<std::string, std::string>& files;
    void Walk(const Node& directory, const std::string& prefix) {
      for (const auto& [name, node] : directory.entries) {
        // Directories leave no key of their own, so an empty one does not show in the result. Keys
        // have no leading slash: the file "/a/b" is listed as "a/b".
        if (node->is_directory) {
          Walk(*node, prefix + name + "/");
        } else {
          files.emplace(prefix + name, node->bytes);
        }
      }
    }
  };
  Walker{files}.Walk(*root_, "");
  return files;
}

std::size_t MemHost::open_handles() const {
  // Standard input and output are not in the table, so this is 0 once everything opened has been
  // closed.
  return handles_.size();
}

// --- Paths as the system walks them ---

MemHost::Lookup MemHost::Resolve(std::string_view path) const {
  // The lookup ends in one of three ways: with an error; with a node; or with no node and no
  // error, when only the last name is missing. In that last case parent and name say where Open
  // may create it. A link in the last place is returned unfollowed.
  Lookup lookup;
  if (path.find('\0') != std::string_view::npos) {
    lookup.error = EINVAL;
    return lookup;
  }
  if (path.empty()) {
    lookup.error = ENOENT;
    return lookup;
  }
  const std::vector<std::string_view> parts = Parts(path);
  // The directories walked through, so ".." can step back out of them.
  std::vector<std::shared_ptr<Node>> way{root_};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const bool last = i + 1 == parts.size();
    // Checked before the entry is looked up, so a name of 256 bytes is refused as too long and not
    // as missing.
    if (part.size() > kNameMax) {
      lookup.error = ENAMETOOLONG;
      return lookup;
    }
    if (part == ".") continue;
    if (part == "..") {
      // At the root ".." stays at the root, so way is never empty and way.back() is always valid.
      if (way.size() > 1) way.pop_back();
      continue;
    }
    const auto it = way.back()->entries.find(std::string(part));
    if (last) {
      lookup.parent = way.back();
      lookup.name = std::string(part);
      if (it != way.back()->entries.end()) lookup.node = it->second;
      // A trailing slash is remembered and not judged here, since the callers answer "file/" with
      // different codes.
      lookup.wants_directory = path.back() == '/';
      return lookup;
    }
    if (it == way.back()->entries.end()) {
      lookup.error = ENOENT;
      return lookup;
    }
    if (!it->second->is_directory) {
      lookup.error = ENOTDIR;
      return lookup;
    }
    way.push_back(it->second);
  }
  // The path ends in ".", ".." or names the root: a directory, never created.
  lookup.node = way.back();
  // Parent stays null on this path; that is harmless to Open because node is set, and it uses
  // parent only when node is missing.
  lookup.wants_directory = true;
  return lookup;
}

// Resolves `path` again and again while its last name is a link. The result describes the end of
// the chain, so a dangling link comes back with the parent and name of its missing target. `link`
// may be null; otherwise it tells whether at least one link was met, even when an error follows.
MemHost::Lookup MemHost::Follow(std::string_view path, bool* link) const {
  if (link != nullptr) *link = false;
  std::string name(path);
  for (int links = 0;; ++links) {
    Lookup lookup = Resolve(name);
    if (lookup.error != 0 || !lookup.node || !lookup.node->link) return lookup;
    if (link != nullptr) *link = true;
    // `links` counts the links already followed: 40 are followed, and finding a 41st gives ELOOP.
    // Without this bound a link to itself would loop for good.
    if (links == kMaxLinks) {
      lookup.error = ELOOP;
      return lookup;
    }
    const std::string& target = *lookup.node->link;
    if (target.starts_with('/')) {
      name = target;
    } else {
      // A relative target starts from the directory of the link: "/a/b" holding "c/d" goes on as
      // "/a/c/d". The new string is built in full before it is assigned, since DirectoryOf returns
      // a view into `name`.
      name = std::string(DirectoryOf(name)).append(target);
    }
  }
}

fileio::Handle MemHost::Allocate(OpenFile file) {
  // The lowest number not in use, as the system hands out descriptors.
  fileio::Handle handle = kStandardOutput + 2;
  // Relies on handles_ being walked in ascending order: the first number that does not match is a
  // gap. If the first number, the third and the fourth are in use, the loop stops at the second.
  for (const auto& [used, ignored] : handles_) {
    if (used != handle) break;
    ++handle;
  }
  handles_.emplace(handle, std::move(file));
  return handle;
}

// --- fileio::Host ---

int MemHost::Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  // The system takes a descriptor before it looks at the path.
  if (handles_.size() >= open_limit_) return EMFILE;
  // Links are followed first, so the checks below and the handle concern the target.
  const Lookup lookup = Follow(path);
  if (lookup.error != 0) return lookup.error;

  const bool write = how != fileio::OpenHow::kReadExisting;
  const bool read = how == fileio::OpenHow::kReadExisting ||
                    how == fileio::OpenHow::kReadWriteExisting ||
                    how == fileio::OpenHow::kReadWriteCreate;
  const bool create =
      how == fileio::OpenHow::kReadWriteCreate || how == fileio::OpenHow::kWriteTruncateCreate;
  const bool truncate = how == fileio::OpenHow::kWriteTruncateExisting ||
                        how == fileio::OpenHow::kWriteTruncateCreate;

  std::shared_ptr<Node> node = lookup.node;
  if (!node) {
    if (!create) return ENOENT;
    if (lookup.wants_directory) return EISDIR;  // "name/" cannot be created as a file
    node = std::make_shared<Node>();
    node->modified = now_;
    // Through a dangling link this creates the missing target, and the link stays as it is.
    lookup.parent->entries.emplace(lookup.name, node);
  } else if (node->is_directory) {
    // A directory may be opened for reading only, and Read, ReadAt and Length then answer EISDIR
    // on its handle.
    if (write) return EISDIR;
  } else {
    if (lookup.wants_directory) return create ? EISDIR : ENOTDIR;
    if (node->kind == fileio::FileKind::kFifo && !IsDevicePath(path)) return kFifoCode;
    if (node->kind == fileio::FileKind::kSocket && !IsDevicePath(path)) return kSocketCode;
    // Checked before the cut below, so a refused open leaves the bytes alone. The mark is tested
    // here and not in Write: a handle opened earlier can go on writing.
    if (write && node->read_only) return EACCES;
    if (truncate) {
      // Handles already open on this node see the cut at once and keep their positions.
      node->bytes.clear();
      node->modified = now_;
    }
  }
  *handle = Allocate({node, read, write && !node->is_directory, 0});
  return 0;
}

int MemHost::Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) {
  if (handle == kStandardInput) {
    *got = 0;  // an empty standard input
    return 0;
  }
  const auto it = handles_.find(handle);
  if (it == handles_.end() || !it->second.can_read) return EBADF;
  OpenFile& file = it->second;
  if (file.node->is_directory) return EISDIR;
  const std::string& bytes = file.node->bytes;
  // Another handle may have cut the file below this position. With position 10 and 4 bytes left,
  // start is 4 and count 0, so this is an end of file and the subtraction below cannot wrap.
  const std::size_t start =
      static_cast<std::size_t>(std::min<std::uint64_t>(file.position, bytes.size()));
  const std::size_t count = std::min(size, bytes.size() - start);
  if (count > 0) std::memcpy(buffer, bytes.data() + start, count);
  file.position += count;
  *got = count;
  return 0;
}

int MemHost::ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
                    std::size_t* got) {
  // A position the system cannot represent is refused before the handle is looked at.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return EINVAL;
  if (handle == kStandardInput) {
    *got = 0;
    return 0;
  }
  const auto it = handles_.find(handle);
  if (it == handles_.end() || !it->second.can_read) return EBADF;
  // The handle's own position is neither used nor moved, so ReadAt can be mixed with Read.
  const Node& node = *it->second.node;
  if (node.is_directory) return EISDIR;
  if (offset >= node.bytes.size()) {
    *got = 0;
    return 0;
  }
  const auto start = static_cast<std::size_t>(offset);
  const std::size_t count = std::min(size, node.bytes.size() - start);
  std::memcpy(buffer, node.bytes.data() + start, count);
  *got = count;
  return 0;
}

int MemHost::Write(fileio::Handle handle, std::string_view bytes, std::size_t* put) {
  if (handle == kStandardOutput) {
    standard_output_.append(bytes);
    *put = bytes.size();
    return 0;
  }
  const auto it = handles_.find(handle);
  if (it == handles_.end() || !it->second.can_write) return EBADF;
  OpenFile& file = it->second;
  std::string& contents = file.node->bytes;
  const auto start = static_cast<std::size_t>(file.position);
  // Another handle may have cut the file below this one's position: the gap
  // reads as zero bytes, as on a real file.
  if (contents.size() < start + bytes.size()) contents.resize(start + bytes.size(), '\0');
  // With 2 bytes of contents, position 5 and 3 bytes to write, the file has grown to 8: bytes 2 to
  // 4 are zero and 5 to 7 are the new ones.
  std::copy(bytes.begin(), bytes.end(), contents.begin() + static_cast<std::ptrdiff_t>(start));
  file.node->modified = now_;
  file.position += bytes.size();
  *put = bytes.size();
  return 0;
}

int MemHost::Length(fileio::Handle handle, std::uint64_t* length) {
  if (handle == kStandardInput || handle == kStandardOutput) {
    *length = 0;
    return 0;
  }
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return EBADF;
  if (it->second.node->is_directory) return EISDIR;
  *length = it->second.node->bytes.size();
  return 0;
}

int MemHost::Close(fileio::Handle handle) {
  if (handle == kStandardInput || handle == kStandardOutput) return 0;  // they stay
  // Erasing the entry frees its number for Allocate and drops its share of the node.
  return handles_.erase(handle) == 1 ? 0 : EBADF;
}

int MemHost::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  if (handles_.size() >= open_limit_) return EMFILE;  // listing takes a descriptor too
  const Lookup lookup = Resolve(path);
  if (lookup.error != 0) return lookup.error;
  if (!lookup.node) return ENOENT;
  if (!lookup.node->is_directory) return ENOTDIR;
  // Cleared only after the checks, so a failed call leaves the caller's list as it was. The names
  // come in the map's sorted order, without "." and "..".
  names->clear();
  for (const auto& [name, ignored] : lookup.node->entries) names->push_back(name);
  return 0;
}

// --- The questions about files ---

int MemHost::Status(const std::string& path, fileio::FileStatus* status) {
  *status = fileio::FileStatus{};
  // Resolved twice: first unfollowed, to report the link itself, then through Follow for the kind
  // of what it leads to. A missing name is no failure but 0 with the default status; a dangling
  // link gives 0 with link and target filled in and the kind left at its default.
  const Lookup named = Resolve(path);
  if (named.error == ENOENT || named.error == ENOTDIR) return 0;
  if (named.error != 0) return named.error;
  if (!named.node) return 0;
  if (named.node->link) {
    status->link = true;
    status->target = *named.node->link;
  }
  const Lookup lookup = Follow(path);
  if (lookup.error == ENOENT || lookup.error == ENOTDIR) return 0;
  if (lookup.error != 0) return lookup.error;
  if (!lookup.node) return 0;
  if (lookup.node->is_directory) {
    status->kind = fileio::FileKind::kDirectory;
  } else if (lookup.wants_directory) {
    return 0;  // "file/" names nothing
  } else {
    status->kind = lookup.node->kind;
  }
  return 0;
}

int MemHost::LastModified(const std::string& path, std::int64_t* seconds) {
  const Lookup lookup = Follow(path);
  if (lookup.error != 0) return lookup.error;
  if (!lookup.node) return ENOENT;
  *seconds = lookup.node->modified;
  return 0;
}

int MemHost::Owner(const std::string& path, fileio::FileOwner* owner) {
  const Lookup lookup = Follow(path);
  if (lookup.error != 0) return lookup.error;
  if (!lookup.node) return ENOENT;
  *owner = lookup.node->owner;
  return 0;
}

int MemHost::Permissions(const std::string& path, fileio::FilePermissions* permissions) {
  *permissions = fileio::FilePermissions{};
  if (path.find('\0') != std::string::npos) return EINVAL;
  const Lookup lookup = Follow(path);
  if (lookup.error != 0) return lookup.error;
  if (!lookup.node) return ENOENT;
  const Node& node = *lookup.node;
  permissions->known = true;
  permissions->owner = node.owner;
  permissions->group = node.owner.name;
  permissions->has_mode = true;
  // The mode is made up from the node: 0755 for a directory, 0444 for a read-only file and 0644
  // for any other.
  permissions->mode = node.is_directory ? 0755U : node.read_only ? 0444U : 0644U;
  permissions->owned = node.owner.name == user_;
  permissions->user = user_;
  permissions->user_group = user_group_;
  // Owner and others alike: only a read-only file refuses anything.
  permissions->may_read = true;
  permissions->may_write = !node.read_only;
  permissions->may_search = node.is_directory;
  return 0;
}

// Gives the answer Open would give for the path, but creates nothing, cuts nothing and takes no
// handle, so the handle limit is not tested. The order of the checks decides which code is
// returned; a change to them here or in Open has to be made in both.
int MemHost::CheckWrite(const std::string& path, fileio::OpenHow how) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  const Lookup lookup = Follow(path);
  if (lookup.error != 0) return lookup.error;
  const bool write = how != fileio::OpenHow::kReadExisting;
  const bool create =
      how == fileio::OpenHow::kReadWriteCreate || how == fileio::OpenHow::kWriteTruncateCreate;
  const Node* node = lookup.node.get();
  if (node == nullptr) {
    if (!create) return ENOENT;
    return lookup.wants_directory ? EISDIR : 0;
  }
  if (node->is_directory) return write ? EISDIR : 0;
  if (lookup.wants_directory) return create ? EISDIR : ENOTDIR;
  if (node->kind == fileio::FileKind::kFifo && !IsDevicePath(path)) return kFifoCode;
  if (node->kind == fileio::FileKind::kSocket && !IsDevicePath(path)) return kSocketCode;
  return write && node->read_only ? EACCES : 0;
}

int MemHost::SameFile(const std::string& a, const std::string& b, bool* same) {
  // Two paths are the same file when they end at the same node, whatever their spelling or links;
  // equal contents do not count. When both paths fail, the error of `a` is returned.
  const Lookup first = Follow(a);
  const Lookup second = Follow(b);
  if (first.error != 0) return first.error;
  if (second.error != 0) return second.error;
  if (!first.node || !second.node) return ENOENT;
  *same = first.node == second.node;
  return 0;
}

// The root is the current directory.
int MemHost::CurrentDirectory(std::string* path) {
  *path = "/";
  return 0;
}

int MemHost::Room(const std::string& path, fileio::DiskRoom* room) {
  const Lookup lookup = Follow(path);
  if (lookup.error != 0) return lookup.error;
  // A missing last name is no error here, so room can be asked for a file yet to be created; it
  // takes 0 blocks. Write does not consult these figures.
  room->file_system = "memory";
  room->block_size = block_size_;
  room->free_blocks = free_blocks_;
  room->free_files = std::numeric_limits<std::uint64_t>::max();
  room->blocks_taken = 0;
  if (lookup.node && !lookup.node->is_directory && block_size_ != 0) {
    // Rounded up to whole blocks: 1025 bytes in blocks of 512 take (1025 + 511) / 512 = 3. The
    // test above keeps a block size of 0 from dividing.
    room->blocks_taken = (lookup.node->bytes.size() + block_size_ - 1) / block_size_;
  }
  // These two are not results of this call but the codes by which the caller can recognise a full
  // disk and a file grown too large.
  room->full = ENOSPC;
  room->size_limit = size_limit_;
  room->too_large = EFBIG;
  return 0;
}

}  // namespace bday::hosts
