#include "common/ledger_index.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "common/bytes.h"
#include "common/commit_record.h"
#include "common/index_file.h"
#include "common/ledger_sort.h"
#include "platform/error.h"

namespace talmero {

void DeleteIndexFiles(FileSystem& files) {
  files.Open(kIndexPlaceholderFile, OpenMode::kReadWrite)->Close();
  files.RemoveMatching(kIndexFilePattern);
}

void CreateEmptyIndexFiles(FileSystem& files, IndexKind kind) {
  const int count = kind == IndexKind::kAccount ? kAccountIndexes : kCategoryIndexes;
  const auto header = EmptyIndexHeader();
  for (int n = 1; n <= count; ++n) {
    const std::string name = kind == IndexKind::kAccount ? AccountIndexName(n) : CategoryIndexName(n);
    // Made again as the index file it replaces was, or as accs.dta is.
    RecordFile file(files.Create(name, kTransactionsFile), kEmptyIndexRecordLength);
    file.Write(1, header);
    file.Close();
  }
}

void CreateEmptyIndexSet(FileSystem& files) {
  DeleteIndexFiles(files);
  CreateEmptyIndexFiles(files, IndexKind::kAccount);
  CreateEmptyIndexFiles(files, IndexKind::kCategory);
}

void BeginIndexSet(FileSystem& files) { files.Open(kIndexPlaceholderFile, OpenMode::kReadWrite)->Close(); }

namespace {

std::string IndexFileName(IndexKind kind, int n) {
  return kind == IndexKind::kAccount ? AccountIndexName(n) : CategoryIndexName(n);
}

// Whether name matches "*.ind" (any case).
bool IsIndexFileName(const std::string& name) {
  constexpr std::string_view kExtension = ".ind";
  if (name.size() < kExtension.size()) return false;
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    char c = name[name.size() - kExtension.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExtension[i]) return false;
  }
  return true;
}

// Whether the open file holds exactly bytes.
bool Holds(File& file, std::uint64_t size, std::span<const std::uint8_t> bytes) {
  if (size != bytes.size()) return false;
  std::vector<std::uint8_t> held(bytes.size());
  return file.ReadAt(0, held) == held.size() && std::equal(held.begin(), held.end(), bytes.begin());
}

// Writes bytes over the open file, cut to their length when it was longer.
void WriteOver(File& file, std::span<const std::uint8_t> bytes) {
  const std::uint64_t size = file.Size();
  file.WriteAt(0, bytes);
  if (size > bytes.size()) file.Truncate(bytes.size());
}

// A retired file of the name taken over for it, when there is one of a
// single name: given the identity of the file it replaces (facts), written,
// and then renamed over name. None when there is none to take.
std::unique_ptr<File> TakeOverRetired(FileSystem& files, const std::string& name, const FileFacts& facts,
                                      std::span<const std::uint8_t> bytes, RetiredFiles& retired) {
  FileFacts was;
  std::string spare;
  auto file = retired.TakeOver(name, was, spare);
  if (file == nullptr) return nullptr;
  if (was.mode != facts.mode || was.owner != facts.owner || was.group != facts.group) files.SetIdentity(spare, facts);
  WriteOver(*file, bytes);
  files.RenameWithoutSync(spare, name);
  return file;
}

// One of the 44 put in place (PutIndexFiles); present: whether a regular file
// of exactly this name was listed. Gives the file written, still open for
// the caller to sync, or none when the file held its bytes already.
// A shared one that differs becomes a retired file taken over, when
// retired has one of one name for it.
std::unique_ptr<File> PutIndexFile(FileSystem& files, const std::string& name, bool present,
                                   std::span<const std::uint8_t> bytes, const Snapshot::Kept* kept,
                                   RetiredFiles* retired) {
  if (present) {
    const FileFacts facts = files.Facts(name, false);
    if (facts.kind == FileFacts::Kind::kRegular && facts.links == 1) {
      // A file of one name: written over where it is (the same bytes
      // written again where it holds them already), and cut to their
      // length when it was longer. A link or a second name that took its
      // place since the look is refused by the open, and the file is made
      // anew below as such a file is.
      std::unique_ptr<File> file;
      try {
        file = files.Open(name, OpenMode::kWriteOver);
      } catch (const PlatformError& error) {
        if (error.code() != ELOOP && error.code() != EMLINK && error.code() != EINVAL) throw;
      }
      if (file) {
        WriteOver(*file, bytes);
        return file;
      }
    }
    if (facts.kind == FileFacts::Kind::kRegular) {
      // Another name shares it (a snapshot's hard link): left as it is when
      // it holds its bytes already, never written through. When the run's
      // snapshot kept it, a length or checksum other than that of the bytes
      // says that it differs without reading it; a match is read to be sure.
      const bool may_hold = kept == nullptr || (kept->size == bytes.size() && kept->checksum == ContentChecksum(bytes));
      if (may_hold) {
        auto file = files.Open(name, OpenMode::kReadOnly);
        const bool holds = Holds(*file, file->Size(), bytes);
        file->Close();
        if (holds) return nullptr;
      }
      if (retired != nullptr)
        if (auto file = TakeOverRetired(files, name, facts, bytes, *retired)) return file;
    }
  }
  // Made again as the index file it replaces was, or as accs.dta is.
  auto file = files.Create(name, kTransactionsFile);
  file->WriteAt(0, bytes);
  return file;
}

}  // namespace

