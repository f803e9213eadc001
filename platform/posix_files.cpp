#include "platform/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <strings.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "platform/error.h"
#include "platform/own_code.h"

namespace talmero {

namespace {

class PosixFile : public File {
 public:
  PosixFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        throw SystemError("read", name_, errno);
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t put = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (put < 0) {
        if (errno == EINTR) continue;
        throw SystemError("write", name_, errno);
      }
      done += static_cast<std::size_t>(put);
    }
  }

  std::uint64_t Size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw SystemError("find the length of", name_, errno);
    return static_cast<std::uint64_t>(st.st_size);
  }

  void Truncate(std::uint64_t size) override {
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno == EINTR) continue;
      throw SystemError("cut to length", name_, errno);
    }
  }

  void Sync() override {
    if (::fsync(fd_) != 0) throw SystemError("write to disk", name_, errno);
  }

  void StartSync() override {
    // Only a hint: where the system cannot take it, Sync does it all.
    (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  void Close() override {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw SystemError("close", name_, errno);
  }

  const std::string& name() const override { return name_; }

 private:
  int fd_;
  std::string name_;
};

std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string Parent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of directory that is name in another case, when name itself is
// not there; name itself when there is none.
std::string MatchOtherCase(const std::string& directory, const std::string& name) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return name;
  std::string found = name;
  while (dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// The entry of directory that is name without regard to case, the exact
// spelling first; name itself when there is none.
std::string MatchEntry(const std::string& directory, const std::string& name) {
  if (PathExists(Join(directory, name))) return name;
  return MatchOtherCase(directory, name);
}

bool IsDriveDesignator(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsBelow(const std::string& path, const std::string& directory) {
  if (path == directory) return true;
  if (directory == "/") return !path.empty() && path[0] == '/';
  return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
         path[directory.size()] == '/';
}

// Names are found without regard to case, so a file deleted as "accs.dta"
// is the one "ACCS.dta" makes again.
std::string RemovedKey(const std::string& path) {
  const auto slash = path.find_last_of('/');
  std::string key = path;
  for (std::size_t i = slash == std::string::npos ? 0 : slash + 1; i < key.size(); ++i)
    if (key[i] >= 'A' && key[i] <= 'Z') key[i] = static_cast<char>(key[i] - 'A' + 'a');
  return key;
}
// The refusal of an entry that is not a regular file where a data file
// belongs.
PlatformError NotRegular(const std::string& operation, const std::string& name, mode_t mode) {
  if (S_ISDIR(mode)) return SystemError(operation, name, EISDIR);
  const char* kind = S_ISFIFO(mode)  ? "a FIFO"
                     : S_ISCHR(mode) ? "a character device"
                     : S_ISBLK(mode) ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "not a plain file";
  PlatformError error(operation, name, std::string("it is not a regular file (") + kind + ")");
  error.WithCode(EINVAL);
  return error;
}

std::string UserName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return std::string("user ") + found->pw_name + " (" + std::to_string(uid) + ")";
  return "user " + std::to_string(uid);
}

// Why a rename over the entry at the host path, or its deletion, would be
// refused by its directory: one the user may not write, or a sticky one
// (a shared directory such as /tmp or a group's) where neither the entry nor
// the directory belongs to the user. Empty when nothing stands in the way.
// What a rename or deletion in a directory depends on: whether the user
// may write it (refused) and its mode and owner (dir), when it is there.
struct DirectoryLook {
  bool seen = false;
  bool refused = false;
  struct stat dir {};
};

DirectoryLook LookAtDirectory(const std::string& directory) {
  DirectoryLook look;
  if (::stat(directory.c_str(), &look.dir) != 0) return look;
  look.seen = true;
  look.refused = ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
                 (errno == EACCES || errno == EROFS);
  return look;
}

// Why the directory of an entry that owner owns would refuse it (see
// DirectoryRefusal).
std::string DirectoryJudgement(uid_t owner, const std::string& directory, const DirectoryLook& look, uid_t me) {
  if (!look.seen) return "";
  if (look.refused) return "Permission denied: this user may not write its directory " + directory;
  if ((look.dir.st_mode & S_ISVTX) != 0 && me != 0 && owner != me && look.dir.st_uid != me)
    return "it belongs to " + UserName(owner) + ", and its directory " + directory +
           " is sticky: there only the file's owner or the directory's owner may replace or delete it";
  return "";
}

std::string DirectoryRefusal(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "";
  const std::string directory = Parent(path);
  return DirectoryJudgement(st.st_uid, directory, LookAtDirectory(directory), ::geteuid());
}

constexpr char kMayNotWriteTheFile[] = "Permission denied: this user may not write the file";

// Whether the kernel refuses the user writing the file at path.
bool KernelRefusesWriting(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS);
}

// Whether the file system of directory checks permissions by the owner,
// group and permission bits it keeps (and the access lists behind them),
// writable: a local disk or memory file system of the usual kinds, mounted
// for writing. A network or user-space file system may decide elsewhere.
bool KeepsPlainPermissions(const std::string& directory) {
  struct statfs fs {};
  if (::statfs(directory.c_str(), &fs) != 0 || (fs.f_flags & ST_RDONLY) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// The looks at the directories of the entries judged together: each
// directory looked at once for all its entries.
class DirectoryLooks {
 public:
  struct Look {
    DirectoryLook look;
    std::optional<bool> plain;  // KeepsPlainPermissions, asked when first needed
  };
  Look& At(const std::string& directory) {
    auto at = looks_.find(directory);
    if (at == looks_.end()) at = looks_.emplace(directory, Look{LookAtDirectory(directory), std::nullopt}).first;
    return at->second;
  }

 private:
  std::map<std::string, Look> looks_;
};

// What one look at an entry finds (statx, not following a link): its facts,
// and what tells whether the user's write to it can be judged from them.
struct EntryLook {
  bool seen = false;
  struct statx sx {};
};

EntryLook LookAtEntry(const std::string& path) {
  EntryLook look;
  look.seen = ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                      STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_NLINK, &look.sx) == 0;
  if (look.seen || errno == ENOENT || errno == ENOTDIR) return look;
  // A kernel (or a sandbox) without statx: lstat says as much, except
  // whether the entry is a mount of its own, which is then left unknown
  // (so the kernel is asked about writing it).
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return look;
  look.seen = true;
  look.sx = {};
  look.sx.stx_mode = static_cast<std::uint16_t>(st.st_mode);
  look.sx.stx_uid = st.st_uid;
  look.sx.stx_gid = st.st_gid;
  look.sx.stx_nlink = static_cast<std::uint32_t>(st.st_nlink);
  look.sx.stx_dev_major = ::major(st.st_dev);
  look.sx.stx_dev_minor = ::minor(st.st_dev);
  return look;
}

FileFacts FactsOf(mode_t mode, uid_t owner, gid_t group, nlink_t links) {
  FileFacts facts;
  facts.kind = S_ISREG(mode)   ? FileFacts::Kind::kRegular
               : S_ISDIR(mode) ? FileFacts::Kind::kDirectory
               : S_ISLNK(mode) ? FileFacts::Kind::kLink
                               : FileFacts::Kind::kOther;
  facts.mode = static_cast<unsigned>(mode & 07777);
  facts.owner = owner;
  facts.group = group;
  facts.links = static_cast<unsigned>(links);
  return facts;
}

// Whether the user may not write the regular file entry at path, as the
// kernel would answer (KernelRefusesWriting). Where the user owns the file,
// the owner's write bit is the file's whole rule for its owner (an access
// list does not change it), so it answers without asking: on a file system
// of plain permissions, in a directory the kernel said the user may write
// (so the mount is writable), and where the file is no mount of its own (a
// read-only bind mount on it). Every other case is asked: another owner,
// where the group, an access list or the superuser's rights decide; a
// missing write bit, which the superuser overrides; a file system that
// decides elsewhere. (A security module's rules of its own are not asked
// here; the deletion and the writes that follow still meet them.)
bool MayNotWrite(const std::string& path, const EntryLook& entry, DirectoryLooks::Look& directory, uid_t me) {
  const struct statx& sx = entry.sx;
  const bool own_mount_known = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
  const bool judged_by_bits = sx.stx_uid == me && (sx.stx_mode & S_IWUSR) != 0 && directory.look.seen &&
                              !directory.look.refused && own_mount_known &&
                              (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0 &&
                              ::makedev(sx.stx_dev_major, sx.stx_dev_minor) == directory.look.dir.st_dev;
  if (judged_by_bits) {
    if (!directory.plain) directory.plain = KeepsPlainPermissions(Parent(path));
    if (*directory.plain) return false;
  }
  return KernelRefusesWriting(path);
}

}  // namespace

std::string ResolveDosPath(const std::string& path, const std::string& current_directory,
                           const std::string& drive_root, const KnownEntry* known) {
  std::string base;
  std::string rest;
  if (IsDriveDesignator(path)) {
    base = drive_root;
    rest = path.substr(2);
  } else if (!path.empty() && path[0] == '\\') {
    base = drive_root;
    rest = path;
  } else if (!path.empty() && path[0] == '/') {
    base = "/";
    rest = path;
  } else {
    base = current_directory;
    rest = path;
  }
  std::string resolved = WithoutTrailingSlash(base);
  const std::vector<std::string> parts = SplitComponents(rest);
  // A path of several components that is there spelt exactly as given is
  // what the walk below finds (the exact spelling first at every step): one
  // look instead of one for each component. Not with "." or "..", which the
  // walk takes by the text.
  if (parts.size() > 1 && std::none_of(parts.begin(), parts.end(), [](const std::string& part) {
        return part == "." || part == "..";
      })) {
    std::string exact = resolved;
    for (const std::string& part : parts) exact = Join(exact, part);
    // Its directory known (and so there as given): the last component is
    // found in what is known of it.
    const std::string directory = Parent(exact);
    if (known != nullptr)
      if (const std::optional<std::string> entry = (*known)(directory, parts.back())) return Join(directory, *entry);
    if (PathExists(exact)) return exact;
    // Its directory there as given (a new name in a folder): only the last
    // component is looked up.
    struct stat st {};
    if (::lstat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return Join(directory, MatchOtherCase(directory, parts.back()));
  }
  // As on DOS, ".." at the root of the drive stays there: no DOS path, and
  // no name relative to a directory of the drive, climbs above it.
  const std::string root = WithoutTrailingSlash(drive_root);
  const std::string floor = IsBelow(resolved, root) ? root : "/";
  for (const std::string& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (resolved != floor) resolved = Parent(resolved);
      continue;
    }
    std::optional<std::string> entry;
    if (known != nullptr) entry = (*known)(resolved, part);
    resolved = Join(resolved, entry ? *entry : MatchEntry(resolved, part));
  }
  return resolved;
}

PosixFileSystem::PosixFileSystem(std::string current_directory, std::string drive_root)
    : current_(WithoutTrailingSlash(std::move(current_directory))),
      drive_root_(WithoutTrailingSlash(std::move(drive_root))) {}

namespace {

// Whether name is one component, to be found in the current directory.
bool IsBareName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         !IsDriveDesignator(name);
}

// Every name in the directory with the kind it records for it, in the
// order it gives them; false when it cannot be read.
template <typename Listed>
bool ReadNames(const std::string& directory, std::vector<Listed>& names) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return false;
  names.clear();
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.push_back({name, entry->d_type});
  }
  ::closedir(dir);
  return true;
}

