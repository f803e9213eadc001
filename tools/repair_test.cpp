// check names a utility for each fault it repairs; after that utility has
// run, check must find nothing more for it to do, whatever the transactions
// hold: odd dates, signs, blanks and fields out of range.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <cstdint>
#include <functional>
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
#include "testing/transaction_samples.h"
#include "tools/check.h"
#include "tools/repair.h"
#include "tools/snapshot_commands.h"

namespace talmero {
namespace {

using testing::TestMachine;

// One transaction to plant among ordinary ones, with what recount should make of it. SetWith
// builds the set around it, and the tests walk kOdd to try each in turn.
struct Odd {
  const char* what;
  std::string date;
  // Either may lie outside its range on purpose, such as account 15 or category 31, so neither may
  // be used as an array index unchecked.
  int account, category;
  // In ten-thousandths of the currency unit: 1'230'000 is 123.00.
  std::int64_t units;
  int month;  // where recount puts it in anals.dta; 0 for no month
};

// The month is read from characters 3 and 4 of the date. "01 490" gives " 4" and "014 90" gives "4
// ", both April; "15+390" gives March, but "15-390" and "15.390" give no month. An account out of
// range does not keep an amount out of its month, a category out of range does. One test picks the
// entry "no category" by its position, kOdd[18], so new entries belong at the end.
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

// Builds a small set of six transactions with the odd one third. Record 1 of accs.dta is the
// header, so they become records 2 to 7: the odd one is record 4 and the deleted one record 7.
// Spoil, the sum test and the dry run's expected lines rely on these places.
SampleSet SetWith(const Odd& odd) {
  SampleSet set;
  for (int n = 1; n <= kHeadings; ++n) set.headings[static_cast<std::size_t>(n - 1)] = "Heading " + std::to_string(n);
  // Account 1 starts with 10.00, account 6 with 60.00. The differing values make a balance taken
  // from the wrong account show.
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
  // The only amount in category 1 (100.00 in April), so a zeroed anals.dta is wrong for whichever
  // odd transaction is used.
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

// Damages only what the given utility can work out again from the transactions. The start balances
// and accs.dta stay as they are, because no utility could bring them back.
void Spoil(TestMachine& tm, Utility utility) {
  switch (utility) {
    case Utility::kRecount: {
      tm.WriteFile(kAnalysisFile, std::vector<std::uint8_t>(kAnalysisRecords * kAmountRecordLength, 0));
      auto bals = tm.ReadFile(kBalancesFile);
      // Starts at record 15, behind the 14 start balances that the sums begin from. Records 15 to
      // 58 hold the category totals and current balances; 77 units in each is 0.0077, which no sum
      // in these sets comes to.
      for (int n = kAccounts + 1; n <= kBalanceRecords; ++n) PutInt64(bals, static_cast<std::size_t>(n - 1) * 10, 77);
      tm.WriteFile(kBalancesFile, bals);
      break;
    }
    // Goes on into the rebuild case: reorder writes the index files again too, so it has to cope
    // with missing ones as well.
    case Utility::kReorder: {
      // An outstanding cheque of the deleted transaction (record 7).
      const auto header = PackChequeHeader(2);
      // The header's count includes the header itself, so 2 means one cheque.
      std::vector<std::uint8_t> chqnos(header.begin(), header.end());
      const auto entry = PackCheque(ChequeEntry{{}, 7});
      chqnos.insert(chqnos.end(), entry.begin(), entry.end());
      tm.WriteFile(kChequesFile, chqnos);
      [[fallthrough]];
    }
    case Utility::kRebuild:
      // Removes the index files of categories 1, 3 and so on to 29, and then that of account 1: 16
      // files gone, while the others stay and are right.
      for (int c = 1; c <= kCategories; c += 2) tm.files().Remove(CategoryIndexName(c));
      tm.files().Remove(AccountIndexName(1));
      break;
  }
}

// Runs a utility as a user would. The answers are typed ahead, because the call returns only when
// the utility has ended. Gives the utility's exit status, 0 for success.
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
  // Reached only with a value outside the enum; not 0, so the callers' ASSERT_EQ fails.
  return -1;
}

// Each odd transaction is tried with each utility on a fresh machine, so that no repair hides or
// helps another.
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
      // The utilities start the main program when they are done, so it must exist. The tests that
      // call RepairCommand do without it.
      tm.WriteProgram(tm.root() + "/TALMERO/talmero");
      WriteSampleSet(tm.files(), SetWith(odd));
      Spoil(tm, u.utility);
      const CheckReport before = CheckAccounts(tm.files());
      // Without this the test could pass on a set that had nothing wrong for the utility.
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
      if (odd.category != 9) continue;
      const auto anals = tm.ReadFile(kAnalysisFile);
      const auto month_total = [&anals](int m) {
        // April of category 9 is record 30 x 3 + 9 = 99, so its amount starts 98 records into the
        // file.
        return GetInt64(anals, static_cast<std::size_t>(AnalysisRecord(m, 9) - 1) * kAmountRecordLength);
      };
      // The set's other amounts in category 9: April, May and March.
      const std::int64_t others[13] = {0, 0, 0, -10'000, -20'000, -30'000};
      // For "a blank in the month", April must be -20'000 + 1'230'000 = 1'210'000 units. With
      // month 0 no m matches, and the twelve totals must be those of the other transactions alone.
      for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(month_total(m), others[m] + (m == odd.month ? odd.units : 0)) << "month " << m;
    }
  }
}