void PutIndexFiles(FileSystem& files, const std::function<std::vector<std::uint8_t>(IndexKind kind, int n)>& bytes_of,
                   std::span<const Snapshot::Kept> kept, RetiredFiles* retired) {
  std::set<std::string> ours;
  for (int n = 1; n <= kAccountIndexes; ++n) ours.insert(AccountIndexName(n));
  for (int n = 1; n <= kCategoryIndexes; ++n) ours.insert(CategoryIndexName(n));
  std::set<std::string> present;
  bool placeholder = false;
  for (const std::string& name : files.ListFiles(".")) {
    if (!IsIndexFileName(name)) continue;
    if (ours.count(name) != 0)
      present.insert(name);
    else if (name == kIndexPlaceholderFile)
      placeholder = true;
    else
      files.Remove(name);  // no index file of the set (another spelling of one included)
  }
  // All written before any is synced: the first sync then carries the
  // others' names and bytes to the disk with its own, and each later one
  // finds little or nothing left to do.
  std::vector<std::unique_ptr<File>> written;
  for (IndexKind kind : {IndexKind::kAccount, IndexKind::kCategory}) {
    const int count = kind == IndexKind::kAccount ? kAccountIndexes : kCategoryIndexes;
    for (int n = 1; n <= count; ++n) {
      const std::string name = IndexFileName(kind, n);
      const auto known = std::find_if(kept.begin(), kept.end(), [&](const Snapshot::Kept& k) { return k.name == name; });
      if (auto file = PutIndexFile(files, name, present.count(name) != 0, bytes_of(kind, n),
                                   known != kept.end() ? &*known : nullptr, retired))
        written.push_back(std::move(file));
    }
  }
  // Each file's bytes set on their way to the disk first, so that the
  // syncs that follow share one piece of the file system's work (for a new
  // file: where its bytes go) instead of each doing its own.
  for (const auto& file : written) file->StartSync();
  for (const auto& file : written) {
    file->Sync();
    file->Close();
  }
  // Every file's bytes and name on the disk before the placeholder goes, and
  // its going on the disk before the run says it is done: a power loss
  // after that leaves the new set.
  files.SyncDirectory(".");
  if (placeholder) {
    files.Remove(kIndexPlaceholderFile);
    files.SyncDirectory(".");
  }
  if (retired != nullptr) retired->Remove();
}

