/*
 * Answers file operations from a map of in-memory entries laid over another file system. A name
 * without an entry is read from the inner file system; the first change to it goes through Take,
 * which makes an entry, and from then on that entry answers for the name. A removed file keeps its
 * entry with present false, so the disk's copy does not show through. An open MemoryFile shares
 * its bytes with the entry, so the view sees a write at once, without Sync or Close. Lookups rely
 * on Spelling, which searches the merged list from ListFiles.
 */
#include "tools/overlay_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace talmero {

namespace {

// The longest file the view holds (a long file's tail comes into memory
// when a repair writes the file again).
constexpr std::uint64_t kLargestViewFile = std::uint64_t{256} << 20;

// A file held in memory; its bytes are the view's, shared with its entry.
class MemoryFile : public File {
 public:
  MemoryFile(std::shared_ptr<std::vector<std::uint8_t>> bytes, std::string name)
      : bytes_(std::move(bytes)), name_(std::move(name)) {}
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    // Reading at or past the end gives 0 bytes, and the early return keeps the subtraction below
    // from wrapping round. With 100 bytes held, a read of 32 at offset 90 copies the last 10.
    if (offset >= bytes_->size()) return 0;
    const std::size_t count = std::min<std::size_t>(out.size(), bytes_->size() - static_cast<std::size_t>(offset));
    std::memcpy(out.data(), bytes_->data() + offset, count);
    return count;
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    // The limit is tested before the vector grows, so a refused write leaves the content as it
    // was.
    if (offset + data.size() > kLargestViewFile)
      throw PlatformError("write", name_,
                          "a dry run holds what it writes in memory, and the file would be longer than " +
                              std::to_string(kLargestViewFile) + " bytes");
    const std::size_t end = static_cast<std::size_t>(offset) + data.size();
    // A write past the end fills the gap with zeros: 4 bytes written at offset 20 of a 10-byte
    // file make it 24 long, with bytes 10 to 19 zero. A write inside the file never shortens it.
    if (bytes_->size() < end) bytes_->resize(end, 0);
    std::copy(data.begin(), data.end(), bytes_->begin() + static_cast<std::ptrdiff_t>(offset));
  }
  std::uint64_t Size() override { return bytes_->size(); }
  void Truncate(std::uint64_t size) override {
    if (size > kLargestViewFile)
      throw PlatformError("cut to length", name_,
                          "a dry run holds what it writes in memory, and the file would be longer than " +
                              std::to_string(kLargestViewFile) + " bytes");
    // A smaller size drops the tail; a larger one adds zero bytes.
    bytes_->resize(static_cast<std::size_t>(size), 0);
  }
  void Sync() override {}
  void Close() override {}
  const std::string& name() const override { return name_; }

 private:
  std::shared_ptr<std::vector<std::uint8_t>> bytes_;
  std::string name_;
};

// "*" and "?" wildcards, without regard to case.
bool Matches(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  // The star first stands for nothing, then takes one character of the name and tries again. For
  // "a*.x" and "ab.x" the rest ".x" fails against "b.x", the star takes the "b", and ".x" then
  // matches.
  if (*pattern == '*') return Matches(pattern + 1, name) || (*name != '\0' && Matches(pattern, name + 1));
  // A "?" or a plain character needs a character of the name to stand for, so a name that ends
  // first does not match.
  if (*name == '\0') return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return (*pattern == '?' || lower(*pattern) == lower(*name)) && Matches(pattern + 1, name + 1);
}

}  // namespace