// Faults in the files around the transactions, each with the utility check
// names for it.
struct FaultCase {
  const char* what;
  // Is given a sound set, already written, and damages it in place.
  std::function<void(TestMachine&)> spoil;
  // The utility to run, and below it the same one as check names it; the two must agree.
  Utility utility;
  Repair repair;
};
// The cases outlive this call, so they capture the two helpers by copy; a capture by reference
// would be left pointing at locals that are gone.
std::vector<FaultCase> FaultCases() {
  // Overwrites two bytes at a byte offset from the start of the file and leaves the rest alone.
  // Field f of record n is at (n - 1) x record length + f.
  const auto int16_at = [](TestMachine& tm, const std::string& name, std::size_t at, int value) {
    auto bytes = tm.ReadFile(name);
    PutInt16(bytes, at, value);
    tm.WriteFile(name, bytes);
  };
  const auto truncate = [](TestMachine& tm, const std::string& name, std::size_t size) {
    auto bytes = tm.ReadFile(name);
    bytes.resize(size);
    tm.WriteFile(name, bytes);
  };
  return std::vector<FaultCase>{
      {"LastRecord 0", [=](TestMachine& tm) { int16_at(tm, kTransactionsFile, 0, 0); }, Utility::kReorder,
       Repair::kReorder},
      {"LastRecord past the end", [=](TestMachine& tm) { int16_at(tm, kTransactionsFile, 0, 40); }, Utility::kReorder,
       Repair::kReorder},
      {"a pair whose first half points elsewhere",
       [=](TestMachine& tm) { int16_at(tm, kTransactionsFile, 10 * kTransactionRecordLength + 50, 5); },
       Utility::kReorder, Repair::kReorder},
      {"a file of the index set too many", [](TestMachine& tm) { tm.WriteFile("OLD.IND", std::string("\x01\x00  ")); },
       Utility::kRebuild, Repair::kRebuild},
      {"an index file in two spellings",
       [](TestMachine& tm) { tm.WriteFile("BANK2.ind", tm.ReadFile(AccountIndexName(2))); }, Utility::kRebuild,
       Repair::kRebuild},
      {"an index entry with another date",
       [=](TestMachine& tm) {
         // The account of record 2, the first transaction. Its index file surely has an entry, so
         // the date spoilt below exists; a fixed account might have an empty index.
         const int account = GetInt16(tm.ReadFile(kTransactionsFile), kTransactionRecordLength + 46);
         // Byte 4 of an index record is where its date starts. 0x3939 is the characters "99" in
         // either byte order, so the day becomes 99, which no transaction has.
         int16_at(tm, AccountIndexName(account), kIndexRecordLength + 4, 0x3939);
       },
       Utility::kRebuild, Repair::kRebuild},
      {"an index file cut short", [=](TestMachine& tm) { truncate(tm, AccountIndexName(1), 25); }, Utility::kRebuild,
       Repair::kRebuild},
      {"bals.dta cut short", [=](TestMachine& tm) { truncate(tm, kBalancesFile, 20 * kAmountRecordLength + 3); },
       Utility::kRecount, Repair::kRecount},
      {"anals.dta missing", [](TestMachine& tm) { tm.files().Remove(kAnalysisFile); }, Utility::kRecount,
       Repair::kRecount},
      {"a monthly total wrong", [=](TestMachine& tm) { int16_at(tm, kAnalysisFile, 7 * kAmountRecordLength, 1); },
       Utility::kRecount, Repair::kRecount},
      // Longer than a program once held in memory, sparse behind its records.
      {"a category total wrong in a bals.dta of 70 MB",
       [=](TestMachine& tm) {
         // Fourteen records in is record 15, the total of category 1.
         int16_at(tm, kBalancesFile, 14 * kAmountRecordLength, 7);
         // The leading :: picks the system call, not the lambda of the same name above. Here it
         // lengthens the file to 70 x 2^20 = 73'400'320 bytes, which read as zeros without taking
         // up space on most file systems.
         ASSERT_EQ(::truncate(tm.Path(kBalancesFile).c_str(), std::int64_t{70} << 20), 0);
       },
       Utility::kRecount, Repair::kRecount},
  };
}

