/*
 * Writes the demo set of accounts to a test machine and checks that its files agree with one
 * another. The fixture decodes accs.dta once, and the tests treat those transactions as the source
 * from which balances, monthly analysis and index files are worked out again and compared. Record
 * 1 of accs.dta is the header, so transactions[i] is record i + 2 throughout. The last test stands
 * outside the fixture and checks that an option that does not fit is refused before a file is
 * written.
 */
#include "tools/demo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "common/balance_files.h"
#include "common/bytes.h"
#include "common/frame.h"
#include "common/transactions.h"
#include "platform/error.h"
#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::TestMachine;

// Recomputes every derived file of the demo set from accs.dta and compares.
class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DemoOptions options;
    // Fixed, so that the first test can foretell the stored password: d becomes i and o becomes t,
    // while the padding blanks stay blanks.
    options.scramble_offset = 5;
    WriteDemoAccounts(tm.files(), options);
    const auto accs = tm.ReadFile(kTransactionsFile);
    header = UnpackTransactionHeader(std::span(accs).subspan(0, kTransactionRecordLength));
    // LastRecord counts the header too: a value of 300 means 299 transactions, the first of them
    // one record length into the file.
    for (int n = 2; n <= header.LastRecord; ++n)
      transactions.push_back(UnpackTransaction(
          std::span(accs).subspan(static_cast<std::size_t>(n - 1) * kTransactionRecordLength, kTransactionRecordLength)));
  }
  TestMachine tm;
  TransactionHeader header;
  std::vector<TransactionRecord> transactions;
};

TEST_F(DemoTest, TransactionsAreAYearWithPairsDeletionsAndLateEntries) {
  EXPECT_EQ(tm.ReadFile(kTransactionsFile).size(), static_cast<std::size_t>(header.LastRecord) * 54);
  EXPECT_GE(transactions.size(), 250u);
  EXPECT_LE(transactions.size(), 400u);
  EXPECT_EQ(std::string(header.Password.begin(), header.Password.end()), "ijrt    ");  // "demo" raised by 5
  int pairs = 0, deleted = 0, uncategorised = 0, out_of_order = 0;
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    const TransactionRecord& t = transactions[i];
    const int record = static_cast<int>(i) + 2;
    EXPECT_GE(t.Account, 1);
    EXPECT_LE(t.Account, 14);
    EXPECT_GE(t.Category, 0);
    EXPECT_LE(t.Category, 30);
    // The halves of a pair stand next to each other and name each other: record 10 holds link 11
    // and record 11 holds link 10. A pair is counted at its first half; the second takes the else
    // branch.
    if (t.Link == record + 1) {
      ++pairs;
      // Fatal, because the next lines read the element after this one.
      ASSERT_LT(i + 1, transactions.size());
      EXPECT_EQ(transactions[i + 1].Link, record);
      EXPECT_EQ((t.Amount + transactions[i + 1].Amount).units(), 0);
    } else if (t.Link != 0) {
      EXPECT_EQ(t.Link, record - 1) << record;
    }
    if (t.Amount.units() == 0) ++deleted;
    if (t.Category == 0) ++uncategorised;
    // SortKey is needed because the dates are day, month, year: as text "010590" would come before
    // "300490", although it is the later day.
    if (i > 0 && SortKey(t.Date) < SortKey(transactions[i - 1].Date)) ++out_of_order;
    const int month = std::stoi(t.Date.substr(2, 2));
    const int year = std::stoi(t.Date.substr(4, 2));
    EXPECT_TRUE((year == 90 && month >= 4) || (year == 91 && month <= 3)) << t.Date;
  }
  EXPECT_GT(pairs, 10);
  EXPECT_GE(deleted, 3);
  EXPECT_GT(uncategorised, pairs);
  EXPECT_GT(out_of_order, 3);
}

