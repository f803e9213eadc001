// The index set of a set of accounts, as the ledger's rules make it from the
// transactions: the empty set (CreateEmptyIndexSet in its steps), appending
// one entry (AppendIndexEntry), and the whole set built in memory from the
// transactions and written file by file, as rebuild and reorder make it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/snapshots.h"
#include "common/transactions.h"
#include "platform/files.h"

namespace talmero {

// CreateEmptyIndexSet, in its steps, so that a program can show its progress
// between them:
// steps 1 and 2: "dumy.ind" is created empty (so that the pattern always
// matches something) and every "*.ind" file of the current directory is
// deleted, the placeholder with them;
void DeleteIndexFiles(FileSystem& files);
// step 3 (accounts) or 4 (categories): each index file of that kind is
// created holding only the empty header, 4 bytes (01 00 20 20).
void CreateEmptyIndexFiles(FileSystem& files, IndexKind kind);
// All four steps.
void CreateEmptyIndexSet(FileSystem& files);

// Where rebuild and reorder start making the index set again: "dumy.ind" is
// created empty, to stand for as long as the set is being made:
// PutIndexFiles removes it last. A run that stops part way (a failure, a
// kill) leaves it behind, and an extra ".ind" file is what check names for
// rebuild, whatever the index files hold by then (some new, some still old).
// It is not synced, nor are the index files until the whole set is written:
// after a power loss part way the disk may hold either, and check judges the
// index files by their entries.
void BeginIndexSet(FileSystem& files);

// AppendIndexEntry on an index file opened with record length 10: the entry
// (transaction_no, two blanks, date) goes to record e = LastRecord + 1 and
// record 1 is rewritten with LastRecord e (and date behind the blanks).
// Returns e. A header whose LastRecord is below 1 (a missing or damaged
// file) counts as empty, so record 1 is never written as an entry; a full
// file (LastRecord 32767) is a PlatformError.
int AppendIndexEntry(RecordFile& index, int transaction_no, std::string_view date);
// The same on the named file, opened (created when absent) and closed again.
void AppendIndexEntry(FileSystem& files, const std::string& name, int transaction_no, std::string_view date);

// The 44 index files built in memory: entries are added transaction by
// transaction and each file is then written whole, with the bytes that
// appending them one by one would have left.
class IndexSet {
 public:
  // Adds transaction r's entries: to the index of its account and, when its
  // category is not 0, to the index of its category. An entry whose account
  // or category has no index file is left out; returns false when one was.
  bool Add(int transaction_no, std::string_view date, int account, int category);
  // Room in each file for the entries of these transactions (packed
  // records one behind the other), so that adding them allocates once.
  void Reserve(std::span<const std::uint8_t> transactions);
  // Puts each file into date order (SortKey; account indexes compare numbers,
  // category indexes text), entries with equal keys in the order added: what
  // moving each new entry into place behind every entry of the same or an
  // earlier date gives.
  void SortByDate();
  // The content of index n of a kind: the empty 4-byte header when it has no
  // entry; otherwise the header (entries + 1, two blanks, the Date of the
  // entry added last) and the entries.
  std::vector<std::uint8_t> FileBytes(IndexKind kind, int n) const;
  // Writes every index file that has entries over the empty one that
  // CreateEmptyIndexFiles made (a missing one is created).
  void WriteFiles(FileSystem& files) const;
  // Puts all 44 files in place (PutIndexFiles).
  void PutFiles(FileSystem& files, std::span<const Snapshot::Kept> kept = {}, RetiredFiles* retired = nullptr) const;

 private:
  struct Item {
    // The six characters of the date's yymmdd as one number when all are
    // digits: for such keys both orders (numeric and by text) are the order
    // of this number, which a counting sort can use.
    std::uint32_t digit_key;
    std::array<char, kDateLength> date;
    std::int16_t transaction_no;
  };
  struct List {
    std::vector<Item> items;
    std::array<char, kDateLength> last_date{};  // of the entry added last
    bool all_digits = true;                     // every item's date is six digits
  };
  static void SortList(List& list, IndexKind kind);
  const List& ListOf(IndexKind kind, int n) const;
  std::array<List, kAccountIndexes> accounts_;
  std::array<List, kCategoryIndexes> categories_;
};

// How the entries of each index file are ordered.
enum class EntryOrder {
  kAsAppended,      // in the order of the transactions (reorder: they are in date order already)
  kMovedIntoPlace,  // each moved into date order behind the entries of the same or an earlier date (rebuild)
};

// What a program shows between the steps of building the index set.
struct IndexSetSteps {
  std::function<void(IndexKind kind)> empty_files;  // before the empty files of a kind are created
  std::function<void()> entries;                    // before the first entry
  // Before transaction record's entries are added, for the records a
  // counter shows (CounterDrawn: the first, the last, every 64th).
  std::function<void(int record)> entry;
};

struct IndexSetOutcome {
  int records = 0;   // transactions given entries
  int left_out = 0;  // transactions with an entry that has no index file
};

// The index set from the transactions: the entries of every transaction,
// ordered by order, each of the 44 files put in place whole (PutIndexFiles).
// transactions holds records 2, 3, ... of accs.dta one behind the other (a
// whole number of 54-byte records). The caller has begun the set
// (BeginIndexSet) at its own moment; the steps are shown in the order the
// empty set, then its entries, would have been made.
IndexSetOutcome BuildIndexSet(FileSystem& files, std::span<const std::uint8_t> transactions, EntryOrder order,
                              const IndexSetSteps& steps, std::span<const Snapshot::Kept> kept = {},
                              RetiredFiles* retired = nullptr);

// The 44 index files put in place, each with its bytes (bytes_of(kind, n)),
// where they are, without deleting and creating each: first every other
// ".ind" file is deleted (a name that is not one of the 44 as spelt by
// AccountIndexName and CategoryIndexName, "dumy.ind" excepted); then each of
// the 44 that is a regular file of one name is written over in place (and
// cut to the length of its bytes when it was longer); one that another name
// shares (a snapshot's hard link to it) is left as it is when it holds its
// bytes already (kept, the files the run's snapshot holds as its manifest
// lists them, tells one that differs by its length and checksum without
// reading it); a shared one that differs is replaced by a file of that name
// that the run's snapshot retired (retired), when there is one that no
// other name shares: it is given the permission bits, owner and group of
// the file it replaces, written, and only then renamed into its place, so
// the name holds the old file or the new one; any other (absent, a link, a
// shared one that differs and no retired file for it) is made new by
// Create (with the identity of the file it replaces, else that of accs.dta)
// and written;
// each file written is set on its way to the disk (StartSync), then each is
// synced; then the directory, and "dumy.ind" is deleted last, the directory
// synced again: once it returns, the set is on the disk, and what is left
// of the retired files is removed.
// What stands there afterwards is what deleting every ".ind" file and
// creating the 44 gives.
void PutIndexFiles(FileSystem& files, const std::function<std::vector<std::uint8_t>(IndexKind kind, int n)>& bytes_of,
                   std::span<const Snapshot::Kept> kept = {}, RetiredFiles* retired = nullptr);

// The completion window's note on transactions left out of the indexes:
// "1 transaction left out of the indexes", "n transactions ..."; empty for 0.
std::string LeftOutNote(int left_out);

}  // namespace talmero
