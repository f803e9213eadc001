/*
 * Wraps another file system so that a chosen operation can be made to fail on a chosen call. Each
 * forwarded operation first goes through CountCall, which adds one to the counter of its kind of
 * fault and throws PlatformError when the armed call is reached, so a failed call never gets to
 * the wrapped file system. Files that are opened or created come back inside a FaultyFile, which
 * reports its own calls to the same counters. Arm a fault with FailNth or FailFrom before the
 * calls it should hit; only one kind is armed at a time.
 */
#include "platform/testing/faulty_files.h"

#include "platform/error.h"

namespace talmero::testing {

namespace {

// Holds the wrapped file and a plain reference to the file system that counts for it, so that file
// system must outlive every file it hands out.
class FaultyFile : public File {
 public:
  FaultyFile(std::unique_ptr<File> inner, FaultyFileSystem& owner) : inner_(std::move(inner)), owner_(owner) {}
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // A read advances two counters: kRead here, before the inner read, and kShortRead after it. A
    // read that throws here leaves the short read counter alone.
    owner_.CountCall(Fault::kRead, "read", inner_->name());
    const std::size_t got = inner_->ReadAt(offset, out);
    // Short: half of what was there, as a file cut shorter under the reader.
    if (owner_.ReadsShort() && got > 0) return got / 2;
    return got;
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    owner_.CountCall(Fault::kWrite, "write", inner_->name());
    inner_->WriteAt(offset, data);
  }
  std::uint64_t Size() override {
    owner_.CountCall(Fault::kQuery, "find the length of", inner_->name());
    return inner_->Size();
  }
  void Truncate(std::uint64_t size) override {
    owner_.CountCall(Fault::kWrite, "cut to length", inner_->name());
    inner_->Truncate(size);
  }
  void Sync() override {
    owner_.CountCall(Fault::kSync, "write to disk", inner_->name());
    inner_->Sync();
  }
  // Passes straight through without being counted, so it neither fails by injection nor shifts the
  // numbering of kSync calls.
  void StartSync() override { inner_->StartSync(); }
  void Close() override {
    // Closing shares the kSync counter with Sync. After one Sync, a fault armed beforehand as the
    // second kSync call lands on the Close, and the inner file is then not closed by this call.
    owner_.CountCall(Fault::kSync, "close", inner_->name());
    inner_->Close();
  }
  const std::string& name() const override { return inner_->name(); }

 private:
  std::unique_ptr<File> inner_;
  FaultyFileSystem& owner_;
};

}  // namespace

const char* NameOf(Fault kind) {
  // Indexed by the numeric value of the kind, so the names must stay in the order of the Fault
  // enumerators.
  static const char* const kNames[kFaultKinds] = {"write", "rename",            "delete", "open",
                                                  "create", "read",             "sync",   "directory sync",
                                                  "lock",  "query",             "list",   "short read"};
  return kNames[static_cast<int>(kind)];
}

// Calls are counted whether or not a fault is armed, and a call that was made to fail is included.
int FaultyFileSystem::count(Fault kind) const { return counts_[static_cast<int>(kind)]; }

// Counts from now, not from the start: after 5 writes, FailNth(kWrite, 2) sets armed_at_ to 7, so
// the second write from here fails. A new call replaces whatever was armed before, and nth of zero
// or less disarms.
void FaultyFileSystem::FailNth(Fault kind, int nth) {
  armed_kind_ = kind;
  fired_ = false;
  persistent_ = false;
  armed_at_ = nth <= 0 ? 0 : count(kind) + nth;
}

void FaultyFileSystem::FailFrom(Fault kind, int nth) {
  FailNth(kind, nth);
  // Must follow FailNth, which clears persistent_.
  persistent_ = nth > 0;
}