TEST_F(DemoTest, BalancesAnalysisAndIndexesAgreeWithTheTransactions) {
  RecordFile bals = tm.files().OpenRecords(kBalancesFile, OpenMode::kReadOnly, kAmountRecordLength);
  const Balances balances = ReadBalances(bals);
  RecordFile anals = tm.files().OpenRecords(kAnalysisFile, OpenMode::kReadOnly, kAmountRecordLength);
  const MonthlyAnalysis analysis = ReadAnalysis(anals);
  // 58 records of 10 bytes: 14 start balances, 30 category totals and 14 current balances. The
  // analysis below has 12 months of 30 categories, also 10 bytes each.
  EXPECT_EQ(tm.ReadFile(kBalancesFile).size(), 580u);
  EXPECT_EQ(tm.ReadFile(kAnalysisFile).size(), 3600u);

  std::array<Amount, 15> moved{};
  std::array<Amount, 31> totals{};
  MonthlyAnalysis months;
  std::map<std::string, std::vector<std::pair<int, std::string>>> expected;  // file -> (record, date)
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    const TransactionRecord& t = transactions[i];
    const int record = static_cast<int>(i) + 2;
    moved[static_cast<std::size_t>(t.Account)] += t.Amount;
    // Deleted transactions are expected in the indexes as well: their amount of 0 adds nothing to
    // the sums, but nothing here skips them.
    expected[AccountIndexName(t.Account)].push_back({record, t.Date});
    if (t.Category == 0) continue;
    totals[static_cast<std::size_t>(t.Category)] += t.Amount;
    months.At(std::stoi(t.Date.substr(2, 2)), t.Category) += t.Amount;
    expected[CategoryIndexName(t.Category)].push_back({record, t.Date});
  }
  for (int a = 1; a <= 14; ++a)
    EXPECT_EQ(balances.CurrentOf(a), balances.StartOf(a) + moved[static_cast<std::size_t>(a)]) << a;
  for (int c = 1; c <= 30; ++c) EXPECT_EQ(balances.TotalOf(c), totals[static_cast<std::size_t>(c)]) << c;
  for (int m = 1; m <= 12; ++m)
    for (int c = 1; c <= 30; ++c) EXPECT_EQ(analysis.At(m, c), months.At(m, c)) << m << "/" << c;

  std::set<std::string> names;
  for (int n = 1; n <= 14; ++n) names.insert(AccountIndexName(n));
  for (int n = 1; n <= 30; ++n) names.insert(CategoryIndexName(n));
  std::set<std::string> present;
  for (const std::string& name : tm.files().ListFiles(".")) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    // The extension is matched in either case, but the name is kept as listed, so the comparison
    // below still checks its spelling.
    if (lower.size() > 4 && lower.substr(lower.size() - 4) == ".ind") present.insert(name);
  }
  EXPECT_EQ(present, names);
  for (const std::string& name : names) {
    const auto bytes = tm.ReadFile(name);
    auto entries = expected[name];
    // An index without entries is 4 bytes long, not a full head of 10: the number 1, low byte
    // first, and two blanks.
    if (entries.empty()) {
      EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 0, ' ', ' '})) << name;
      continue;
    }
    // Seven entries make 80 bytes, and the head then holds 8. Fatal, as the reads below rely on
    // this size.
    ASSERT_EQ(bytes.size(), (entries.size() + 1) * 10) << name;
    const IndexEntry head = UnpackIndexEntry(std::span(bytes).subspan(0, 10));
    EXPECT_EQ(head.TransactionNo, static_cast<int>(entries.size()) + 1) << name;
    EXPECT_EQ(head.Date, entries.back().second) << name;  // the entry appended last
    // Sorted only now, since the head's date was compared with the entries in record order.
    // Stable, so entries of one date stay in that order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& x, const auto& y) { return SortKey(x.second) < SortKey(y.second); });
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const IndexEntry entry = UnpackIndexEntry(std::span(bytes).subspan((e + 1) * 10, 10));
      EXPECT_EQ(entry.TransactionNo, entries[e].first) << name << " entry " << e;
      EXPECT_EQ(entry.Date, entries[e].second) << name << " entry " << e;
    }
  }
}

TEST_F(DemoTest, ChequesSettingsYearAndAssets) {
  const auto cheques = tm.ReadFile(kChequesFile);
  const int last = GetInt16(cheques, 0);
  EXPECT_GE(last, 3);
  EXPECT_EQ(cheques.size(), static_cast<std::size_t>(last) * 10);
  for (int n = 2; n <= last; ++n) {
    const ChequeEntry entry = UnpackCheque(std::span(cheques).subspan(static_cast<std::size_t>(n - 1) * 10, 10));
    // Fatal bounds, because the number picks an element below: record 2 is transactions[0].
    ASSERT_GE(entry.TransactionNo, 2);
    ASSERT_LE(entry.TransactionNo, header.LastRecord);
    EXPECT_LT(transactions[static_cast<std::size_t>(entry.TransactionNo - 2)].Amount.units(), 0);
  }
  Context context(tm.machine());
  ReadSettings(context);
  EXPECT_EQ(context.ProgramPath, "C:\\TALMERO\\");
  // Only the low three bits count: foreground 9 on background 1 would fail, as 9 & 7 is 1.
  EXPECT_NE(context.Settings.NormalFore & 7, context.Settings.NormalBack);
  EXPECT_EQ(tm.ReadText(kYearFile), "1990/91  010490   ");
  EXPECT_EQ(tm.ReadFile(kHeadingsFile).size(), 44u * 20);
  EXPECT_EQ(tm.ReadFile("categs.dat").size(), 400u);
  EXPECT_EQ(tm.ReadFile("assets.dat").size() % 86, 0u);
  EXPECT_GT(tm.ReadFile("assets.dat").size(), 86u * 5);
}

TEST(DemoOptionsTest, AProgramDirectoryLongerThanTheFieldIsRefused) {
  TestMachine tm;
  DemoOptions options;
  options.program_dir = std::string(41, 'x');
  EXPECT_THROW(WriteDemoAccounts(tm.files(), options), PlatformError);
  // Catching the exception is not enough: the refusal must also leave no file behind.
  EXPECT_TRUE(tm.files().ListFiles(".").empty());
}

}  // namespace
}  // namespace talmero
