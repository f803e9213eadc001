#include "common/ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace talmero {
namespace {

TEST(LedgerTest, TheMonthIsTheNumberInCharactersThreeAndFour) {
  const struct {
    std::string date;
    int month;
  } cases[] = {
      {"150390", 3},  {"311299", 12}, {"010100", 1},  {"01 490", 4},   {"010 90", 0},   {"01  90", 0},
      {"15+390", 3},  {"15-390", 0},  {"15.390", 0},  {"154.90", 4},   {"151390", 0},   {"150090", 0},
      {"15ab90", 0},  {"151a90", 1},  {"15", 0},      {"", 0},         {"153", 3},      {"15 +90", 0},
      {std::string("15\0\0" "90", 6), 0},             {std::string("151\0" "90", 6), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(MonthOf(c.date), c.month) << '"' << c.date << '"';
}

TransactionRecord T(const std::string& date, int account, int category, std::int64_t units) {
  TransactionRecord t;
  t.Date = date;
  t.Amount = Amount::FromUnits(units);
  t.Account = account;
  t.Category = category;
  return t;
}

TEST(LedgerTest, EachSumTakesTheTransactionsThatHaveAPlaceInIt) {
  std::array<Amount, kAccounts> start{};
  start[0] = Amount::FromUnits(1'000'000);
  LedgerSums sums(start);
  const TransactionRecord records[] = {
      T("150390", 1, 21, 200'000), T("150390", 1, 21, -55'000),  // account 1, category 21, March
      T("010490", 2, 0, 500'000),                                  // a transfer: in no category
      T("151390", 1, 3, 40'000),                                   // a category total, but no month
      T("150390", 15, 3, 10'000),                                  // no account
      T("150390", 1, 31, 7),                                       // no category
      T("159990", 0, 99, 0),                                       // missed by all, but it moves nothing
  };
  sums.AddAll(records);
  const Balances balances = sums.BalancesTable();
  EXPECT_EQ(balances.StartOf(1).units(), 1'000'000);
  EXPECT_EQ(balances.CurrentOf(1).units(), 1'000'000 + 200'000 - 55'000 + 40'000 + 7);
  EXPECT_EQ(balances.CurrentOf(2).units(), 500'000);
  EXPECT_EQ(balances.TotalOf(21).units(), 145'000);
  EXPECT_EQ(balances.TotalOf(3).units(), 50'000);
  const MonthlyAnalysis months = sums.MonthsTable();
  EXPECT_EQ(months.At(3, 21).units(), 145'000);
  EXPECT_EQ(months.At(3, 3).units(), 10'000);
  EXPECT_EQ(sums.LeftOutCount(), 3);
  EXPECT_FALSE(sums.FirstOverflow());
  EXPECT_EQ(CategoryTotals(records)[20].units(), 145'000);
}

// Recount stops at the first sum that does not fit, in the order it adds:
// the balances transaction by transaction, account before category, and
// only then the monthly totals.
TEST(LedgerTest, TheFirstSumThatDoesNotFitIsNamed) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::vector<TransactionRecord> records;
    std::int64_t start;
    std::string first;
  } cases[] = {
      {{T("150390", 1, 5, 1)}, kMax, "the current balance of account 1"},
      {{T("150390", 2, 5, kMax), T("150390", 3, 5, 1)}, 0, "the total of category 5"},
      {{T("150390", 2, 5, kMax), T("151390", 3, 5, -kMax), T("150390", 4, 5, 1)}, 0,
       "the total of category 5 in month 3"},
  };
  for (const auto& c : cases) {
    std::array<Amount, kAccounts> start{};
    start[0] = Amount::FromUnits(c.start);
    LedgerSums sums(start);
    sums.AddAll(c.records);
    ASSERT_TRUE(sums.FirstOverflow()) << c.first;
    EXPECT_EQ(sums.FirstOverflow()->Text(), c.first);
    if (c.first.find("month") == std::string::npos) {
      EXPECT_THROW(sums.BalancesTable(), AmountOverflow) << c.first;
    } else {
      EXPECT_NO_THROW(sums.BalancesTable());
      EXPECT_THROW(sums.MonthsTable(), AmountOverflow);
    }
  }
}

// Sums read straight from the record bytes equal those of the unpacked
// transactions: every sum, the count left out and the first overflow, on
// records with odd dates, numbers outside their ranges, zero amounts and
// amounts that overflow.
TEST(LedgerTest, SumsFromTheRecordBytesEqualThoseOfTheTransactions) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::string dates[] = {"150390", "15 390", "15+390", "151390", "15-390", "15.390", "15", "",
                               "1503\xff" "0", "150090", "150012"};
  const std::int64_t amounts[] = {0, 1, -1, 12345, -99999, kMax / 3, kMax, -kMax};
  std::mt19937 random(3);
  for (int round = 0; round < 50; ++round) {
    std::array<Amount, kAccounts> start{};
    for (Amount& a : start) a = Amount::FromUnits(static_cast<std::int64_t>(random() % 1000));
    LedgerSums unpacked(start), from_bytes(start), in_pieces(start);
    std::vector<std::uint8_t> records;
    for (int i = 0; i < 200; ++i) {
      TransactionRecord t = T(dates[random() % std::size(dates)], static_cast<int>(random() % 18) - 2,
                              static_cast<int>(random() % 34) - 2,
                              amounts[random() % (round % 2 == 0 ? 5 : std::size(amounts))]);
      t.Text = "a text of thirty characters ..";
      unpacked.Add(t);
      const auto packed = PackTransaction(t);
      from_bytes.AddRecord(packed);
      records.insert(records.end(), packed.begin(), packed.end());
    }
    // The same records added many at a time, in pieces of every size from
    // one record to all of them (a part record at the end of a piece left
    // to the next).
    for (std::size_t at = 0; at < records.size();) {
      const std::size_t records_in_piece = 1 + random() % (round % 5 == 0 ? 200 : 20);
      const std::size_t size = std::min(records.size() - at, records_in_piece * kTransactionRecordLength);
      in_pieces.AddRecords(std::span(records).subspan(at, size + (at + size < records.size() ? 7 : 0)));
      at += size;
    }
    for (const LedgerSums* sums : {&from_bytes, &in_pieces}) {
      for (int a = 1; a <= kAccounts; ++a) ASSERT_EQ(sums->Current(a).value, unpacked.Current(a).value);
      for (int c = 1; c <= kCategories; ++c) {
        ASSERT_EQ(sums->Total(c).value, unpacked.Total(c).value);
        for (int m = 1; m <= 12; ++m) ASSERT_EQ(sums->Month(m, c).value, unpacked.Month(m, c).value);
      }
      ASSERT_EQ(sums->LeftOutCount(), unpacked.LeftOutCount());
      ASSERT_EQ(sums->FirstOverflow().has_value(), unpacked.FirstOverflow().has_value());
      if (unpacked.FirstOverflow()) {
        ASSERT_EQ(sums->FirstOverflow()->Text(), unpacked.FirstOverflow()->Text());
      }
    }
  }
}

}  // namespace
}  // namespace talmero
