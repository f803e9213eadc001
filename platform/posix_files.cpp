#include "platform/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/error.h"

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

  void Sync() override {
    if (::fsync(fd_) != 0) throw SystemError("write to disk", name_, errno);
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

// The entry of directory that is name without regard to case, the exact
// spelling first; name itself when there is none.
std::string MatchEntry(const std::string& directory, const std::string& name) {
  if (PathExists(Join(directory, name))) return name;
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

bool IsDriveDesignator(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string ResolveDosPath(const std::string& path, const std::string& current_directory,
                           const std::string& drive_root) {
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
  for (const std::string& part : SplitComponents(rest)) {
    if (part == ".") continue;
    if (part == "..") {
      resolved = Parent(resolved);
      continue;
    }
    resolved = Join(resolved, MatchEntry(resolved, part));
  }
  return resolved;
}

PosixFileSystem::PosixFileSystem(std::string current_directory, std::string drive_root)
    : current_(WithoutTrailingSlash(std::move(current_directory))),
      drive_root_(WithoutTrailingSlash(std::move(drive_root))) {}

std::string PosixFileSystem::Resolve(const std::string& path) { return ResolveDosPath(path, current_, drive_root_); }

std::unique_ptr<File> PosixFileSystem::Open(const std::string& name, OpenMode mode) {
  const std::string path = Resolve(name);
  int flags = O_CLOEXEC;
  const char* operation = "open";
  switch (mode) {
    case OpenMode::kReadOnly:
      flags |= O_RDONLY;
      operation = "open for reading";
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR | O_CREAT;
      operation = "open for reading and writing";
      break;
    case OpenMode::kCreate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      operation = "create";
      break;
  }
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) throw SystemError(operation, name, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    throw SystemError(operation, name, error);
  }
  return std::make_unique<PosixFile>(fd, name);
}

bool PosixFileSystem::Exists(const std::string& name) {
  struct stat st {};
  return ::stat(Resolve(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PosixFileSystem::IsDirectory(const std::string& name) {
  struct stat st {};
  return ::stat(Resolve(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void PosixFileSystem::Remove(const std::string& name) {
  if (::unlink(Resolve(name).c_str()) != 0) throw SystemError("delete", name, errno);
}

int PosixFileSystem::RemoveMatching(const std::string& pattern) {
  int removed = 0;
  for (const std::string& name : ListFiles(".")) {
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
    if (::unlink(Join(current_, name).c_str()) != 0) throw SystemError("delete", name, errno);
    ++removed;
  }
  return removed;
}

void PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  const std::string target = Resolve(to);
  if (::rename(Resolve(from).c_str(), target.c_str()) != 0) throw SystemError("rename", from + "\" to \"" + to, errno);
  SyncDirectory(Parent(target));
}

std::vector<std::string> PosixFileSystem::ListFiles(const std::string& directory) {
  const std::string path = Resolve(directory);
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) throw SystemError("read the directory", directory, errno);
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    struct stat st {};
    if (::stat(Join(path, entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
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
}

void PosixFileSystem::MakeDirectory(const std::string& path) {
  if (::mkdir(Resolve(path).c_str(), 0777) != 0) throw SystemError("create the directory", path, errno);
}

std::string PosixFileSystem::FindProgram(const std::string& name) {
  auto executable = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  const bool bare = name.find_first_of("/\\") == std::string::npos && !IsDriveDesignator(name);
  if (!bare) {
    const std::string path = Resolve(name);
    if (!executable(path)) throw SystemError("start the program", name, PathExists(path) ? EACCES : ENOENT);
    return path;
  }
  // As a shell would, but only absolute entries of the search path: an empty
  // or relative entry would mean the current (accounts) directory.
  const char* search = std::getenv("PATH");
  std::string list = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const std::string entry = list.substr(start, end - start);
    start = end + 1;
    if (entry.empty() || entry[0] != '/') continue;
    const std::string path = Join(entry, name);
    if (executable(path)) return path;
  }
  throw PlatformError("start the program", name, "not found on the search path");
}

namespace {

// The lock lives on an open descriptor of the directory: flock locks belong
// to the open file description, so closing it (or the process ending in any
// way) releases the lock, and O_CLOEXEC keeps it from a program started by
// execv, which would otherwise hold it on.
class PosixDirectoryLock : public DirectoryLock {
 public:
  explicit PosixDirectoryLock(int fd) : fd_(fd) {}
  ~PosixDirectoryLock() override { ::close(fd_); }
  PosixDirectoryLock(const PosixDirectoryLock&) = delete;
  PosixDirectoryLock& operator=(const PosixDirectoryLock&) = delete;

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<DirectoryLock> PosixFileSystem::LockDirectory(const std::string& path, LockKind kind) {
  const int fd = ::open(Resolve(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
  return std::make_unique<PosixDirectoryLock>(fd);
}

}  // namespace talmero
