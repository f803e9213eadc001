#include "common/commit_record.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "platform/error.h"

namespace talmero {

namespace {

constexpr char kFirstLine[] = "talmero commit record 1";
// A record lists a few files; anything longer is no record of ours.
constexpr std::uint64_t kLargestRecord = 64 * 1024;

bool BareName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\0') return false;
  return true;
}

std::string Hex(std::uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

// Writes a new file made only new (a stale one of the name removed, never
// through a link), with the permission bits, owner and group of replacing
// ("" for a new file of the user), on the disk when this returns.
void WriteDurably(FileSystem& files, const std::string& name, const std::string& replacing,
                  std::span<const std::uint8_t> data) {
  auto file = files.CreateTemporary(name, replacing);
  file->WriteAt(0, data);
  file->Sync();
  file->Close();
}

// Where a listed file and its temporary are: a target that is a symbolic
// link is replaced where it finally points, its temporary beside it there, so
// that the link stays a link; any other in the current directory, by name.
struct Place {
  std::string file, temporary;
};
Place PlaceOf(FileSystem& files, const std::string& target, const std::string& temporary) {
  const std::string file = ReplacementPlace(files, target);
  if (file == target) return {target, temporary};
  return {file, file.substr(0, file.rfind('/') + 1) + temporary};
}

// The directories the renames of places were made in, on the disk.
void SyncDirectories(FileSystem& files, const std::vector<Place>& places) {
  files.SyncDirectory(".");
  for (const Place& place : places)
    if (place.file.find('/') != std::string::npos) files.SyncDirectory(place.file.substr(0, place.file.rfind('/') + 1));
}

void RemoveQuietly(FileSystem& files, const std::string& name) {
  try {
    if (files.Exists(name)) files.Remove(name);
  } catch (const PlatformError&) {
    // The failure to report is the one that led here.
  }
}

// The checksum of a content of a known size, fed in pieces whose sizes are
// multiples of eight bytes but for the last: eight bytes at a time, each word
// mixed in by a multiply and a shift, the tail bytes as one number.
class Checksum {
 public:
  explicit Checksum(std::uint64_t size) : hash_(0x6A09E667F3BCC909ull ^ (size * kMultiplier)) {}
  void Add(std::span<const std::uint8_t> data) {
    std::size_t at = 0;
    for (; at + 8 <= data.size(); at += 8) {
      std::uint64_t word;
      std::memcpy(&word, data.data() + at, 8);
      hash_ = (hash_ ^ word) * kMultiplier;
      hash_ ^= hash_ >> 29;
    }
    for (std::size_t i = at; i < data.size(); ++i) tail_ = tail_ << 8 | data[i];
  }
  std::uint64_t Value() const {
    std::uint64_t hash = (hash_ ^ tail_) * kMultiplier;
    return hash ^ (hash >> 32);
  }

 private:
  static constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t hash_;
  std::uint64_t tail_ = 0;
};

struct Listed {
  std::string temporary, target;
  std::uint64_t size = 0, checksum = 0;
};

// Whether the named file holds exactly the listed content (read in pieces:
// the size in the record is not trusted with an allocation).
bool Holds(FileSystem& files, const std::string& name, const Listed& listed) {
  if (!files.Exists(name)) return false;
  auto file = files.Open(name, OpenMode::kReadOnly);
  if (file->Size() != listed.size) return false;
  Checksum sum(listed.size);
  std::vector<std::uint8_t> piece(64 * 1024);
  for (std::uint64_t at = 0; at < listed.size;) {
    // Every piece but the last is whole, a multiple of eight bytes.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), listed.size - at));
    for (std::size_t filled = 0; filled < want;) {
      const std::size_t got = file->ReadAt(at + filled, std::span(piece).subspan(filled, want - filled));
      if (got == 0) return false;
      filled += got;
    }
    sum.Add(std::span<const std::uint8_t>(piece.data(), want));
    at += want;
  }
  file->Close();
  return sum.Value() == listed.checksum;
}

// The lines of the record: false when it does not hold together.
bool Parse(const std::string& text, std::vector<Listed>& listed) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kFirstLine) return false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first == "end") {
      std::size_t count = 0;
      std::string rest;
      if (!(fields >> count) || (fields >> rest) || count != listed.size() || listed.empty()) return false;
      return in.peek() == std::char_traits<char>::eof() && text.back() == '\n';
    }
    Listed entry;
    std::string checksum;
    entry.temporary = first;
    if (!(fields >> entry.target >> entry.size >> checksum) || checksum.size() != 16) return false;
    std::string rest;
    if (fields >> rest) return false;
    for (char c : checksum) {
      const int digit = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
      if (digit < 0) return false;
      entry.checksum = entry.checksum << 4 | static_cast<std::uint64_t>(digit);
    }
    if (!BareName(entry.temporary) || !BareName(entry.target) || entry.temporary == entry.target) return false;
    listed.push_back(entry);
  }
  return false;  // cut short before its end line
}