// Differs from the test above in where the damage lies: the transactions are ordinary, and the
// counts, links, indexes or totals around them are wrong.
TEST(RepairTest, EachFaultIsGoneAfterTheUtilityNamedForIt) {
  for (const auto& c : FaultCases()) {
    SCOPED_TRACE(c.what);
    TestMachine tm;
    tm.WriteProgram(tm.root() + "/TALMERO/talmero");
    WriteSampleSet(tm.files(), GeneratedSet(30, 11));
    // The set must be sound before it is spoilt, or a failure found later could not be put down to
    // the case.
    ASSERT_TRUE(CheckAccounts(tm.files()).passed());
    c.spoil(tm);
    const CheckReport before = CheckAccounts(tm.files());
    EXPECT_TRUE(std::any_of(before.failures.begin(), before.failures.end(),
                            [&](const RuleFailure& f) { return f.repair == c.repair; }));
    ASSERT_EQ(RunUtility(tm, c.utility), 0) << tm.errors();
    for (const RuleFailure& failure : CheckAccounts(tm.files()).failures)
      EXPECT_NE(RepairName(failure.repair), RepairName(c.repair)) << FormatFailure(failure);
  }
}

// Generated transaction files, damaged as the programs must survive (fields
// out of range, dates that are not six digits, broken links, cheques that
// point nowhere), in a set whose other files were right for other
// transactions: whatever check then asks of a utility, that utility does.
TEST(RepairTest, OnDamagedTransactionFilesEachNamedUtilityDoesWhatCheckAsks) {
  // Pairs what to run with what check calls it; RunUtility takes the one, the failures carry the
  // other.
  const struct {
    Utility utility;
    Repair repair;
  } utilities[] = {{Utility::kRecount, Repair::kRecount},
                   {Utility::kRebuild, Repair::kRebuild},
                   {Utility::kReorder, Repair::kReorder}};
  for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    const testing::SampleFiles sample = testing::MakeSample(
        {.transactions = 300, .order = testing::SampleOrder::kRandom, .seed = seed, .dates = 40, .damaged = true});
    for (const auto& u : utilities) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::string(RepairName(u.repair)));
      TestMachine tm;
      tm.WriteProgram(tm.root() + "/TALMERO/talmero");
      WriteSampleSet(tm.files(), GeneratedSet(50, seed));
      // From here the balances, the monthly totals and the index files belong to the generated
      // set, while the transactions and cheques come from the sample.
      tm.WriteFile(kTransactionsFile, sample.accs);
      tm.WriteFile(kChequesFile, sample.chqnos);
      const CheckReport before = CheckAccounts(tm.files());
      // The damage depends on the seed, so check may have nothing for this utility. That pair is
      // then skipped, not failed, unlike in the tests with planned faults.
      if (std::none_of(before.failures.begin(), before.failures.end(),
                       [&](const RuleFailure& f) { return f.repair == u.repair; }))
        continue;
      ASSERT_EQ(RunUtility(tm, u.utility), 0) << tm.errors();
      for (const RuleFailure& failure : CheckAccounts(tm.files()).failures)
        EXPECT_NE(RepairName(failure.repair), RepairName(u.repair)) << FormatFailure(failure);
    }
  }
}

