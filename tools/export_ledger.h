// talmero-data export --format ledger: a set of accounts as a plain-text
// accounting journal that hledger and Ledger read as it is.
//
// Accounts: assets:NAME for accounts 1 to 7, liabilities:NAME for 8 to 14,
// income:NAME for categories 1 to 6, expenses:NAME for 7 to 30, with the
// names of HEADS.dat made valid account names (single blanks, no colon, the
// number when the name is empty, the number added where two names are the
// same); "equity:opening balances" for the start balances and
// "equity:unallocated" for what belongs to no category.
//
// Signs: every amount keeps the sign it has in the data files, so each asset
// and liability account ends at its current balance of bals.dta (a debt is
// negative, as it is there). A counter-posting on a category takes the
// opposite sign, so the balance of an income or expenses account is its
// category total with the sign turned round.
//
// Transactions: the opening balances on the start date, then every
// transaction that is not deleted, in record order, on its date with its text
// as description; a linked transfer pair is one transaction. A transaction
// that an outstanding cheque points at is pending ("!") with the cheque
// number as its code.
//
// Whatever cannot be written as it stands (a date that is no date, a name
// that had to be changed, a link or cheque that points nowhere, an account or
// category out of range) is written in a form the tools read and reported on
// warnings, naming the file and record.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace talmero {

inline constexpr char kDefaultCommodity[] = "£";

// Whether a commodity symbol can stand unquoted before an amount in both
// tools: letters, "$" and non-ASCII characters, no digits, blanks or other
// punctuation.
bool IsCommoditySymbol(std::string_view symbol);

// Writes the journal of the set of accounts in the current directory of
// files to out, amounts in commodity (which IsCommoditySymbol accepts).
// Returns false, with the reason on warnings and nothing on out, when
// accs.dta or bals.dta cannot be read.
bool ExportLedgerJournal(FileSystem& files, const std::string& commodity, std::ostream& out,
                         std::ostream& warnings);

// Several years of one set of accounts, each carried forward (rollover) from
// the one before, as one journal: the first year opens against equity; each
// later year's opening balances are asserted against what the year before
// left (no new equity, so no balance is counted twice), on a date no earlier
// than that year's last; the category assertions count the years before.
// Every account takes the name the last year gives it.
class LedgerChain {
 public:
  LedgerChain();
  ~LedgerChain();
  LedgerChain(const LedgerChain&) = delete;
  LedgerChain& operator=(const LedgerChain&) = delete;

  // Reads the set in the current directory of files (named directory in
  // messages) as the next year. False, with the reason on warnings, when
  // accs.dta or bals.dta cannot be read.
  bool Add(FileSystem& files, const std::string& directory, std::ostream& warnings);
  // Writes the journal, each year's warnings named by its directory. False,
  // with nothing on out, when a year does not start at the balances the one
  // before ended with: warnings names each account that differs.
  bool Write(const std::string& commodity, std::ostream& out, std::ostream& warnings);

 private:
  struct Year;
  std::vector<std::unique_ptr<Year>> years_;
};

}  // namespace talmero
