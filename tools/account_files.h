// The data files of a set of accounts as talmero-data reads them for
// inspection: each file read whole (up to a limit, so a huge file cannot
// exhaust memory), never created or changed, with its true size, and
// records taken from it as the programs see them (zero bytes past the end).
// Also the two files of the asset register, which common/ does not read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/amount.h"
#include "common/asset_files.h"
#include "common/balance_files.h"
#include "common/record_image.h"
#include "common/settings.h"
#include "common/transactions.h"
#include "platform/files.h"

namespace talmero {


// One file as read.
struct FileImage {
  enum class State { kAbsent, kUnreadable, kRead };
  std::string name;
  State state = State::kAbsent;
  std::string reason;               // why it could not be read
  std::uint64_t size = 0;           // length of the file
  std::vector<std::uint8_t> bytes;  // its first bytes, up to the limit it was read with

  bool present() const { return state == State::kRead; }
  // Records of the given length in the file, a part record at the end
  // counting as one.
  std::int64_t Records(int length) const;
  std::int64_t WholeRecords(int length) const { return static_cast<std::int64_t>(size / static_cast<std::uint64_t>(length)); }
  // Record n (from 1), zero bytes for whatever lies past what was read.
  template <std::size_t Length>
  std::array<std::uint8_t, Length> Record(std::int64_t n) const {
    std::array<std::uint8_t, Length> record{};
    CopyRecord(n, record.data(), Length);
    return record;
  }

 private:
  void CopyRecord(std::int64_t n, std::uint8_t* out, std::size_t length) const;
};

// Reads a file of the current directory by its bare name (looked up as the
// programs look it up), at most limit bytes of it. An absent file, or one
// that cannot be read, is reported in the image, not thrown.
FileImage ReadImage(FileSystem& files, const std::string& name, std::uint64_t limit);

// The codec's view of a file as read: its bytes as a record image of that
// record length (what lies past what was read reads as zero bytes).
RecordImage ImageOf(const FileImage& file, int record_length);
// YEAR.dta as the programs read it (both records zero when absent).
YearFile YearOf(const FileImage& year);

// A code page 437 text field as UTF-8, without its trailing blanks.
std::string FieldText(std::string_view cp437);

// The files as their codecs (common/) decode what was read: zero bytes for
// whatever lies past it.
HeadingsFile HeadingsOf(const FileImage& headings);
Balances BalancesOf(const FileImage& balances);
MonthlyAnalysis AnalysisOf(const FileImage& analysis);
AssetCategoriesFile AssetCategoriesOf(const FileImage& categories);

// Names from HEADS.dat as UTF-8 ("" where the file has none).
std::string AccountName(const HeadingsFile& headings, int account);
std::string CategoryName(const HeadingsFile& headings, int category);
std::string AccountName(const FileImage& headings, int account);
std::string CategoryName(const FileImage& headings, int category);

// accs.dta.
TransactionHeader HeaderOf(const FileImage& transactions);
TransactionRecord TransactionAt(const FileImage& transactions, int record);
// The last record that holds a transaction as far as the file goes:
// LastRecord, but not beyond the records in the file nor below 1.
int TransactionsEnd(const FileImage& transactions);

// The 44 index files, as the programs name them: accounts 1 to 14 first,
// then categories 1 to 30.
std::vector<std::string> IndexFileNames();
// Whether a name ends in ".ind" (any case).
bool IsIndexFileName(std::string_view name);

}  // namespace talmero
