// The transactions accs.dta, the outstanding cheques chqnos.dta and the 44
// index files: their records and names.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/amount.h"

namespace talmero {

inline constexpr char kTransactionsFile[] = "accs.dta";
inline constexpr char kChequesFile[] = "chqnos.dta";
inline constexpr int kTransactionRecordLength = 54;
inline constexpr int kChequeRecordLength = 10;
inline constexpr int kIndexRecordLength = 10;
inline constexpr int kPasswordLength = 8;

// Record 1 of accs.dta.
struct TransactionHeader {
  int LastRecord = 1;
  std::array<std::uint8_t, kPasswordLength> Password{};  // stored (scrambled) form, as it stands
};
std::array<std::uint8_t, kTransactionRecordLength> PackTransactionHeader(const TransactionHeader& header);
TransactionHeader UnpackTransactionHeader(std::span<const std::uint8_t> record);

// Records 2 to LastRecord of accs.dta.
struct TransactionRecord {
  std::string Date = std::string(6, ' ');   // ddmmyy, 6 bytes
  std::string Text = std::string(30, ' ');  // 30 bytes, copied unchanged
  talmero::Amount Amount;
  int Account = 0;
  int Category = 0;
  int Link = 0;
};
std::array<std::uint8_t, kTransactionRecordLength> PackTransaction(const TransactionRecord& record);
TransactionRecord UnpackTransaction(std::span<const std::uint8_t> record);

// A data record of chqnos.dta; record 1 holds LastRecord.
struct ChequeEntry {
  std::array<std::uint8_t, 6> MainFields{};  // the main program's two fields, carried unchanged
  int TransactionNo = 0;
};
std::array<std::uint8_t, kChequeRecordLength> PackCheque(const ChequeEntry& entry);
ChequeEntry UnpackCheque(std::span<const std::uint8_t> record);

// A data record of an index file.
struct IndexEntry {
  int TransactionNo = 0;
  std::string Date = std::string(6, ' ');
};
std::array<std::uint8_t, kIndexRecordLength> PackIndexEntry(const IndexEntry& entry);
IndexEntry UnpackIndexEntry(std::span<const std::uint8_t> record);

// "bank" + n + ".IND" and "Typ" + n + ".IND".
std::string AccountIndexName(int account);
std::string CategoryIndexName(int category);

// yymmdd of a ddmmyy date, as a number.
int SortKey(std::string_view date);

}  // namespace talmero
