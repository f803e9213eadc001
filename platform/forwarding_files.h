// A file system that forwards every call to another one. A wrapper (a test
// double, a view of the files as they will be) derives from it and overrides
// only the calls it changes, so that a method added to FileSystem needs one
// forwarder here and none in the wrappers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace talmero {

class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  FileSystem& inner() { return inner_; }

  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override { return inner_.Open(name, mode); }
  std::unique_ptr<File> Create(const std::string& name, const std::string& like) override {
    return inner_.Create(name, like);
  }
  std::unique_ptr<File> CreateTemporary(const std::string& name, const std::string& replacing) override {
    return inner_.CreateTemporary(name, replacing);
  }
  std::unique_ptr<File> CreateNew(const std::string& name, const FileFacts* identity) override {
    return inner_.CreateNew(name, identity);
  }
  bool Exists(const std::string& name) override { return inner_.Exists(name); }
  FileFacts Facts(const std::string& name, bool follow_links) override { return inner_.Facts(name, follow_links); }
  unsigned UserId() override { return inner_.UserId(); }
  void SetIdentity(const std::string& name, const FileFacts& identity) override { inner_.SetIdentity(name, identity); }
  std::string WhyNotReplaceable(const std::string& name, bool moved_away) override {
    return inner_.WhyNotReplaceable(name, moved_away);
  }
  // FirstNotReplaceable and JudgeReplaceable are not passed on: their
  // defaults ask this wrapper's own Facts and WhyNotReplaceable name by
  // name, so that a wrapper that overrides those is asked. A wrapper that
  // changes neither may pass them on to inner() whole.
  bool IsDirectory(const std::string& name) override { return inner_.IsDirectory(name); }
  bool IsLink(const std::string& name) override { return inner_.IsLink(name); }
  void Remove(const std::string& name) override { inner_.Remove(name); }
  int RemoveMatching(const std::string& pattern) override { return inner_.RemoveMatching(pattern); }
  void Rename(const std::string& from, const std::string& to) override { inner_.Rename(from, to); }
  // Not passed on as it is: it goes to this wrapper's own Rename (durable at
  // once), so that a wrapper that overrides Rename sees every rename. A
  // wrapper that lets renames through unchanged overrides this as well, to
  // pass it on to inner().RenameWithoutSync.
  void RenameWithoutSync(const std::string& from, const std::string& to) override { Rename(from, to); }
  std::vector<std::string> ListFiles(const std::string& directory) override { return inner_.ListFiles(directory); }
  std::vector<std::string> ListDirectories(const std::string& directory) override {
    return inner_.ListDirectories(directory);
  }
  void Link(const std::string& from, const std::string& to) override { inner_.Link(from, to); }
  void RemoveDirectory(const std::string& path) override { inner_.RemoveDirectory(path); }
  void SyncDirectory(const std::string& directory) override { inner_.SyncDirectory(directory); }
  std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
  void ChangeDirectory(const std::string& path) override { inner_.ChangeDirectory(path); }
  void MakeDirectory(const std::string& path) override { inner_.MakeDirectory(path); }
  void MakeDirectoryLike(const std::string& path, const std::string& like) override {
    inner_.MakeDirectoryLike(path, like);
  }
  std::string Resolve(const std::string& path) override { return inner_.Resolve(path); }
  std::string FinalTarget(const std::string& name) override { return inner_.FinalTarget(name); }
  std::string DriveRoot() override { return inner_.DriveRoot(); }
  std::string FindProgram(const std::string& name) override { return inner_.FindProgram(name); }
  std::unique_ptr<DirectoryLock> LockDirectory(const std::string& path, LockKind kind) override {
    return inner_.LockDirectory(path, kind);
  }

 private:
  FileSystem& inner_;
};

}  // namespace talmero
