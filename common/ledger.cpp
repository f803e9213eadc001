/*
 * Turns transactions into balances, category totals and monthly totals, and remembers the first
 * sum that did not fit. Transactions reach LedgerSums one at a time through the private Add, or in
 * bulk through AddRecords, which works on local copies and falls back to the one-by-one path on
 * overflow. Balances and category totals share one overflow note and monthly totals have another,
 * so BalancesTable can still succeed when MonthsTable throws, and the other way round.
 */
#include "common/ledger.h"

#include <cmath>

#include "common/bytes.h"

namespace talmero {

int MonthOf(std::string_view date) {
  // A date of exactly 3 characters passes this test; its field is then one character long and goes
  // to NumericValue below.
  if (date.size() < 3) return 0;
  const std::string_view field = date.substr(2, 2);
  // Two digits, the common case, without the general number reader.
  if (field.size() == 2 && field[0] >= '0' && field[0] <= '9' && field[1] >= '0' && field[1] <= '9') {
    const int month = (field[0] - '0') * 10 + (field[1] - '0');
    return month >= 1 && month <= 12 ? month : 0;
  }
  const double value = NumericValue(field);
  // The range is tested before the cast, so only whole numbers from 1 to 12 are ever converted to
  // int.
  return value >= 1 && value <= 12 && value == std::floor(value) ? static_cast<int>(value) : 0;
}

bool LeftOut(const TransactionRecord& t) {
  if (t.Amount == Amount()) return false;
  // Category 0 asks for no month, so a transaction with a valid account, category 0 and an
  // unreadable date is not left out.
  const bool category_missed = t.Category != 0 && (!HasTotal(t.Category) || MonthOf(t.Date) == 0);
  return !HasBalance(t.Account) || category_missed;
}

std::string SumName::Text() const {
  switch (kind) {
    case Kind::kCurrentBalance: return "the current balance of account " + std::to_string(number);
    case Kind::kCategoryTotal: return "the total of category " + std::to_string(number);
    case Kind::kMonthlyTotal:
      return "the total of category " + std::to_string(number) + " in month " + std::to_string(month);
  }
  // Reached only when kind holds none of the three enumerators.
  return {};
}

LedgerSums::LedgerSums(const std::array<Amount, kAccounts>& start) : start_(start) {
  // The running balances begin at the start balances, while start_ keeps its own copy for
  // BalancesTable to hand back unchanged.
  for (std::size_t a = 0; a < start.size(); ++a) current_[a].value = start[a];
}

void LedgerSums::Add(const TransactionRecord& t) { Add(t.Amount, t.Account, t.Category, t.Date); }

void LedgerSums::AddRecord(std::span<const std::uint8_t> record) {
  namespace f = transaction_field;
  Add(Amount::FromUnits(GetInt64(record, f::kAmount)), GetInt16(record, f::kAccount), GetInt16(record, f::kCategory),
      DateOf(record));
}

void LedgerSums::AddRecords(std::span<const std::uint8_t> records) {
  namespace f = transaction_field;
  constexpr std::size_t kLength = kTransactionRecordLength;
  // Drops a part record at the end: with 54-byte records, 120 bytes give 108, two whole records.
  const std::size_t whole = records.size() / kLength * kLength;
  const auto one_by_one = [&] {
    for (std::size_t at = 0; at < whole; at += kLength) AddRecord(records.subspan(at, kLength));
  };
  // A sum that has already failed to fit stays where it is: AddRecord keeps
  // to that.
  if (first_balance_overflow_ || first_month_overflow_) return one_by_one();
  // The arrays are not initialized here; the loops below fill every slot from the members. Working
  // on copies leaves the members untouched until the whole batch is known to fit.
  std::array<std::int64_t, kAccounts> current;
  std::array<std::int64_t, kCategories> totals;
  std::array<std::array<std::int64_t, kCategories>, 12> months;
  for (std::size_t a = 0; a < current.size(); ++a) current[a] = current_[a].value.units();
  for (std::size_t c = 0; c < totals.size(); ++c) totals[c] = totals_[c].value.units();
  for (std::size_t m = 0; m < months.size(); ++m)
    for (std::size_t c = 0; c < totals.size(); ++c) months[m][c] = months_[m][c].value.units();
  // Collects the result of every addition without stopping the loop. After an overflow the local
  // sums hold wrapped values, which must never be written back.
  bool overflow = false;
  int left_out = 0;
  for (std::size_t at = 0; at < whole; at += kLength) {
    const std::span<const std::uint8_t> record = records.subspan(at, kLength);
    const std::int64_t amount = GetInt64(record, f::kAmount);
    const int account = GetInt16(record, f::kAccount);
    const int category = GetInt16(record, f::kCategory);
    const bool balance = HasBalance(account);
    if (balance) overflow |= __builtin_add_overflow(current[account - 1], amount, &current[account - 1]);
    bool category_missed = category != 0;
    if (HasTotal(category)) {
      overflow |= __builtin_add_overflow(totals[category - 1], amount, &totals[category - 1]);
      // The month from its two digits here, as MonthOf reads them; anything
      // else (a blank, a sign) by MonthOf's general rule.
      const unsigned tens = record[f::kDate + 2] - unsigned{'0'}, ones = record[f::kDate + 3] - unsigned{'0'};
      // The subtraction is unsigned, so a character below '0' wraps to a huge number and the one
      // test against 9 catches both sides. A blank, for example, goes to MonthOf, which replaces
      // the meaningless value computed here. The digits "00" give 0, no month, without a further
      // test.
      int month = static_cast<int>(tens * 10 + ones);
      if (tens > 9 || ones > 9) [[unlikely]]
        month = MonthOf(DateOf(record));
      else if (month > 12)
        month = 0;
      if (month != 0) {
        category_missed = false;
        std::int64_t& sum = months[static_cast<std::size_t>(month - 1)][static_cast<std::size_t>(category - 1)];
        overflow |= __builtin_add_overflow(sum, amount, &sum);
      }
    }
    // A transaction counts once, even when both its account and its category are missed.
    if (amount != 0 && (!balance || category_missed)) ++left_out;
  }
  // The members still hold the values from before the batch, so adding it again counts nothing
  // twice. The local left_out is dropped as well, because AddRecord does its own counting.
  if (overflow) return one_by_one();  // nothing of the above was kept
  for (std::size_t a = 0; a < current.size(); ++a) current_[a].value = Amount::FromUnits(current[a]);
  for (std::size_t c = 0; c < totals.size(); ++c) totals_[c].value = Amount::FromUnits(totals[c]);
  for (std::size_t m = 0; m < months.size(); ++m)
    for (std::size_t c = 0; c < totals.size(); ++c) months_[m][c].value = Amount::FromUnits(months[m][c]);
  left_out_ += left_out;
}

// The order of the steps decides which sum is named: when one transaction overflows both its
// account's balance and its category's total, the balance is noted first and the total is then
// ignored. A sum that has failed returns false on every later Add too, which note also ignores.
void LedgerSums::Add(Amount amount, int account, int category, std::string_view date) {
  const auto note = [](std::optional<SumName>& first, SumName name) {
    if (!first) first = name;
  };
  const bool balance = HasBalance(account);
  if (balance && !current_[static_cast<std::size_t>(account - 1)].Add(amount))
    note(first_balance_overflow_, {SumName::Kind::kCurrentBalance, account, 0});
  // A category without a total, or (with a total) a date in no month, is
  // missed by a sum: the rule of LeftOut.
  bool category_missed = category != 0;
  if (HasTotal(category)) {
    if (!totals_[static_cast<std::size_t>(category - 1)].Add(amount))
      note(first_balance_overflow_, {SumName::Kind::kCategoryTotal, category, 0});
    if (const int month = MonthOf(date); month != 0) {
      category_missed = false;
      if (!months_[static_cast<std::size_t>(month - 1)][static_cast<std::size_t>(category - 1)].Add(amount))
        note(first_month_overflow_, {SumName::Kind::kMonthlyTotal, category, month});
    }
  }
  // Only a missing place counts here; a sum that overflowed does not make its transaction left
  // out.
  if (amount != Amount() && (!balance || category_missed)) ++left_out_;
}

// A balance or category total comes first even if a monthly total failed earlier: with a month
// failing at record 5 and a balance at record 9, the balance is returned.
std::optional<SumName> LedgerSums::FirstOverflow() const {
  return first_balance_overflow_ ? first_balance_overflow_ : first_month_overflow_;
}

Balances LedgerSums::BalancesTable() const {
  // Tested before anything is copied, since a failed sum stays at its last fitting value and would
  // otherwise enter the table as if it were complete.
  if (first_balance_overflow_) throw AmountOverflow(first_balance_overflow_->Text() + " adds up to more than an amount can hold");
  Balances balances;
  balances.start = start_;
  for (int a = 1; a <= kAccounts; ++a) balances.CurrentOf(a) = Current(a).value;
  for (int c = 1; c <= kCategories; ++c) balances.TotalOf(c) = Total(c).value;
  return balances;
}

MonthlyAnalysis LedgerSums::MonthsTable() const {
  // A month can fail while its category total fits. In units, -10 in April, then the largest
  // amount and 1 more in March, overflow March, yet the total ends 9 below the largest.
  if (first_month_overflow_) throw AmountOverflow(first_month_overflow_->Text() + " adds up to more than an amount can hold");
  MonthlyAnalysis months;
  for (int m = 1; m <= 12; ++m)
    for (int c = 1; c <= kCategories; ++c) months.At(m, c) = Month(m, c).value;
  return months;
}

std::array<Amount, kCategories> CategoryTotals(std::span<const TransactionRecord> transactions) {
  std::array<LedgerSum, kCategories> sums{};
  // HasTotal must come first: category 0 would otherwise index far outside the array. The sums
  // start at zero, and the first one that does not fit ends the pass.
  for (const TransactionRecord& t : transactions)
    if (HasTotal(t.Category) && !sums[static_cast<std::size_t>(t.Category - 1)].Add(t.Amount))
      throw AmountOverflow(SumName{SumName::Kind::kCategoryTotal, t.Category, 0}.Text() +
                           " adds up to more than an amount can hold");
  std::array<Amount, kCategories> totals{};
  for (std::size_t c = 0; c < totals.size(); ++c) totals[c] = sums[c].value;
  return totals;
}

}  // namespace talmero
