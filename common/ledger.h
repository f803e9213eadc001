// The ledger's rules: how the derived sums of a set of accounts follow from
// its transactions. The month of a date, the current balances, the category
// totals and the monthly category totals are defined here once; recount makes
// them with these rules, check judges bals.dta and anals.dta by them, and the
// demo writer and the tests' sample sets derive their files through them.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/amount.h"
#include "common/balance_files.h"
#include "common/transactions.h"

namespace talmero {

// The calendar month of a ddmmyy date: the numeric value of its characters 3
// and 4 (blanks ignored, an optional sign, as every number the programs read),
// when that is a whole number from 1 to 12; 0 when it is not (or the date is
// shorter than 3 characters). "150390" and "15 390" are in March, "15+390"
// too; "151390", "15-390" and "15.390" are in no month.
int MonthOf(std::string_view date);

// Whether a transaction has a place in the tables: accounts 1 to 14 have a
// current balance, categories 1 to 30 a total (category 0 is none).
constexpr bool HasBalance(int account) { return account >= 1 && account <= kAccounts; }
constexpr bool HasTotal(int category) { return category >= 1 && category <= kCategories; }

// Whether some sum misses a transaction that moves money: its account has no
// balance, or it has a category that has no total or (with a category) its
// date has no month. A zero amount is missed by no sum.
bool LeftOut(const TransactionRecord& t);

// A sum of the ledger, named as the user is told about it.
struct SumName {
  enum class Kind { kCurrentBalance, kCategoryTotal, kMonthlyTotal };
  Kind kind = Kind::kCurrentBalance;
  int number = 0;  // the account or the category
  int month = 0;   // for a monthly total
  // "the current balance of account 3", "the total of category 7",
  // "the total of category 7 in month 4".
  std::string Text() const;
};

// A running sum that remembers whether it ever failed to fit an amount; once
// it has, it stays at the last value that fitted.
struct LedgerSum {
  Amount value;
  bool overflow = false;
  // False when value + amount does not fit (now or earlier).
  bool Add(Amount amount) {
    if (overflow) return false;
    const std::optional<Amount> sum = Amount::Add(value, amount);
    if (!sum) return !(overflow = true);
    value = *sum;
    return true;
  }
};

// Every derived sum, made from the start balances and the transactions added
// in file order (records 2 to LastRecord):
// - the current balance of account a: its start balance, then + the Amount
//   of each transaction whose Account is a;
// - the total of category c: the sum of the Amount of each transaction whose
//   Category is c (category 0 counts towards none);
// - the monthly total of (month m, category c): the sum of the Amount of each
//   transaction in category c whose date is in month m (MonthOf), the same
//   calendar month of any year in the same slot.
// A transaction whose account, category or month has no place is missed by
// that sum only.
class LedgerSums {
 public:
  LedgerSums() = default;
  explicit LedgerSums(const std::array<Amount, kAccounts>& start);

  void Add(const TransactionRecord& t);
  // The same for one 54-byte record of accs.dta, read straight from its
  // bytes (no text is copied).
  void AddRecord(std::span<const std::uint8_t> record);
  // The same for the records one behind the other in records (whole
  // records; what is left of a part record at the end is ignored), as
  // AddRecord adds them one by one, with the same result. Exact 64-bit sums
  // kept in registers; only when one of them does not fit are the records
  // added again one by one, so that the sum named and the values kept are
  // AddRecord's.
  void AddRecords(std::span<const std::uint8_t> records);
  template <typename Records>
  void AddAll(const Records& records) {
    for (const TransactionRecord& t : records) Add(t);
  }

  const LedgerSum& Current(int account) const { return current_[static_cast<std::size_t>(account - 1)]; }
  const LedgerSum& Total(int category) const { return totals_[static_cast<std::size_t>(category - 1)]; }
  const LedgerSum& Month(int month, int category) const {
    return months_[static_cast<std::size_t>(month - 1)][static_cast<std::size_t>(category - 1)];
  }
  int LeftOutCount() const { return left_out_; }

  // The first sum that did not fit, in the order the sums are made: the
  // balances and category totals transaction by transaction (account before
  // category), then the monthly totals transaction by transaction.
  std::optional<SumName> FirstOverflow() const;

  // bals.dta as the sums make it: the start balances as given, the category
  // totals and current balances recalculated. Throws AmountOverflow, naming
  // the first balance or category total that did not fit.
  Balances BalancesTable() const;
  // anals.dta as the sums make it. Throws AmountOverflow, naming the first
  // monthly total that did not fit.
  MonthlyAnalysis MonthsTable() const;

 private:
  void Add(Amount amount, int account, int category, std::string_view date);
  std::array<Amount, kAccounts> start_{};
  std::array<LedgerSum, kAccounts> current_{};
  std::array<LedgerSum, kCategories> totals_{};
  std::array<std::array<LedgerSum, kCategories>, 12> months_{};
  std::optional<SumName> first_balance_overflow_, first_month_overflow_;
  int left_out_ = 0;
};

// Each category's total over the transactions (category 0 and those outside
// 1 to 30 count towards none): entry c - 1 is category c. Throws
// AmountOverflow, naming the first total that did not fit.
std::array<Amount, kCategories> CategoryTotals(std::span<const TransactionRecord> transactions);

}  // namespace talmero
