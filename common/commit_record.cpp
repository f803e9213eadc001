#include "common/commit_record.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "common/asset_files.h"
#include "common/balance_files.h"
#include "common/put_in_place.h"
#include "common/settings.h"
#include "common/transactions.h"
#include "platform/error.h"

namespace talmero {

namespace {

constexpr char kFirstLine[] = "talmero commit record 1";
// A record lists a few files; anything longer is no record of ours.
constexpr std::uint64_t kLargestRecord = 64 * 1024;

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string Hex(std::uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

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
  RunningChecksum sum(listed.size);
  std::vector<std::uint8_t> piece(64 * 1024);
  for (std::uint64_t at = 0; at < listed.size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), listed.size - at));
    const std::size_t got = ReadFully(*file, at, std::span(piece).first(want));
    if (got == 0) return false;
    sum.Add(std::span<const std::uint8_t>(piece.data(), got));
    at += got;
  }
  file->Close();
  return sum.Value() == listed.checksum;
}

// How the text of a record reads.
enum class Reading {
  kWhole,     // it holds together, up to its end line
  kCutShort,  // a beginning of a record of ours, cut short while it was written
  kForeign,   // no record of ours
};

// The lines of the record into listed; why says what makes it foreign.
Reading Parse(const std::string& text, std::vector<Listed>& listed, std::string& why) {
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    const std::size_t newline = text.find('\n', at);
    const bool complete = newline != std::string::npos;
    const std::string line = text.substr(at, complete ? newline - at : std::string::npos);
    at = complete ? newline + 1 : text.size();
    if (first) {
      first = false;
      if (line == kFirstLine && complete) continue;
      if (!complete && std::string_view(kFirstLine).substr(0, line.size()) == line) return Reading::kCutShort;
      why = "its first line is not that of a commit record";
      return Reading::kForeign;
    }
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    if (word == "end") {
      std::size_t count = 0;
      std::string rest;
      const bool holds = static_cast<bool>(fields >> count) && !(fields >> rest) && count == listed.size() &&
                         !listed.empty() && complete && at == text.size();
      if (holds) return Reading::kWhole;
      if (!complete) return Reading::kCutShort;
      why = "its end line does not close it";
      return Reading::kForeign;
    }
    Listed entry;
    std::string checksum, rest;
    entry.temporary = word;
    bool well_formed = static_cast<bool>(fields >> entry.target >> entry.size >> checksum) && !(fields >> rest) &&
                       checksum.size() == 16;
    for (char c : checksum) {
      const int digit = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
      if (digit < 0) well_formed = false;
      entry.checksum = entry.checksum << 4 | static_cast<std::uint64_t>(digit & 15);
    }
    if (!complete) return Reading::kCutShort;  // the line was being written
    if (!well_formed || !IsBareName(entry.temporary) || !IsBareName(entry.target)) {
      why = "a line of it is not a line of a commit record";
      return Reading::kForeign;
    }
    why = NamingFault(entry.temporary, entry.target);
    if (!why.empty()) return Reading::kForeign;
    for (const Listed& earlier : listed)
      if (Lower(earlier.target) == Lower(entry.target)) {
        why = "it names " + entry.target + " twice";
        return Reading::kForeign;
      }
    listed.push_back(entry);
  }
  return Reading::kCutShort;  // empty, or no end line yet
}

std::string UserText(unsigned uid) { return uid == 0 ? "root" : "user " + std::to_string(uid); }

PendingCommit NotOurs(PendingCommit pending, const std::string& why) {
  pending.state = PendingCommit::State::kNotOurs;
  pending.why = why;
  return pending;
}

