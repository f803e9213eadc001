/*
 * Lets a test cut the power at a chosen step and then leave the directory as a disk might hold it.
 * Changes reach the real files at once; beside them the class notes the content last synced
 * (durable_), and the entries made (new_entries_), entries removed (gone_) and folders renamed
 * (folders_renamed_) since their directory was synced. Syncing a file renews its content note, and
 * syncing a directory drops the notes on its entries. Once Step has thrown PowerLost, LoseUnsynced
 * turns the notes into real files and clears them.
 */
#include "platform/testing/power_loss_files.h"
#include "platform/testing/test_machine.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace talmero::testing {

namespace {

// Returns nullopt when no regular file is there, which callers tell apart from an empty file's
// empty vector.
std::optional<std::vector<std::uint8_t>> ContentAt(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  ReadHostFile(path, bytes);
  return bytes;
}

void PutContent(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// "/t/a.dta" gives "/t"; "/a.dta", with its only slash in front, gives "/".
std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// The test for the slash keeps "/t/sub2" from counting as below "/t/sub".
bool IsAtOrBelow(const std::string& path, const std::string& directory) {
  return path == directory || (path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
                               path[directory.size()] == '/');
}

// The old bytes with the first half of what changed since taken from the new
// ones, at the new length.
std::vector<std::uint8_t> Torn(const std::vector<std::uint8_t>& old_bytes, const std::vector<std::uint8_t>& new_bytes) {
  // With old "aaaaaa" and new "abbbba" the change spans bytes 1 to 4, so two bytes are taken and
  // the result is "abbaaa". A file grown from "ab" to "abcdef" becomes "abcd" and two zero bytes.
  // If a single byte changed, half rounds down to 0 and the old byte stays.
  std::vector<std::uint8_t> torn(new_bytes.size(), 0);
  std::copy_n(old_bytes.begin(), std::min(old_bytes.size(), torn.size()), torn.begin());
  std::size_t first = torn.size(), last = 0;
  for (std::size_t i = 0; i < torn.size(); ++i)
    if (torn[i] != new_bytes[i]) {
      first = std::min(first, i);
      last = i;
    }
  if (first == torn.size()) return torn;
  const std::size_t half = (last - first + 1) / 2;
  std::copy_n(new_bytes.begin() + static_cast<std::ptrdiff_t>(first), half, torn.begin() + static_cast<std::ptrdiff_t>(first));
  return torn;
}

// Counts each change as a step before making it. The path is shared with the owner's open_paths_,
// so a rename can redirect a file that is already open. The file refers to its owner even in the
// destructor and so must be destroyed first.
class PowerLossFile : public File {
 public:
  PowerLossFile(std::unique_ptr<File> inner, PowerLossFileSystem& owner, std::shared_ptr<std::string> path)
      : inner_(std::move(inner)), owner_(owner), path_(std::move(path)) {}
  ~PowerLossFile() override { owner_.open_paths_.erase(path_); }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override { return inner_->ReadAt(offset, out); }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    owner_.Step("write");
    // This must come before the write, because it reads the file as it stands; afterwards it would
    // take the new bytes for what the disk holds.
    owner_.Written(*path_);
    inner_->WriteAt(offset, data);
  }
  std::uint64_t Size() override { return inner_->Size(); }
  void Truncate(std::uint64_t size) override {
    owner_.Step("truncate");
    owner_.Written(*path_);
    inner_->Truncate(size);
  }
  void Sync() override {
    owner_.Step("sync");
    inner_->Sync();
    // Noted only after the real sync has returned, so a sync that throws leaves the older content
    // as the durable one.
    owner_.Synced(*path_);
  }
  // Nothing is on the disk before the Sync.
  void StartSync() override { inner_->StartSync(); }
  void Close() override { inner_->Close(); }
  const std::string& name() const override { return inner_->name(); }

 private:
  std::unique_ptr<File> inner_;
  PowerLossFileSystem& owner_;
  std::shared_ptr<std::string> path_;
};

}  // namespace

const char* NameOf(Loss loss) {
  switch (loss) {
    case Loss::kUnsyncedLost:
      return "what was not synced lost";
    case Loss::kEntriesKept:
      return "entries kept, contents as last synced";
    case Loss::kWritesTorn:
      return "entries kept, unsynced writes torn";
  }
  return "";
}

// Throws before the operation is made, so the step at the cut has no effect. From then on off_
// makes each further step throw too, until LoseUnsynced turns the power back on. Reads and queries
// take no step and still work.
void PowerLossFileSystem::Step(const char* what) {
  (void)what;
  ++calls_;
  if (off_ || (cut_at_ != 0 && calls_ == cut_at_)) {
    off_ = true;
    cut_at_ = 0;
    throw PowerLost{calls_};
  }
}