// Files longer than what the utilities read of them: bals.dta padded to
// 32768 records (only records 1 to 58 are the balances) and chqnos.dta
// padded behind its LastRecord. What check names is repaired, and what lies
// behind the records read stays.
TEST(RepairTest, LongFilesAreRepairedAndKeepWhatLiesBehind) {
  // 32768 records, one more than the largest number a signed 16-bit field can hold.
  constexpr std::size_t kPadded = 32768;
  {
    SCOPED_TRACE("bals.dta padded, the total of category 1 wrong");
    TestMachine tm;
    tm.WriteProgram(tm.root() + "/TALMERO/talmero");
    WriteSampleSet(tm.files(), GeneratedSet(60, 4));
    const auto right = tm.ReadFile(kBalancesFile);
    auto bals = right;
    // Only this total is wrong. The padding comes after it, so the offset is the same as in a file
    // of normal length.
    PutInt64(bals, static_cast<std::size_t>(CategoryTotalRecord(1) - 1) * kAmountRecordLength, 123);
    bals.resize(kPadded * kAmountRecordLength, 0);
    // A last byte that is not zero shows whether the tail was kept or merely written again as
    // zeros.
    bals.back() = 'z';
    tm.WriteFile(kBalancesFile, bals);
    const CheckReport before = CheckAccounts(tm.files());
    // Exactly one failure: the extra length itself must not count as a fault.
    ASSERT_EQ(before.failures.size(), 1u) << FormatSummary(before);
    EXPECT_EQ(before.failures[0].repair, Repair::kRecount);
    ASSERT_EQ(RunUtility(tm, Utility::kRecount), 0) << tm.errors();
    // recount went through to its end and handed over to the program.
    EXPECT_TRUE(tm.process().started_program.has_value());
    const auto after = tm.ReadFile(kBalancesFile);
    ASSERT_EQ(after.size(), bals.size());
    EXPECT_TRUE(std::equal(right.begin(), right.end(), after.begin()));  // record 15 right again
    // The tail is compared with the padded file, as the right one ends before it.
    EXPECT_TRUE(std::equal(after.begin() + static_cast<long>(right.size()), after.end(),
                           bals.begin() + static_cast<long>(right.size())));
    EXPECT_TRUE(CheckAccounts(tm.files()).passed()) << FormatSummary(CheckAccounts(tm.files()));
  }
  {
    SCOPED_TRACE("chqnos.dta with LastRecord 5 padded");
    TestMachine tm;
    tm.WriteProgram(tm.root() + "/TALMERO/talmero");
    SampleSet set = GeneratedSet(80, 6);
    set.cheques = {3, 9, 20, 41};
    std::reverse(set.transactions.begin(), set.transactions.end());  // the sort moves every transaction
    for (TransactionRecord& t : set.transactions) {
      // A link points at another transaction by its record. Turning the list round moves the
      // records, so old links would be broken pairs and the set would not pass the check below.
      t.Link = 0;
      if (t.Amount.units() == 0) t.Amount = Amount::FromCents(1);  // none deleted: every cheque stays
    }
    WriteSampleSet(tm.files(), set);
    auto chqnos = tm.ReadFile(kChequesFile);
    // Four cheques and the header.
    ASSERT_EQ(LastRecordOf(chqnos), 5);
    // The padding is zero bytes, and LastRecord stays 5, so records 6 and up are not cheques.
    chqnos.resize(kPadded * kChequeRecordLength, 0);
    tm.WriteFile(kChequesFile, chqnos);
    // Neither the padding nor transactions out of date order are faults to check; reorder is run
    // below for what it does, not because it was asked for.
    EXPECT_TRUE(CheckAccounts(tm.files()).passed()) << FormatSummary(CheckAccounts(tm.files()));
    // Called on the spot, because the transactions must be read before reorder moves them. A
    // cheque holds only a record number, and that is about to change, so each is remembered by the
    // first 36 bytes of its transaction: 6 of date and 30 of text.
    const auto dates_before = [&] {
      std::vector<std::string> dates;
      const auto accs = tm.ReadFile(kTransactionsFile);
      for (int entry = 2; entry <= 5; ++entry) {
        // The transaction's record number is at byte 6 of a cheque record.
        const int no = GetInt16(chqnos, static_cast<std::size_t>(entry - 1) * kChequeRecordLength + 6);
        dates.push_back(std::string(reinterpret_cast<const char*>(accs.data()) + (no - 1) * kTransactionRecordLength, 36));
      }
      return dates;
    }();
    ASSERT_EQ(RunUtility(tm, Utility::kReorder), 0) << tm.errors();
    const auto after = tm.ReadFile(kChequesFile);
    ASSERT_EQ(after.size(), chqnos.size());
    EXPECT_EQ(LastRecordOf(after), 5);
    // Each cheque points at its own transaction in its new place.
    const auto accs = tm.ReadFile(kTransactionsFile);
    for (int entry = 2; entry <= 5; ++entry) {
      // The number is taken from the file reorder wrote and looked up in the new accs.dta; using
      // the old chqnos here would compare against the wrong transactions.
      const int no = GetInt16(after, static_cast<std::size_t>(entry - 1) * kChequeRecordLength + 6);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(accs.data()) + (no - 1) * kTransactionRecordLength, 36),
                dates_before[static_cast<std::size_t>(entry - 2)])
          << entry;
    }
    // From record 6 on, the first one behind LastRecord.
    EXPECT_TRUE(std::equal(after.begin() + 5 * kChequeRecordLength, after.end(), chqnos.begin() + 5 * kChequeRecordLength));
    EXPECT_TRUE(CheckAccounts(tm.files()).passed()) << FormatSummary(CheckAccounts(tm.files()));
  }
}

