// Snapshots of a set of accounts: before a program replaces or removes files
// of the set, it keeps them as they are in a folder of their own, so that
// what it does can be taken back (talmero-data restore).
//
// The snapshots live in the folder "snapshots" of the accounts directory,
// one folder per run, named by the time (UTC) and the program:
// "snapshots/20261225-191730-recount". Each holds the files as they were,
// under their own names (a hard link where the program renames the file
// away, so that the old file itself stays intact; a copy where it writes in
// place or a link cannot be made), and a manifest, talmero.snapshot, that
// lists them with their lengths and checksums and names the files the run
// made new (absent before it). The folder is made under a temporary name
// (".new-" in front), filled, synced and only then renamed to its own name,
// so a kill or a power loss at any moment leaves either no snapshot or a
// whole one. A snapshot removed to keep only the newest is first renamed
// (".old-" in front), so none is listed while its files go. A temporary or
// a removed one left behind is removed by the next snapshot. The main program,
// the utilities' file patterns and rollover's copy of the files all pass
// folders by, so the snapshots never mix with the data files and never go
// into a new year.
//
// What a snapshots folder holds is data like the rest of the set: a folder or
// file that is a symbolic link, a name that is not one of the files the
// programs write, a manifest that does not hold together or a file that is
// not what its manifest lists is never followed or restored.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"

namespace talmero {

inline constexpr char kSnapshotsFolder[] = "snapshots";
inline constexpr char kSnapshotManifest[] = "talmero.snapshot";
// How many snapshots a set keeps unless TALMERO_SNAPSHOTS says otherwise.
inline constexpr int kDefaultSnapshotsKept = 20;

// How a run changes a file it keeps in its snapshot.
enum class KeepAs {
  kReplaced,       // renamed over or removed: the old file stays intact, a hard link keeps it
  kWrittenInPlace  // written where it is: only a copy keeps the old content
};

struct SnapshotFile {
  std::string name;  // a bare name, or kAllIndexFiles
  KeepAs as = KeepAs::kReplaced;
};
// Stands for every index file of the set ("*.ind", any case) and for the
// index files of the set that are not there (they are made new).
inline constexpr char kAllIndexFiles[] = "*.ind";

struct SnapshotOptions {
  int keep = kDefaultSnapshotsKept;  // the newest this many stay; 0: no snapshot is taken
  Clock* clock = nullptr;
};

struct Snapshot {
  struct Kept {
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;
  };
  std::string id;  // the folder's name
  std::string program;
  std::int64_t time = 0;    // seconds since 1970 UTC
  std::int64_t serial = 0;  // one more than the newest snapshot's when it was taken
  std::vector<Kept> files;          // the files as they were
  std::vector<std::string> absent;  // the files the run made new
};

// Whether a name is one of the files of a set that the programs replace or
// remove (YEAR.dta, bals.dta, anals.dta, accs.dta, chqnos.dta, "*.ind"): the
// only names a snapshot holds or a restore writes.
bool IsSnapshotFileName(const std::string& name);

// Takes the snapshot of a run of program about to change files (in the
// current directory, which the caller holds exclusively), then removes the
// oldest snapshots beyond options.keep. Files that are not there are listed
// as made new; an entry that is neither a file nor absent (a link to
// nothing, a folder) is left out. Returns the snapshot; an empty id when
// options.keep is 0. A failure (a "snapshots" that is a link or a file, a
// full disk) throws PlatformError and leaves no snapshot and no file of the
// set changed.
Snapshot TakeSnapshot(FileSystem& files, const SnapshotOptions& options, const std::string& program,
                      std::span<const SnapshotFile> plan);

// The files of the snapshots a run retired (the oldest beyond the number
// kept), once they are out of their names on the disk: no snapshot any
// more, never listed or restored again, and cleared by the next snapshot
// should the run stop before Remove. A run that makes files of the same
// names new (the index files) may take one over in place of making a new
// file and deleting the old one, which costs the file system more: TakeOver
// opens one to be written over (OpenMode::kWriteOver), which refuses a file
// another name still stands for (a newer snapshot's, the set's own, one
// outside the set) and a symbolic link. What is not taken over goes with
// Remove.
class RetiredFiles {
 public:
  RetiredFiles() = default;
  // Moved, the files go with it (the one moved from holds none).
  RetiredFiles(RetiredFiles&& other) noexcept
      : files_(std::exchange(other.files_, nullptr)), folders_(std::move(other.folders_)) {}
  RetiredFiles& operator=(RetiredFiles&& other) noexcept {
    files_ = std::exchange(other.files_, nullptr);
    folders_ = std::move(other.folders_);
    return *this;
  }