int AppendIndexEntry(RecordFile& index, int transaction_no, std::string_view date) {
  std::array<std::uint8_t, kIndexRecordLength> header{};
  index.Read(1, header);
  const int last = std::max(LastRecordOf(header), 1);
  if (last >= kMaxRecordNumber)
    throw PlatformError("add an entry to", index.name(), "the index file is full (" + std::to_string(last) + " records)");
  const int e = last + 1;
  index.Write(e, PackIndexEntry(IndexEntry{transaction_no, std::string(date)}));
  index.Write(1, PackIndexHeader(e, date));
  return e;
}

void AppendIndexEntry(FileSystem& files, const std::string& name, int transaction_no, std::string_view date) {
  RecordFile index = files.OpenRecords(name, OpenMode::kReadWrite, kIndexRecordLength);
  AppendIndexEntry(index, transaction_no, date);
  index.Close();
}

bool IndexSet::Add(int transaction_no, std::string_view date, int account, int category) {
  Item item;
  for (std::size_t i = 0; i < kDateLength; ++i) item.date[i] = i < date.size() ? date[i] : ' ';
  // yymmdd: characters 5-6, 3-4, 1-2 of ddmmyy.
  constexpr std::size_t kKeyOrder[kDateLength] = {4, 5, 2, 3, 0, 1};
  std::uint32_t digit_key = 0;
  bool digits = true;
  for (std::size_t at : kKeyOrder) {
    const char ch = item.date[at];
    digits = digits && ch >= '0' && ch <= '9';
    digit_key = digit_key * 10 + static_cast<std::uint32_t>(static_cast<unsigned char>(ch) - '0');
  }
  item.digit_key = digits ? digit_key : 0;
  item.transaction_no = static_cast<std::int16_t>(transaction_no);
  bool complete = true;
  auto add = [&](List& list) {
    list.items.push_back(item);
    list.last_date = item.date;
    list.all_digits = list.all_digits && digits;
  };
  if (HasAccountIndex(account))
    add(accounts_[static_cast<std::size_t>(account - 1)]);
  else
    complete = false;
  if (HasCategoryIndex(category))
    add(categories_[static_cast<std::size_t>(category - 1)]);
  else if (category != 0)
    complete = false;
  return complete;
}

void IndexSet::Reserve(std::span<const std::uint8_t> transactions) {
  std::array<std::uint32_t, kAccountIndexes + 1> accounts{};
  std::array<std::uint32_t, kCategoryIndexes + 1> categories{};
  for (std::size_t at = 0; at + kTransactionRecordLength <= transactions.size(); at += kTransactionRecordLength) {
    const int account = GetInt16(transactions, at + transaction_field::kAccount);
    const int category = GetInt16(transactions, at + transaction_field::kCategory);
    if (HasAccountIndex(account)) ++accounts[static_cast<std::size_t>(account)];
    if (HasCategoryIndex(category)) ++categories[static_cast<std::size_t>(category)];
  }
  for (int n = 1; n <= kAccountIndexes; ++n)
    accounts_[static_cast<std::size_t>(n - 1)].items.reserve(accounts[static_cast<std::size_t>(n)]);
  for (int n = 1; n <= kCategoryIndexes; ++n)
    categories_[static_cast<std::size_t>(n - 1)].items.reserve(categories[static_cast<std::size_t>(n)]);
}

void IndexSet::SortList(List& list, IndexKind kind) {
  std::vector<Item>& items = list.items;
  if (items.size() < 2) return;
  if (!list.all_digits) {
    // A list with other date texts: the general rule of its kind (numbers
    // for account indexes, text for category indexes), keys made once.
    struct Keyed {
      double numeric;
      std::array<char, kDateLength> text;
      Item item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    for (const Item& item : items) {
      const std::string_view date(item.date.data(), kDateLength);
      keyed.push_back({kind == IndexKind::kAccount ? SortKey(date) : 0.0, SortKeyText(date), item});
    }
    if (kind == IndexKind::kAccount)
      std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.numeric < b.numeric; });
    else
      std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return std::memcmp(a.text.data(), b.text.data(), kDateLength) < 0;
      });
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = keyed[i].item;
    return;
  }
  // Six digits give keys below 10^6 < 2^20: two stable counting passes of
  // ten bits each, the low half first. Equal keys keep their order.
  constexpr std::uint32_t kBits = 10, kBuckets = 1u << kBits;
  std::vector<Item> moved(items.size());
  for (std::uint32_t shift : {0u, kBits}) {
    std::array<std::uint32_t, kBuckets + 1> start{};
    for (const Item& item : items) ++start[((item.digit_key >> shift) & (kBuckets - 1)) + 1];
    for (std::uint32_t b = 1; b <= kBuckets; ++b) start[b] += start[b - 1];
    for (const Item& item : items) moved[start[(item.digit_key >> shift) & (kBuckets - 1)]++] = item;
    items.swap(moved);
  }
}

