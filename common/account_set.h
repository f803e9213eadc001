// A complete set of accounts written from its parts, every derived file made
// from the transactions by the ledger's rules (the balances and monthly
// totals as recount makes them, the index files as rebuild makes them), so
// that the set is consistent. The demo set of talmero-data and the tests'
// sample sets are both written by it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/amount.h"
#include "common/asset_files.h"
#include "common/balance_files.h"
#include "common/settings.h"
#include "common/transactions.h"
#include "platform/files.h"

namespace talmero {

struct AccountSet {
  std::array<std::uint8_t, kSettingsRecordLength> settings{};  // config.dat
  YearFile year;
  HeadingsFile headings;
  std::array<Amount, kAccounts> start_balances{};
  // The header of accs.dta; its LastRecord is set from the transactions.
  TransactionHeader header;
  std::vector<TransactionRecord> transactions;  // records 2 on
  std::vector<ChequeEntry> cheques;
  // The asset register (categs.dat and assets.dat), when the set has one.
  std::optional<AssetCategoriesFile> asset_categories;
  std::vector<AssetEntry> assets;
};

enum class Durability {
  kSynced,    // each file is on the disk before the next is written (a user's set)
  kUnsynced,  // left to the system (the tests' sets)
};

// Writes every file of the set into the current directory of files, each
// made new (OpenMode::kCreate): config.dat, YEAR.dta, HEADS.dat, bals.dta,
// anals.dta, accs.dta, chqnos.dta, the 44 index files and, with a register,
// categs.dat and assets.dat. Transactions whose account, category or month
// has no place in a file are left out of it. A failure stops at the file it
// names, the files before it written.
void WriteAccountSet(FileSystem& files, const AccountSet& set, Durability durability);

}  // namespace talmero
