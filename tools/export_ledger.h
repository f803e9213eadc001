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

#include <ostream>
#include <string>
#include <string_view>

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

}  // namespace talmero