// Counts one call and tells whether it must fail. Since the counter goes up before the test, an
// armed_at_ of 0 can never be reached and serves as "nothing armed".
bool FaultyFileSystem::Due(Fault kind) {
  const int counter = ++counts_[static_cast<int>(kind)];
  if (armed_at_ == 0 || armed_kind_ != kind || !(counter == armed_at_ || (persistent_ && counter > armed_at_)))
    return false;
  // A single fault disarms itself once it hits, so a retry succeeds; a lasting one stays armed and
  // fails each later call of its kind. fired_ stays set either way until the next arming.
  if (!persistent_) armed_at_ = 0;
  fired_ = true;
  return true;
}

void FaultyFileSystem::CountCall(Fault kind, const char* operation, const std::string& name) {
  if (Due(kind)) throw PlatformError(operation, name, persistent_ ? "injected failure (lasting)" : "injected failure");
}

// Uses Due directly because a short read is reported through a smaller result, not an exception.
bool FaultyFileSystem::ReadsShort() { return Due(Fault::kShortRead); }

std::unique_ptr<File> FaultyFileSystem::Open(const std::string& name, OpenMode mode) {
  CountCall(Fault::kOpen, "open", name);
  return std::make_unique<FaultyFile>(inner().Open(name, mode), *this);
}

// Counted as kOpen even if the file has to be made. Only the file member is swapped for its
// wrapper; the rest of the result is kept.
FileSystem::Opened FaultyFileSystem::OpenOrMake(const std::string& name) {
  CountCall(Fault::kOpen, "open", name);
  Opened opened = inner().OpenOrMake(name);
  opened.file = std::make_unique<FaultyFile>(std::move(opened.file), *this);
  return opened;
}

std::unique_ptr<File> FaultyFileSystem::Create(const std::string& name, const std::string& like) {
  CountCall(Fault::kCreate, "create", name);
  return std::make_unique<FaultyFile>(inner().Create(name, like), *this);
}

std::unique_ptr<File> FaultyFileSystem::CreateTemporary(const std::string& name, const std::string& replacing) {
  CountCall(Fault::kCreate, "create", name);
  return std::make_unique<FaultyFile>(inner().CreateTemporary(name, replacing), *this);
}

bool FaultyFileSystem::Exists(const std::string& name) {
  CountCall(Fault::kQuery, "look for", name);
  return inner().Exists(name);
}

FileFacts FaultyFileSystem::Facts(const std::string& name, bool follow_links) {
  CountCall(Fault::kQuery, "look at", name);
  return inner().Facts(name, follow_links);
}

unsigned FaultyFileSystem::UserId() {
  CountCall(Fault::kQuery, "find out the user", "");
  return inner().UserId();
}

void FaultyFileSystem::SetIdentity(const std::string& name, const FileFacts& identity) {
  CountCall(Fault::kWrite, "set the permissions of", name);
  inner().SetIdentity(name, identity);
}

std::string FaultyFileSystem::WhyNotReplaceable(const std::string& name, bool moved_away) {
  CountCall(Fault::kQuery, "look at", name);
  return inner().WhyNotReplaceable(name, moved_away);
}

std::vector<FileSystem::Judged> FaultyFileSystem::JudgeReplaceable(const std::vector<std::string>& names) {
  // The whole batch counts as one query, reported under its first name; the check for an empty
  // list keeps front() from being called on it.
  CountCall(Fault::kQuery, "look at", names.empty() ? "" : names.front());
  return inner().JudgeReplaceable(names);
}

bool FaultyFileSystem::IsDirectory(const std::string& name) {
  CountCall(Fault::kQuery, "look at", name);
  return inner().IsDirectory(name);
}

bool FaultyFileSystem::IsLink(const std::string& name) {
  CountCall(Fault::kQuery, "look at", name);
  return inner().IsLink(name);
}

std::unique_ptr<File> FaultyFileSystem::CreateNew(const std::string& name, const FileFacts* identity) {
  CountCall(Fault::kCreate, "create", name);
  std::unique_ptr<File> file = inner().CreateNew(name, identity);
  // A null result must be passed on as null: wrapped, it would look like a file to the caller and
  // crash on first use.
  if (file == nullptr) return nullptr;
  return std::make_unique<FaultyFile>(std::move(file), *this);
}