void PowerLossFileSystem::Written(const std::string& path) {
  // The content before the first unsynced write is what the disk holds.
  if (!durable_.count(path)) durable_[path] = ContentAt(path);
}

// The note is replaced, not erased: what was synced now is also the content before the next write,
// so Written finds it and leaves it alone.
void PowerLossFileSystem::Synced(const std::string& path) { durable_[path] = ContentAt(path); }

// A file without a note has not been changed through this class since the notes were last cleared,
// so its present content counts as durable. A missing file gives empty bytes.
std::vector<std::uint8_t> PowerLossFileSystem::DiskContent(const std::string& path) {
  const auto found = durable_.find(path);
  if (found != durable_.end()) return found->second.value_or(std::vector<std::uint8_t>{});
  return ContentAt(path).value_or(std::vector<std::uint8_t>{});
}

void PowerLossFileSystem::Made(const std::string& path, std::vector<std::uint8_t> content) {
  new_entries_.insert(path);
  durable_[path] = std::move(content);
}

// To be called before the change, while the entry and its bytes can still be read.
PowerLossFileSystem::Gone PowerLossFileSystem::Before(const std::string& path) {
  std::error_code error;
  return Gone{std::filesystem::is_directory(path, error), DiskContent(path)};
}

// If a.dta is deleted, made again and deleted again, the second deletion only takes back the new
// entry, and gone_ keeps the content from the first.
void PowerLossFileSystem::Removed(const std::string& path, Gone before) {
  // An entry made since the directory was synced was never on the disk;
  // any other comes back until the directory is synced.
  if (new_entries_.erase(path) == 0 && !gone_.count(path)) gone_[path] = std::move(before);
  durable_.erase(path);
}

std::unique_ptr<File> PowerLossFileSystem::Track(std::unique_ptr<File> file, const std::string& path) {
  auto where = std::make_shared<std::string>(path);
  open_paths_.insert(where);
  return std::make_unique<PowerLossFile>(std::move(file), *this, where);
}

std::unique_ptr<File> PowerLossFileSystem::Open(const std::string& name, OpenMode mode) {
  if (mode == OpenMode::kReadOnly) return ForwardingFileSystem::Open(name, mode);
  const std::string path = ForwardingFileSystem::FinalTarget(name);
  // Asked before the real Open, which may itself make the file.
  const bool existed = ForwardingFileSystem::Exists(name);
  Step("open");
  Gone before;
  // Opening with kCreate empties an existing file, so its durable bytes are saved first. It is
  // then noted as an old entry removed and a new, empty one made.
  if (existed && mode == OpenMode::kCreate) before = Before(path);
  auto file = ForwardingFileSystem::Open(name, mode);
  if (!existed) {
    Made(path, {});
  } else if (mode == OpenMode::kCreate) {
    Removed(path, std::move(before));
    Made(path, {});
  }
  return Track(std::move(file), path);
}

std::unique_ptr<File> PowerLossFileSystem::Create(const std::string& name, const std::string& like) {
  const std::string path = ForwardingFileSystem::Resolve(name);
  Step("create");
  std::error_code error;
  // A link whose target is missing is no regular file, but its entry is still replaced, hence the
  // second test.
  const bool existed = std::filesystem::is_regular_file(path, error) || ForwardingFileSystem::IsLink(name);
  Gone before;
  if (existed) before = Before(path);
  auto file = ForwardingFileSystem::Create(name, like);
  // The old entry is on the disk until the directory is synced.
  if (existed) Removed(path, std::move(before));
  Made(path, {});
  return Track(std::move(file), path);
}

std::unique_ptr<File> PowerLossFileSystem::CreateTemporary(const std::string& name, const std::string& replacing) {
  const std::string path = ForwardingFileSystem::Resolve(name);
  Step("create");
  std::error_code error;
  const bool stale = std::filesystem::is_regular_file(path, error) || ForwardingFileSystem::IsLink(name);
  Gone before;
  if (stale) before = Before(path);
  auto file = ForwardingFileSystem::CreateTemporary(name, replacing);
  if (stale) Removed(path, std::move(before));
  Made(path, {});
  return Track(std::move(file), path);
}

std::unique_ptr<File> PowerLossFileSystem::CreateNew(const std::string& name, const FileFacts* identity) {
  const std::string path = ForwardingFileSystem::Resolve(name);
  Step("create");
  std::unique_ptr<File> file = ForwardingFileSystem::CreateNew(name, identity);
  if (file == nullptr) return nullptr;  // the name was taken: nothing changed
  Made(path, {});
  return Track(std::move(file), path);
}

void PowerLossFileSystem::Remove(const std::string& name) {
  const std::string path = ForwardingFileSystem::Resolve(name);
  Step("delete");
  Gone before = Before(path);
  ForwardingFileSystem::Remove(name);
  Removed(path, std::move(before));
}

