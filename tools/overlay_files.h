// A view of the current directory of a file system in which every change
// stays in memory: what is written, made, renamed or removed is seen through
// the view as if it had happened, and the directory itself is never written.
// What the view writes is held in memory (a file rewritten with the tail of
// a long one included), up to 256 MB a file.
// repair --dry-run runs the very repairs on it and then tells what changed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/forwarding_files.h"

namespace talmero {

class OverlayFileSystem : public ForwardingFileSystem {
 public:
  explicit OverlayFileSystem(FileSystem& files) : ForwardingFileSystem(files) {}

  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override;
  std::unique_ptr<File> Create(const std::string& name, const std::string& like) override;
  std::unique_ptr<File> CreateTemporary(const std::string& name, const std::string& replacing) override;
  std::unique_ptr<File> CreateNew(const std::string& name, const FileFacts* identity) override;
  bool Exists(const std::string& name) override;
  bool IsDirectory(const std::string& name) override;
  bool IsLink(const std::string& name) override;
  void Remove(const std::string& name) override;
  int RemoveMatching(const std::string& pattern) override;
  void Rename(const std::string& from, const std::string& to) override;
  std::vector<std::string> ListFiles(const std::string& directory) override;
  std::vector<std::string> ListDirectories(const std::string& directory) override;
  void Link(const std::string& from, const std::string& to) override;
  void RemoveDirectory(const std::string& path) override;
  void SyncDirectory(const std::string&) override {}
  void MakeDirectory(const std::string& path) override;
  void MakeDirectoryLike(const std::string& path, const std::string& like) override;
  std::string FinalTarget(const std::string& name) override;

  // The files of the current directory that the view changed (made, written
  // or removed), by the name they have in it.
  std::vector<std::string> ChangedNames() const;

 private:
  struct Entry {
    std::string name;  // as it is spelt in the view
    bool present = false;
    std::shared_ptr<std::vector<std::uint8_t>> bytes;
  };
  // Names are found without regard to case, as the file system finds them.
  static std::string Key(const std::string& name);
  std::string Spelling(const std::string& name);
  // Only bare names of the current directory are held in the view; a path
  // (a link's target, another directory) is refused, as the view cannot
  // stand for it.
  static void RequireBareName(const std::string& operation, const std::string& name);
  Entry* Find(const std::string& name);
  // The entry; when the view has none, made from the file on the disk (its
  // content read only with_content: not for a file about to be replaced).
  Entry& Take(const std::string& name, bool with_content = true);
  std::map<std::string, Entry> entries_;  // by the name as it is spelt in the view
};

}  // namespace talmero
