// The transactions accs.dta, the outstanding cheques chqnos.dta and the 44
// index files: their records, their names, the date order, and the two index
// operations that the programs share (creating an empty index set, appending
// an entry).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/amount.h"
#include "platform/files.h"

namespace talmero {

inline constexpr char kTransactionsFile[] = "accs.dta";
inline constexpr char kChequesFile[] = "chqnos.dta";
inline constexpr char kIndexPlaceholderFile[] = "dumy.ind";
inline constexpr char kIndexFilePattern[] = "*.ind";
inline constexpr int kTransactionRecordLength = 54;
inline constexpr int kChequeRecordLength = 10;
inline constexpr int kIndexRecordLength = 10;
inline constexpr int kEmptyIndexRecordLength = 4;
inline constexpr int kPasswordLength = 8;
inline constexpr int kDateLength = 6;
// Record numbers are 16-bit: no file holds more records than this.
inline constexpr int kMaxRecordNumber = 32767;
inline constexpr int kAccountIndexes = 14;
inline constexpr int kCategoryIndexes = 30;

// The int16 LastRecord at the start of record 1 of accs.dta, chqnos.dta and
// of an index file.
int LastRecordOf(std::span<const std::uint8_t> header);

// Record 1 of accs.dta.
struct TransactionHeader {
  int LastRecord = 1;
  std::array<std::uint8_t, kPasswordLength> Password{};  // stored (scrambled) form, as it stands
  bool operator==(const TransactionHeader&) const = default;
};
// LastRecord, two blanks, Password, 42 asterisks.
std::array<std::uint8_t, kTransactionRecordLength> PackTransactionHeader(const TransactionHeader& header);
TransactionHeader UnpackTransactionHeader(std::span<const std::uint8_t> record);

// Records 2 to LastRecord of accs.dta.
struct TransactionRecord {
  std::string Date = std::string(kDateLength, ' ');  // ddmmyy, 6 bytes as stored
  std::string Text = std::string(30, ' ');           // 30 bytes, copied unchanged
  talmero::Amount Amount;                            // zero: logically deleted
  int Account = 0;                                   // 1 to 14
  int Category = 0;                                  // 0 (none) to 30
  int Link = 0;  // > 0: record number of the other half of a linked pair
  bool operator==(const TransactionRecord&) const = default;
};
// The fields at their offsets, filler as blanks.
std::array<std::uint8_t, kTransactionRecordLength> PackTransaction(const TransactionRecord& record);
// record holds at least kTransactionRecordLength bytes.
TransactionRecord UnpackTransaction(std::span<const std::uint8_t> record);

// Record 1 of a new chqnos.dta: LastRecord, two blanks, six asterisks.
std::array<std::uint8_t, kChequeRecordLength> PackChequeHeader(int last_record);

// A data record of chqnos.dta.
struct ChequeEntry {
  std::array<std::uint8_t, 6> MainFields{};  // the main program's two fields, carried unchanged
  int TransactionNo = 0;                     // record number in accs.dta
  bool operator==(const ChequeEntry&) const = default;
};
std::array<std::uint8_t, kChequeRecordLength> PackCheque(const ChequeEntry& entry);
ChequeEntry UnpackCheque(std::span<const std::uint8_t> record);

// A data record of an index file.
struct IndexEntry {
  int TransactionNo = 0;
  std::string Date = std::string(kDateLength, ' ');
  bool operator==(const IndexEntry&) const = default;
};
// TransactionNo, two blanks, Date.
std::array<std::uint8_t, kIndexRecordLength> PackIndexEntry(const IndexEntry& entry);
IndexEntry UnpackIndexEntry(std::span<const std::uint8_t> record);
// Record 1 of an index file as an append leaves it: LastRecord, two blanks
// and the Date of the entry appended last (the append writes the header from
// the entry's record buffer).
std::array<std::uint8_t, kIndexRecordLength> PackIndexHeader(int last_record, std::string_view date);
// Record 1 of an empty index file, the whole 4-byte file: int16 1, two blanks.
std::array<std::uint8_t, kEmptyIndexRecordLength> EmptyIndexHeader();

// Index file names: "bank" + n + ".IND" (AccountIndex) and "Typ" + n + ".IND"
// (CategoryIndex), as the empty set creates them.
enum class IndexKind { kAccount, kCategory };
std::string AccountIndexName(int account);
std::string CategoryIndexName(int category);
// Whether an account or category has an index file: accounts 1 to 14,
// categories 1 to 30 (category 0 is "none" and has none either).
constexpr bool HasAccountIndex(int account) { return account >= 1 && account <= kAccountIndexes; }
constexpr bool HasCategoryIndex(int category) { return category >= 1 && category <= kCategoryIndexes; }
// The names a transaction's entries are appended under: "bank" + n + ".IND"
// and "typ" + n + ".IND". The file system finds the files whatever the case.
std::string AccountIndexOf(int account);
std::string CategoryIndexOf(int category);

// Date order. SortKeyText is the yymmdd text of a ddmmyy date: characters 5-6,
// 3-4 and 1-2 (a shorter date is padded with blanks). SortKey is its numeric
// value (blanks ignored, optional sign, digits with at most one decimal point,
// ending at the first character that cannot continue it; 0 without digits):
// 311299 gives 991231, which sorts after 010100 (101). For six-digit dates the
// numeric and the text order agree; for other dates they may not, and each
// index kind keeps its own (account indexes compare numbers, category indexes
// text).
std::array<char, kDateLength> SortKeyText(std::string_view date);
double SortKey(std::string_view date);
// Whether date a comes strictly before date b in the order of that index kind.
bool DateBefore(IndexKind kind, std::string_view a, std::string_view b);

// Records first to last of a record file in one read; what lies past the end
// of the file reads as zero bytes. Empty when last < first.
std::vector<std::uint8_t> ReadRecordRange(RecordFile& file, int first, int last);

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

 private:
  struct Item {
    double numeric_key;
    std::array<char, kDateLength> text_key;
    std::array<char, kDateLength> date;
    std::int16_t transaction_no;
  };
  struct List {
    std::vector<Item> items;
    std::array<char, kDateLength> last_date{};  // of the entry added last
  };
  const List& ListOf(IndexKind kind, int n) const;
  std::array<List, kAccountIndexes> accounts_;
  std::array<List, kCategoryIndexes> categories_;
};

}  // namespace talmero