PendingCommit Inspect(FileSystem& files, std::vector<Listed>& listed) {
  PendingCommit pending;
  const FileFacts record = files.Facts(kCommitRecordFile, false);
  if (record.kind == FileFacts::Kind::kAbsent) return pending;
  if (record.kind != FileFacts::Kind::kRegular)
    return NotOurs(pending, record.kind == FileFacts::Kind::kLink ? "it is a symbolic link, which no program writes"
                                                                  : "it is not a regular file");
  // Ours: written by this user, by the owner of the directory, or by root.
  const unsigned me = files.UserId();
  const unsigned writer = record.owner;
  const FileFacts directory = files.Facts(".", true);
  if (writer != me && writer != directory.owner && writer != 0)
    return NotOurs(pending, "it belongs to " + UserText(writer) +
                                ", who neither runs this program nor owns the directory nor is root");
  std::string text;
  {
    auto file = files.Open(kCommitRecordFile, OpenMode::kReadOnly);
    const std::uint64_t size = file->Size();
    if (size > kLargestRecord)
      return NotOurs(pending, "it is " + std::to_string(size) + " bytes long, far longer than any commit record");
    std::vector<std::uint8_t> bytes(size);
    bytes.resize(ReadFully(*file, 0, bytes));
    file->Close();
    text.assign(bytes.begin(), bytes.end());
  }
  std::string why;
  const Reading reading = Parse(text, listed, why);
  if (reading == Reading::kForeign) return NotOurs(pending, why);

  // Where each listed file is, and whether its temporary is one a program
  // of ours made: a regular file (a link is never renamed into the set, nor
  // removed). Beside the target of a link, outside the accounts directory,
  // a record of another user acts only on that user's files, the temporary
  // and the file it replaces: nobody's record moves a third person's files
  // (root's least of all). In the accounts directory the writer is this
  // user, the directory's owner or root, who rule its entries anyway.
  const bool for_another = writer != me;
  for (const Listed& entry : listed) {
    PendingCommit::Entry e{entry.temporary, entry.target, "", "", false};
    Place place = PlaceOf(files, entry.target);
    // The temporary by the name the record gives it (the rule's, in any case).
    place.temporary = place.temporary.substr(0, place.temporary.size() - TemporaryNameFor(entry.target).size()) +
                      entry.temporary;
    e.placed = place.temporary;
    e.file = place.file;
    pending.entries.push_back(e);
    const FileFacts temporary = files.Facts(place.temporary, false);
    if (temporary.kind != FileFacts::Kind::kAbsent && temporary.kind != FileFacts::Kind::kRegular)
      return NotOurs(pending, place.temporary + " is not a regular file");
    if (for_another && place.file != entry.target) {
      const FileFacts target = files.Facts(place.file, false);
      for (const auto& [name, facts] : {std::pair{place.temporary, temporary}, std::pair{place.file, target}})
        if (facts.kind != FileFacts::Kind::kAbsent && facts.owner != writer && (me == 0 || facts.owner != me))
          return NotOurs(pending, "it was written by " + UserText(writer) + ", but " + name + " belongs to " +
                                      UserText(facts.owner));
    }
  }

  pending.state = PendingCommit::State::kDiscard;
  if (reading == Reading::kCutShort) {
    pending.why = "it was cut short while being written, before any file was replaced";
  } else {
    pending.state = PendingCommit::State::kComplete;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      PendingCommit::Entry& e = pending.entries[i];
      if (Holds(files, e.placed, listed[i])) continue;
      if (!files.Exists(e.placed) && Holds(files, e.file, listed[i])) {
        e.renamed = true;
        continue;
      }
      pending.state = PendingCommit::State::kDiscard;
      pending.why = "the new " + listed[i].target + " is neither in " + listed[i].temporary + " nor in " + listed[i].target;
      break;
    }
  }

  // What this user may not do here is found out before anything is done:
  // in a sticky shared directory only a file's owner renames or removes it.
  auto refused = [&](const std::string& name, bool moved_away) {
    const std::string reason = files.WhyNotReplaceable(name, moved_away);
    if (reason.empty()) return false;
    pending = NotOurs(pending, "this user cannot act on it here: " + name + ": " + reason +
                                   (for_another ? "; " + UserText(writer) + ", who wrote it, can" : ""));
    return true;
  };
  for (const PendingCommit::Entry& e : pending.entries) {
    if (e.renamed) continue;
    const bool completing = pending.state == PendingCommit::State::kComplete;
    if (files.Facts(e.placed, false).kind == FileFacts::Kind::kRegular && refused(e.placed, completing)) return pending;
    if (completing && refused(e.file, false)) return pending;
  }
  if (refused(kCommitRecordFile, false)) return pending;
  return pending;
}

}  // namespace

RunningChecksum::RunningChecksum(std::uint64_t size) : hash_(0x6A09E667F3BCC909ull ^ (size * kMultiplier)) {}

// Eight bytes at a time, each word mixed in by a multiply and a shift; the
// bytes of a last, short word as one number.
void RunningChecksum::Add(std::span<const std::uint8_t> data) {
  const auto mix = [this](const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    hash_ = (hash_ ^ word) * kMultiplier;
    hash_ ^= hash_ >> 29;
  };
  std::size_t at = 0;
  if (pending_size_ > 0) {
    while (pending_size_ < 8 && at < data.size()) pending_[pending_size_++] = data[at++];
    if (pending_size_ < 8) return;
    mix(pending_);
    pending_size_ = 0;
  }
  for (; at + 8 <= data.size(); at += 8) mix(data.data() + at);
  while (at < data.size()) pending_[pending_size_++] = data[at++];
}

std::uint64_t RunningChecksum::Value() const {
  std::uint64_t tail = 0;
  for (std::size_t i = 0; i < pending_size_; ++i) tail = tail << 8 | pending_[i];
  const std::uint64_t hash = (hash_ ^ tail) * kMultiplier;
  return hash ^ (hash >> 32);
}

std::uint64_t ContentChecksum(std::span<const std::uint8_t> data) {
  RunningChecksum sum(data.size());
  sum.Add(data);
  return sum.Value();
}

ContentSum ChecksumOfFile(FileSystem& files, const std::string& name) {
  auto file = files.Open(name, OpenMode::kReadOnly);
  const ContentSum sum = ChecksumOfFile(*file);
  file->Close();
  return sum;
}