// Only A to Z are lowered, whatever the locale; other bytes stay as they are and so must be equal
// for two names to match.
std::string OverlayFileSystem::Key(const std::string& name) {
  std::string key = name;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

// Gives the name under which entries_ may hold the file. A name that is not listed comes back as
// it was asked for, which is how a new file gets its spelling and how a removed one is still found
// by its own.
std::string OverlayFileSystem::Spelling(const std::string& name) {
  // As the file system finds a name: the exact spelling first, then any
  // spelling of it, among the files as the view has them.
  const std::vector<std::string> names = ListFiles(".");
  if (std::find(names.begin(), names.end(), name) != names.end()) return name;
  for (const std::string& listed : names)
    if (Key(listed) == Key(name)) return listed;
  return name;
}

// A slash, a backslash or a colon marks a path or a drive, and an empty name stands for no file;
// these are refused before an entry is made.
void OverlayFileSystem::RequireBareName(const std::string& operation, const std::string& name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos)
    throw PlatformError(operation, name, "a dry run changes only the files of the accounts directory itself");
}

OverlayFileSystem::Entry* OverlayFileSystem::Find(const std::string& name) {
  const auto found = entries_.find(Spelling(name));
  return found == entries_.end() ? nullptr : &found->second;
}

// The reference stays good while other entries are added, as a std::map does not move its
// elements. An entry already held is returned as it is, whatever with_content says.
OverlayFileSystem::Entry& OverlayFileSystem::Take(const std::string& name, bool with_content) {
  RequireBareName("change", name);
  const std::string spelt = Spelling(name);
  if (const auto found = entries_.find(spelt); found != entries_.end()) return found->second;
  Entry entry;
  entry.name = spelt;
  entry.bytes = std::make_shared<std::vector<std::uint8_t>>();
  if (inner().Exists(spelt)) {
    // A file that is on the disk but not read has present set and empty bytes, so a caller passing
    // with_content false must replace the bytes itself, as Create, Remove and Rename do.
    entry.present = true;
    if (with_content) *entry.bytes = ReadWholeFile(inner(), spelt, kLargestViewFile);
  }
  // The entry goes into the map only after the file was read, so a failed read leaves the view
  // without a half-made entry.
  return entries_[spelt] = std::move(entry);
}

std::unique_ptr<File> OverlayFileSystem::Open(const std::string& name, OpenMode mode) {
  if (mode == OpenMode::kCreate) return Create(name, "");
  Entry* entry = Find(name);
  // Reading alone makes no entry, so an untouched file is still served from the disk and is not
  // named by ChangedNames.
  if (entry == nullptr && mode == OpenMode::kReadOnly) return inner().Open(name, mode);
  if (entry != nullptr && !entry->present && mode == OpenMode::kReadOnly)
    throw SystemError("open for reading", name, ENOENT);
  // Writing over needs a file that is there: an entry decides by its present flag, and only
  // without one is the disk asked.
  if (mode == OpenMode::kWriteOver && (entry != nullptr ? !entry->present : !inner().Exists(name)))
    throw SystemError("open for reading and writing", name, ENOENT);
  if (entry == nullptr) {
    // Refused as the disk would refuse it (a directory in its place); then
    // the file as it is there, or a new empty one.
    if (!inner().Exists(name) && (inner().IsDirectory(name))) return inner().Open(name, mode);
    entry = &Take(name);
  }
  entry->present = true;
  return std::make_unique<MemoryFile>(entry->bytes, name);
}

std::unique_ptr<File> OverlayFileSystem::Create(const std::string& name, const std::string&) {
  Entry& entry = Take(name, false);
  entry.present = true;
  // A new vector instead of clearing the old one: a MemoryFile still open on the former content
  // keeps its own bytes.
  entry.bytes = std::make_shared<std::vector<std::uint8_t>>();
  return std::make_unique<MemoryFile>(entry.bytes, name);
}

std::unique_ptr<File> OverlayFileSystem::CreateTemporary(const std::string& name, const std::string&) {
  return Create(name, "");
}

std::unique_ptr<File> OverlayFileSystem::CreateNew(const std::string& name, const FileFacts*) {
  // A removed entry makes the name free again even though the disk still has the file. Anything
  // present, in the view or on the disk, gives a null pointer instead of an error.
  if (const Entry* entry = Find(name); entry != nullptr ? entry->present : inner().Facts(name, false).kind !=
                                                                               FileFacts::Kind::kAbsent)
    return nullptr;
  return Create(name, "");
}