void IndexSet::SortByDate() {
  for (List& list : accounts_) SortList(list, IndexKind::kAccount);
  for (List& list : categories_) SortList(list, IndexKind::kCategory);
}

const IndexSet::List& IndexSet::ListOf(IndexKind kind, int n) const {
  return kind == IndexKind::kAccount ? accounts_.at(static_cast<std::size_t>(n - 1))
                                     : categories_.at(static_cast<std::size_t>(n - 1));
}

std::vector<std::uint8_t> IndexSet::FileBytes(IndexKind kind, int n) const {
  const List& list = ListOf(kind, n);
  IndexFile file = IndexFile::WithEntries(static_cast<int>(list.items.size()));
  int e = 2;
  for (const Item& item : list.items) file.SetEntry(e++, item.transaction_no, std::string_view(item.date.data(), kDateLength));
  if (!list.items.empty()) file.SetHeaderDate(std::string_view(list.last_date.data(), kDateLength));
  return std::move(file).Release();
}

void IndexSet::WriteFiles(FileSystem& files) const {
  for (IndexKind kind : {IndexKind::kAccount, IndexKind::kCategory}) {
    const int count = kind == IndexKind::kAccount ? kAccountIndexes : kCategoryIndexes;
    for (int n = 1; n <= count; ++n) {
      if (ListOf(kind, n).items.empty()) continue;
      auto file = files.Open(kind == IndexKind::kAccount ? AccountIndexOf(n) : CategoryIndexOf(n), OpenMode::kReadWrite);
      file->WriteAt(0, FileBytes(kind, n));
      file->Close();
    }
  }
}

void IndexSet::PutFiles(FileSystem& files, std::span<const Snapshot::Kept> kept, RetiredFiles* retired) const {
  PutIndexFiles(files, [this](IndexKind kind, int n) { return FileBytes(kind, n); }, kept, retired);
}

IndexSetOutcome BuildIndexSet(FileSystem& files, std::span<const std::uint8_t> transactions, EntryOrder order,
                              const IndexSetSteps& steps, std::span<const Snapshot::Kept> kept,
                              RetiredFiles* retired) {
  for (IndexKind kind : {IndexKind::kAccount, IndexKind::kCategory})
    if (steps.empty_files) steps.empty_files(kind);
  if (steps.entries) steps.entries();
  IndexSetOutcome outcome;
  IndexSet set;
  const std::size_t count = transactions.size() / kTransactionRecordLength;
  set.Reserve(transactions);
  const int last = static_cast<int>(count) + 1;
  for (std::size_t i = 0; i < count; ++i) {
    const int r = static_cast<int>(i) + 2;
    if (steps.entry && ProgressShown(r, 2, last)) steps.entry(r);
    const auto record = transactions.subspan(i * kTransactionRecordLength, kTransactionRecordLength);
    if (!set.Add(r, DateOf(record), GetInt16(record, transaction_field::kAccount),
                 GetInt16(record, transaction_field::kCategory)))
      ++outcome.left_out;
    ++outcome.records;
  }
  if (order == EntryOrder::kMovedIntoPlace) set.SortByDate();
  set.PutFiles(files, kept, retired);
  return outcome;
}

std::string LeftOutNote(int left_out) {
  if (left_out <= 0) return "";
  return std::to_string(left_out) + (left_out == 1 ? " transaction" : " transactions") + " left out of the indexes";
}

}  // namespace talmero