// Whether an entry the directory at path records as of kind type counts as
// a regular file of it: a plain file by the directory's word alone; a link
// (which counts when it leads to a regular file) and an entry of unknown
// kind by a look of its own.
bool ListsAsFile(const std::string& path, const char* name, unsigned char type) {
  if (type == DT_REG) return true;
  if (type != DT_LNK && type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::stat(Join(path, name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void PosixFileSystem::ReadListing() {
  // The time before the directory is looked at: a change to it from then on
  // gets a time stamp no earlier than a tick (a few milliseconds) before it.
  timespec before {};
  ::clock_gettime(CLOCK_REALTIME, &before);
  struct stat st {};
  listed_directory_ = {};
  if (::stat(current_.c_str(), &st) != 0) {
    listed_ = false;
    return;
  }
  listed_ = ReadNames(current_, listing_);
  const auto old_enough = [&](const timespec& stamp) {
    constexpr long long kMargin = 50'000'000;  // ns, well above a clock tick
    const long long age = (static_cast<long long>(before.tv_sec) - stamp.tv_sec) * 1'000'000'000LL +
                          (before.tv_nsec - stamp.tv_nsec);
    return age > kMargin;
  };
  listed_directory_ = {listed_ && old_enough(st.st_mtim) && old_enough(st.st_ctim),
                       static_cast<unsigned long long>(st.st_dev),
                       static_cast<unsigned long long>(st.st_ino),
                       st.st_mtim.tv_sec,
                       st.st_mtim.tv_nsec,
                       st.st_ctim.tv_sec,
                       st.st_ctim.tv_nsec};
}

bool PosixFileSystem::ListingHolds() {
  if (!listed_ || !listed_directory_.trusted) return false;
  struct stat st {};
  if (::stat(current_.c_str(), &st) != 0) return false;
  const ListedDirectory& l = listed_directory_;
  return static_cast<unsigned long long>(st.st_dev) == l.device &&
         static_cast<unsigned long long>(st.st_ino) == l.inode && st.st_mtim.tv_sec == l.modified_s &&
         st.st_mtim.tv_nsec == l.modified_ns && st.st_ctim.tv_sec == l.changed_s && st.st_ctim.tv_nsec == l.changed_ns;
}

std::uint64_t PosixFileSystem::CoveringLock(const std::string& directory) const {
  for (const auto& [number, locked] : locks_->held)
    if (IsBelow(directory, locked)) return number;
  return 0;
}

PosixFileSystem::LockedListing* PosixFileSystem::ListingUnderLock(const std::string& directory) {
  if (locks_->held.empty()) return nullptr;
  const std::uint64_t lock = CoveringLock(directory);
  if (lock == 0) return nullptr;
  const auto kept = locked_listings_.find(directory);
  if (kept != locked_listings_.end() && kept->second.lock == lock) return &kept->second;
  LockedListing listing;
  // The current directory as it was listed before the lock, where it has
  // not changed since (ListingHolds): what a read now would find.
  if (directory == current_ && ListingHolds()) {
    listing.names = listing_;
  } else if (!ReadNames(directory, listing.names)) {
    if (kept != locked_listings_.end()) locked_listings_.erase(kept);
    return nullptr;
  }
  listing.lock = lock;
  return &(locked_listings_[directory] = std::move(listing));
}

std::optional<std::string> PosixFileSystem::MatchUnderLock(const std::string& directory, const std::string& name) {
  if (name == "." || name == "..") return std::nullopt;
  const LockedListing* listing = ListingUnderLock(directory);
  if (listing == nullptr) return std::nullopt;
  for (const ListedName& entry : listing->names)
    if (entry.name == name) return name;
  for (const ListedName& entry : listing->names)
    if (::strcasecmp(entry.name.c_str(), name.c_str()) == 0) return entry.name;
  return name;
}

void PosixFileSystem::Forget(const std::string& path) {
  for (auto it = locked_listings_.lower_bound(path); it != locked_listings_.end() && it->first.compare(0, path.size(), path) == 0;) {
    if (IsBelow(it->first, path))
      it = locked_listings_.erase(it);
    else
      ++it;
  }
  if (IsBelow(current_, path)) listed_ = false;
}

std::string PosixFileSystem::MatchHere(const std::string& name) {
  if (const std::optional<std::string> entry = MatchUnderLock(current_, name)) return *entry;
  if (!listed_) {
    ReadListing();
    if (!listed_) return MatchEntry(current_, name);
  }
  const auto other_spelling = [&](bool look) -> const std::string* {
    for (const ListedName& entry : listing_)
      if (::strcasecmp(entry.name.c_str(), name.c_str()) == 0 && (!look || PathExists(Join(current_, entry.name))))
        return &entry.name;
    return nullptr;
  };
  // The exact spelling first: listed, or made since.
  for (const ListedName& entry : listing_)
    if (entry.name == name) return name;
  // Not listed, in a directory that has not changed since it was listed:
  // the listing says what is there (a name absent in every spelling costs
  // one look at the directory, not one at the name as well).
  if (ListingHolds()) {
    const std::string* other = other_spelling(false);
    return other != nullptr ? *other : name;
  }
  if (PathExists(Join(current_, name))) {
    listing_.push_back({name, DT_UNKNOWN});
    return name;
  }
  // Another spelling that is still there.
  if (const std::string* other = other_spelling(true)) return *other;
  // None known: the directory as it is now.
  ReadListing();
  if (!listed_) return MatchEntry(current_, name);
  const std::string* other = other_spelling(false);
  return other != nullptr ? *other : name;
}

namespace {

// A listing after a change of the entry name: there now, or not.
template <typename Listed>
void NoteIn(std::vector<Listed>& names, const std::string& name, bool present) {
  const auto at = std::find_if(names.begin(), names.end(), [&](const Listed& entry) { return entry.name == name; });
  if (present && at == names.end())
    names.push_back({name, DT_UNKNOWN});
  else if (present)
    at->type = DT_UNKNOWN;  // made anew: of whatever kind it is now
  else if (at != names.end())
    names.erase(at);
}

}  // namespace

void PosixFileSystem::Noted(const std::string& path, bool present) {
  const std::string directory = Parent(path);
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (const auto kept = locked_listings_.find(directory); kept != locked_listings_.end())
    NoteIn(kept->second.names, name, present);
  if (!listed_ || directory != current_) return;
  // The directory changed: its listing is looked at again before it says
  // that a name is not there.
  listed_directory_.trusted = false;
  NoteIn(listing_, name, present);
}

std::string PosixFileSystem::Resolve(const std::string& path) {
  if (IsBareName(path)) return Join(current_, MatchHere(path));
  if (locks_->held.empty()) return ResolveDosPath(path, current_, drive_root_);
  const KnownEntry known = [this](const std::string& directory, const std::string& name) {
    return MatchUnderLock(directory, name);
  };
  return ResolveDosPath(path, current_, drive_root_, &known);
}

std::unique_ptr<File> PosixFileSystem::Open(const std::string& name, OpenMode mode) {
  return OpenFile(name, mode, nullptr);
}

FileSystem::Opened PosixFileSystem::OpenOrMake(const std::string& name) {
  Opened opened;
  opened.file = OpenFile(name, OpenMode::kReadWrite, &opened.made);
  return opened;
}

std::unique_ptr<File> PosixFileSystem::OpenFile(const std::string& name, OpenMode mode, bool* made) {
  if (mode == OpenMode::kCreate) return Create(name, "");
  const std::string path = Resolve(name);
  if (mode == OpenMode::kWriteOver) return OpenToWriteOver(path, name);
  const bool read_only = mode == OpenMode::kReadOnly;
  const char* operation = read_only ? "open for reading" : "open for reading and writing";
  // A device is not even opened (opening some of them acts); a FIFO or a
  // device that takes the name between this look and the open is refused
  // after it, and the non-blocking open never waits for a FIFO's writer.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw NotRegular(operation, name, st.st_mode);
  int fd = ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error != ENOENT || read_only) throw SystemError(operation, name, error);
    // Absent (or a link to nothing): a new file, never made through a link.
    const auto removed = removed_.find(RemovedKey(path));
    try {
      std::unique_ptr<File> file =
          CreateExclusively(path, name, removed != removed_.end() ? &removed->second : nullptr, false);
      if (made != nullptr) *made = true;
      return file;
    } catch (const PlatformError& failure) {
      // Another program made it meanwhile (two readers of a missing
      // config.dat at once): the file it made is opened. A link to nothing
      // stays refused.
      if (failure.code() != EEXIST) throw;
      if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw NotRegular(operation, name, st.st_mode);
      fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) throw;
    }
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const PlatformError error = NotRegular(operation, name, st.st_mode);
    ::close(fd);
    throw error;
  }
  // O_NONBLOCK stays: it served only the open, and reads and writes of a
  // regular file, the only kind that gets here, never take it into account.
  return std::make_unique<PosixFile>(fd, name);
}

// A file written over where it is: a link in its place is not followed, and
// the file opened must be a regular one of a single name (a second name, as
// a snapshot's hard link is, would see the new bytes too). The caller has
// looked at the name just before; what the open file itself is decides, so
// that a link or a second name made between that look and the open is
// refused, never written through. Only a device made there in that moment,
// which takes the superuser, would be opened (non-blocking) and refused.
std::unique_ptr<File> PosixFileSystem::OpenToWriteOver(const std::string& path, const std::string& name) {
  const char* operation = "open for reading and writing";
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw SystemError(operation, name, errno);
  struct stat st {};
  const bool stat_failed = ::fstat(fd, &st) != 0;
  const int error = errno;
  if (stat_failed || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    ::close(fd);
    if (stat_failed) throw SystemError(operation, name, error);
    if (!S_ISREG(st.st_mode)) throw NotRegular(operation, name, st.st_mode);
    throw PlatformError(operation, name, "another name shares the file").WithCode(EMLINK);
  }
  return std::make_unique<PosixFile>(fd, name);
}

namespace {

// Gives the open file fd the owner and group of identity where the process
// may set them, then its permission bits (within keep). A group that cannot
// be kept gets no rights of its own, so the file is never more open than
// the one it stands in for.
void ApplyIdentity(int fd, unsigned mode, uid_t owner, gid_t group, unsigned keep, const std::string& name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw SystemError("find the owner of", name, errno);
  if (st.st_uid != owner || st.st_gid != group) {
    if (::fchown(fd, owner, group) != 0) {
      if (errno != EPERM) throw SystemError("set the owner of", name, errno);
      if (st.st_gid != group && ::fchown(fd, static_cast<uid_t>(-1), group) != 0) {
        if (errno != EPERM) throw SystemError("set the group of", name, errno);
        mode &= ~static_cast<unsigned>(S_IRWXG);
      }
    }
  }
  if (::fchmod(fd, static_cast<mode_t>(mode & keep)) != 0) throw SystemError("set the permissions of", name, errno);
}

// Makes the regular file at the host path anew, never through a link:
// private until it has the permission bits, owner and group given (where
// given; as any new file of the user without), and removed again when they
// cannot be given. -1 where the path is taken and taken_is_failure is false.
int OpenNewFile(const std::string& path, const std::string& name, const unsigned* mode, unsigned owner,
                unsigned group, bool taken_is_failure) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                        mode != nullptr ? 0600 : 0666);
  if (fd < 0) {
    if (errno == EEXIST && !taken_is_failure) return -1;
    throw SystemError("create", name, errno);
  }
  if (mode != nullptr) {
    try {
      ApplyIdentity(fd, *mode, owner, group, 0777, name);
    } catch (const PlatformError&) {
      ::close(fd);
      ::unlink(path.c_str());
      throw;
    }
  }
  return fd;
}

}  // namespace