// A sum that does not fit an amount: recount stops and writes nothing, and
// check says that no utility repairs it.
TEST(RepairTest, ASumBeyondTheLargestAmountIsForTheUserToCorrect) {
  // 1000.00 below the largest amount. One such entry still fits: account 6 starts with 60.00,
  // which leaves 940.00 to spare. A second one does not.
  constexpr std::int64_t kLarge = std::numeric_limits<std::int64_t>::max() - 10'000'000;
  Odd odd{"", "150690", 6, 9, kLarge, 6};
  SampleSet set = SetWith(odd);
  TestMachine tm;
  tm.WriteProgram(tm.root() + "/TALMERO/talmero");
  // Written whole first, then the second large amount goes in behind the
  // sums' back.
  WriteSampleSet(tm.files(), set);
  auto accs = tm.ReadFile(kTransactionsFile);
  // The odd transaction again, third in SetWith, so that both large amounts meet in account 6,
  // category 9 and June.
  TransactionRecord more = set.transactions[2];
  const auto packed = PackTransaction(more);
  accs.insert(accs.end(), packed.begin(), packed.end());
  // LastRecord counts the header and the added record: 6 + 2 = 8. Without this the new record
  // would lie behind the end and be ignored.
  PutInt16(accs, 0, static_cast<int>(set.transactions.size()) + 2);
  tm.WriteFile(kTransactionsFile, accs);

  const CheckReport report = CheckAccounts(tm.files());
  for (const char* rule : {rule::kCurrentBalances, rule::kCategoryTotals, rule::kMonthlyTotals}) {
    ASSERT_EQ(report.Of(rule).size(), 1u) << rule;
    // The same rules name recount when a total is merely wrong; here running it could not help, so
    // no utility may be named.
    EXPECT_EQ(report.Of(rule).front()->repair, Repair::kNone) << FormatFailure(*report.Of(rule).front());
  }
  // Read before the run, to show below that recount wrote no part of its sums.
  const auto bals = tm.ReadFile(kBalancesFile);
  tm.keys().Type("2\r");
  EXPECT_NE(RunRecount(tm.machine()), 0);
  EXPECT_NE(tm.errors().find("the current balance of account 6 adds up to more than an amount can hold"),
            std::string::npos)
      << tm.errors();
  EXPECT_EQ(tm.ReadFile(kBalancesFile), bals);
}


// Every entry below the accounts directory with its bytes and its times.
struct Entry {
  std::vector<std::uint8_t> bytes;
  // Time of last change in nanoseconds, so that a file written again with the same bytes still
  // shows as changed. The time of last reading is left out, since check and the dry run do read
  // the files.
  std::int64_t mtime_ns = 0;
  unsigned mode = 0;
  bool operator==(const Entry&) const = default;
};
// Maps each path, relative to the directory, to its state. Paths in subdirectories contain a
// slash, which ExpectRepaired uses to tell them apart.
std::map<std::string, Entry> EverythingIn(const std::string& directory) {
  std::map<std::string, Entry> found;
  // lstat looks at a link itself, not at what it points to. If it fails, the fields stay zero.
  auto stat_of = [](const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
  };
  const struct stat top = stat_of(directory);
  // The directory itself counts too: a temporary file made and removed again leaves no entry, but
  // it changes the directory's time.
  found["."] = {{}, top.st_mtim.tv_sec * 1'000'000'000 + top.st_mtim.tv_nsec, top.st_mode};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    const struct stat st = stat_of(entry.path());
    Entry e{{}, st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec, st.st_mode};
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      e.bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    found[std::filesystem::relative(entry.path(), directory).string()] = std::move(e);
  }
  return found;
}