PendingCommit Inspect(FileSystem& files, std::vector<Listed>& listed) {
  PendingCommit pending;
  if (!files.Exists(kCommitRecordFile)) return pending;
  pending.state = PendingCommit::State::kDiscard;
  std::string text;
  {
    auto file = files.Open(kCommitRecordFile, OpenMode::kReadOnly);
    const std::uint64_t size = file->Size();
    if (size > kLargestRecord) {
      pending.why = "it is " + std::to_string(size) + " bytes long, no commit record";
      return pending;
    }
    std::vector<std::uint8_t> bytes(size);
    bytes.resize(file->ReadAt(0, bytes));
    file->Close();
    text.assign(bytes.begin(), bytes.end());
  }
  const bool whole = Parse(text, listed);
  for (const Listed& entry : listed) pending.entries.push_back({entry.temporary, entry.target, "", false});
  if (!whole) {
    pending.why = "it was cut short while being written, before any file was replaced";
    return pending;
  }
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const Place place = PlaceOf(files, listed[i].target, listed[i].temporary);
    pending.entries[i].placed = place.temporary;
    if (Holds(files, place.temporary, listed[i])) continue;
    if (!files.Exists(place.temporary) && Holds(files, place.file, listed[i])) {
      pending.entries[i].renamed = true;
      continue;
    }
    pending.why = "the new " + listed[i].target + " is neither in " + listed[i].temporary + " nor in " + listed[i].target;
    return pending;
  }
  pending.state = PendingCommit::State::kComplete;
  return pending;
}

}  // namespace

std::uint64_t ContentChecksum(std::span<const std::uint8_t> data) {
  Checksum sum(data.size());
  sum.Add(data);
  return sum.Value();
}

void CommitFiles(FileSystem& files, std::span<const CommitFile> contents) {
  for (const CommitFile& c : contents)
    if (!BareName(c.target) || !BareName(c.temporary) || c.target == c.temporary)
      throw PlatformError("replace", c.target, "the file and its temporary must be two bare names without blanks");

  // The new contents, each in its temporary and on the disk; then the record.
  std::vector<Place> places;
  for (const CommitFile& c : contents) places.push_back(PlaceOf(files, c.target, c.temporary));
  std::size_t created = 0;
  bool record_started = false;
  const bool with_record = contents.size() > 1;
  try {
    for (std::size_t i = 0; i < contents.size(); ++i) {
      ++created;
      WriteDurably(files, places[i].temporary, places[i].file, contents[i].data);
    }
    if (with_record) {
      std::string text = std::string(kFirstLine) + "\n";
      for (const CommitFile& c : contents)
        text += c.temporary + " " + c.target + " " + std::to_string(c.data.size()) + " " + Hex(ContentChecksum(c.data)) +
                "\n";
      text += "end " + std::to_string(contents.size()) + "\n";
      record_started = true;
      WriteDurably(files, kCommitRecordFile, "",
                   std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      SyncDirectories(files, places);
    }
  } catch (const PlatformError&) {
    for (std::size_t i = 0; i < created; ++i) RemoveQuietly(files, places[i].temporary);
    if (record_started) RemoveQuietly(files, kCommitRecordFile);
    throw;
  }

  // Decided: the renames, then the record goes.
  try {
    // Each rename is durable when it returns. The record's removal is not
    // synced: a record that comes back after a power loss finds every content
    // at its target and goes at the next start.
    for (const Place& place : places) files.Rename(place.temporary, place.file);
    if (with_record) {
      files.Remove(kCommitRecordFile);
    }
  } catch (const PlatformError& failure) {
    if (!with_record) {
      RemoveQuietly(files, places.front().temporary);
      throw;
    }
    try {
      CompletePendingCommit(files);
    } catch (const PlatformError& second) {
      throw PlatformError(failure.operation(), failure.file(),
                          failure.reason() + "; the replacement is recorded in " + kCommitRecordFile +
                              ", and the next program started in this directory completes it (" + second.what() + ")");
    }
    throw;
  }
}

PendingCommit InspectPendingCommit(FileSystem& files) {
  std::vector<Listed> listed;
  return Inspect(files, listed);
}

PendingCommit CompletePendingCommit(FileSystem& files) {
  std::vector<Listed> listed;
  PendingCommit pending = Inspect(files, listed);
  if (pending.state == PendingCommit::State::kNone) return pending;
  for (const PendingCommit::Entry& entry : pending.entries) {
    if (entry.renamed) continue;
    const Place place = PlaceOf(files, entry.target, entry.temporary);
    if (pending.state == PendingCommit::State::kComplete)
      files.Rename(place.temporary, place.file);
    else if (files.Exists(place.temporary))
      files.Remove(place.temporary);
  }
  // The renames are durable as they return; the record's removal need not be.
  files.Remove(kCommitRecordFile);
  return pending;
}

}  // namespace talmero