bool PosixFileSystem::IdentityAt(const std::string& path, Identity& identity) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    identity = {static_cast<unsigned>(st.st_mode & 07777), st.st_uid, st.st_gid};
    return true;
  }
  const auto removed = removed_.find(RemovedKey(path));
  if (removed == removed_.end()) return false;
  identity = removed->second;
  return true;
}

void PosixFileSystem::RememberBeforeRemoving(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    removed_[RemovedKey(path)] = {static_cast<unsigned>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

std::unique_ptr<File> PosixFileSystem::CreateExclusively(const std::string& path, const std::string& name,
                                                         const Identity* identity, bool remove_first) {
  int fd = -1;
  const auto open_new = [&] {
    return identity != nullptr ? OpenNewFile(path, name, &identity->mode, identity->owner, identity->group, true)
                               : OpenNewFile(path, name, nullptr, 0, 0, true);
  };
  try {
    // Nothing to remove where the listing under the lock has no such name;
    // should something stand there all the same, it goes, as it would have.
    const bool absent = remove_first && KnownAbsent(path);
    if (remove_first && !absent && ::unlink(path.c_str()) != 0 && errno != ENOENT)
      throw SystemError("create", name, errno);
    try {
      fd = open_new();
    } catch (const PlatformError& failure) {
      if (!absent || failure.code() != EEXIST) throw;
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw SystemError("create", name, errno);
      fd = open_new();
    }
  } catch (const PlatformError&) {
    // What is there now is read again.
    listed_ = false;
    locked_listings_.erase(Parent(path));
    throw;
  }
  Noted(path, true);
  removed_.erase(RemovedKey(path));
  return std::make_unique<PosixFile>(fd, name);
}

std::unique_ptr<File> PosixFileSystem::Create(const std::string& name, const std::string& like) {
  const std::string path = Resolve(name);
  Identity identity;
  bool known = false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    identity = {static_cast<unsigned>(st.st_mode & 07777), st.st_uid, st.st_gid};
    known = true;
  } else if (const auto removed = removed_.find(RemovedKey(path)); removed != removed_.end()) {
    identity = removed->second;
    known = true;
  } else if (!like.empty()) {
    known = IdentityAt(Resolve(like), identity);
  }
  return CreateExclusively(path, name, known ? &identity : nullptr, true);
}

std::unique_ptr<File> PosixFileSystem::CreateTemporary(const std::string& name, const std::string& replacing) {
  Identity identity;
  bool known = false;
  if (!replacing.empty()) {
    const std::string target = Resolve(replacing);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) throw NotRegular("replace", replacing, st.st_mode);
      // What an update in place would meet: a file the user may not write
      // is not replaced either, whatever the directory allows.
      const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) throw SystemError("write", replacing, errno);
      ::close(fd);
      // Nor is one whose directory would refuse the rename at the end.
      if (const std::string why = DirectoryRefusal(target); !why.empty()) {
        PlatformError error("replace", replacing, why);
        error.WithCode(EPERM);
        throw error;
      }
      identity = {static_cast<unsigned>(st.st_mode & 07777), st.st_uid, st.st_gid};
      known = true;
    } else if (errno != ENOENT) {
      throw SystemError("replace", replacing, errno);
    }
  }
  return CreateExclusively(Resolve(name), name, known ? &identity : nullptr, true);
}

