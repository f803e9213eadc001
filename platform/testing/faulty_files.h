// A file system wrapper that forwards everything and can fail the Nth write,
// rename or delete, to walk a program's failure paths one by one.
#pragma once

#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/forwarding_files.h"

namespace talmero::testing {

enum class Fault { kWrite, kRename, kRemove };

class FaultyFileSystem : public ForwardingFileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : ForwardingFileSystem(inner) {}

  // The nth operation of this kind from now on (1 = the next) fails with a
  // PlatformError; 0 disarms.
  void FailNth(Fault kind, int nth);
  // How many operations of each kind passed through so far.
  int writes() const { return writes_; }
  int renames() const { return renames_; }
  int removes() const { return removes_; }
  bool fault_fired() const { return fired_; }

  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override;
  std::unique_ptr<File> Create(const std::string& name, const std::string& like) override;
  std::unique_ptr<File> CreateTemporary(const std::string& name, const std::string& replacing) override;
  void Remove(const std::string& name) override;
  int RemoveMatching(const std::string& pattern) override;
  void Rename(const std::string& from, const std::string& to) override;
  void Link(const std::string& from, const std::string& to) override;
  void RemoveDirectory(const std::string& path) override;
  void MakeDirectory(const std::string& path) override;
  void MakeDirectoryLike(const std::string& path, const std::string& like) override;

  // Called by the wrapped files for every write.
  void CountWrite(const std::string& name);

 private:
  void Count(Fault kind, int& counter, const char* operation, const std::string& name);

  Fault armed_kind_ = Fault::kWrite;
  int armed_at_ = 0;  // value of the counter at which to fail; 0 = none
  int writes_ = 0;
  int renames_ = 0;
  int removes_ = 0;
  bool fired_ = false;
};

}  // namespace talmero::testing
