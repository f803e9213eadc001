/*
 * Builds the files of a set of accounts from its parts in memory. The balances and monthly totals
 * come from a LedgerSums that starts from the start balances, the index files from an IndexSet,
 * and both are fed from the one transaction list, so they agree with it. Each file passes through
 * the same helper with the same durability.
 */
#include "common/account_set.h"

#include <string>

#include "common/ledger.h"
#include "common/ledger_index.h"

namespace talmero {

namespace {

void WriteNewFile(FileSystem& files, const std::string& name, std::span<const std::uint8_t> bytes,
                  Durability durability) {
  auto file = files.Open(name, OpenMode::kCreate);
  file->WriteAt(0, bytes);
  if (durability == Durability::kSynced) file->Sync();
  file->Close();
}

}  // namespace

void WriteAccountSet(FileSystem& files, const AccountSet& set, Durability durability) {
  const auto write = [&](const std::string& name, std::span<const std::uint8_t> bytes) {
    WriteNewFile(files, name, bytes, durability);
  };
  write(kSettingsFile, set.settings);
  write(kYearFile, set.year.Bytes());
  write(kHeadingsFile, set.headings.Bytes());

  LedgerSums sums(set.start_balances);
  sums.AddAll(set.transactions);
  write(kBalancesFile, sums.BalancesTable().Bytes());
  write(kAnalysisFile, sums.MonthsTable().Bytes());

  TransactionHeader header = set.header;
  // The first transaction is record 2, so three transactions end at record 4 and an empty list
  // gives 1.
  header.LastRecord = static_cast<int>(set.transactions.size()) + 1;
  write(kTransactionsFile, TransactionFile::Bytes(header, set.transactions));
  write(kChequesFile, ChequeFile::Bytes(set.cheques));

  IndexSet indexes;
  for (std::size_t i = 0; i < set.transactions.size(); ++i) {
    const TransactionRecord& t = set.transactions[i];
    // The same numbering as LastRecord: element 0 is entered as record 2.
    indexes.Add(static_cast<int>(i) + 2, t.Date, t.Account, t.Category);
  }
  // The list may be in any date order, so the entries are sorted after the last Add and before
  // FileBytes is asked for.
  indexes.SortByDate();
  for (int a = 1; a <= kAccounts; ++a) write(AccountIndexName(a), indexes.FileBytes(IndexKind::kAccount, a));
  for (int c = 1; c <= kCategories; ++c) write(CategoryIndexName(c), indexes.FileBytes(IndexKind::kCategory, c));

  if (set.asset_categories) {
    write(kAssetCategoriesFile, set.asset_categories->Bytes());
    write(kAssetsFile, AssetsFile::Bytes(set.assets));
  }
}

}  // namespace talmero