std::unique_ptr<File> PosixFileSystem::CreateNew(const std::string& name, const FileFacts* identity) {
  const std::string path = Resolve(name);
  const int fd = identity != nullptr
                     ? OpenNewFile(path, name, &identity->mode, identity->owner, identity->group, false)
                     : OpenNewFile(path, name, nullptr, 0, 0, false);
  Noted(path, true);  // made now, or there already
  if (fd < 0) return nullptr;
  return std::make_unique<PosixFile>(fd, name);
}

bool PosixFileSystem::KnownAbsent(const std::string& path) {
  if (locked_listings_.empty()) return false;
  const auto kept = locked_listings_.find(Parent(path));
  if (kept == locked_listings_.end() || locks_->held.count(kept->second.lock) == 0) return false;
  const std::string name = path.substr(path.find_last_of('/') + 1);
  return std::none_of(kept->second.names.begin(), kept->second.names.end(),
                      [&](const ListedName& entry) { return entry.name == name; });
}

bool PosixFileSystem::Exists(const std::string& name) {
  const std::string path = Resolve(name);
  if (KnownAbsent(path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PosixFileSystem::IsDirectory(const std::string& name) {
  const std::string path = Resolve(name);
  if (KnownAbsent(path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::IsLink(const std::string& name) {
  const std::string path = Resolve(name);
  if (KnownAbsent(path)) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {
// A regular file the user may not write is not deleted either, as on DOS,
// whatever the directory allows.
void RequireWritableToDelete(const std::string& path, const std::string& name) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS))
    throw SystemError("delete", name, errno);
  if (const std::string why = DirectoryRefusal(path); !why.empty()) {
    PlatformError error("delete", name, why);
    error.WithCode(EPERM);
    throw error;
  }
}
}  // namespace

FileFacts PosixFileSystem::Facts(const std::string& name, bool follow_links) {
  const std::string path = Resolve(name);
  if (KnownAbsent(path)) return {};
  struct stat st {};
  if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return {};
  return FactsOf(st.st_mode, st.st_uid, st.st_gid, st.st_nlink);
}

unsigned PosixFileSystem::UserId() { return ::geteuid(); }

void PosixFileSystem::SetIdentity(const std::string& name, const FileFacts& identity) {
  const int fd = ::open(Resolve(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw SystemError("set the permissions of", name, errno);
  try {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw SystemError("set the permissions of", name, errno);
    if (!S_ISREG(st.st_mode)) throw NotRegular("set the permissions of", name, st.st_mode);
    ApplyIdentity(fd, identity.mode, identity.owner, identity.group, 0777, name);
  } catch (const PlatformError&) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

FileSystem::Refusal PosixFileSystem::FirstNotReplaceable(const std::vector<std::string>& names) {
  // As WhyNotReplaceable for each, with one look at each entry and one at
  // each directory for all the names in it.
  DirectoryLooks directories;
  const uid_t me = ::geteuid();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = Resolve(names[i]);
    const EntryLook entry = LookAtEntry(path);
    if (!entry.seen) continue;
    const std::string directory = Parent(path);
    DirectoryLooks::Look& look = directories.At(directory);
    if (S_ISREG(entry.sx.stx_mode) && MayNotWrite(path, entry, look, me)) return {i, kMayNotWriteTheFile};
    if (std::string why = DirectoryJudgement(entry.sx.stx_uid, directory, look.look, me); !why.empty())
      return {i, why};
  }
  return {names.size(), ""};
}

std::vector<FileSystem::Judged> PosixFileSystem::JudgeReplaceable(const std::vector<std::string>& names) {
  DirectoryLooks directories;
  const uid_t me = ::geteuid();
  std::vector<Judged> judged(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = Resolve(names[i]);
    const EntryLook entry = LookAtEntry(path);
    if (!entry.seen) continue;
    const struct statx& sx = entry.sx;
    judged[i].facts = FactsOf(sx.stx_mode, sx.stx_uid, sx.stx_gid, sx.stx_nlink);
    if (!S_ISREG(sx.stx_mode)) continue;
    const std::string directory = Parent(path);
    DirectoryLooks::Look& look = directories.At(directory);
    judged[i].why = MayNotWrite(path, entry, look, me) ? kMayNotWriteTheFile
                                                       : DirectoryJudgement(sx.stx_uid, directory, look.look, me);
  }
  return judged;
}

namespace {

// The host path of a name of several components below the current
// directory as Resolve finds it when the name is there spelt exactly as
// given (its first look), with what that look saw; empty when the name is
// no such path or is not there so spelt (Resolve then walks it).
std::string ExactPathBelow(const std::string& current, const std::string& name, struct stat& st) {
  if (name.empty() || name[0] == '/' || name[0] == '\\' || IsDriveDesignator(name)) return "";
  const std::vector<std::string> parts = SplitComponents(name);
  if (parts.size() < 2) return "";
  std::string path = current;
  for (const std::string& part : parts) {
    if (part == "." || part == "..") return "";
    path = Join(path, part);
  }
  return ::lstat(path.c_str(), &st) == 0 ? path : "";
}

}  // namespace

FileSystem::OwnFile PosixFileSystem::ReadOwnFile(const std::string& name, std::uint64_t max_bytes) {
  struct stat st {};
  std::string path = ExactPathBelow(current_, name, st);
  OwnFile own;
  if (path.empty()) {
    path = Resolve(name);
    if (::lstat(path.c_str(), &st) != 0) return own;
  }
  own.kind = S_ISREG(st.st_mode)   ? FileFacts::Kind::kRegular
             : S_ISDIR(st.st_mode) ? FileFacts::Kind::kDirectory
             : S_ISLNK(st.st_mode) ? FileFacts::Kind::kLink
                                   : FileFacts::Kind::kOther;
  if (own.kind != FileFacts::Kind::kRegular) return own;
  // Opened without following a link (one put there since the look is
  // refused) and without waiting (a FIFO put there is refused after the
  // open, as Open refuses it).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw SystemError("open for reading", name, errno);
  PosixFile file(fd, name);
  if (::fstat(fd, &st) != 0) throw SystemError("find the length of", name, errno);
  if (!S_ISREG(st.st_mode)) throw NotRegular("open for reading", name, st.st_mode);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes)
    throw PlatformError("read", name, "the file holds more than " + std::to_string(max_bytes) + " bytes");
  own.bytes.resize(static_cast<std::size_t>(size));
  own.bytes.resize(ReadFully(file, 0, own.bytes));
  file.Close();
  return own;
}

std::string PosixFileSystem::WhyNotReplaceable(const std::string& name, bool moved_away) {
  const std::string path = Resolve(name);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "";
  if (!moved_away && S_ISREG(st.st_mode) && KernelRefusesWriting(path)) return kMayNotWriteTheFile;
  return DirectoryRefusal(path);
}

void PosixFileSystem::Remove(const std::string& name) {
  const std::string path = Resolve(name);
  RequireWritableToDelete(path, name);
  RememberBeforeRemoving(path);
  if (::unlink(path.c_str()) != 0) throw SystemError("delete", name, errno);
  Noted(path, false);
}

int PosixFileSystem::RemoveMatching(const std::string& pattern) {
  std::vector<std::string> matching;
  for (const std::string& name : ListFiles("."))
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) matching.push_back(name);
  // All or none: a file that may not be deleted stops it before the first.
  for (const std::string& name : matching) RequireWritableToDelete(Join(current_, name), name);
  int removed = 0;
  for (const std::string& name : matching) {
    const std::string path = Join(current_, name);
    RememberBeforeRemoving(path);
    if (::unlink(path.c_str()) != 0) throw SystemError("delete", name, errno);
    Noted(path, false);
    ++removed;
  }
  return removed;
}

void PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  const std::string target = Resolve(to);
  const std::string source = Resolve(from);
  RenameEntry(source, target, from, to);
  SyncDirectory(Parent(target));
}

void PosixFileSystem::RenameWithoutSync(const std::string& from, const std::string& to) {
  const std::string target = Resolve(to);
  RenameEntry(Resolve(from), target, from, to);
}

void PosixFileSystem::RenameEntry(const std::string& source, const std::string& target, const std::string& from,
                                  const std::string& to) {
  if (::rename(source.c_str(), target.c_str()) != 0) {
    const int error = errno;
    // What is there now is read again.
    locked_listings_.erase(Parent(source));
    locked_listings_.erase(Parent(target));
    throw SystemError("rename", from + "\" to \"" + to, error);
  }
  Noted(source, false);
  Noted(target, true);
  // A directory renamed: what was known below either name is not.
  Forget(source);
  Forget(target);
}

std::vector<std::string> PosixFileSystem::ListFiles(const std::string& directory) {
  const std::string path = Resolve(directory);
  std::vector<std::string> names;
  // From the listing the lookups read, read once for them and this alike: a
  // directory under a lock as its listing under the lock says; the current
  // directory as it was listed while it has not changed since, otherwise
  // read again (and kept for the lookups that follow).
  if (const LockedListing* listing = ListingUnderLock(path)) {
    for (const ListedName& entry : listing->names)
      if (ListsAsFile(path, entry.name.c_str(), entry.type)) names.push_back(entry.name);
    return names;
  }
  if (path == current_) {
    if (!ListingHolds()) ReadListing();
    if (listed_) {
      for (const ListedName& entry : listing_)
        if (ListsAsFile(path, entry.name.c_str(), entry.type)) names.push_back(entry.name);
      return names;
    }
  }
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) throw SystemError("read the directory", directory, errno);
  while (dirent* entry = ::readdir(dir))
    if (ListsAsFile(path, entry->d_name, entry->d_type)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

std::vector<std::string> PosixFileSystem::ListDirectories(const std::string& directory) {
  const std::string path = Resolve(directory);
  // Under a lock on it, from the listing the lookups read there (an entry
  // of a kind not recorded is looked at).
  if (const LockedListing* listing = ListingUnderLock(path)) {
    std::vector<std::string> names;
    struct stat st {};
    for (const ListedName& entry : listing->names)
      if (entry.type == DT_DIR ||
          (entry.type == DT_UNKNOWN && ::lstat(Join(path, entry.name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        names.push_back(entry.name);
    return names;
  }
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) throw SystemError("read the directory", directory, errno);
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR) {
      names.push_back(name);
      continue;
    }
    if (entry->d_type != DT_UNKNOWN) continue;
    struct stat st {};
    if (::lstat(Join(path, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

void PosixFileSystem::Link(const std::string& from, const std::string& to) {
  const std::string target = Resolve(to);
  if (::linkat(AT_FDCWD, Resolve(from).c_str(), AT_FDCWD, target.c_str(), 0) != 0)
    throw SystemError("link", from + "\" to \"" + to, errno);
  Noted(target, true);
}

void PosixFileSystem::RemoveDirectory(const std::string& path) {
  const std::string target = Resolve(path);
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    throw SystemError("remove the directory", path, ENOTDIR);
  if (::rmdir(target.c_str()) != 0) throw SystemError("remove the directory", path, errno);
  Noted(target, false);
  Forget(target);
}

void PosixFileSystem::SyncDirectory(const std::string& directory) {
  const std::string path = Resolve(directory);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw SystemError("open the directory", directory, errno);
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0 && error != EINVAL) throw SystemError("write to disk the directory", directory, error);
}

void PosixFileSystem::ChangeDirectory(const std::string& path) {
  const std::string target = Resolve(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) throw SystemError("change to the directory", path, errno);
  if (!S_ISDIR(st.st_mode)) throw SystemError("change to the directory", path, ENOTDIR);
  current_ = target;
  listed_ = false;
}

void PosixFileSystem::MakeDirectory(const std::string& path) {
  const std::string target = Resolve(path);
  if (::mkdir(target.c_str(), 0777) != 0) throw SystemError("create the directory", path, errno);
  Noted(target, true);
  NotedNewDirectory(target);
}

void PosixFileSystem::NotedNewDirectory(const std::string& path) {
  Forget(path);
  // Made just now, under a lock: empty, and known to be.
  if (const std::uint64_t lock = CoveringLock(path); lock != 0) locked_listings_[path] = {{}, lock};
}

void PosixFileSystem::MakeDirectoryLike(const std::string& path, const std::string& like) {
  struct stat st {};
  if (::stat(Resolve(like).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    MakeDirectory(path);
    return;
  }
  const std::string target = Resolve(path);
  if (::mkdir(target.c_str(), 0700) != 0) throw SystemError("create the directory", path, errno);
  Noted(target, true);
  NotedNewDirectory(target);
  const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw SystemError("open the directory", path, errno);
  try {
    // The set-group-ID and sticky bits of a directory are kept too: they
    // say how files made in it are shared.
    ApplyIdentity(fd, st.st_mode & 07777, st.st_uid, st.st_gid, 03777, path);
  } catch (const PlatformError&) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

std::string PosixFileSystem::FinalTarget(const std::string& name) {
  std::string path = Resolve(name);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) throw SystemError("follow the link", name, errno);
    if (static_cast<std::size_t>(length) >= target.size()) continue;  // grew meanwhile: read it again
    const std::string next(target.data(), static_cast<std::size_t>(length));
    path = !next.empty() && next[0] == '/' ? next : Join(Parent(path), next);
  }
  throw SystemError("follow the link", name, ELOOP);
}

namespace {

// The path without links, "." or "..", of an existing entry (empty, with
// errno set, when it cannot be reached): the kernel's own name of the
// entry opened (three calls, where realpath looks at each component in
// turn), or realpath's answer where /proc does not tell.
std::string RealPath(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return "";
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char name[PATH_MAX + 1];
  const ssize_t length = ::readlink(link, name, sizeof name);
  ::close(fd);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof name && name[0] == '/')
    return std::string(name, static_cast<std::size_t>(length));
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string result(real);
  std::free(real);
  return result;
}

}  // namespace

// What the checks of the programs to start found of the directories they
// lie in: each directory is looked at once, however many programs lie there.
struct PosixFileSystem::ProgramPlaces {
  std::map<std::string, std::string> real;         // a directory (as named) and its real path
  std::map<std::string, PlaceJudgement> judged;    // a real directory and what JudgePlace said of it
  std::optional<std::string> here;                 // the real path of the current directory
};

std::string PosixFileSystem::FindProgram(const std::string& name) {
  ProgramPlaces places;
  return FindProgramIn(name, places);
}

std::vector<std::string> PosixFileSystem::FindPrograms(const std::vector<std::string>& names) {
  ProgramPlaces places;
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(FindProgramIn(name, places));
  return paths;
}

std::string PosixFileSystem::FindProgramIn(const std::string& name, ProgramPlaces& seen) {
  const std::string path = Resolve(name);
  auto refuse = [&](const std::string& why) {
    PlatformError error("start the program", path, why);
    error.WithCode(EPERM);
    return error;
  };
  // Where the link to it is: its directory's real path, looked up once for
  // every program there.
  const std::string parent = Parent(path);
  auto known = seen.real.find(parent);
  if (known == seen.real.end()) known = seen.real.emplace(parent, RealPath(parent)).first;
  const std::string link_place = known->second;
  // A regular file under its own name (no link) lies where that directory
  // really is: one look at the entry says so.
  struct stat st {};
  std::string real;
  if (!link_place.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    real = (link_place == "/" ? std::string() : link_place) + path.substr(path.find_last_of('/'));
  } else {
    real = RealPath(path);
    if (real.empty() || ::stat(real.c_str(), &st) != 0)
      throw SystemError("start the program", path, PathExists(path) ? errno : ENOENT);
  }
  if (!S_ISREG(st.st_mode) || ::access(real.c_str(), X_OK) != 0) {
    PlatformError error("start the program", path, "it is not an executable file");
    error.WithCode(EACCES);
    throw error;
  }
  // As OpenSSH refuses a key file that others may write: a program is
  // started only when no one but its owner and root can change it, nor the
  // directory it lies in (where the link to it is, and where the file
  // itself is), nor a directory above that one, unless that one is sticky
  // (no one else can then move ours away).
  const std::string kOnly = "; only a program that no one else can replace is started";
  if (OpenToOthers(st.st_mode))
    throw refuse("others than its owner and root can change it (" + ModeText(st.st_mode) + ")" + kOnly);
  // Where the link to it is and where the file itself is: one walk when
  // they are the same directory, as they mostly are.
  std::vector<std::string> places = {link_place};
  if (Parent(real) != link_place) places.push_back(Parent(real));
  for (const std::string& place : places) {
    auto judged = seen.judged.find(place);
    if (judged == seen.judged.end()) judged = seen.judged.emplace(place, JudgePlace(place)).first;
    const PlaceJudgement& judgement = judged->second;
    if (judgement.error != 0) throw SystemError("start the program", path, judgement.error);
    if (!judgement.why.empty()) throw refuse(judgement.why + kOnly);
  }
  // Nor a program that came with the set of accounts it is started in.
  if (!seen.here) seen.here = RealPath(current_);
  const std::string& here = *seen.here;
  if (!here.empty() && (IsBelow(real, here) || IsBelow(link_place, here)))
    throw refuse("it lies in the accounts directory " + here + ", which a set of accounts brings with it" + kOnly);
  return path;
}

namespace {

// The lock lives on an open descriptor of the directory: flock locks belong
// to the open file description, so closing it (or the process ending in any
// way) releases the lock, and O_CLOEXEC keeps it from a program started by
// execv, which would otherwise hold it on.
template <typename HeldLocks>
class PosixDirectoryLock : public DirectoryLock {
 public:
  PosixDirectoryLock(int fd, std::shared_ptr<HeldLocks> locks, std::uint64_t number)
      : fd_(fd), locks_(std::move(locks)), number_(number) {}
  ~PosixDirectoryLock() override {
    locks_->held.erase(number_);
    ::close(fd_);
  }
  PosixDirectoryLock(const PosixDirectoryLock&) = delete;
  PosixDirectoryLock& operator=(const PosixDirectoryLock&) = delete;

 private:
  int fd_;
  std::shared_ptr<HeldLocks> locks_;
  std::uint64_t number_;
};

}  // namespace

std::unique_ptr<DirectoryLock> PosixFileSystem::LockDirectory(const std::string& path, LockKind kind) {
  const std::string directory = Resolve(path);
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw SystemError("lock the directory", path, errno);
  const int operation = (kind == LockKind::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return nullptr;
    throw SystemError("lock the directory", path, error);
  }
  const std::uint64_t number = locks_->next++;
  locks_->held.emplace(number, directory);
  return std::make_unique<PosixDirectoryLock<HeldLocks>>(fd, locks_, number);
}

}  // namespace talmero
