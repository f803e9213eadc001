#include "platform/testing/faulty_files.h"

#include "platform/error.h"

namespace talmero::testing {

namespace {

class FaultyFile : public File {
 public:
  FaultyFile(std::unique_ptr<File> inner, FaultyFileSystem& owner) : inner_(std::move(inner)), owner_(owner) {}
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override { return inner_->ReadAt(offset, out); }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    owner_.CountWrite(inner_->name());
    inner_->WriteAt(offset, data);
  }
  std::uint64_t Size() override { return inner_->Size(); }
  void Sync() override { inner_->Sync(); }
  void Close() override { inner_->Close(); }
  const std::string& name() const override { return inner_->name(); }

 private:
  std::unique_ptr<File> inner_;
  FaultyFileSystem& owner_;
};

}  // namespace

void FaultyFileSystem::FailNth(Fault kind, int nth) {
  armed_kind_ = kind;
  fired_ = false;
  if (nth <= 0) {
    armed_at_ = 0;
    return;
  }
  const int base = kind == Fault::kWrite ? writes_ : kind == Fault::kRename ? renames_ : removes_;
  armed_at_ = base + nth;
}

void FaultyFileSystem::Count(Fault kind, int& counter, const char* operation, const std::string& name) {
  ++counter;
  if (armed_at_ != 0 && armed_kind_ == kind && counter == armed_at_) {
    armed_at_ = 0;
    fired_ = true;
    throw PlatformError(operation, name, "injected failure");
  }
}

void FaultyFileSystem::CountWrite(const std::string& name) { Count(Fault::kWrite, writes_, "write", name); }

std::unique_ptr<File> FaultyFileSystem::Open(const std::string& name, OpenMode mode) {
  return std::make_unique<FaultyFile>(inner().Open(name, mode), *this);
}

std::unique_ptr<File> FaultyFileSystem::Create(const std::string& name, const std::string& like) {
  return std::make_unique<FaultyFile>(inner().Create(name, like), *this);
}

std::unique_ptr<File> FaultyFileSystem::CreateTemporary(const std::string& name, const std::string& replacing) {
  return std::make_unique<FaultyFile>(inner().CreateTemporary(name, replacing), *this);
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

}  // namespace talmero::testing

