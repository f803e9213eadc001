// A file system wrapper that forwards everything and can fail the Nth write,
// rename or delete, to walk a program's failure paths one by one.
#pragma once

#include <memory>
#include <string>

#include "platform/files.h"

namespace talmero::testing {

enum class Fault { kWrite, kRename, kRemove };

class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

  // The nth operation of this kind from now on (1 = the next) fails with a
  // PlatformError; 0 disarms.
  void FailNth(Fault kind, int nth);
  // How many operations of each kind passed through so far.
  int writes() const { return writes_; }
  int renames() const { return renames_; }
  int removes() const { return removes_; }
  bool fault_fired() const { return fired_; }

  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override;
  bool Exists(const std::string& name) override { return inner_.Exists(name); }
  bool IsDirectory(const std::string& name) override { return inner_.IsDirectory(name); }
  void Remove(const std::string& name) override;
  int RemoveMatching(const std::string& pattern) override;
  void Rename(const std::string& from, const std::string& to) override;
  std::vector<std::string> ListFiles(const std::string& directory) override { return inner_.ListFiles(directory); }
  void SyncDirectory(const std::string& directory) override { inner_.SyncDirectory(directory); }
  std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
  void ChangeDirectory(const std::string& path) override { inner_.ChangeDirectory(path); }
  void MakeDirectory(const std::string& path) override;
  std::string Resolve(const std::string& path) override { return inner_.Resolve(path); }
  std::string DriveRoot() override { return inner_.DriveRoot(); }
  std::string FindProgram(const std::string& name) override { return inner_.FindProgram(name); }
  std::unique_ptr<DirectoryLock> LockDirectory(const std::string& path, LockKind kind) override {
    return inner_.LockDirectory(path, kind);
  }

  // Called by the wrapped files for every write.
  void CountWrite(const std::string& name);

 private:
  void Count(Fault kind, int& counter, const char* operation, const std::string& name);

  FileSystem& inner_;
  Fault armed_kind_ = Fault::kWrite;
  int armed_at_ = 0;  // value of the counter at which to fail; 0 = none
  int writes_ = 0;
  int renames_ = 0;
  int removes_ = 0;
  bool fired_ = false;
};

}  // namespace talmero::testing
