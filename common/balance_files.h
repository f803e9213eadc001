// The headings file HEADS.dat, the balances bals.dta and the monthly analysis
// anals.dta: names of the 14 accounts and 30 categories, their amounts.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/amount.h"
#include "common/record_image.h"
#include "platform/files.h"

namespace talmero {

inline constexpr char kHeadingsFile[] = "HEADS.dat";
inline constexpr char kBalancesFile[] = "bals.dta";
inline constexpr char kAnalysisFile[] = "anals.dta";
inline constexpr int kHeadingLength = 20;
inline constexpr int kAmountRecordLength = 10;
inline constexpr int kAccounts = 14;
inline constexpr int kCategories = 30;
inline constexpr int kHeadings = kAccounts + kCategories;
inline constexpr int kBalanceRecords = 58;
inline constexpr int kAnalysisRecords = 360;

// The 10-byte record of bals.dta and anals.dta: the amount and two blanks.
using AmountRecord = std::array<std::uint8_t, kAmountRecordLength>;
AmountRecord PackAmountRecord(Amount amount);
Amount UnpackAmountRecord(std::span<const std::uint8_t> record);

// Record numbers.
constexpr int StartBalanceRecord(int account) { return account; }
constexpr int CategoryTotalRecord(int category) { return category + 14; }
constexpr int CurrentBalanceRecord(int account) { return account + 44; }
constexpr int AnalysisRecord(int month, int category) { return 30 * (month - 1) + category; }
// Heading record of account a is a; of category c, c + 14.
constexpr int CategoryHeadingRecord(int category) { return category + 14; }

Amount ReadAmount(RecordFile& file, int record);
void WriteAmount(RecordFile& file, int record, Amount amount);

// Heading n (1 to 44): 20 bytes as stored (zero bytes past the end).
std::string ReadHeading(RecordFile& headings, int record);

// HEADS.dat, all 44 names.
struct HeadingsFile {
  std::array<std::string, kHeadings> names;  // 20 bytes each as stored
  static HeadingsFile Decode(const RecordImage& image);
  // A new file: each name left-aligned, blank padded to 20 bytes.
  std::vector<std::uint8_t> Bytes() const;
};
// The headings test: the first two bytes of record 1, as a 16-bit number,
// are not 0.
bool HasHeadings(RecordFile& headings);

// All 58 records of bals.dta.
struct Balances {
  std::array<Amount, kAccounts> start{};      // records 1 to 14
  std::array<Amount, kCategories> totals{};   // records 15 to 44
  std::array<Amount, kAccounts> current{};    // records 45 to 58
  Amount& StartOf(int account) { return start[static_cast<std::size_t>(account - 1)]; }
  Amount& TotalOf(int category) { return totals[static_cast<std::size_t>(category - 1)]; }
  Amount& CurrentOf(int account) { return current[static_cast<std::size_t>(account - 1)]; }
  Amount StartOf(int account) const { return start[static_cast<std::size_t>(account - 1)]; }
  Amount TotalOf(int category) const { return totals[static_cast<std::size_t>(category - 1)]; }
  Amount CurrentOf(int account) const { return current[static_cast<std::size_t>(account - 1)]; }
  // Record n (1 to 58) of bals.dta.
  Amount Record(int n) const { return n <= 14 ? StartOf(n) : n <= 44 ? TotalOf(n - 14) : CurrentOf(n - 44); }

  static Balances Decode(const RecordImage& image);
  // Records first to last written whole into image; whatever else it holds
  // stays.
  void EncodeInto(RecordImage& image, int first = 1, int last = kBalanceRecords) const;
  // A new file of the 58 records.
  std::vector<std::uint8_t> Bytes() const;
};
// Records 1 to 58 of the file; nothing behind them is read.
Balances ReadBalances(RecordFile& file);
// Writes records first to last (whole 10-byte records).
void WriteBalances(RecordFile& file, const Balances& balances, int first = 1, int last = kBalanceRecords);

// anals.dta: month 1..12 by category 1..30.
struct MonthlyAnalysis {
  std::array<std::array<Amount, kCategories>, 12> months{};
  Amount& At(int month, int category) {
    return months[static_cast<std::size_t>(month - 1)][static_cast<std::size_t>(category - 1)];
  }
  Amount At(int month, int category) const {
    return months[static_cast<std::size_t>(month - 1)][static_cast<std::size_t>(category - 1)];
  }

  static MonthlyAnalysis Decode(const RecordImage& image);
  // All 360 records written whole into image; whatever follows them stays.
  void EncodeInto(RecordImage& image) const;
  // A new file of the 360 records.
  std::vector<std::uint8_t> Bytes() const;
};
// Records 1 to 360 of the file; nothing behind them is read.
MonthlyAnalysis ReadAnalysis(RecordFile& file);

}  // namespace talmero
