// A file system double for power losses, as the crash-testing file systems
// of databases are: it forwards every call and keeps what the disk would
// still hold if the power went now. A file's content is on the disk as of
// its last Sync. A directory entry made, removed or renamed (a file or a
// directory, a hard link, a name deleted by pattern) is on the disk only once
// its directory was synced; the platform's Rename syncs the directory it
// renames into before it returns, so a rename is lost only when the power
// goes between the two, while RenameWithoutSync leaves it to the next sync
// of that directory (a folder renamed so comes back under its old name,
// with what it holds). CutPowerAt makes the nth changing call from now on
// stop the program (PowerLost, which no program catches), and every changing
// call after it too; LoseUnsynced then puts the files back as the disk would
// have them, in one of the ways a real disk may.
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

// What a power loss leaves of what was not synced.
enum class Loss {
  // Contents as of their last sync; entries as of their directory's last
  // sync (new ones gone, deleted ones back).
  kUnsyncedLost,
  // Every entry as it was made (the directory reached the disk on its own),
  // contents as of their last sync: a new file not synced is empty.
  kEntriesKept,
  // Entries kept; a file written since its last sync holds the first half of
  // what changed and the old bytes after it, at its new length (a write torn
  // part way).
  kWritesTorn,
};
inline constexpr Loss kEveryLoss[] = {Loss::kUnsyncedLost, Loss::kEntriesKept, Loss::kWritesTorn};
const char* NameOf(Loss loss);

class PowerLossFileSystem : public ForwardingFileSystem {
 public:
  explicit PowerLossFileSystem(FileSystem& inner) : ForwardingFileSystem(inner) {}

  // The nth changing call from now on (1 = the next) throws PowerLost before
  // it does anything, and so does every changing call after it; 0 disarms.
  void CutPowerAt(int nth) {
    cut_at_ = nth > 0 ? calls_ + nth : 0;
    off_ = false;
  }
  // How many changing calls (opens for writing, creates, writes, syncs,
  // renames, deletes, links, directories made and removed, directory syncs)
  // passed through so far.
  int calls() const { return calls_; }
  // Everything not on the disk goes, as loss says. The record of what is
  // durable starts afresh and the power is on again.
  void LoseUnsynced(Loss loss = Loss::kUnsyncedLost);

  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override;
  std::unique_ptr<File> Create(const std::string& name, const std::string& like) override;
  std::unique_ptr<File> CreateTemporary(const std::string& name, const std::string& replacing) override;
  std::unique_ptr<File> CreateNew(const std::string& name, const FileFacts* identity) override;
  void Remove(const std::string& name) override;
  int RemoveMatching(const std::string& pattern) override;
  void Rename(const std::string& from, const std::string& to) override;
  void RenameWithoutSync(const std::string& from, const std::string& to) override;
  void Link(const std::string& from, const std::string& to) override;
  void MakeDirectory(const std::string& path) override;
  void MakeDirectoryLike(const std::string& path, const std::string& like) override;
  void RemoveDirectory(const std::string& path) override;
  void SyncDirectory(const std::string& directory) override;

  // For the files of this double.
  void Step(const char* what);
  void Written(const std::string& path);
  void Synced(const std::string& path);
  // The host paths of the files open through this double, each where its
  // file now is: a file renamed while open is written and synced at its new
  // name, as an open file follows its file.
  std::set<std::shared_ptr<std::string>> open_paths_;

 private:
  // What comes back of an entry removed since its directory was synced.
  struct Gone {
    bool directory = false;
    std::vector<std::uint8_t> content;
  };
  std::unique_ptr<File> Track(std::unique_ptr<File> file, const std::string& path);
  // The bookkeeping of an entry made or removed (not yet on the disk).
  void Made(const std::string& path, std::vector<std::uint8_t> content);
  Gone Before(const std::string& path);
  void Removed(const std::string& path, Gone before);
  std::vector<std::uint8_t> DiskContent(const std::string& path);
  void EntriesDurable(const std::string& directory);
  void MoveTracked(const std::string& from, const std::string& to);
  // The rename of a file or a folder (by inner's Rename when synced), its
  // directory not yet synced as far as the disk is concerned.
  void RenameUnsynced(const std::string& source, const std::string& target, const std::string& from,
                      const std::string& to, bool synced);

  int calls_ = 0;
  int cut_at_ = 0;
  bool off_ = false;
  // What the disk holds of each file touched (nullopt: nothing yet), by host path.
  std::map<std::string, std::optional<std::vector<std::uint8_t>>> durable_;
  // Entries made, and entries removed, whose directory was not synced since.
  std::set<std::string> new_entries_;
  std::map<std::string, Gone> gone_;
  // Folders renamed (from, to host paths) within a directory not synced since.
  std::vector<std::pair<std::string, std::string>> folders_renamed_;
};

}  // namespace talmero::testing
