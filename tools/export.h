// talmero-data export: the transactions and balances of a set of accounts as
// CSV or JSON, for spreadsheets and other programs.
//
// Dates are ISO dates (the century as tools/dates.h places it), amounts exact
// decimals, names and texts UTF-8 without their padding blanks. Deleted
// transactions (amount 0) are left out.
//
// CSV (RFC 4180, CRLF line ends): one table with the heading row
//   kind,record,date,text,amount,account,account_name,category,category_name,link
// a row of kind "transaction" for each transaction (record in accs.dta), then
// one row for each of the 58 records of bals.dta, in file order, of kind
// "start balance", "category total" or "current balance" (record in
// bals.dta; text and link empty; the date empty but for the start balances,
// which carry the start date of the accounts, so that they can open a ledger).
//
// JSON: one object {"year", "start_date", "accounts": [{"account", "name",
// "start_balance", "current_balance"}], "categories": [{"category", "name",
// "kind", "total"}], "transactions": [{"record", "date", "text", "amount",
// "account", "account_name", "category", "category_name", "link"}]};
// amounts are numbers written exactly, category_name and link are null for
// none.
//
// Ledger: a journal for hledger and Ledger (tools/export_ledger.h).
#pragma once

#include <ostream>
#include <string>

#include "platform/files.h"
#include "tools/export_ledger.h"

namespace talmero {

enum class ExportFormat { kCsv, kJson, kLedger };

// Writes the set of accounts in the current directory of files to out.
// Anything the output cannot show as it is (a date that is no date, names or
// records that are missing) is reported on warnings. Returns false, with the
// reason on warnings and nothing on out, when accs.dta or bals.dta cannot be
// read. commodity is the symbol of the ledger journal's amounts.
bool ExportAccounts(FileSystem& files, ExportFormat format, std::ostream& out, std::ostream& warnings,
                    const std::string& commodity = kDefaultCommodity);

}  // namespace talmero
