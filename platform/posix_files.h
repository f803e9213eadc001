// The file system of the host, seen as the programs expect MS-DOS: bare names
// in a current directory of its own, found without regard to case, and DOS
// paths resolved below a drive root.
#pragma once

#include <string>

#include "platform/files.h"

namespace talmero {

class PosixFileSystem : public FileSystem {
 public:
  // current_directory and drive_root are host paths; both must exist.
  PosixFileSystem(std::string current_directory, std::string drive_root);

  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override;
  bool Exists(const std::string& name) override;
  bool IsDirectory(const std::string& name) override;
  void Remove(const std::string& name) override;
  int RemoveMatching(const std::string& pattern) override;
  void Rename(const std::string& from, const std::string& to) override;
  std::vector<std::string> ListFiles(const std::string& directory) override;
  void SyncDirectory(const std::string& directory) override;
  std::string CurrentDirectory() override { return current_; }
  void ChangeDirectory(const std::string& path) override;
  void MakeDirectory(const std::string& path) override;
  std::string Resolve(const std::string& path) override;
  std::string DriveRoot() override { return drive_root_; }
  std::string FindProgram(const std::string& name) override;
  // flock on a descriptor of the directory, opened close-on-exec.
  std::unique_ptr<DirectoryLock> LockDirectory(const std::string& path, LockKind kind) override;

 private:
  std::string current_;
  std::string drive_root_;
};

// The host path of a name or path, resolved as PosixFileSystem does, from a
// current directory and a drive root.
std::string ResolveDosPath(const std::string& path, const std::string& current_directory,
                           const std::string& drive_root);

}  // namespace talmero