void FaultyFileSystem::Remove(const std::string& name) {
  CountCall(Fault::kRemove, "delete", name);
  inner().Remove(name);
}

int FaultyFileSystem::RemoveMatching(const std::string& pattern) {
  // Two separate points of failure, the listing first and then the deletion. The deletion counts
  // once per pattern, however many files match.
  CountCall(Fault::kList, "read the directory", ".");
  CountCall(Fault::kRemove, "delete", pattern);
  return inner().RemoveMatching(pattern);
}

void FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  CountCall(Fault::kRename, "rename", from);
  inner().Rename(from, to);
}

void FaultyFileSystem::RenameWithoutSync(const std::string& from, const std::string& to) {
  // Shares the kRename counter with Rename, so a fault set on the nth rename counts both forms
  // together.
  CountCall(Fault::kRename, "rename", from);
  inner().RenameWithoutSync(from, to);
}

std::vector<std::string> FaultyFileSystem::ListFiles(const std::string& directory) {
  CountCall(Fault::kList, "read the directory", directory);
  return inner().ListFiles(directory);
}

std::vector<std::string> FaultyFileSystem::ListDirectories(const std::string& directory) {
  CountCall(Fault::kList, "read the directory", directory);
  return inner().ListDirectories(directory);
}

void FaultyFileSystem::Link(const std::string& from, const std::string& to) {
  CountCall(Fault::kWrite, "link", to);
  inner().Link(from, to);
}

void FaultyFileSystem::RemoveDirectory(const std::string& path) {
  // Shares kRemove with Remove and RemoveMatching, so directories and files are numbered in one
  // sequence.
  CountCall(Fault::kRemove, "remove the directory", path);
  inner().RemoveDirectory(path);
}

void FaultyFileSystem::SyncDirectory(const std::string& directory) {
  CountCall(Fault::kSyncDirectory, "write to disk the directory", directory);
  inner().SyncDirectory(directory);
}

std::string FaultyFileSystem::CurrentDirectory() {
  CountCall(Fault::kQuery, "find out the current directory", "");
  return inner().CurrentDirectory();
}

void FaultyFileSystem::ChangeDirectory(const std::string& path) {
  CountCall(Fault::kOpen, "change to the directory", path);
  inner().ChangeDirectory(path);
}

void FaultyFileSystem::MakeDirectory(const std::string& path) {
  // Making a directory counts as kWrite, not kCreate; a fault armed on kCreate hits only the calls
  // that create files.
  CountCall(Fault::kWrite, "create the directory", path);
  inner().MakeDirectory(path);
}

void FaultyFileSystem::MakeDirectoryLike(const std::string& path, const std::string& like) {
  CountCall(Fault::kWrite, "create the directory", path);
  inner().MakeDirectoryLike(path, like);
}

std::string FaultyFileSystem::Resolve(const std::string& path) {
  CountCall(Fault::kQuery, "find", path);
  return inner().Resolve(path);
}

std::string FaultyFileSystem::FinalTarget(const std::string& name) {
  CountCall(Fault::kQuery, "follow", name);
  return inner().FinalTarget(name);
}

std::string FaultyFileSystem::DriveRoot() {
  CountCall(Fault::kQuery, "find the drive root", "");
  return inner().DriveRoot();
}

std::string FaultyFileSystem::FindProgram(const std::string& name) {
  CountCall(Fault::kQuery, "start the program", name);
  return inner().FindProgram(name);
}

std::unique_ptr<DirectoryLock> FaultyFileSystem::LockDirectory(const std::string& path, LockKind kind) {
  CountCall(Fault::kLock, "lock the directory", path);
  // The lock is returned unwrapped: taking it can be made to fail, but nothing done with it later
  // is counted.
  return inner().LockDirectory(path, kind);
}

}  // namespace talmero::testing
