// check names a utility for each fault it repairs; after that utility has
// run, check must find nothing more for it to do, whatever the transactions
// hold: odd dates, signs, blanks and fields out of range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/balance_files.h"
#include "common/bytes.h"
#include "common/transactions.h"
#include "platform/testing/test_machine.h"
#include "rebuild/rebuild.h"
#include "recount/recount.h"
#include "reorder/reorder.h"
#include "testing/sample_set.h"
#include "tools/check.h"

namespace talmero {
namespace {

using testing::TestMachine;

struct Odd {
  const char* what;
  std::string date;
  int account, category;
  std::int64_t units;
  int month;  // where recount puts it in anals.dta; 0 for no month
};

const Odd kOdd[] = {
    {"a blank in the month", "01 490", 1, 9, 1'230'000, 4},
    {"a blank after the month digit", "014 90", 1, 9, 1'230'000, 4},
    {"a plus sign in the month", "15+390", 2, 9, -40'000, 3},
    {"a minus sign in the month", "15-390", 2, 9, -40'000, 0},
    {"a point before the month digit", "15.390", 2, 9, 50'000, 0},
    {"a point after the month digit", "154.90", 2, 9, 50'000, 4},
    {"month 13", "151390", 3, 9, 70'000, 0},
    {"month 00", "150090", 3, 9, 70'000, 0},
    {"no month at all", "15  90", 3, 9, 70'000, 0},
    {"letters", "abcdef", 3, 9, 70'000, 0},
    {"zero bytes", std::string(6, '\0'), 3, 9, 70'000, 0},
    {"blanks in day and year", "  04  ", 4, 9, 80'000, 4},
    {"a year before 00", "150499", 4, 9, 80'000, 4},
    {"account 0", "150590", 0, 9, 90'000, 5},
    {"account 15", "150590", 15, 9, 90'000, 5},
    {"account -1", "150590", -1, 9, 90'000, 5},
    {"category 31", "150590", 5, 31, 90'000, 0},
    {"category -2", "150590", 5, -2, 90'000, 0},
    {"no category", "150590", 5, 0, 90'000, 0},
    {"deleted, out of range", "15x590", 99, 99, 0, 0},
    {"the largest amount", "150690", 6, 9, std::numeric_limits<std::int64_t>::max() / 2, 6},
};

SampleSet SetWith(const Odd& odd) {
  SampleSet set;
  for (int n = 1; n <= kHeadings; ++n) set.headings[static_cast<std::size_t>(n - 1)] = "Heading " + std::to_string(n);
  for (int a = 1; a <= kAccounts; ++a) set.start_balances[static_cast<std::size_t>(a - 1)] = Amount::FromCents(1000 * a);
  auto add = [&set](const std::string& date, int account, int category, std::int64_t units) {
    TransactionRecord t;
    t.Date = date;
    t.Text = "Entry";
    t.Amount = Amount::FromUnits(units);
    t.Account = account;
    t.Category = category;
    set.transactions.push_back(t);
  };
  add("010490", 1, 1, 1'000'000);
  add("050490", 2, 9, -20'000);
  add(odd.date, odd.account, odd.category, odd.units);
  add("100590", 1, 9, -30'000);
  add("010390", 3, 9, -10'000);  // out of date order
  add("150690", 1, 0, 0);        // deleted
  return set;
}

// What each utility repairs, spoilt; then the utility; then check.
enum class Utility { kRecount, kRebuild, kReorder };

void Spoil(TestMachine& tm, Utility utility) {
  switch (utility) {
    case Utility::kRecount: {
      tm.WriteFile(kAnalysisFile, std::vector<std::uint8_t>(kAnalysisRecords * kAmountRecordLength, 0));
      auto bals = tm.ReadFile(kBalancesFile);
      for (int n = kAccounts + 1; n <= kBalanceRecords; ++n) PutInt64(bals, static_cast<std::size_t>(n - 1) * 10, 77);
      tm.WriteFile(kBalancesFile, bals);
      break;
    }
    case Utility::kReorder: {
      // An outstanding cheque of the deleted transaction (record 7).
      const auto header = PackChequeHeader(2);
      std::vector<std::uint8_t> chqnos(header.begin(), header.end());
      const auto entry = PackCheque(ChequeEntry{{}, 7});
      chqnos.insert(chqnos.end(), entry.begin(), entry.end());
      tm.WriteFile(kChequesFile, chqnos);
      [[fallthrough]];
    }
    case Utility::kRebuild:
      for (int c = 1; c <= kCategories; c += 2) tm.files().Remove(CategoryIndexName(c));
      tm.files().Remove(AccountIndexName(1));
      break;
  }
}

int RunUtility(TestMachine& tm, Utility utility) {
  switch (utility) {
    case Utility::kRecount:
      tm.keys().Type("2\r").Type("x");
      return RunRecount(tm.machine());
    case Utility::kRebuild:
      tm.keys().Type("y").Type("x");
      return RunRebuild(tm.machine());
    case Utility::kReorder:
      tm.keys().Type("y").Type("x");
      return RunReorder(tm.machine());
  }
  return -1;
}

TEST(RepairTest, AfterTheNamedUtilityHasRunCheckAsksNothingMoreOfIt) {
  const struct {
    Utility utility;
    Repair repair;
  } utilities[] = {{Utility::kRecount, Repair::kRecount},
                   {Utility::kRebuild, Repair::kRebuild},
                   {Utility::kReorder, Repair::kReorder}};
  for (const Odd& odd : kOdd) {
    for (const auto& u : utilities) {
      SCOPED_TRACE(std::string(odd.what) + ", " + std::string(RepairName(u.repair)));
      TestMachine tm;
      tm.WriteProgram(tm.root() + "/TALMERO/talmero");
      WriteSampleSet(tm.files(), SetWith(odd));
      Spoil(tm, u.utility);
      const CheckReport before = CheckAccounts(tm.files());
      EXPECT_TRUE(std::any_of(before.failures.begin(), before.failures.end(),
                              [&](const RuleFailure& f) { return f.repair == u.repair; }));
      ASSERT_EQ(RunUtility(tm, u.utility), 0) << tm.errors();
      // (reorder appends the index entries in its own date order; where
      // that is not rebuild's, check names rebuild, which then repairs it.)
      for (const RuleFailure& failure : CheckAccounts(tm.files()).failures)
        EXPECT_NE(RepairName(failure.repair), RepairName(u.repair)) << FormatFailure(failure);
      if (u.utility != Utility::kRecount) continue;
      // recount's own rule for the odd transaction: its amount in the month
      // of its date, or in no month.
      const auto anals = tm.ReadFile(kAnalysisFile);
      if (odd.month != 0 && odd.category == 9) {
        const std::size_t at = static_cast<std::size_t>(AnalysisRecord(odd.month, 9) - 1) * kAmountRecordLength;
        const std::int64_t others = odd.month == 4 ? -20'000 : odd.month == 5 ? -30'000 : odd.month == 3 ? -10'000 : 0;
        EXPECT_EQ(GetInt64(anals, at), odd.units + others);
      }
    }
  }
}

// A sum that does not fit an amount: recount stops and writes nothing, and
// check says that no utility repairs it.
TEST(RepairTest, ASumBeyondTheLargestAmountIsForTheUserToCorrect) {
  constexpr std::int64_t kLarge = std::numeric_limits<std::int64_t>::max() - 10'000'000;
  Odd odd{"", "150690", 6, 9, kLarge, 6};
  SampleSet set = SetWith(odd);
  TestMachine tm;
  tm.WriteProgram(tm.root() + "/TALMERO/talmero");
  // Written whole first, then the second large amount goes in behind the
  // sums' back.
  WriteSampleSet(tm.files(), set);
  auto accs = tm.ReadFile(kTransactionsFile);
  TransactionRecord more = set.transactions[2];
  const auto packed = PackTransaction(more);
  accs.insert(accs.end(), packed.begin(), packed.end());
  PutInt16(accs, 0, static_cast<int>(set.transactions.size()) + 2);
  tm.WriteFile(kTransactionsFile, accs);

  const CheckReport report = CheckAccounts(tm.files());
  for (const char* rule : {rule::kCurrentBalances, rule::kCategoryTotals, rule::kMonthlyTotals}) {
    ASSERT_EQ(report.Of(rule).size(), 1u) << rule;
    EXPECT_EQ(report.Of(rule).front()->repair, Repair::kNone) << FormatFailure(*report.Of(rule).front());
  }
  const auto bals = tm.ReadFile(kBalancesFile);
  tm.keys().Type("2\r");
  EXPECT_NE(RunRecount(tm.machine()), 0);
  EXPECT_NE(tm.errors().find("the current balance of account 6 adds up to more than an amount can hold"),
            std::string::npos)
      << tm.errors();
  EXPECT_EQ(tm.ReadFile(kBalancesFile), bals);
}

}  // namespace
}  // namespace talmero
