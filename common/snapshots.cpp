#include "common/snapshots.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <string_view>
#include <type_traits>

#include "common/balance_files.h"
#include "common/commit_record.h"
#include "common/put_in_place.h"
#include "common/settings.h"
#include "common/transactions.h"
#include "platform/error.h"

namespace talmero {

namespace {

constexpr char kFirstLine[] = "talmero snapshot 1";
constexpr char kTemporaryPrefix[] = ".new-";
// A snapshot on its way out is renamed to this prefix first.
constexpr char kRetiredPrefix[] = ".old-";
// A manifest lists a few dozen files; anything longer is none of ours.
constexpr std::uint64_t kLargestManifest = 64 * 1024;
// ReadSnapshotFile holds a kept file whole, so it takes none longer than
// this (a restore copies kept files in pieces instead).
constexpr std::uint64_t kLargestFile = std::uint64_t{64} << 20;

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool EndsWithIndex(const std::string& name) {
  return name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".ind";
}

// A name of our own making: letters, digits, "-", "_" and ".", not first.
bool PlainName(const std::string& name, std::size_t longest) {
  if (name.empty() || name.size() > longest || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

std::string In(const std::string& folder, const std::string& name) { return folder + "/" + name; }

std::string Hex(std::uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

bool ParseHex(const std::string& text, std::uint64_t& value) {
  if (text.size() != 16) return false;
  value = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
    if (digit < 0) return false;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return true;
}

// The snapshots folder as a folder of the set: a link or a file in its place
// is refused, whatever it points at.
bool FolderIsOurs(FileSystem& files) {
  return files.Facts(kSnapshotsFolder, false).kind == FileFacts::Kind::kDirectory;
}

// The manifest goes first, whatever order the folder lists its files in:
// from then on the folder is no snapshot, so no moment of the removal
// leaves one that is listed but no longer whole.
void RemoveFolder(FileSystem& files, const std::string& folder) {
  std::vector<std::string> names = files.ListFiles(folder);
  std::stable_partition(names.begin(), names.end(), [](const std::string& name) { return name == kSnapshotManifest; });
  for (const std::string& name : names) files.Remove(In(folder, name));
  files.RemoveDirectory(folder);
}

void RemoveFolderQuietly(FileSystem& files, const std::string& folder) {
  try {
    RemoveFolder(files, folder);
  } catch (const PlatformError&) {
    // What is left is passed by: no whole snapshot, or one too many.
  }
}

// The fields of a manifest's line read one after the other, as a stream in
// the "C" locale reads them: a word runs up to the next white space; a
// number is an optional sign and the digits that follow it, and whatever
// comes after them is left for the next field.
class Fields {
 public:
  explicit Fields(std::string_view line) : rest_(line) {}
  // The next word; empty when there is none.
  std::string_view Word() {
    SkipSpace();
    std::size_t end = 0;
    while (end < rest_.size() && !IsSpace(rest_[end])) ++end;
    const std::string_view word = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return word;
  }
  // The next number; false when there is none or it does not fit. A sign
  // before an unsigned number takes it modulo its range, as streams do.
  template <typename Number>
  bool Read(Number& value) {
    SkipSpace();
    bool negative = false;
    if (!rest_.empty() && (rest_.front() == '+' || rest_.front() == '-')) {
      negative = rest_.front() == '-';
      rest_.remove_prefix(1);
    }
    using Magnitude = std::make_unsigned_t<Number>;
    const Magnitude largest = std::is_signed_v<Number> && negative
                                  ? static_cast<Magnitude>(std::numeric_limits<Number>::max()) + 1
                                  : static_cast<Magnitude>(std::numeric_limits<Number>::max());
    Magnitude magnitude = 0;
    std::size_t digits = 0;
    for (; digits < rest_.size() && rest_[digits] >= '0' && rest_[digits] <= '9'; ++digits) {
      const auto digit = static_cast<Magnitude>(rest_[digits] - '0');
      if (magnitude > (largest - digit) / 10) return false;
      magnitude = static_cast<Magnitude>(magnitude * 10 + digit);
    }
    if (digits == 0) return false;
    rest_.remove_prefix(digits);
    value = static_cast<Number>(negative ? static_cast<Magnitude>(Magnitude{0} - magnitude) : magnitude);
    return true;
  }
  // Whether nothing but white space is left.
  bool AtEnd() {
    SkipSpace();
    return rest_.empty();
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  void SkipSpace() {
    while (!rest_.empty() && IsSpace(rest_.front())) rest_.remove_prefix(1);
  }
  std::string_view rest_;
};

bool Parse(const std::string& text, Snapshot& snapshot) {
  // Line by line; the text ends with the end line and its line feed.
  if (text.empty() || text.back() != '\n') return false;
  std::string_view rest(text);
  const auto next_line = [&rest](std::string_view& line) {
    if (rest.empty()) return false;
    const std::size_t end = rest.find('\n');
    line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return true;
  };
  std::string_view line;
  if (!next_line(line) || line != kFirstLine) return false;
  std::set<std::string> seen;
  bool program = false, time = false, serial = false;
  while (next_line(line)) {
    Fields fields(line);
    const std::string_view word = fields.Word();
    if (word == "program") {
      snapshot.program = std::string(fields.Word());
      if (!PlainName(snapshot.program, 32)) return false;
      program = true;
    } else if (word == "time") {
      if (!fields.Read(snapshot.time)) return false;
      time = true;
    } else if (word == "serial") {
      if (!fields.Read(snapshot.serial) || snapshot.serial < 1) return false;
      serial = true;
    } else if (word == "file" || word == "absent") {
      Snapshot::Kept kept;
      kept.name = std::string(fields.Word());
      if (kept.name.empty()) return false;
      if (word == "file" && !(fields.Read(kept.size) && ParseHex(std::string(fields.Word()), kept.checksum)))
        return false;
      if (!IsSnapshotFileName(kept.name) || !seen.insert(Lower(kept.name)).second) return false;
      if (word == "file")
        snapshot.files.push_back(kept);
      else
        snapshot.absent.push_back(kept.name);
    } else if (word == "end") {
      std::size_t count = 0;
      if (!fields.Read(count) || count != seen.size() || !program || !time || !serial) return false;
      return fields.AtEnd() && rest.empty();
    } else {
      return false;
    }
    if (!fields.AtEnd()) return false;
  }
  return false;  // no end line
}

std::string ManifestText(const Snapshot& snapshot) {
  std::string text = std::string(kFirstLine) + "\n";
  text += "program " + snapshot.program + "\n";
  text += "time " + std::to_string(snapshot.time) + "\n";
  text += "serial " + std::to_string(snapshot.serial) + "\n";
  for (const Snapshot::Kept& kept : snapshot.files)
    text += "file " + kept.name + " " + std::to_string(kept.size) + " " + Hex(kept.checksum) + "\n";
  for (const std::string& name : snapshot.absent) text += "absent " + name + "\n";
  text += "end " + std::to_string(snapshot.files.size() + snapshot.absent.size()) + "\n";
  return text;
}

// The plan with the index files spelt out: every "*.ind" file there, and the
// index files of the set that are not there.
std::vector<SnapshotFile> Expand(FileSystem& files, std::span<const SnapshotFile> plan) {
  std::vector<SnapshotFile> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& name, KeepAs as) {
    if (seen.insert(Lower(name)).second) out.push_back({name, as});
  };
  for (const SnapshotFile& file : plan) {
    if (file.name != kAllIndexFiles) {
      add(file.name, file.as);
      continue;
    }
    std::vector<std::string> present = files.ListFiles(".");
    std::sort(present.begin(), present.end());
    for (const std::string& name : present)
      if (EndsWithIndex(name)) add(name, file.as);
    for (int a = 1; a <= kAccounts; ++a) add(AccountIndexName(a), file.as);
    for (int c = 1; c <= kCategories; ++c) add(CategoryIndexName(c), file.as);
  }
  return out;
}

// Keeps the file name (there now) in the folder: a hard link to the file
// it finally stands for when the run only renames it away and a link can be
// made there; a copy otherwise. plain: name is itself a regular file (no
// link to follow to its place).
void KeepFile(FileSystem& files, const std::string& name, KeepAs as, const std::string& to, bool plain) {
  const std::string place = plain ? name : PlaceOf(files, name).file;
  if (as == KeepAs::kReplaced) {
    try {
      files.Link(place, to);
      return;
    } catch (const PlatformError& error) {
      // Another file system (a set's file kept elsewhere through a link), or
      // links not allowed there: a copy instead. Any other failure (a full
      // disk) stops the snapshot.
      const int code = error.code();
      if (code != EXDEV && code != EPERM && code != EACCES && code != EMLINK && code != EOPNOTSUPP) throw;
    }
  }
  CopyFile(files, place, to);
}

std::string NewId(const std::vector<std::string>& folders, std::int64_t time, const std::string& program) {
  std::set<std::string> taken;
  for (const std::string& name : folders) taken.insert(Lower(name));
  const std::string base = CompactUtc(time) + "-" + program;
  std::string id = base;
  for (int n = 2; taken.count(Lower(id)) != 0 || taken.count(Lower(kTemporaryPrefix + id)) != 0; ++n)
    id = base + "-" + std::to_string(n);
  return id;
}

}  // namespace

bool IsSnapshotFileName(const std::string& name) {
  if (!PlainName(name, 64)) return false;
  const std::string lower = Lower(name);
  for (const char* known : {kYearFile, kBalancesFile, kAnalysisFile, kTransactionsFile, kChequesFile})
    if (lower == Lower(known)) return true;
  return EndsWithIndex(name);
}

std::string SnapshotPath(const Snapshot& snapshot, const std::string& name) {
  return In(In(kSnapshotsFolder, snapshot.id), name);
}

namespace {

// The snapshots among the folders of the snapshots folder (as
// ListDirectories names them: no link among them), newest first.
std::vector<Snapshot> SnapshotsAmong(FileSystem& files, const std::vector<std::string>& folders,
                                     std::vector<std::string>* unreadable = nullptr) {
  std::vector<Snapshot> found;
  for (const std::string& id : folders) {
    if (!PlainName(id, 128)) continue;  // a temporary, or no name of ours
    const std::string folder = In(kSnapshotsFolder, id);
    const std::string manifest = In(folder, kSnapshotManifest);
    try {
      // folders lists directories only, never a link to one; the manifest
      // itself is looked at once, and never followed if it is a link.
      const FileSystem::OwnFile read = files.ReadOwnFile(manifest, kLargestManifest);
      if (read.kind != FileFacts::Kind::kRegular) continue;
      const std::vector<std::uint8_t>& bytes = read.bytes;
      Snapshot snapshot;
      snapshot.id = id;
      if (bytes.empty() || !Parse(std::string(bytes.begin(), bytes.end()), snapshot)) continue;
      found.push_back(std::move(snapshot));
    } catch (const PlatformError& error) {
      // Unreadable: no snapshot to offer, but no snapshot that is not there
      // either.
      if (unreadable != nullptr) unreadable->push_back(id + ": " + error.what());
      continue;
    }
  }
  std::sort(found.begin(), found.end(), [](const Snapshot& a, const Snapshot& b) {
    if (a.serial != b.serial) return a.serial > b.serial;
    if (a.time != b.time) return a.time > b.time;
    return a.id > b.id;
  });
  return found;
}

}  // namespace

std::vector<Snapshot> ListSnapshots(FileSystem& files, std::vector<std::string>* unreadable) {
  if (!FolderIsOurs(files)) return {};
  return SnapshotsAmong(files, files.ListDirectories(kSnapshotsFolder), unreadable);
}

namespace {

// The path of a kept file when neither the snapshots folder, the snapshot's
// folder nor the file is a symbolic link and the file is there.
std::string KeptFilePath(FileSystem& files, const Snapshot& snapshot, const Snapshot::Kept& kept) {
  const std::string path = SnapshotPath(snapshot, kept.name);
  for (const std::string& step : {std::string(kSnapshotsFolder), In(kSnapshotsFolder, snapshot.id), path})
    if (files.IsLink(step)) throw PlatformError("restore from", step, "it is a symbolic link, not part of the snapshot");
  if (!files.Exists(path)) throw PlatformError("restore from", path, "the snapshot's file is not there");
  return path;
}

PlatformError NotWhatWasKept(const std::string& path) {
  return PlatformError("restore from", path, "the file is not what the snapshot kept (it was changed or damaged)");
}

}  // namespace

std::vector<std::uint8_t> ReadSnapshotFile(FileSystem& files, const Snapshot& snapshot, const Snapshot::Kept& kept) {
  const std::string path = KeptFilePath(files, snapshot, kept);
  std::vector<std::uint8_t> bytes = ReadWholeFile(files, path, kLargestFile);
  if (bytes.size() != kept.size || ContentChecksum(bytes) != kept.checksum) throw NotWhatWasKept(path);
  return bytes;
}

std::unique_ptr<File> OpenSnapshotFile(FileSystem& files, const Snapshot& snapshot, const Snapshot::Kept& kept) {
  const std::string path = KeptFilePath(files, snapshot, kept);
  auto file = files.Open(path, OpenMode::kReadOnly);
  const ContentSum sum = ChecksumOfFile(*file);
  if (sum.size != kept.size || sum.checksum != kept.checksum) throw NotWhatWasKept(path);
  return file;
}

Snapshot TakeSnapshot(FileSystem& files, const SnapshotOptions& options, const std::string& program,
                      std::span<const SnapshotFile> plan) {
  PendingSnapshot pending = StartSnapshot(files, options, program, plan);
  pending.Finish();
  return pending.snapshot();
}

PendingSnapshot StartSnapshot(FileSystem& files, const SnapshotOptions& options, const std::string& program,
                              std::span<const SnapshotFile> plan) {
  if (options.keep <= 0) return {};
  if (!PlainName(program, 32)) throw PlatformError("keep a snapshot for", program, "not a program name");
  // One look at the entry itself: a link (to whatever) or a file in its
  // place is refused; anything else that is no folder fails where the
  // folder is made.
  const FileFacts::Kind folder = files.Facts(kSnapshotsFolder, false).kind;
  if (folder == FileFacts::Kind::kLink || folder == FileFacts::Kind::kRegular)
    throw PlatformError("keep a snapshot in", kSnapshotsFolder,
                        "it is a symbolic link or a file, not a folder of the set (move it away)");
  if (folder != FileFacts::Kind::kDirectory) {
    files.MakeDirectoryLike(kSnapshotsFolder, ".");
    files.SyncDirectory(".");
  }
  // The folder is read once. What a snapshot killed while it was taken or
  // removed left behind goes (a name that could not be removed stays taken).
  const std::vector<std::string> folders = files.ListDirectories(kSnapshotsFolder);
  for (const std::string& name : folders)
    if (name.rfind(kTemporaryPrefix, 0) == 0 || name.rfind(kRetiredPrefix, 0) == 0)
      RemoveFolderQuietly(files, In(kSnapshotsFolder, name));

  std::vector<Snapshot> existing = SnapshotsAmong(files, folders);
  Snapshot snapshot;
  snapshot.program = program;
  snapshot.time = options.clock != nullptr ? options.clock->Now() : 0;
  // One more than the newest (a manifest may say the largest number there
  // is: the new one then shares it, and its time and name come next).
  const std::int64_t newest = existing.empty() ? 0 : existing.front().serial;
  snapshot.serial = newest < std::numeric_limits<std::int64_t>::max() ? newest + 1 : newest;
  snapshot.id = NewId(folders, snapshot.time, program);
  const std::string temporary = In(kSnapshotsFolder, kTemporaryPrefix + snapshot.id);
  files.MakeDirectoryLike(temporary, ".");
  try {
    for (const SnapshotFile& file : Expand(files, plan)) {
      // One look at the entry itself tells a plain file; a link is followed.
      const bool plain = files.Facts(file.name, false).kind == FileFacts::Kind::kRegular;
      if (!plain && !files.Exists(file.name)) {
        // Made new by the run, unless something else stands there.
        if (!files.IsLink(file.name) && !files.IsDirectory(file.name)) snapshot.absent.push_back(file.name);
        continue;
      }
      const std::string kept = In(temporary, file.name);
      KeepFile(files, file.name, file.as, kept, plain);
      // Read in pieces: a long file is kept without being held in memory.
      const ContentSum sum = ChecksumOfFile(files, kept);
      snapshot.files.push_back({file.name, sum.size, sum.checksum});
    }
    const std::string text = ManifestText(snapshot);
    {
      auto manifest = files.Create(In(temporary, kSnapshotManifest), kTransactionsFile);
      manifest->WriteAt(0, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      manifest->Sync();
      manifest->Close();
    }
    files.SyncDirectory(temporary);
    files.RenameWithoutSync(temporary, In(kSnapshotsFolder, snapshot.id));
  } catch (const PlatformError&) {
    RemoveFolderQuietly(files, temporary);
    throw;
  }

  // The newest keep stay: the one just taken, whose serial is the highest,
  // and those before it as they were listed. An older one first leaves its
  // name, so that a kill or a power loss while its files are deleted, in
  // whatever order they go, never leaves a snapshot listed that is no longer
  // whole.
  PendingSnapshot pending;
  existing.insert(existing.begin(), snapshot);
  for (std::size_t i = static_cast<std::size_t>(options.keep); i < existing.size(); ++i) {
    const std::string name = In(kSnapshotsFolder, existing[i].id);
    const std::string leaving = In(kSnapshotsFolder, kRetiredPrefix + existing[i].id);
    try {
      files.RenameWithoutSync(name, leaving);
    } catch (const PlatformError&) {
      continue;  // left as it is: one snapshot too many, but whole
    }
    pending.retired_.emplace_back(name, leaving);
  }
  pending.files_ = &files;
  pending.snapshot_ = std::move(snapshot);
  return pending;
}

void PendingSnapshot::Finish() { FinishKeepingRetired().Remove(); }

std::unique_ptr<File> RetiredFiles::TakeOver(const std::string& name, FileFacts& facts, std::string& path) {
  if (files_ == nullptr) return nullptr;
  const std::string wanted = Lower(name);
  for (Folder& folder : folders_)
    for (std::string& kept : folder.names)
      if (!kept.empty() && kept != kSnapshotManifest && Lower(kept) == wanted) {
        std::string where = In(folder.path, kept);
        // The open judges what it opens: a link, or a file another name
        // shares, is refused, and stays to be removed with the folder (its
        // own name only); so does one that cannot be opened.
        facts = files_->Facts(where, false);
        if (facts.kind != FileFacts::Kind::kRegular || facts.links != 1) return nullptr;
        // Another user's file stays too: the user could not give it the
        // rights of the file it replaces, and it would not be the user's.
        const unsigned me = files_->UserId();
        if (me != 0 && facts.owner != me) return nullptr;
        std::unique_ptr<File> file;
        try {
          file = files_->Open(where, OpenMode::kWriteOver);
        } catch (const PlatformError&) {
          return nullptr;
        }
        kept.clear();
        path = std::move(where);
        return file;
      }
  return nullptr;
}

void RetiredFiles::Remove() {
  if (files_ == nullptr) return;
  FileSystem& files = *files_;
  files_ = nullptr;
  for (const Folder& folder : folders_) {
    try {
      // The manifest first, as a snapshot's folder is removed (the name
      // already says that it is none).
      for (const std::string& name : folder.names)
        if (name == kSnapshotManifest) files.Remove(In(folder.path, name));
      for (const std::string& name : folder.names)
        if (!name.empty() && name != kSnapshotManifest) files.Remove(In(folder.path, name));
      files.RemoveDirectory(folder.path);
    } catch (const PlatformError&) {
      // Left for the next snapshot to clear.
    }
  }
  folders_.clear();
}

RetiredFiles PendingSnapshot::FinishKeepingRetired() {
  RetiredFiles retired;
  if (files_ == nullptr) return retired;
  FileSystem& files = *files_;
  files_ = nullptr;
  // One sync of the snapshots folder puts the new snapshot under its name
  // and the old ones out of theirs on the disk together: the new one is
  // whole there before any file of the set is replaced, and an old one's
  // files go only once no power loss can bring it back under its name.
  try {
    files.SyncDirectory(kSnapshotsFolder);
  } catch (const PlatformError&) {
    for (auto it = retired_.rbegin(); it != retired_.rend(); ++it) {
      try {
        files.RenameWithoutSync(it->second, it->first);
      } catch (const PlatformError&) {
        // Passed by as no snapshot, and cleared by the next one.
      }
    }
    throw;
  }
  // What each holds, listed once: the files taken over and then the rest
  // removed by name.
  for (const auto& [name, leaving] : retired_) {
    try {
      retired.folders_.push_back({leaving, files.ListFiles(leaving)});
    } catch (const PlatformError&) {
      RemoveFolderQuietly(files, leaving);
    }
  }
  retired_.clear();
  retired.files_ = &files;
  return retired;
}

}  // namespace talmero
