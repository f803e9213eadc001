// Sets of accounts made to order, for tests and benchmarks: every data file
// written from a list of transactions, with the balances, monthly totals and
// index files consistent with them, as the utilities would leave them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/amount.h"
#include "common/balance_files.h"
#include "common/transactions.h"
#include "platform/files.h"

namespace talmero {

struct SampleSet {
  std::string year_label = "1999/00";
  std::string start_date = "010499";
  std::array<std::string, kHeadings> headings{};  // code page 437, at most 20 bytes each
  std::array<Amount, kAccounts> start_balances{};
  std::vector<TransactionRecord> transactions;  // records 2 on
  std::vector<int> cheques;                     // TransactionNo of each outstanding cheque
};

// Writes config.dat, YEAR.dta, HEADS.dat, bals.dta, anals.dta, accs.dta,
// chqnos.dta and the 44 index files into the current directory of files.
// Transactions whose account, category or month has no place in a file are
// left out of it.
void WriteSampleSet(FileSystem& files, const SampleSet& set);

// count transactions (at most 32766) of one year from the 1st of April,
// every tenth one half of a linked pair, a few deleted, some out of date
// order, with plain names; the same for the same seed.
SampleSet GeneratedSet(int count, std::uint32_t seed);

}  // namespace talmero
