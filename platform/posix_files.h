// The file system of the host, seen as the programs expect MS-DOS: bare names
// in a current directory of its own, found without regard to case, and DOS
// paths resolved below a drive root.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace talmero {

class PosixFileSystem : public FileSystem {
 public:
  // current_directory and drive_root are host paths; both must exist.
  PosixFileSystem(std::string current_directory, std::string drive_root);

  std::unique_ptr<File> Open(const std::string& name, OpenMode mode) override;
  Opened OpenOrMake(const std::string& name) override;
  std::unique_ptr<File> Create(const std::string& name, const std::string& like) override;
  std::unique_ptr<File> CreateTemporary(const std::string& name, const std::string& replacing) override;
  std::unique_ptr<File> CreateNew(const std::string& name, const FileFacts* identity) override;
  bool Exists(const std::string& name) override;
  FileFacts Facts(const std::string& name, bool follow_links) override;
  unsigned UserId() override;
  void SetIdentity(const std::string& name, const FileFacts& identity) override;
  std::string WhyNotReplaceable(const std::string& name, bool moved_away) override;
  Refusal FirstNotReplaceable(const std::vector<std::string>& names) override;
  std::vector<Judged> JudgeReplaceable(const std::vector<std::string>& names) override;
  OwnFile ReadOwnFile(const std::string& name, std::uint64_t max_bytes) override;
  bool IsDirectory(const std::string& name) override;
  bool IsLink(const std::string& name) override;
  void Remove(const std::string& name) override;
  int RemoveMatching(const std::string& pattern) override;
  void Rename(const std::string& from, const std::string& to) override;
  void RenameWithoutSync(const std::string& from, const std::string& to) override;
  std::vector<std::string> ListFiles(const std::string& directory) override;
  std::vector<std::string> ListDirectories(const std::string& directory) override;
  void Link(const std::string& from, const std::string& to) override;
  void RemoveDirectory(const std::string& path) override;
  void SyncDirectory(const std::string& directory) override;
  std::string CurrentDirectory() override { return current_; }
  void ChangeDirectory(const std::string& path) override;
  void MakeDirectory(const std::string& path) override;
  void MakeDirectoryLike(const std::string& path, const std::string& like) override;
  std::string Resolve(const std::string& path) override;
  std::string FinalTarget(const std::string& name) override;
  std::string DriveRoot() override { return drive_root_; }
  std::string FindProgram(const std::string& name) override;
  std::vector<std::string> FindPrograms(const std::vector<std::string>& names) override;
  // flock on a descriptor of the directory, opened close-on-exec.
  std::unique_ptr<DirectoryLock> LockDirectory(const std::string& path, LockKind kind) override;

 private:
  std::unique_ptr<File> OpenToWriteOver(const std::string& path, const std::string& name);
  // Open, with made (where given) set when the open made the file.
  std::unique_ptr<File> OpenFile(const std::string& name, OpenMode mode, bool* made);
  struct ProgramPlaces;
  // FindProgram, with what earlier checks of the same call found.
  std::string FindProgramIn(const std::string& name, ProgramPlaces& seen);
  // Permission bits, owner and group of a file: what a file made in its
  // place takes over.
  struct Identity {
    unsigned mode = 0;
    unsigned owner = 0;
    unsigned group = 0;
  };
  // The identity of the regular file at a host path (links followed), or
  // of the one this file system deleted there; none when neither.
  bool IdentityAt(const std::string& path, Identity& identity);
  void RememberBeforeRemoving(const std::string& path);
  // Creates a regular file at the host path exclusively, never through a
  // link, with identity when given (as any new file without); with
  // remove_first whatever entry has the path is removed before, unfollowed.
  std::unique_ptr<File> CreateExclusively(const std::string& path, const std::string& name, const Identity* identity,
                                          bool remove_first);

