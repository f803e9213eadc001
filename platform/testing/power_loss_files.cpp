#include "platform/testing/power_loss_files.h"

#include <filesystem>
#include <fstream>

namespace talmero::testing {

namespace {

std::optional<std::vector<std::uint8_t>> ContentAt(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void PutContent(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

class PowerLossFile : public File {
 public:
  PowerLossFile(std::unique_ptr<File> inner, PowerLossFileSystem& owner, std::string path)
      : inner_(std::move(inner)), owner_(owner), path_(std::move(path)) {}
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override { return inner_->ReadAt(offset, out); }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    owner_.Step("write");
    owner_.Written(path_);
    inner_->WriteAt(offset, data);
  }
  std::uint64_t Size() override { return inner_->Size(); }
  void Sync() override {
    owner_.Step("sync");
    inner_->Sync();
    owner_.Synced(path_);
  }
  void Close() override { inner_->Close(); }
  const std::string& name() const override { return inner_->name(); }

 private:
  std::unique_ptr<File> inner_;
  PowerLossFileSystem& owner_;
  std::string path_;
};

}  // namespace

void PowerLossFileSystem::Step(const std::string& what) {
  ++calls_;
  if (cut_at_ != 0 && calls_ == cut_at_) {
    cut_at_ = 0;
    throw PowerLost{calls_};
  }
  (void)what;
}

void PowerLossFileSystem::Written(const std::string& path) {
  // The content before the first unsynced write is what the disk holds.
  if (!durable_.count(path)) durable_[path] = ContentAt(path);
}

void PowerLossFileSystem::Synced(const std::string& path) { durable_[path] = ContentAt(path); }

std::unique_ptr<File> PowerLossFileSystem::Track(std::unique_ptr<File> file, const std::string& path, bool created) {
  if (created) {
    new_entries_.insert(path);
    deleted_entries_.erase(path);
    durable_[path] = std::vector<std::uint8_t>{};  // an entry that holds nothing yet
  }
  return std::make_unique<PowerLossFile>(std::move(file), *this, path);
}

std::unique_ptr<File> PowerLossFileSystem::Open(const std::string& name, OpenMode mode) {
  if (mode == OpenMode::kReadOnly) return ForwardingFileSystem::Open(name, mode);
  const std::string path = ForwardingFileSystem::FinalTarget(name);
  const bool existed = ForwardingFileSystem::Exists(name);
  Step("open");
  return Track(ForwardingFileSystem::Open(name, mode), path, !existed || mode == OpenMode::kCreate);
}

std::unique_ptr<File> PowerLossFileSystem::Create(const std::string& name, const std::string& like) {
  const std::string path = ForwardingFileSystem::Resolve(name);
  Step("create");
  if (auto old = ContentAt(path); old && !new_entries_.count(path) && !deleted_entries_.count(path))
    deleted_entries_[path] = *old;
  auto file = ForwardingFileSystem::Create(name, like);
  auto saved = deleted_entries_.find(path);
  std::optional<std::vector<std::uint8_t>> kept;
  if (saved != deleted_entries_.end()) kept = saved->second;
  auto tracked = Track(std::move(file), path, true);
  if (kept) deleted_entries_[path] = *kept;  // the old file is on the disk until the directory is synced
  return tracked;
}

std::unique_ptr<File> PowerLossFileSystem::CreateTemporary(const std::string& name, const std::string& replacing) {
  const std::string path = ForwardingFileSystem::Resolve(name);
  Step("create");
  return Track(ForwardingFileSystem::CreateTemporary(name, replacing), path, true);
}

std::unique_ptr<File> PowerLossFileSystem::CreateNew(const std::string& name, const FileFacts* identity) {
  const std::string path = ForwardingFileSystem::Resolve(name);
  Step("create");
  std::unique_ptr<File> file = ForwardingFileSystem::CreateNew(name, identity);
  if (file == nullptr) return nullptr;  // the name was taken: nothing changed
  return Track(std::move(file), path, true);
}

void PowerLossFileSystem::Remove(const std::string& name) {
  const std::string path = ForwardingFileSystem::Resolve(name);
  Step("delete");
  std::optional<std::vector<std::uint8_t>> disk = durable_.count(path) ? durable_[path] : ContentAt(path);
  ForwardingFileSystem::Remove(name);
  if (new_entries_.erase(path) == 0 && disk) deleted_entries_[path] = *disk;
  durable_.erase(path);
}

int PowerLossFileSystem::RemoveMatching(const std::string& pattern) {
  Step("delete");
  // Treated as durable at once: the tests of the power loss look at the
  // files put in place, not at the index files deleted by pattern.
  return ForwardingFileSystem::RemoveMatching(pattern);
}

void PowerLossFileSystem::Rename(const std::string& from, const std::string& to) {
  const std::string source = ForwardingFileSystem::Resolve(from), target = ForwardingFileSystem::Resolve(to);
  Step("rename");
  ForwardingFileSystem::Rename(from, to);
  // Durable when it returns: the directory was synced with the new entry.
  auto content = durable_.find(source);
  std::optional<std::vector<std::uint8_t>> moved =
      content != durable_.end() ? content->second : std::optional<std::vector<std::uint8_t>>(ContentAt(target));
  durable_.erase(source);
  durable_[target] = moved;
  EntriesDurable(DirectoryOf(target));
  new_entries_.erase(source);
  deleted_entries_.erase(source);
}

void PowerLossFileSystem::SyncDirectory(const std::string& directory) {
  Step("sync the directory");
  ForwardingFileSystem::SyncDirectory(directory);
  EntriesDurable(ForwardingFileSystem::Resolve(directory));
}

void PowerLossFileSystem::EntriesDurable(const std::string& directory) {
  for (auto it = new_entries_.begin(); it != new_entries_.end();)
    it = DirectoryOf(*it) == directory ? new_entries_.erase(it) : std::next(it);
  for (auto it = deleted_entries_.begin(); it != deleted_entries_.end();)
    it = DirectoryOf(it->first) == directory ? deleted_entries_.erase(it) : std::next(it);
}

void PowerLossFileSystem::LoseUnsynced() {
  for (const auto& [path, content] : durable_) {
    if (new_entries_.count(path) || !content) continue;
    if (ContentAt(path)) PutContent(path, *content);
  }
  for (const std::string& path : new_entries_) std::filesystem::remove(path);
  for (const auto& [path, content] : deleted_entries_) PutContent(path, content);
  durable_.clear();
  new_entries_.clear();
  deleted_entries_.clear();
  cut_at_ = 0;
}

}  // namespace talmero::testing
