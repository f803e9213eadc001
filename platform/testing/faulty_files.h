// A file system wrapper that forwards everything and can fail the Nth call of
// a kind, once (a transient failure) or from then on (a persistent one, as a
// full disk or a broken device), to walk a program's failure paths one by
// one. Every method of FileSystem and File belongs to a kind, so every one
// of them can fail: the changes (writes, renames, deletes, opens, creates,
// syncs, the lock), the reads, and the queries that only ask (whether a file
// is there, what it is, where a name leads, how long a file is, what a
// directory holds). A read can also come back short: fewer bytes than the
// file holds, as when the file is cut shorter while it is read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/forwarding_files.h"

namespace talmero::testing {

enum class Fault {
  kWrite,          // File::WriteAt, Link, MakeDirectory(Like), SetIdentity
  kRename,         // Rename, RenameWithoutSync
  kRemove,         // Remove, RemoveMatching, RemoveDirectory
  kOpen,           // Open, OpenOrMake, ChangeDirectory
  kCreate,         // Create, CreateTemporary, CreateNew
  kRead,           // File::ReadAt
  kSync,           // File::Sync, File::Close (which reports what a write left to report)
  kSyncDirectory,  // SyncDirectory
  kLock,           // LockDirectory
  kQuery,          // Exists, Facts, IsDirectory, IsLink, WhyNotReplaceable, JudgeReplaceable (one call for
                   // all its names), UserId, Resolve, FinalTarget, CurrentDirectory, DriveRoot, FindProgram,
                   // File::Size
  kList,           // ListFiles, ListDirectories, and the listing RemoveMatching makes
  kShortRead,      // File::ReadAt returns fewer bytes than the file holds there (no failure is thrown)
};
inline constexpr Fault kEveryFault[] = {Fault::kWrite, Fault::kRename,        Fault::kRemove, Fault::kOpen,
                                        Fault::kCreate, Fault::kRead,         Fault::kSync,   Fault::kSyncDirectory,
                                        Fault::kLock,  Fault::kQuery,         Fault::kList,   Fault::kShortRead};
inline constexpr int kFaultKinds = 12;
// The kind's name for messages ("write", "query", ...).
const char* NameOf(Fault kind);

class FaultyFileSystem : public ForwardingFileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : ForwardingFileSystem(inner) {}

  // The nth operation of this kind from now on (1 = the next) fails with a
  // PlatformError (a short read: returns short); 0 disarms.
  void FailNth(Fault kind, int nth);
  // Every call of this kind from the nth on fails, until FailNth disarms.
  void FailFrom(Fault kind, int nth);
  // How many calls of the kind passed through so far.
  int count(Fault kind) const;
  // How many operations of each kind passed through so far.
  int writes() const { return count(Fault::kWrite); }
  int renames() const { return count(Fault::kRename); }
  int removes() const { return count(Fault::kRemove); }
  bool fault_fired() const { return fired_; }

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
  std::vector<Judged> JudgeReplaceable(const std::vector<std::string>& names) override;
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
  std::string CurrentDirectory() override;
  void ChangeDirectory(const std::string& path) override;
  void MakeDirectory(const std::string& path) override;
  void MakeDirectoryLike(const std::string& path, const std::string& like) override;
  std::string Resolve(const std::string& path) override;
  std::string FinalTarget(const std::string& name) override;
  std::string DriveRoot() override;
  std::string FindProgram(const std::string& name) override;
  std::unique_ptr<DirectoryLock> LockDirectory(const std::string& path, LockKind kind) override;

  // Called by the wrapped files for every call; throws when the call is to
  // fail.
  void CountCall(Fault kind, const char* operation, const std::string& name);
  // Counts a read; true when it is to come back short.
  bool ReadsShort();

 private:
  bool Due(Fault kind);

  bool persistent_ = false;
  int counts_[kFaultKinds] = {};
  Fault armed_kind_ = Fault::kWrite;
  int armed_at_ = 0;  // value of the counter at which to fail; 0 = none
  bool fired_ = false;
};

}  // namespace talmero::testing