// What a run of repair gave back: its exit status and what it printed on each stream.
struct Said {
  int status;
  std::string out, err;
};
Said RunRepair(TestMachine& tm, bool dry_run) {
  std::ostringstream out, err;
  std::vector<std::string> args = {tm.accounts()};
  if (dry_run) args.push_back("--dry-run");
  const int status = RepairCommand(tm.files(), {tm.settings().snapshots, &tm.clock()}, args, out, err);
  // CheckAccounts looks in the current directory, so it is set back to the accounts wherever the
  // command left it.
  tm.files().ChangeDirectory(tm.accounts());
  return {status, out.str(), err.str()};
}

// The lines of what the repairs did, without the dry run's heading and the
// snapshot's line: a dry run must tell what the repair then does.
std::string RepairLines(const std::string& said) {
  // Drops lines by how they start. The indented lines below the "check" heading are kept, so the
  // two runs must also agree on the result of the check at the end.
  std::istringstream in(said);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.rfind("Dry run:", 0) != 0 && line.rfind("The files as they were", 0) != 0 &&
        line.rfind("check", 0) != 0)
      kept += line + "\n";
  return kept;
}

// repair on a damaged set: the dry run changes nothing (not a byte, not a
// time) and tells exactly what the repair then does; afterwards every rule
// that a utility repairs holds, and restore gives the damaged set back.
void ExpectRepaired(TestMachine& tm) {
  // Taken before anything else runs, so the comparison after the dry run covers CheckAccounts as
  // well.
  const auto before = EverythingIn(tm.accounts());
  const CheckReport damaged = CheckAccounts(tm.files());
  const Said dry = RunRepair(tm, true);
  EXPECT_TRUE(EverythingIn(tm.accounts()) == before) << "the dry run changed something";
  // Status 2 means that repair did not run at all; the comparisons below would then say nothing.
  ASSERT_NE(dry.status, 2) << dry.err;
  const Said real = RunRepair(tm, false);
  ASSERT_NE(real.status, 2) << real.err;
  EXPECT_EQ(RepairLines(real.out), RepairLines(dry.out)) << dry.out;
  EXPECT_EQ(real.status, dry.status) << real.out;
  const CheckReport after = CheckAccounts(tm.files());
  // The status must agree with a fresh check of the files on disk, not only with what repair
  // reported.
  EXPECT_EQ(real.status, after.passed() ? 0 : 1);
  for (const RuleFailure& failure : after.failures)
    EXPECT_TRUE(failure.repair == Repair::kNone || failure.repair == Repair::kAmend) << FormatFailure(failure);
  // What remains is named as check names it.
  for (const RuleFailure& failure : after.failures)
    EXPECT_NE(real.out.find(FormatFailure(failure)), std::string::npos) << real.out;
  // A snapshot is expected only where some failure is for recount, rebuild or reorder. With
  // nothing but faults for the user, repair replaces no file and there is nothing to restore.
  if (!damaged.passed() && !damaged.failures.empty() &&
      std::any_of(damaged.failures.begin(), damaged.failures.end(),
                  [](const RuleFailure& f) { return f.repair != Repair::kNone && f.repair != Repair::kAmend; })) {
    EXPECT_NE(real.out.find("kept in the snapshot"), std::string::npos) << real.out;
    std::ostringstream out, err;
    EXPECT_EQ(RestoreCommand(tm.files(), {20, &tm.clock()}, {tm.accounts(), "--force"}, out, err), 0) << err.str();
    tm.files().ChangeDirectory(tm.accounts());
    // Only files directly in the accounts directory are compared, and by their bytes alone:
    // restoring writes them anew, so their times may differ.
    for (const auto& [name, entry] : before)
      if (name.find('/') == std::string::npos && std::filesystem::is_regular_file(tm.Path(name))) {
        EXPECT_EQ(tm.ReadFile(name), entry.bytes) << name;
      }
  }
}

