#include "platform/testing/faulty_files.h"

#include "platform/error.h"

namespace talmero::testing {

namespace {

class FaultyFile : public File {
 public:
  FaultyFile(std::unique_ptr<File> inner, FaultyFileSystem& owner) : inner_(std::move(inner)), owner_(owner) {}
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    owner_.CountCall(Fault::kRead, "read", inner_->name());
    return inner_->ReadAt(offset, out);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    owner_.CountWrite(inner_->name());
    inner_->WriteAt(offset, data);
  }
  std::uint64_t Size() override { return inner_->Size(); }
  void Sync() override {
    owner_.CountCall(Fault::kSync, "write to disk", inner_->name());
    inner_->Sync();
  }
  void Close() override { inner_->Close(); }
  const std::string& name() const override { return inner_->name(); }

 private:
  std::unique_ptr<File> inner_;
  FaultyFileSystem& owner_;
};

}  // namespace

int& FaultyFileSystem::CounterOf(Fault kind) {
  switch (kind) {
    case Fault::kWrite:
      return writes_;
    case Fault::kRename:
      return renames_;
    case Fault::kRemove:
      return removes_;
    default:
      return others_[static_cast<int>(kind)];
  }
}

int FaultyFileSystem::count(Fault kind) const { return const_cast<FaultyFileSystem*>(this)->CounterOf(kind); }

void FaultyFileSystem::FailNth(Fault kind, int nth) {
  armed_kind_ = kind;
  fired_ = false;
  persistent_ = false;
  armed_at_ = nth <= 0 ? 0 : CounterOf(kind) + nth;
}

void FaultyFileSystem::FailFrom(Fault kind, int nth) {
  FailNth(kind, nth);
  persistent_ = nth > 0;
}

void FaultyFileSystem::Count(Fault kind, int& counter, const char* operation, const std::string& name) {
  ++counter;
  if (armed_at_ != 0 && armed_kind_ == kind && (counter == armed_at_ || (persistent_ && counter > armed_at_))) {
    if (!persistent_) armed_at_ = 0;
    fired_ = true;
    throw PlatformError(operation, name, persistent_ ? "injected failure (lasting)" : "injected failure");
  }
}

void FaultyFileSystem::CountCall(Fault kind, const char* operation, const std::string& name) {
  Count(kind, CounterOf(kind), operation, name);
}

void FaultyFileSystem::CountWrite(const std::string& name) { Count(Fault::kWrite, writes_, "write", name); }

std::unique_ptr<File> FaultyFileSystem::Open(const std::string& name, OpenMode mode) {
  CountCall(Fault::kOpen, "open", name);
  return std::make_unique<FaultyFile>(inner().Open(name, mode), *this);
}

std::unique_ptr<File> FaultyFileSystem::Create(const std::string& name, const std::string& like) {
  CountCall(Fault::kCreate, "create", name);
  return std::make_unique<FaultyFile>(inner().Create(name, like), *this);
}

std::unique_ptr<File> FaultyFileSystem::CreateTemporary(const std::string& name, const std::string& replacing) {
  CountCall(Fault::kCreate, "create", name);
  return std::make_unique<FaultyFile>(inner().CreateTemporary(name, replacing), *this);
}

std::unique_ptr<File> FaultyFileSystem::CreateNew(const std::string& name, const FileFacts* identity) {
  CountCall(Fault::kCreate, "create", name);
  std::unique_ptr<File> file = inner().CreateNew(name, identity);
  if (file == nullptr) return nullptr;
  return std::make_unique<FaultyFile>(std::move(file), *this);
}

void FaultyFileSystem::Remove(const std::string& name) {
  Count(Fault::kRemove, removes_, "delete", name);
  inner().Remove(name);
}

int FaultyFileSystem::RemoveMatching(const std::string& pattern) {
  Count(Fault::kRemove, removes_, "delete", pattern);
  return inner().RemoveMatching(pattern);
}

void FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  Count(Fault::kRename, renames_, "rename", from);
  inner().Rename(from, to);
}

void FaultyFileSystem::Link(const std::string& from, const std::string& to) {
  Count(Fault::kWrite, writes_, "link", to);
  inner().Link(from, to);
}

void FaultyFileSystem::RemoveDirectory(const std::string& path) {
  Count(Fault::kRemove, removes_, "remove the directory", path);
  inner().RemoveDirectory(path);
}

void FaultyFileSystem::MakeDirectory(const std::string& path) {
  Count(Fault::kWrite, writes_, "create the directory", path);
  inner().MakeDirectory(path);
}

void FaultyFileSystem::MakeDirectoryLike(const std::string& path, const std::string& like) {
  Count(Fault::kWrite, writes_, "create the directory", path);
  inner().MakeDirectoryLike(path, like);
}

std::vector<std::string> FaultyFileSystem::ListFiles(const std::string& directory) {
  CountCall(Fault::kRead, "read the directory", directory);
  return inner().ListFiles(directory);
}

void FaultyFileSystem::SyncDirectory(const std::string& directory) {
  CountCall(Fault::kSyncDirectory, "write to disk the directory", directory);
  inner().SyncDirectory(directory);
}

void FaultyFileSystem::ChangeDirectory(const std::string& path) {
  CountCall(Fault::kOpen, "change to the directory", path);
  inner().ChangeDirectory(path);
}

void FaultyFileSystem::SetIdentity(const std::string& name, const FileFacts& identity) {
  CountCall(Fault::kWrite, "set the permissions of", name);
  inner().SetIdentity(name, identity);
}

std::unique_ptr<DirectoryLock> FaultyFileSystem::LockDirectory(const std::string& path, LockKind kind) {
  CountCall(Fault::kLock, "lock the directory", path);
  return inner().LockDirectory(path, kind);
}

}  // namespace talmero::testing

