// A file system wrapper that forwards everything and can fail the Nth call of
// a kind (a write, rename, delete, open, create, read, file or directory
// sync, directory lock), once (a transient failure) or from then on (a
// persistent one, as a full disk or a broken device), to walk a program's
// failure paths one by one. The queries (Exists, Facts, Resolve, ...) never
// fail: they answer, as the platform's do, without throwing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/forwarding_files.h"

namespace talmero::testing {

enum class Fault { kWrite, kRename, kRemove, kOpen, kCreate, kRead, kSync, kSyncDirectory, kLock };
inline constexpr Fault kEveryFault[] = {Fault::kWrite, Fault::kRename, Fault::kRemove,        Fault::kOpen, Fault::kCreate,
                                        Fault::kRead,  Fault::kSync,   Fault::kSyncDirectory, Fault::kLock};

class FaultyFileSystem : public ForwardingFileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : ForwardingFileSystem(inner) {}

  // The nth operation of this kind from now on (1 = the next) fails with a
  // PlatformError; 0 disarms.
  void FailNth(Fault kind, int nth);
  // Every call of this kind from the nth on fails, until FailNth disarms.
  void FailFrom(Fault kind, int nth);
  // How many calls of the kind passed through so far.
  int count(Fault kind) const;
  // How many operations of each kind passed through so far.
  int writes() const { return writes_; }
  int renames() const { return renames_; }
  int removes() const { return removes_; }
  bool fault_fired() const { return fired_; }

  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override;
  std::unique_ptr<File> Create(const std::string& name, const std::string& like) override;
  std::unique_ptr<File> CreateTemporary(const std::string& name, const std::string& replacing) override;
  std::unique_ptr<File> CreateNew(const std::string& name, const FileFacts* identity) override;
  void Remove(const std::string& name) override;
  int RemoveMatching(const std::string& pattern) override;
  void Rename(const std::string& from, const std::string& to) override;
  void Link(const std::string& from, const std::string& to) override;
  void RemoveDirectory(const std::string& path) override;
  void MakeDirectory(const std::string& path) override;
  void MakeDirectoryLike(const std::string& path, const std::string& like) override;
  std::vector<std::string> ListFiles(const std::string& directory) override;
  void SyncDirectory(const std::string& directory) override;
  void ChangeDirectory(const std::string& path) override;
  void SetIdentity(const std::string& name, const FileFacts& identity) override;
  std::unique_ptr<DirectoryLock> LockDirectory(const std::string& path, LockKind kind) override;

  // Called by the wrapped files for every write, read and sync.
  void CountWrite(const std::string& name);
  void CountCall(Fault kind, const char* operation, const std::string& name);

 private:
  void Count(Fault kind, int& counter, const char* operation, const std::string& name);
  int& CounterOf(Fault kind);

  bool persistent_ = false;
  int others_[9] = {};
  Fault armed_kind_ = Fault::kWrite;
  int armed_at_ = 0;  // value of the counter at which to fail; 0 = none
  int writes_ = 0;
  int renames_ = 0;
  int removes_ = 0;
  bool fired_ = false;
};

}  // namespace talmero::testing