  // The retired file of that name (as the snapshot kept it, any case),
  // opened to be written over when it is a regular file of that one name
  // (facts: its kind, rights and names as looked at before the open, which
  // itself refuses any other), and its path, for the caller to write over
  // and rename into place; each is taken over once. nullptr when there is
  // none (left), or it is no file of one name.
  std::unique_ptr<File> TakeOver(const std::string& name, FileFacts& facts, std::string& path);
  // Removes the retired folders with what is left in them (a failure is
  // passed by: the next snapshot clears what stays). Once.
  void Remove();

 private:
  friend class PendingSnapshot;
  FileSystem* files_ = nullptr;
  struct Folder {
    std::string path;
    std::vector<std::string> names;  // the files in it, "" for one taken
  };
  std::vector<Folder> folders_;
};

// A snapshot taken as TakeSnapshot takes it, whole and synced in its own
// folder and under its own name, save for the one sync of the snapshots
// folder that puts that name (and the oldest ones out of theirs) on the
// disk: that comes with Finish, which a caller that writes its new
// contents to temporaries first calls once they are synced, before the
// first file of the set is replaced or removed (before its commit record
// goes down). By then the folder's entries mostly went to the disk with
// the temporaries, so the sync costs little of its own. Finish then removes
// the oldest snapshots; a failure of the sync puts them back under their
// names and throws PlatformError, and the caller replaces nothing. Given up
// without Finish (the run failed before it replaced anything), the new
// snapshot stays, and the oldest, out of their names, go with the next
// snapshot taken, as after a kill.
class PendingSnapshot {
 public:
  PendingSnapshot() = default;
  PendingSnapshot(PendingSnapshot&&) = default;
  PendingSnapshot& operator=(PendingSnapshot&&) = default;

  const Snapshot& snapshot() const { return snapshot_; }
  // Syncs the snapshots folder and removes the oldest; once (a later call,
  // or one when no snapshot was taken, does nothing).
  void Finish();
  // As Finish, the oldest handed over instead of removed at once, for the
  // caller to take files from and then Remove.
  RetiredFiles FinishKeepingRetired();

 private:
  friend PendingSnapshot StartSnapshot(FileSystem&, const SnapshotOptions&, const std::string&,
                                       std::span<const SnapshotFile>);
  FileSystem* files_ = nullptr;  // null once finished, or when none was taken
  Snapshot snapshot_;
  std::vector<std::pair<std::string, std::string>> retired_;  // (name, name while its files go)
};
PendingSnapshot StartSnapshot(FileSystem& files, const SnapshotOptions& options, const std::string& program,
                              std::span<const SnapshotFile> plan);

// The snapshots of the set in the current directory, newest first; folders
// that are no whole snapshot of ours are passed by. Nothing is written.
// A folder whose manifest cannot be read (the disk fails) is passed by as
// well; with unreadable, it is added there as its name and the failure.
std::vector<Snapshot> ListSnapshots(FileSystem& files, std::vector<std::string>* unreadable = nullptr);

// The path of a snapshot's file, relative to the accounts directory.
std::string SnapshotPath(const Snapshot& snapshot, const std::string& name);

// The content of a file kept in a snapshot, read only when neither the
// snapshots folder, the snapshot's folder nor the file is a symbolic link
// and the file is a regular one; refused with a PlatformError when it is not
// exactly what the manifest lists.
std::vector<std::uint8_t> ReadSnapshotFile(FileSystem& files, const Snapshot& snapshot, const Snapshot::Kept& kept);
// The same checks, the file read in pieces (never held whole, however long
// it is); returns the file open for reading, as it was checked, for a
// restore to copy it from (still there should its folder go meanwhile).
std::unique_ptr<File> OpenSnapshotFile(FileSystem& files, const Snapshot& snapshot, const Snapshot::Kept& kept);

}  // namespace talmero
