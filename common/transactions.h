// The transactions accs.dta, the outstanding cheques chqnos.dta and the 44
// index files: their records, their names and the date order. The index
// operations (the empty set, appending an entry, the set built from the
// transactions) are in common/ledger_index.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/amount.h"
#include "common/bytes.h"
#include "common/record_image.h"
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
// Where the fields of a transaction record lie, for code that works on the
// record bytes as they stand (the sort carries filler and unknown bytes along).
namespace transaction_field {
inline constexpr std::size_t kDate = 0;       // 6 bytes
inline constexpr std::size_t kText = 6;       // 30 bytes
inline constexpr std::size_t kAmount = 36;    // int64
inline constexpr std::size_t kFiller1 = 44;   // 2 bytes
inline constexpr std::size_t kAccount = 46;   // int16
inline constexpr std::size_t kCategory = 48;  // int16
inline constexpr std::size_t kLink = 50;      // int16
inline constexpr std::size_t kFiller2 = 52;   // 2 bytes
}  // namespace transaction_field
// The Date bytes of a packed transaction record.
inline std::string_view DateOf(std::span<const std::uint8_t> record) {
  return {reinterpret_cast<const char*>(record.data()) + transaction_field::kDate, kDateLength};
}

// A transaction read in place: the fields of a record, the texts as views
// into its bytes (which must outlive it). For the work on every transaction
// of a file, where TransactionRecord would copy two texts of each.
struct TransactionView {
  std::string_view Date;  // 6 bytes as stored
  std::string_view Text;  // 30 bytes as stored
  talmero::Amount Amount;
  int Account = 0;
  int Category = 0;
  int Link = 0;

  // record holds at least kTransactionRecordLength bytes.
  static TransactionView Of(std::span<const std::uint8_t> record);
};

[[gnu::always_inline]] inline TransactionView TransactionView::Of(std::span<const std::uint8_t> record) {
  namespace f = transaction_field;
  const char* bytes = reinterpret_cast<const char*>(record.data());
  return TransactionView{std::string_view(bytes + f::kDate, kDateLength), std::string_view(bytes + f::kText, 30),
                         Amount::FromUnits(GetInt64(record, f::kAmount)), GetInt16(record, f::kAccount),
                         GetInt16(record, f::kCategory), GetInt16(record, f::kLink)};
}

// The fields at their offsets, filler as blanks.
std::array<std::uint8_t, kTransactionRecordLength> PackTransaction(const TransactionRecord& record);
// record holds at least kTransactionRecordLength bytes.
TransactionRecord UnpackTransaction(std::span<const std::uint8_t> record);

// accs.dta as the programs read it: the header and the transactions,
// records 2 to LastRecord.
struct TransactionFile {
  TransactionHeader header;
  // Records 2 to LastRecord one behind the other (zero bytes for what lies
  // past the end of the file); empty when LastRecord is below 2.
  std::vector<std::uint8_t> records;

  // Record 1, then records 2 to LastRecord in one read: nothing behind
  // LastRecord is read.
  static TransactionFile Read(RecordFile& accs);
  // A new file: the header, then the records from record 2.
  static std::vector<std::uint8_t> Bytes(const TransactionHeader& header, std::span<const TransactionRecord> records);
};

// Record 1 of a new chqnos.dta: LastRecord, two blanks, six asterisks.
std::array<std::uint8_t, kChequeRecordLength> PackChequeHeader(int last_record);

// A data record of chqnos.dta.
struct ChequeEntry {
  std::array<std::uint8_t, 6> MainFields{};  // the main program's two fields, carried unchanged
  int TransactionNo = 0;                     // record number in accs.dta
  bool operator==(const ChequeEntry&) const = default;
};
// Where TransactionNo lies in a cheque record.
inline constexpr std::size_t kChequeTransactionNoOffset = 6;
std::array<std::uint8_t, kChequeRecordLength> PackCheque(const ChequeEntry& entry);
ChequeEntry UnpackCheque(std::span<const std::uint8_t> record);

// chqnos.dta: the header's LastRecord and the entries 2 to LastRecord.
struct ChequeFile {
  int LastRecord = 1;
  std::vector<ChequeEntry> entries;  // records 2 to LastRecord

  // Record 1, then the entries up to LastRecord (zero bytes past the end of
  // the file): nothing behind LastRecord is read.
  static ChequeFile Read(RecordFile& chqnos);
  // A new file: the header as a new file has it (LastRecord the entries + 1,
  // two blanks, six asterisks), then the entries.
  static std::vector<std::uint8_t> Bytes(std::span<const ChequeEntry> entries);
};

// chqnos.dta as a program that rewrites it reads it: record 1 and the
// entries up to LastRecord (the header alone when LastRecord is below 2),
// the only records read; what lies behind them stays on the disk, kept when
// the image goes in place (RecordImage::ReadToKeep).
RecordImage ReadChequeImage(RecordFile& chqnos);

// A data record of an index file.
struct IndexEntry {
  int TransactionNo = 0;
  std::string Date = std::string(kDateLength, ' ');
  bool operator==(const IndexEntry&) const = default;
};
// TransactionNo, two blanks, Date.
std::array<std::uint8_t, kIndexRecordLength> PackIndexEntry(const IndexEntry& entry);
// The same into the first 10 bytes of record (date padded with blanks to 6).
void PutIndexEntry(std::span<std::uint8_t> record, int transaction_no, std::string_view date);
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

}  // namespace talmero