bool OverlayFileSystem::Exists(const std::string& name) {
  if (const Entry* entry = Find(name)) return entry->present;
  return inner().Exists(name);
}

bool OverlayFileSystem::IsDirectory(const std::string& name) {
  // An entry stands for a plain file or a removed one, and neither is a directory, so the disk is
  // not asked.
  if (Find(name) != nullptr) return false;
  return inner().IsDirectory(name);
}

bool OverlayFileSystem::IsLink(const std::string& name) {
  if (Find(name) != nullptr) return false;
  return inner().IsLink(name);
}

void OverlayFileSystem::Remove(const std::string& name) {
  if (!Exists(name)) throw SystemError("delete", name, ENOENT);
  // The content is not read, as it is about to be dropped; the entry itself must stay to hide the
  // file on the disk.
  Entry& entry = Take(name, false);
  entry.present = false;
  entry.bytes = std::make_shared<std::vector<std::uint8_t>>();
}

int OverlayFileSystem::RemoveMatching(const std::string& pattern) {
  int removed = 0;
  // ListFiles returns a finished list, so Remove can change entries_ while the loop goes on.
  for (const std::string& name : ListFiles("."))
    if (Matches(pattern.c_str(), name.c_str())) {
      Remove(name);
      ++removed;
    }
  return removed;
}

void OverlayFileSystem::Rename(const std::string& from, const std::string& to) {
  if (!Exists(from)) throw SystemError("rename", from + "\" to \"" + to, ENOENT);
  Entry& source = Take(from);
  // The bytes are held here before the source is emptied, so a rename of a name to itself ends
  // with its content intact. The target takes over this same vector, so a file still open under
  // the old name goes on writing to the renamed one.
  const std::shared_ptr<std::vector<std::uint8_t>> bytes = source.bytes;
  source.present = false;
  source.bytes = std::make_shared<std::vector<std::uint8_t>>();
  Entry& target = Take(to, false);
  target.present = true;
  target.bytes = bytes;
}

std::vector<std::string> OverlayFileSystem::ListFiles(const std::string& directory) {
  if (directory != "." && !directory.empty()) return inner().ListFiles(directory);
  std::vector<std::string> names;
  // A name with an entry is left out of the disk's list and added below only if present, so it
  // appears once at most. The disk's names come first, the entries after them, so the whole list
  // is not sorted.
  for (const std::string& name : inner().ListFiles("."))
    if (entries_.count(name) == 0) names.push_back(name);
  for (const auto& [name, entry] : entries_)
    if (entry.present) names.push_back(name);
  return names;
}

std::vector<std::string> OverlayFileSystem::ListDirectories(const std::string& directory) {
  return inner().ListDirectories(directory);
}

void OverlayFileSystem::Link(const std::string& from, const std::string&) {
  throw PlatformError("link", from, "a dry run makes no links");
}

void OverlayFileSystem::RemoveDirectory(const std::string& path) {
  throw PlatformError("remove the directory", path, "a dry run removes no directory");
}

void OverlayFileSystem::MakeDirectory(const std::string& path) {
  throw PlatformError("create the directory", path, "a dry run makes no directory");
}

void OverlayFileSystem::MakeDirectoryLike(const std::string& path, const std::string&) { MakeDirectory(path); }

std::string OverlayFileSystem::FinalTarget(const std::string& name) {
  // A link is replaced in the view by its content: no write goes through it.
  return Resolve(name);
}

// Removed files are named too, as their entries stay in the map with present false.
std::vector<std::string> OverlayFileSystem::ChangedNames() const {
  std::vector<std::string> names;
  for (const auto& [name, entry] : entries_) names.push_back(name);
  return names;
}

}  // namespace talmero