int PowerLossFileSystem::RemoveMatching(const std::string& pattern) {
  // One step covers the whole pattern, so the power goes either before the first deletion or after
  // the last.
  Step("delete");
  // The files the pattern matches, as the platform finds them; each is
  // deleted as Remove deletes one.
  std::vector<std::string> matching;
  for (const std::string& name : ForwardingFileSystem::ListFiles("."))
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
      matching.push_back(ForwardingFileSystem::Resolve(name));
  std::map<std::string, Gone> before;
  for (const std::string& path : matching) before[path] = Before(path);
  int removed = 0;
  try {
    removed = ForwardingFileSystem::RemoveMatching(pattern);
  } catch (...) {
    // A failure partway leaves some files deleted and others not, so only those no longer there
    // are noted as removed.
    for (auto& [path, what] : before)
      if (!ContentAt(path)) Removed(path, std::move(what));
    throw;
  }
  for (auto& [path, what] : before) Removed(path, std::move(what));
  return removed;
}

void PowerLossFileSystem::MoveTracked(const std::string& from, const std::string& to) {
  // From "/t/a" to "/t/b", "/t/a/x.dta" becomes "/t/b/x.dta", and "/t/a" itself becomes "/t/b".
  auto moved = [&](const std::string& path) { return to + path.substr(from.size()); };
  std::map<std::string, std::optional<std::vector<std::uint8_t>>> durable;
  for (auto& [path, content] : durable_) durable[IsAtOrBelow(path, from) ? moved(path) : path] = std::move(content);
  durable_ = std::move(durable);
  std::set<std::string> entries;
  for (const std::string& path : new_entries_) entries.insert(IsAtOrBelow(path, from) ? moved(path) : path);
  new_entries_ = std::move(entries);
  std::map<std::string, Gone> gone;
  for (auto& [path, what] : gone_) gone[IsAtOrBelow(path, from) ? moved(path) : path] = std::move(what);
  gone_ = std::move(gone);
}

void PowerLossFileSystem::RenameUnsynced(const std::string& source, const std::string& target,
                                         const std::string& from, const std::string& to, bool synced) {
  const auto rename = [&] { synced ? inner().Rename(from, to) : inner().RenameWithoutSync(from, to); };
  std::error_code error;
  if (std::filesystem::is_directory(source, error)) {
    // A folder (a snapshot's) moves with everything in it; until its
    // directory is synced the disk holds it under its old name.
    rename();
    MoveTracked(source, target);
    folders_renamed_.emplace_back(source, target);
    return;
  }
  // Both old states are read before the rename. What moves along is the durable content, so bytes
  // never synced under the old name do not become durable by renaming: a file written but not
  // synced arrives as an empty one if only the entries survive.
  Gone moving = Before(source), replaced;
  std::vector<std::uint8_t> content = moving.content;
  const bool target_there = std::filesystem::is_regular_file(target, error);
  if (target_there) replaced = Before(target);
  rename();
  // The rename is made; until its directory is synced the disk holds the
  // old entries: the target as it was (or none) and the source.
  if (target_there) Removed(target, std::move(replaced));
  Removed(source, std::move(moving));
  // Made comes after Removed for the target; the other way round, Removed would take the new entry
  // back. Replacing a synced "A" by a synced "B" thus leaves "A" in gone_ and "B" in durable_.
  Made(target, std::move(content));
  // A file open under the old name is written from now on under the new one.
  for (const auto& open : open_paths_)
    if (*open == source) *open = target;
}

void PowerLossFileSystem::Rename(const std::string& from, const std::string& to) {
  const std::string source = ForwardingFileSystem::Resolve(from), target = ForwardingFileSystem::Resolve(to);
  Step("rename");
  // Two steps surround the directory sync, so a cut at the second finds the rename made but its
  // notes still open, and LoseUnsynced can undo it.
  RenameUnsynced(source, target, from, to, true);
  // The platform syncs the directory before it returns.
  Step("sync the directory");
  // Only the target's directory is settled. After a move between directories, the source's entry
  // stays in gone_ until its own directory is synced.
  EntriesDurable(DirectoryOf(target));
}

void PowerLossFileSystem::RenameWithoutSync(const std::string& from, const std::string& to) {
  const std::string source = ForwardingFileSystem::Resolve(from), target = ForwardingFileSystem::Resolve(to);
  Step("rename");
  RenameUnsynced(source, target, from, to, false);
}

void PowerLossFileSystem::Link(const std::string& from, const std::string& to) {
  const std::string source = ForwardingFileSystem::FinalTarget(from), target = ForwardingFileSystem::Resolve(to);
  Step("link");
  ForwardingFileSystem::Link(from, to);
  // The new name starts with what the disk holds of the source, not with writes still unsynced
  // there.
  Made(target, DiskContent(source));
}

