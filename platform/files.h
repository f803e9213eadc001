// The file system as the programs see it: record files in the current
// directory opened by bare name, DOS paths under a drive root, deleting by
// name or pattern, renaming, directories. Every failure throws PlatformError.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace talmero {

enum class OpenMode {
  kReadOnly,   // the file must exist
  kReadWrite,  // an absent file is created empty (never through a link)
  kWriteOver,  // an existing regular file that no other name shares, never
               // opened through a link: refused otherwise, judged on the
               // open file itself (so nothing put in its place is written into)
  kCreate,     // a new empty file in place of the old one: Create(name, "")
};

// An open file. Closing happens when the object is destroyed (or by Close,
// which reports failures that a destructor would have to swallow).
class File {
 public:
  virtual ~File() = default;
  // Reads up to out.size() bytes at offset; returns how many there were
  // (fewer at the end of the file).
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  // Writes all of data at offset; a write past the end extends the file and
  // any gap reads as zero bytes.
  virtual void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
  virtual std::uint64_t Size() = 0;
  // Makes the file size bytes long: what lies behind is cut off, and a size
  // past the end extends the file with zero bytes. On the disk with the
  // next Sync, as a write is.
  virtual void Truncate(std::uint64_t size) = 0;
  // The content is on the disk when Sync returns.
  virtual void Sync() = 0;
  // Starts putting what was written on the disk, without waiting: a hint
  // given to each of several files before they are synced in turn, so that
  // the file system takes all their bytes (and the places it finds for
  // them) in one piece of work instead of one per Sync. Only Sync says that
  // the content is on the disk. By default it does nothing.
  virtual void StartSync() {}
  virtual void Close() = 0;
  // The name the file was opened by.
  virtual const std::string& name() const = 0;
};

// A file of fixed-length records: record n (from 1) starts at byte
// (n - 1) * length. Reading a record wholly or partly past the end yields zero
// bytes for the missing part. Record numbers below 1 are refused.
class RecordFile {
 public:
  RecordFile(std::unique_ptr<File> file, int record_length);
  RecordFile(RecordFile&&) = default;
  RecordFile& operator=(RecordFile&&) = default;

  int record_length() const { return length_; }
  std::vector<std::uint8_t> Read(int record);
  // Reads into out (out.size() bytes from the start of the record; the rest of
  // a longer buffer is left as it is when the record is shorter).
  void Read(int record, std::span<std::uint8_t> out);
  // Writes data at the start of the record (at most one record length).
  void Write(int record, std::span<const std::uint8_t> data);
  // Whole records and a part record count as records.
  std::int64_t RecordCount();
  std::uint64_t Size() { return file_->Size(); }
  void Sync() { file_->Sync(); }
  void Close() { file_->Close(); }
  const std::string& name() const { return file_->name(); }
  File& file() { return *file_; }

 private:
  std::uint64_t Offset(int record, std::size_t size, const char* operation) const;
  std::unique_ptr<File> file_;
  int length_;
};

// The kinds of lock on an accounts directory: shared by programs that only
// read its files, exclusive for one that writes them.
enum class LockKind { kShared, kExclusive };

// What the file system says of an entry: its kind, permission bits (with
// the set-ID and sticky bits), owner and group.
struct FileFacts {
  enum class Kind { kAbsent, kRegular, kDirectory, kLink, kOther };
  Kind kind = Kind::kAbsent;
  unsigned mode = 0;
  unsigned owner = 0;
  unsigned group = 0;
  unsigned links = 1;  // names the file has (hard links), 1 for a file of one name
};