ContentSum ChecksumOfFile(File& file) {
  const std::uint64_t size = file.Size();
  RunningChecksum sum(size);
  std::vector<std::uint8_t> piece(64 * 1024);
  for (std::uint64_t at = 0; at < size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - at));
    const std::size_t got = file.ReadAt(at, std::span(piece).first(want));
    if (got == 0) throw PlatformError("read", file.name(), "the file ended before its length while it was read");
    sum.Add(std::span<const std::uint8_t>(piece.data(), got));
    at += got;
  }
  return {size, sum.Value()};
}

bool IsBareName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name.front() == '.') return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\0') return false;
  return true;
}

// Why a file named in a record as the temporary of target is none of ours
// (empty when it is).
std::string NamingFault(const std::string& temporary, const std::string& target) {
  if (!IsFileOfTheSet(target)) return "it names " + target + ", which is no file of a set of accounts";
  if (Lower(temporary) != Lower(TemporaryNameFor(target)))
    return "it names " + temporary + " as the temporary of " + target + ", which the utilities never do";
  return "";
}

std::string CommitRecordText(std::span<const RecordedFile> files) {
  std::string text = std::string(kFirstLine) + "\n";
  for (const RecordedFile& f : files)
    text += f.temporary + " " + f.target + " " + std::to_string(f.size) + " " + Hex(f.checksum) + "\n";
  text += "end " + std::to_string(files.size()) + "\n";
  return text;
}

PendingCommit InspectPendingCommit(FileSystem& files) {
  std::vector<Listed> listed;
  return Inspect(files, listed);
}

PlatformError NotOurCommitError(const PendingCommit& pending) {
  return PlatformError("complete the interrupted save recorded in", kCommitRecordFile,
                       "it is no record this program may act on (" + pending.why + "); nothing was changed; " +
                           kNotOurCommitRemedy);
}

PendingCommit CompletePendingCommit(FileSystem& files) {
  std::vector<Listed> listed;
  PendingCommit pending = Inspect(files, listed);
  if (pending.state == PendingCommit::State::kNone) return pending;
  if (pending.state == PendingCommit::State::kNotOurs) throw NotOurCommitError(pending);
  for (const PendingCommit::Entry& entry : pending.entries) {
    if (entry.renamed) continue;
    if (pending.state == PendingCommit::State::kComplete) {
      // The new file is the old one's: where the temporary was left with
      // another owner (made by someone who could not give it the file's),
      // a program that may set it gives it the owner, group and permission
      // bits of the file it replaces.
      const FileFacts made = files.Facts(entry.placed, false);
      const FileFacts old = files.Facts(entry.file, true);
      if (old.kind == FileFacts::Kind::kRegular &&
          (made.owner != old.owner || made.group != old.group || made.mode != old.mode)) {
        try {
          files.SetIdentity(entry.placed, old);
        } catch (const PlatformError&) {
          // Not this user's to set: the content goes in place all the same.
        }
      }
      files.Rename(entry.placed, entry.file);
    } else if (files.Facts(entry.placed, false).kind == FileFacts::Kind::kRegular &&
               !IsFileOfTheSet(entry.placed.substr(entry.placed.rfind('/') + 1))) {
      // Only a temporary goes, never a link and never a file of the set.
      files.Remove(entry.placed);
    }
  }
  // The renames are durable as they return; the record's removal need not be.
  files.Remove(kCommitRecordFile);
  return pending;
}

PendingCommitView::PendingCommitView(FileSystem& files, const PendingCommit& pending) : ForwardingFileSystem(files) {
  if (pending.state != PendingCommit::State::kComplete) return;
  for (const PendingCommit::Entry& entry : pending.entries)
    if (!entry.renamed) from_[Lower(entry.target)] = entry.placed;
}

std::unique_ptr<File> PendingCommitView::Open(const std::string& name, OpenMode mode) {
  return ForwardingFileSystem::Open(Source(name), mode);
}

bool PendingCommitView::Exists(const std::string& name) { return ForwardingFileSystem::Exists(Source(name)); }

std::string PendingCommitView::Resolve(const std::string& path) { return ForwardingFileSystem::Resolve(Source(path)); }

std::string PendingCommitView::Source(const std::string& name) const {
  const auto found = from_.find(Lower(name));
  return found == from_.end() ? name : found->second;
}

bool IsFileOfTheSet(const std::string& name) {
  const std::string lower = Lower(name);
  for (const char* fixed : {kSettingsFile, kYearFile, kHeadingsFile, kBalancesFile, kAnalysisFile, kTransactionsFile,
                            kChequesFile, kIndexPlaceholderFile, kAssetCategoriesFile, kAssetsFile})
    if (lower == Lower(fixed)) return true;
  for (int account = 1; account <= kAccounts; ++account)
    if (lower == Lower(AccountIndexName(account))) return true;
  for (int category = 1; category <= kCategories; ++category)
    if (lower == Lower(CategoryIndexName(category))) return true;
  return false;
}

std::string TemporaryNameFor(const std::string& target) {
  const std::string lower = Lower(target);
  if (lower == Lower(kTransactionsFile)) return "accs2.dta";
  if (lower == Lower(kChequesFile)) return "chqnos2.dta";
  return target + ".new";
}

}  // namespace talmero