void PowerLossFileSystem::MakeDirectory(const std::string& path) {
  const std::string target = ForwardingFileSystem::Resolve(path);
  Step("create the directory");
  ForwardingFileSystem::MakeDirectory(path);
  new_entries_.insert(target);
}

void PowerLossFileSystem::MakeDirectoryLike(const std::string& path, const std::string& like) {
  const std::string target = ForwardingFileSystem::Resolve(path);
  Step("create the directory");
  ForwardingFileSystem::MakeDirectoryLike(path, like);
  new_entries_.insert(target);
}

void PowerLossFileSystem::RemoveDirectory(const std::string& path) {
  const std::string target = ForwardingFileSystem::Resolve(path);
  Step("remove the directory");
  ForwardingFileSystem::RemoveDirectory(path);
  // No content is needed: files deleted out of the folder have notes of their own.
  Removed(target, Gone{true, {}});
}

void PowerLossFileSystem::SyncDirectory(const std::string& directory) {
  Step("sync the directory");
  ForwardingFileSystem::SyncDirectory(directory);
  EntriesDurable(ForwardingFileSystem::Resolve(directory));
}

// Settles direct entries only: syncing "/t" covers "/t/a.dta" but not "/t/sub/a.dta". File
// contents in durable_ are untouched, since a directory sync does not write them.
void PowerLossFileSystem::EntriesDurable(const std::string& directory) {
  std::erase_if(folders_renamed_, [&](const auto& renamed) { return DirectoryOf(renamed.second) == directory; });
  for (auto it = new_entries_.begin(); it != new_entries_.end();)
    it = DirectoryOf(*it) == directory ? new_entries_.erase(it) : std::next(it);
  for (auto it = gone_.begin(); it != gone_.end();) it = DirectoryOf(it->first) == directory ? gone_.erase(it) : std::next(it);
}

// Works on the real files directly, because the class's own changing methods would throw while the
// power is off.
void PowerLossFileSystem::LoseUnsynced(Loss loss) {
  if (loss == Loss::kUnsyncedLost) {
    // Folders renamed since their directory was synced go back to their old
    // names, the last renamed first, with what they hold.
    for (auto it = folders_renamed_.rbegin(); it != folders_renamed_.rend(); ++it) {
      std::error_code error;
      std::filesystem::rename(it->second, it->first, error);
      // The notes must follow the folder back, or the steps below would look for its files under
      // the new name.
      MoveTracked(it->second, it->first);
    }
    // New entries go (a new folder with all it holds), the deepest first;
    // removed ones come back, folders before what they held; then every
    // file that stayed holds what was last synced.
    std::vector<std::string> made(new_entries_.begin(), new_entries_.end());
    // A path is longer than the folder it lies in, so sorting by length puts contents before their
    // folder here, and the reverse sort below puts folders first.
    std::sort(made.begin(), made.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& path : made) std::filesystem::remove_all(path);
    std::vector<std::pair<std::string, Gone>> gone(gone_.begin(), gone_.end());
    std::sort(gone.begin(), gone.end(), [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });
    for (const auto& [path, what] : gone) {
      std::error_code error;
      // A file whose folder is not there, for instance one made since and just removed, has
      // nowhere to return to and is left out.
      if (what.directory)
        std::filesystem::create_directory(path, error);
      else if (std::filesystem::is_directory(DirectoryOf(path), error))
        PutContent(path, what.content);
    }
    for (const auto& [path, content] : durable_) {
      // A path in gone_ has just been given its old bytes, while its note in durable_ belongs to
      // the file that replaced it. After the rename of "B" over "A", writing the note would put
      // "B" back.
      if (gone_.count(path) || std::any_of(made.begin(), made.end(), [&](const std::string& m) { return IsAtOrBelow(path, m); }))
        continue;
      if (ContentAt(path)) PutContent(path, content.value_or(std::vector<std::uint8_t>{}));
    }
  } else {
    for (const auto& [path, content] : durable_) {
      const auto now = ContentAt(path);
      // With the entries kept, deletions and renames stand, so a file no longer there is not
      // brought back.
      if (!now) continue;
      const std::vector<std::uint8_t> disk = content.value_or(std::vector<std::uint8_t>{});
      PutContent(path, loss == Loss::kWritesTorn ? Torn(disk, *now) : disk);
    }
  }
  // What is there now is what the disk holds, so tracking starts afresh and steps succeed again.
  // The count in calls_ runs on.
  durable_.clear();
  new_entries_.clear();
  gone_.clear();
  folders_renamed_.clear();
  cut_at_ = 0;
  off_ = false;
}

}  // namespace talmero::testing