TEST(RepairCommandTest, OnEachDamagedSetTheDryRunTellsWhatRepairDoesAndCheckThenHolds) {
  for (const Odd& odd : kOdd) {
    for (Utility utility : {Utility::kRecount, Utility::kRebuild, Utility::kReorder}) {
      // The number is the utility's place in the enum: 0 recount, 1 rebuild, 2 reorder.
      SCOPED_TRACE(std::string(odd.what) + ", spoilt for " + std::to_string(static_cast<int>(utility)));
      TestMachine tm;
      WriteSampleSet(tm.files(), SetWith(odd));
      Spoil(tm, utility);
      ExpectRepaired(tm);
    }
  }
  // The same samples as in the utilities' test above, but here one run of repair has to deal with
  // all that is wrong at once.
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("damaged transactions, seed " + std::to_string(seed));
    const testing::SampleFiles sample = testing::MakeSample(
        {.transactions = 300, .order = testing::SampleOrder::kRandom, .seed = seed, .dates = 40, .damaged = true});
    TestMachine tm;
    WriteSampleSet(tm.files(), GeneratedSet(50, seed));
    tm.WriteFile(kTransactionsFile, sample.accs);
    tm.WriteFile(kChequesFile, sample.chqnos);
    ExpectRepaired(tm);
  }
}

TEST(RepairCommandTest, EachFaultAroundTheTransactionsIsRepaired) {
  for (const auto& c : FaultCases()) {
    SCOPED_TRACE(c.what);
    TestMachine tm;
    WriteSampleSet(tm.files(), GeneratedSet(30, 11));
    // The cases' own utility and repair are not used here: repair must find out by itself what to
    // run.
    c.spoil(tm);
    ExpectRepaired(tm);
  }
}

// The dry run's lines for a set spoilt in known ways.
TEST(RepairCommandTest, TheDryRunNamesBalancesRecordsAndIndexFiles) {
  TestMachine tm;
  WriteSampleSet(tm.files(), SetWith(kOdd[18]));  // no category: nothing the user has to correct
  // The two kinds of damage touch different files, so neither undoes the other, and the second
  // removes index files too. All three repairs have work to do.
  Spoil(tm, Utility::kRecount);
  Spoil(tm, Utility::kReorder);
  const Said dry = RunRepair(tm, true);
  EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
  // By date the old records come in the order 6, 2, 3, 5, 4, so record 5 keeps its place and is
  // not listed. The 9 index entries are five for accounts and four for categories, as one
  // transaction has none. The 19 files that differ are the 16 removed and those of accounts 2, 3
  // and 5, whose record numbers change. Account 1 comes to 10.00 + 100.00 - 3.00 = 107.00.
  for (const char* expected : {
           "Dry run: nothing is written. What repair would change, rule by rule:\n",
           "reorder (cheques):\n",
           "  accs.dta record 7 removed (deleted, amount 0): 150690 \"Entry\" 0.00\n",
           "  accs.dta records 2 to 3 become records 3 to 4\n  accs.dta record 4 becomes record 6\n"
           "  accs.dta record 6 becomes record 2\n",
           "  accs.dta written again: 5 transactions, 1 removed, in date order with the linked pairs side by side\n",
           "  chqnos.dta written again: 1 outstanding cheque before, 0 after, pointing at the new record numbers\n",
           "  index files written: 44, with 9 entries; 19 of them differ from what was there: Typ1.IND ",
           "recount (current-balances, category-totals, monthly-totals):\n",
           "  bals.dta record 45, current balance of account 1 (Heading 1): 0.0077 -> 107.00\n",
           "  anals.dta record 91, April, category 1 (Heading 15): 0.00 -> 100.00\n",
           "check, as the set would then be:\n  All ",
       })
    EXPECT_NE(dry.out.find(expected), std::string::npos) << expected << "\n" << dry.out;
  // Nothing to do: said so, status 0.
  ASSERT_EQ(RunRepair(tm, false).status, 0);
  // A second run on the repaired set: repairing must leave nothing for itself to do again.
  const Said again = RunRepair(tm, false);
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("Nothing for a utility to repair.\n"), std::string::npos) << again.out;
}

}  // namespace
}  // namespace talmero
