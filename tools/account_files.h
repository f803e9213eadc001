// The data files of a set of accounts as talmero-data reads them for
// inspection: each file read whole as a FileImage (common/record_image.h),
// never created or changed, and decoded by its codec, records taken from it
// as the programs see them (zero bytes past the end).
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
