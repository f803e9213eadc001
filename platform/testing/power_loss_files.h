// A file system double for power losses, as a crash-testing file system of a
// database does: it forwards every call and keeps what the disk would still
// hold if the power went now. A file's content is on the disk as of its last
// Sync; a new or deleted directory entry only once its directory was synced
// (a Rename is durable when it returns, as the platform promises). CutPowerAt
// makes the nth changing call from now on stop the program (PowerLost, which
// no program catches); LoseUnsynced then puts the files back as the disk
// would have them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/forwarding_files.h"

namespace talmero::testing {

struct PowerLost {
  int at;
};

class PowerLossFileSystem : public ForwardingFileSystem {
 public:
  explicit PowerLossFileSystem(FileSystem& inner) : ForwardingFileSystem(inner) {}

  // The nth changing call from now on (1 = the next) throws PowerLost before
  // it does anything; 0 disarms.
  void CutPowerAt(int nth) { cut_at_ = nth > 0 ? calls_ + nth : 0; }
  // How many changing calls (creates, writes, syncs, renames, deletes,
  // directory syncs) passed through so far.
  int calls() const { return calls_; }
  // Everything not on the disk goes: unsynced contents go back to their last
  // synced state, entries made since their directory was last synced vanish,
  // entries deleted since then come back. The record of what is durable
  // starts afresh.
  void LoseUnsynced();

  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override;
  std::unique_ptr<File> Create(const std::string& name, const std::string& like) override;
  std::unique_ptr<File> CreateTemporary(const std::string& name, const std::string& replacing) override;
  std::unique_ptr<File> CreateNew(const std::string& name, const FileFacts* identity) override;
  void Remove(const std::string& name) override;
  int RemoveMatching(const std::string& pattern) override;
  void Rename(const std::string& from, const std::string& to) override;
  void SyncDirectory(const std::string& directory) override;

  // For the files of this double.
  void Step(const std::string& what);
  void Written(const std::string& path);
  void Synced(const std::string& path);

 private:
  std::unique_ptr<File> Track(std::unique_ptr<File> file, const std::string& path, bool created);
  void EntriesDurable(const std::string& directory);

  int calls_ = 0;
  int cut_at_ = 0;
  // What the disk holds of each file touched (nullopt: the file is not on
  // the disk), by host path.
  std::map<std::string, std::optional<std::vector<std::uint8_t>>> durable_;
  // Entries made or deleted whose directory was not synced since.
  std::set<std::string> new_entries_;
  std::map<std::string, std::vector<std::uint8_t>> deleted_entries_;
};

}  // namespace talmero::testing