// A lock held on a directory; released when the object is destroyed. It
// belongs to the running process only: never inherited by a program the
// process starts, and gone when the process ends, however it ends.
class DirectoryLock {
 public:
  virtual ~DirectoryLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens a file by bare name (current directory), DOS path ("C:\TALMERO\x",
  // "\x") or host path ("/tmp/x"). Bare names and path components are looked
  // up without regard to case, the exact spelling first; a new file takes the
  // spelling given. Only regular files open: a directory, FIFO, device or
  // socket in the file's place is refused at once, without waiting for the
  // other end of a FIFO. An existing file is opened through a symbolic link;
  // a new one is never created through one.
  virtual std::unique_ptr<File> Open(const std::string& name, OpenMode mode) = 0;
  // A new, empty file in place of the one of that name, as a program makes a
  // file it deleted or emptied: whatever entry has the name (a file, a link
  // someone put there) is removed first without following it, and the file is
  // created exclusively, never through a link, closed on exec. It takes the
  // permission bits, owner and group (the owner and group where the process
  // may set them) of the file it replaces: the regular file there now, or the
  // one this file system removed under that name; without either, those of
  // like (links followed; "" for none); without that, it is made as any new
  // file of the user (umask).
  virtual std::unique_ptr<File> Create(const std::string& name, const std::string& like) = 0;
  // A temporary file that is to replace the file replacing (renamed over it
  // later): a stale entry of the temporary's name is removed first without
  // following it, and the temporary is created exclusively, never through a
  // link, closed on exec, with the permission bits, owner and group of the
  // file replacing stands for (links followed), or as any new file when it is
  // absent ("" for none). A file replacing that the user may not write, or
  // that is not a regular file, is refused (nothing is created), so a replace
  // never goes where an update in place could not.
  virtual std::unique_ptr<File> CreateTemporary(const std::string& name, const std::string& replacing) = 0;
  // A file of that name made only where nothing has the name yet: when an
  // entry of any kind has it (a file, a symbolic link, even one to
  // nothing), nothing is made and the answer is nullptr. It is created
  // exclusively (of two programs making the name at once, one gets
  // nullptr), never through a link, closed on exec. With identity it takes
  // its permission bits, owner and group where the process may set them (a
  // group that cannot be given gets no rights, so the file is never more
  // open than identity), and nobody else may open it before it has them;
  // without, it is made as any new file of the user (umask).
  virtual std::unique_ptr<File> CreateNew(const std::string& name, const FileFacts* identity) = 0;
  // Open(name, OpenMode::kReadWrite), saying too whether the open made the
  // file (no regular file of the name was there). This default asks Exists
  // first, through this file system's own calls, so a wrapper sees both; a
  // host file system knows it from the open itself.
  struct Opened {
    std::unique_ptr<File> file;
    bool made = false;
  };
  virtual Opened OpenOrMake(const std::string& name);
  RecordFile OpenRecords(const std::string& name, OpenMode mode, int record_length) {
    return RecordFile(Open(name, mode), record_length);
  }
  // Whether a regular file of that name exists.
  virtual bool Exists(const std::string& name) = 0;
  // The entry of that name itself (a symbolic link is a kLink), or with
  // follow_links what it finally stands for; kAbsent when there is none.
  virtual FileFacts Facts(const std::string& name, bool follow_links) = 0;
  // The user the file system acts as (0 for root).
  virtual unsigned UserId() = 0;
  // Gives the regular file name (never followed through a link) the
  // permission bits, owner and group of identity where the process may set
  // them; a group that cannot be given takes the group's rights away, so the
  // file is never more open than identity.
  virtual void SetIdentity(const std::string& name, const FileFacts& identity) = 0;
  // Why putting a new file in the place of the entry name (a rename over it)
  // or deleting it would be refused, found out before anything is tried:
  // the user may not write the file, or may not write its directory, or the
  // directory is sticky and neither the file nor the directory belongs to
  // the user. With moved_away the entry is only to be renamed elsewhere, and
  // only its directory counts. Empty when it would not be refused (or
  // nothing is there).
  virtual std::string WhyNotReplaceable(const std::string& name, bool moved_away) = 0;
  // WhyNotReplaceable(name, false) of each name in turn, up to the first that
  // would be refused: its index and the reason; names.size() and "" when
  // none would. One look at each directory serves all its names.
  struct Refusal {
    std::size_t index = 0;
    std::string why;
  };
  virtual Refusal FirstNotReplaceable(const std::vector<std::string>& names);
  // What each name is and whether it stands in the way of a replace, in one
  // look at each entry: its facts as Facts(name, false) gives them (a
  // symbolic link is a kLink, nothing there a kAbsent) and, where it is a
  // regular file, why putting a new file in its place or deleting it would
  // be refused, as WhyNotReplaceable(name, false) says; "" for every other
  // entry and where nothing stands in the way. This default asks this file
  // system's own Facts and WhyNotReplaceable, so a wrapper sees both; a
  // host file system judges a file by one look where its owner and
  // permission bits decide the answer, asks the kernel where they do not,
  // and looks at each directory once for all its names.
  struct Judged {
    FileFacts facts;
    std::string why;
  };
  virtual std::vector<Judged> JudgeReplaceable(const std::vector<std::string>& names);
  // A small file of the file system's own, read whole: the entry name itself
  // is looked at, never followed through a symbolic link. When it is a
  // regular file, its kind (kRegular) and its bytes; otherwise only what it
  // is (kAbsent, kLink, kDirectory, kOther), nothing read or opened. A
  // regular file longer than max_bytes, or one that cannot be read, throws
  // PlatformError as ReadWholeFile does. This default looks (Facts) and
  // reads (ReadWholeFile) through this file system's own calls, so a wrapper
  // sees both; a host file system does it with one look and one open.
  struct OwnFile {
    FileFacts::Kind kind = FileFacts::Kind::kAbsent;
    std::vector<std::uint8_t> bytes;
  };
  virtual OwnFile ReadOwnFile(const std::string& name, std::uint64_t max_bytes);
  virtual bool IsDirectory(const std::string& name) = 0;
  // Whether the name itself is a symbolic link (whatever it points at).
  virtual bool IsLink(const std::string& name) = 0;
  // Deletes the file; an absent file is a failure, and so is a file the user
  // may not write (as on DOS). The file system keeps the permission bits,
  // owner and group of each file it deletes, for the Create that makes it
  // again.
  virtual void Remove(const std::string& name) = 0;
  // Deletes every regular file of the current directory whose name matches
  // the pattern ("*" and "?" wildcards, without regard to case); returns how
  // many. One of them that the user may not write stops it before any is
  // deleted.
  virtual int RemoveMatching(const std::string& pattern) = 0;
  // Renames from to to, replacing to when it exists (atomically); the
  // directory entry is durable when it returns.
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  // Renames as Rename does, but may return before the directory entry is
  // durable: it is on the disk once its directory is next synced
  // (SyncDirectory), so that one sync makes several renames in a directory
  // durable together. Until then a power loss may leave the old entries. A
  // file system that cannot tell the two apart renames as Rename does
  // (durable at once), which this default does.
  virtual void RenameWithoutSync(const std::string& from, const std::string& to) { Rename(from, to); }
  // Names of the regular files in a directory (the current one by default).
  virtual std::vector<std::string> ListFiles(const std::string& directory = ".") = 0;
  // Names of the directories in a directory, a symbolic link to one left out.
  virtual std::vector<std::string> ListDirectories(const std::string& directory) = 0;
  // Gives the regular file from a second name to (a hard link: one file,
  // whatever is written to it shows under both names). A symbolic link in
  // from's place is not followed; an existing to is a failure (EEXIST), and so
  // is a from on another file system (EXDEV).
  virtual void Link(const std::string& from, const std::string& to) = 0;
  // Removes an empty directory (a symbolic link is not followed: it is refused).
  virtual void RemoveDirectory(const std::string& path) = 0;
  // Makes the directory's entries durable (after a rename or a new file).
  virtual void SyncDirectory(const std::string& directory = ".") = 0;

  // The current directory as a host path, without a trailing separator.
  virtual std::string CurrentDirectory() = 0;
  virtual void ChangeDirectory(const std::string& path) = 0;
  // Creates one directory; an existing one is a failure (code EEXIST).
  virtual void MakeDirectory(const std::string& path) = 0;
  // As MakeDirectory, but the directory takes the permission bits, owner and
  // group (where the process may set them) of the directory like, never more
  // open than it while it is made.
  virtual void MakeDirectoryLike(const std::string& path, const std::string& like) = 0;
  // The host path a name or path stands for (the last component need not exist).
  // ".." stops at the drive root in DOS paths and in names below it.
  virtual std::string Resolve(const std::string& path) = 0;
  // The host path of the file a name finally stands for: Resolve, then
  // every symbolic link in the last place followed (its target need not
  // exist). A replacement is made there, so a link stays a link.
  virtual std::string FinalTarget(const std::string& name) = 0;
  // The host directory that DOS paths and the root of the current drive
  // resolve to.
  virtual std::string DriveRoot() = 0;
  // The host path of a program to start (a path as Resolve takes it): an
  // executable regular file that no one but its owner and root can replace.
  // Refused (PlatformError, operation "start the program", the path and the
  // reason) when it is not there or not executable; when others than its
  // owner and root may write it, the directory it (or a link to it) lies in,
  // or a directory above that one that is not sticky; and when it lies in
  // the current directory or below it, which a set of accounts brings with
  // it.
  virtual std::string FindProgram(const std::string& name) = 0;
  // FindProgram of each name in turn, up to the first that is refused
  // (thrown as FindProgram throws it): their host paths, in order. One look
  // at each directory serves all the programs in it.
  virtual std::vector<std::string> FindPrograms(const std::vector<std::string>& names);
  // Takes an advisory lock on the directory path (a name or path as Resolve
  // takes it) without waiting: shared locks exist beside each other, an
  // exclusive one beside no other. Returns nullptr when another holder's
  // lock stands in the way; throws PlatformError when the directory cannot
  // be opened. No file is created: the lock is on the directory itself.
  virtual std::unique_ptr<DirectoryLock> LockDirectory(const std::string& path, LockKind kind) = 0;
};

// Reads up to out.size() bytes at offset, as often as it takes, and returns
// how many there were; fewer only where the file ends. A read that comes
// back short of what the file still holds there (the file changed under the
// reader, a device that gave up part way) is a failure (PlatformError), never
// taken for the end of the file: a reader that took it so would write back a
// file cut short.
std::size_t ReadFully(File& file, std::uint64_t offset, std::span<std::uint8_t> out);

// Reads a whole file (absent is a failure). A file longer than max_bytes is
// refused before anything is read (reason "the file holds more than ...").
std::vector<std::uint8_t> ReadWholeFile(FileSystem& files, const std::string& name,
                                        std::uint64_t max_bytes = std::uint64_t{64} << 20);
// Takes from the file made (just made like the file like, before anything is
// written to it) the rights that the way to like's final file keeps from
// others or the group, when like is a symbolic link: a file kept behind a
// link in a private directory stays private in what is made like it.
void NarrowToReach(FileSystem& files, const std::string& like, const std::string& made);

// Copies the regular file from to to (names or paths as Open takes them),
// byte for byte: to is made new by Create (an existing one keeps its
// permission bits, owner and group; a new one takes those of from, links
// followed), never more open than from: where from is a symbolic link and a
// directory on the way to its final file (one that does not also lead to to)
// keeps others or the group out, the copy gives them no rights either. It
// is on the disk when CopyFile returns. from is only read. A failure part way
// leaves to incomplete. A copy onto the file itself is refused (it would
// empty the file).
void CopyFile(FileSystem& files, const std::string& from, const std::string& to);

// Copies every regular file of the directory from into the directory to
// under the same name, as "copy from\*.*" does: subdirectories are left out,
// files of the same name in to are overwritten. Stops at the first failure.
// Returns the names copied, in the order of copying (sorted by name).
std::vector<std::string> CopyDirectoryFiles(FileSystem& files, const std::string& from, const std::string& to);

// Writes a text file line by line, each line ended by carriage return and
// line feed: the file is made new by Create (never through a link; a new
// one as any new file of the user), and is on the disk when WriteTextLines
// returns. A failure part way leaves the lines
// written so far.
void WriteTextLines(FileSystem& files, const std::string& name, const std::vector<std::string>& lines);

}  // namespace talmero