  // The entry of the current directory that a bare name stands for, as
  // ResolveDosPath finds it, from the listing of the directory kept below
  // instead of a read of the directory per name.
  std::string MatchHere(const std::string& name);
  // The listings after this file system's own change of the entry path.
  void Noted(const std::string& path, bool present);
  // A rename of the entry source to target, the listings kept with it.
  void RenameEntry(const std::string& source, const std::string& target, const std::string& from,
                   const std::string& to);
  // A directory this file system has just made at path.
  void NotedNewDirectory(const std::string& path);
  // The listings of the directory at path and of every one below it are
  // read again before they answer (it was renamed, removed or made anew).
  void Forget(const std::string& path);

  std::string current_;
  std::string drive_root_;
  std::map<std::string, Identity> removed_;
  // The names in the current directory, read once and kept up to date with
  // this file system's own creates, renames and removes. Only a guide to
  // the spelling of a name: every answer is looked at on the disk again (a
  // name that another program made or removed meanwhile is found as a read
  // of the directory would find it), and whatever is opened is checked
  // where it is opened.
  struct ListedName {
    std::string name;
    unsigned char type = 0;  // the kind the directory records (DT_REG, DT_LNK, ...; DT_UNKNOWN when not known)
  };
  std::vector<ListedName> listing_;
  bool listed_ = false;
  // Whether the listing still says what is not in the directory: it does
  // while the directory is the one listed and its entries have not changed
  // since (its change times stand as they were, and they were older than
  // any time stamp a later change can get), otherwise it is read again.
  // A listing that holds also says what the directory holds now: the
  // regular files of the current directory are listed from it (ListFiles),
  // and a name that is not in it is not there in any spelling.
  bool ListingHolds();
  void ReadListing();
  struct ListedDirectory {
    bool trusted = false;
    unsigned long long device = 0, inode = 0;
    long long modified_s = 0, modified_ns = 0, changed_s = 0, changed_ns = 0;
  } listed_directory_;

  // Directories this process holds locked (see LockDirectory), each by the
  // number of its lock; shared with the locks, which leave it when they go.
  struct HeldLocks {
    std::map<std::uint64_t, std::string> held;
    std::uint64_t next = 1;
  };
  std::shared_ptr<HeldLocks> locks_ = std::make_shared<HeldLocks>();
  // While this process holds the lock on a directory, no program of the
  // suite changes it or anything below it but this one: a listing of such
  // a directory read under the lock, and kept up to date with this file
  // system's own creates, links, renames and removes, says for the rest of
  // the lock which names are there and which are not, without a read of the
  // directory per name that is not there. A listing belongs to the lock it
  // was read under (a new lock reads it again: what happened between the
  // two is not seen), and it is dropped when one of this file system's own
  // changes in the directory fails (what is there then is read again) or
  // when the directory itself is renamed or removed. Not kept for a
  // directory that no held lock covers.
  struct LockedListing {
    std::vector<ListedName> names;
    std::uint64_t lock = 0;
  };
  std::map<std::string, LockedListing> locked_listings_;
  // The number of a held lock on directory or a directory above it; 0 when
  // there is none.
  std::uint64_t CoveringLock(const std::string& directory) const;
  // The listing of directory, read now if the one kept is not of a lock
  // still held; none when no held lock covers directory or it cannot be
  // read.
  LockedListing* ListingUnderLock(const std::string& directory);
  // The entry of directory that name stands for, without regard to case
  // and the exact spelling first, as a listing under a lock says; none when
  // there is no such listing.
  std::optional<std::string> MatchUnderLock(const std::string& directory, const std::string& name);
  // Whether the listing under a lock of the directory of the host path
  // path, read already, says that nothing of its name is there.
  bool KnownAbsent(const std::string& path);
};

// The entry of a directory (a host path) that a name stands for, found
// without regard to case, the exact spelling first, where the one who asks
// knows the directory's entries; none where it does not (the directory is
// then looked at).
using KnownEntry = std::function<std::optional<std::string>(const std::string& directory, const std::string& name)>;

// The host path of a name or path, resolved as PosixFileSystem does, from a
// current directory and a drive root; known, where given, answers for the
// directories it knows.
std::string ResolveDosPath(const std::string& path, const std::string& current_directory,
                           const std::string& drive_root, const KnownEntry* known = nullptr);

}  // namespace talmero
