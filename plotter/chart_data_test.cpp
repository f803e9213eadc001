/*
 * Checks the chart tables against small data files built byte by byte on a test machine. The
 * helpers make records for amounts, assets and asset categories; the fixture writes a full set of
 * account files and loads them into its tables. The tests cover fiscal order and signs,
 * single-precision sums, absent and short files, the asset register's length, and the text of
 * amounts. Asset totals are filled in by the accounts half, so the tests that check them write
 * account files as well and load both halves in order.
 */
#include "plotter/chart_data.h"

#include <gtest/gtest.h>

#include <map>

#include "common/balance_files.h"
#include "common/bytes.h"
#include "platform/error.h"
#include "platform/testing/test_machine.h"

namespace talmero {
namespace {

using testing::TestMachine;

// Keys are record numbers from 1; a record without a key holds a zero amount, and a key above the
// record count is ignored. The values must be ones Amount can represent, since the result of
// FromDouble is dereferenced unchecked.
std::vector<std::uint8_t> AmountFile(int records, const std::map<int, double>& amounts) {
  std::vector<std::uint8_t> bytes;
  for (int n = 1; n <= records; ++n) {
    const auto it = amounts.find(n);
    const Amount amount = it == amounts.end() ? Amount() : *Amount::FromDouble(it->second);
    const AmountRecord record = PackAmountRecord(amount);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Offsets count from 0: the category at byte 2 and the three values at 62, 70 and 78, the last
// ending with byte 85 of an 86-byte record. The filler is 'x' rather than zero, so a read from a
// wrong offset would not pass for an empty field.
std::vector<std::uint8_t> Asset(int category, double cost, double replacement, double today) {
  std::vector<std::uint8_t> record(kAssetRecordLength, 'x');  // bytes the charts do not read
  PutInt16(record, 2, category);
  PutDouble(record, 62, cost);
  PutDouble(record, 70, replacement);
  PutDouble(record, 78, today);
  return record;
}

std::vector<std::uint8_t> Concat(const std::vector<std::vector<std::uint8_t>>& parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Asset categories: 1 "Furniture", 2 blank, 3 "Cars", 4 nineteen zero bytes,
// 5 "Pictures"; 6 to 20 absent (the file holds five records).
std::vector<std::uint8_t> Categories() {
  // Starts as spaces, which is what leaves category 2 with a blank name.
  std::vector<std::uint8_t> bytes(5 * kAssetCategoryRecordLength, ' ');
  PutText(bytes, 0, 19, "Furniture");
  PutText(bytes, 40, 19, "Cars");
  // Clears the 19 name bytes of the fourth record, 60 to 78, and leaves byte 79 for the letter set
  // below.
  std::fill(bytes.begin() + 60, bytes.begin() + 79, 0);
  PutText(bytes, 80, 19, "Pictures");
  // The twentieth byte of each record gets a letter. It lies outside the 19-character name, so a
  // name read one byte too long would show it.
  for (int k = 0; k < 5; ++k) bytes[static_cast<std::size_t>(k * 20 + 19)] = static_cast<std::uint8_t>('A' + k);
  return bytes;
}

class ChartDataTest : public ::testing::Test {
 protected:
  // The two maps are keyed differently: totals by category number, analysis by record number,
  // which callers get from AnalysisRecord.
  void WriteAccounts(const std::map<int, double>& totals, const std::map<int, double>& analysis) {
    std::vector<std::uint8_t> heads(kHeadings * kHeadingLength, ' ');
    // Category c has heading record c + 14, which starts at byte (c + 13) * kHeadingLength because
    // offsets count from 0.
    for (int c = 1; c <= kCategories; ++c)
      PutText(heads, static_cast<std::size_t>((c + 13) * kHeadingLength), kHeadingLength, "Category " + std::to_string(c));
    // The loader asks for "heads.dat" in small letters, so these tests also depend on file names
    // being matched without regard to case.
    tm.WriteFile("HEADS.dat", heads);
    std::map<int, double> records;
    // Moves from category to record number: category 1 is record 15 of the balances.
    for (auto [c, v] : totals) records[c + 14] = v;
    tm.WriteFile("bals.dta", AmountFile(kBalanceRecords, records));
    tm.WriteFile("anals.dta", AmountFile(kAnalysisRecords, analysis));
  }
  // Loads the accounts half by itself, so the asset tables and their totals stay at zero unless a
  // test loads the assets first.
  void Load() { LoadChartData(tm.files(), t, ChartDataHalf::kAccounts); }
  TestMachine tm;
  ChartTables t;
};

TEST_F(ChartDataTest, FiscalOrderSignsAndMagnitudes) {
  // Record 1 is January of category 1, record 91 April of category 1.
  // Category 2 has a refund month (March, -40); category 8 (expenditure)
  // spends in April and has a refund in February; category 9 has a positive
  // year total (more refunds than spending).
  WriteAccounts({{1, 1200}, {2, -15.5}, {8, -300.25}, {9, 12}},
                {{AnalysisRecord(1, 1), 100},
                 {AnalysisRecord(4, 1), 200},
                 {AnalysisRecord(3, 2), -40},
                 {AnalysisRecord(4, 8), -300},
                 {AnalysisRecord(2, 8), 25},
                 {AnalysisRecord(4, 9), 12}});
  Load();

  EXPECT_EQ(t.MonthNames(1), "April");
  EXPECT_EQ(t.MonthNames(10), "January");
  EXPECT_EQ(t.MonthNames(12), "March");
  for (int p = 1; p <= 12; ++p) EXPECT_EQ(FiscalMonth(p), p <= 9 ? p + 3 : p - 9);

  EXPECT_EQ(t.MonthlyIncome(10), 100.0f);  // January
  EXPECT_EQ(t.MonthlyIncome(1), 200.0f);   // April
  EXPECT_EQ(t.MonthlyIncome(12), -40.0f);  // March: the refund lowers it
  // Category 8 spends 300 and category 9 gets 12 back in the same month, so the refund is netted
  // off.
  EXPECT_EQ(t.MonthlyExpense(1), 300.0f - 12.0f);
  EXPECT_EQ(t.MonthlyExpense(11), -25.0f);  // February: a refund shows negative
  EXPECT_EQ(t.MonthAnalysis(1, 1), 100.0f);
  EXPECT_EQ(t.MonthAnalysis(4, 8), -300.0f);

  EXPECT_EQ(t.CategoryNames(1), "Category 1" + std::string(10, ' '));
  EXPECT_EQ(t.IncomeNames(6), t.CategoryNames(6));
  EXPECT_EQ(t.ExpenseNames(1), t.CategoryNames(7));
  EXPECT_EQ(t.ExpenseNames(24), t.CategoryNames(30));

  EXPECT_EQ(t.CategoryTotals(2), -15.5f);
  EXPECT_EQ(t.IncomeTotals(2), 15.5f);
  EXPECT_EQ(t.CategoryTotals(8), -300.25f);
  EXPECT_EQ(t.ExpenseTotals(2), 300.25f);
  EXPECT_EQ(t.ExpenseTotals(3), 12.0f);  // category 9, positive, stays positive
  // 1200 + 15.5: the negative income category counts by its magnitude. The expense total is
  // likewise 300.25 + 12.
  EXPECT_EQ(t.TotalIncome, 1215.5f);
  EXPECT_EQ(t.TotalExpense, 312.25f);

  // February's refund of 25 counts as positive here, although MonthlyExpense shows the same month
  // as -25.
  BuildCategoryMonths(t, 8);
  EXPECT_EQ(t.CategoryMonths(1), 300.0f);
  EXPECT_EQ(t.CategoryMonths(11), 25.0f);
  EXPECT_EQ(t.CategoryMonthsSum, 325.0f);
}

TEST_F(ChartDataTest, SumsAreHeldInSinglePrecisionInIndexOrder) {
  // 2^24 + 1 + 1 in single precision, adding in order, stays 2^24: each 1 is
  // lost on its own. A wider sum would give 2^24 + 2.
  WriteAccounts({{1, 16777216}, {2, 1}, {3, 1}, {7, -1}, {8, -16777216}},
                {{AnalysisRecord(4, 1), 16777216}, {AnalysisRecord(4, 2), 1}, {AnalysisRecord(4, 3), 1},
                 {AnalysisRecord(5, 1), 1}, {AnalysisRecord(5, 2), 1}, {AnalysisRecord(5, 3), 16777216}});
  Load();
  EXPECT_EQ(t.MonthlyIncome(1), 16777216.0f);
  // 2^24 + 2 is even and so has an exact float, unlike 2^24 + 1. The same three amounts as in
  // April therefore give a different sum in another order.
  EXPECT_EQ(t.MonthlyIncome(2), 16777218.0f);  // 1 + 1 first, then 2^24
  EXPECT_EQ(t.TotalIncome, 16777216.0f);
  EXPECT_EQ(t.TotalExpense, 16777216.0f);  // 1 first, then 2^24: the 1 is lost
}

TEST_F(ChartDataTest, AbsentAccountFilesEndTheRun) {
  // Writes a complete set on the fixture's machine, from which each pass copies two files and
  // leaves out the third. Every one of the three must be missed on its own.
  WriteAccounts({}, {});
  for (const char* name : {"HEADS.dat", "bals.dta", "anals.dta"}) {
    TestMachine fresh;
    for (const char* other : {"HEADS.dat", "bals.dta", "anals.dta"})
      if (std::string(other) != name) fresh.WriteFile(other, tm.ReadFile(other));
    ChartTables tables;
    EXPECT_THROW(LoadChartData(fresh.files(), tables, ChartDataHalf::kAccounts), PlatformError) << name;
  }
  // Short files read as zeros beyond their end.
  tm.WriteFile("bals.dta", AmountFile(20, {{15, 7}}));
  // An empty file still opens, unlike an absent one, so the load goes through.
  tm.WriteFile("anals.dta", "");
  tm.WriteFile("HEADS.dat", "");
  Load();
  EXPECT_EQ(t.CategoryTotals(1), 7.0f);
  // Category 7 is record 21, just past the 20 records written, while category 1 in record 15 is
  // still read.
  EXPECT_EQ(t.CategoryTotals(7), 0.0f);
  EXPECT_EQ(t.MonthlyIncome(1), 0.0f);
  // Names past the end are zero bytes, not the spaces that pad a stored heading.
  EXPECT_EQ(t.CategoryNames(3), std::string(20, '\0'));
}

TEST_F(ChartDataTest, AssetSums) {
  tm.WriteFile("categs.dat", Categories());
  tm.WriteFile("assets.dat", Concat({
                                 Asset(1, 850, 1200, 600),
                                 Asset(3, 7600, 9200, 4300),
                                 Asset(0, 300, 350, 200),     // no category
                                 Asset(21, 5, 5, 5),          // beyond the 20 categories
                                 Asset(2, 10, 10, 10),        // category with a blank name
                                 Asset(4, 20, 20, 20),        // category named by zero bytes
                                 Asset(1, 640.5, 900, 300),
                                 Asset(-1, 1, 1, 1),
                                 Asset(7, 1, 1, 1),           // beyond the records of categs.dat
                             }));
  // The accounts may be blank, but their files must exist: the accounts half opens them before it
  // forms the asset totals checked below.
  WriteAccounts({}, {});
  LoadChartData(tm.files(), t, ChartDataHalf::kAssets);
  LoadChartData(tm.files(), t, ChartDataHalf::kAccounts);
  EXPECT_EQ(t.AssetCategoryNames(1), "Furniture" + std::string(10, ' '));
  EXPECT_EQ(t.AssetCategoryNames(2), std::string(19, ' '));
  EXPECT_EQ(t.AssetCategoryNames(20), std::string(19, '\0'));
  // 850 + 640.5, from two assets that are not next to each other in the register.
  EXPECT_EQ(t.AssetCost(1), 1490.5f);
  EXPECT_EQ(t.AssetReplacement(1), 2100.0f);
  EXPECT_EQ(t.AssetToday(3), 4300.0f);
  // Assets were written for 2, 4 and 7, whose names are blank or zero bytes, and must be dropped.
  // Category 5 has a name but no assets.
  for (int k : {2, 4, 5, 6, 7, 20}) EXPECT_EQ(t.AssetCost(k), 0.0f) << k;
  // Categories 1 and 3 alone contribute, so an asset dropped from its category must not reappear
  // in the total.
  EXPECT_EQ(t.TotalAssetCost, 1490.5f + 7600.0f);
  EXPECT_EQ(t.TotalReplacement, 2100.0f + 9200.0f);
  EXPECT_EQ(t.TotalToday, 900.0f + 4300.0f);
}

TEST_F(ChartDataTest, AssetRegisterLength) {
  WriteAccounts({}, {});
  tm.WriteFile("categs.dat", Categories());
  // Costs of 1, 2 and 4 show which records were counted: category 1 gives 3 when both its assets
  // are read, and category 3 gives 4 when the last one is.
  const auto three = Concat({Asset(1, 1, 10, 100), Asset(1, 2, 20, 200), Asset(3, 4, 40, 400)});
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // The expected values follow from 86-byte records. 215 bytes are exactly 2.5 records and round
    // to the even 2; 216 bytes round up to 3, but the third record stops before its values at byte
    // 62, so it adds nothing. At 257 bytes its cost is whole, while its today value has lost the
    // last byte and leaves the total at 300.
    float cost1, cost3, total_today;
  } cases[] = {
      {"258 bytes are three records", three, 3, 4, 700},
      {"an empty register", {}, 0, 0, 0},
      {"two and a half records count as two", std::vector<std::uint8_t>(three.begin(), three.begin() + 215), 3, 0, 300},
      {"two and a half and one byte count as three; the part record reads zero beyond the end",
       std::vector<std::uint8_t>(three.begin(), three.begin() + 216), 3, 0, 300},
      {"a byte short of three still counts three", std::vector<std::uint8_t>(three.begin(), three.end() - 1), 3, 4,
       300},
  };
  for (const auto& c : cases) {
    tm.WriteFile("assets.dat", c.bytes);
    // New tables for each case, so that no sum or name is carried over from the one before.
    ChartTables tables;
    LoadChartData(tm.files(), tables, ChartDataHalf::kAssets);
    LoadChartData(tm.files(), tables, ChartDataHalf::kAccounts);
    EXPECT_EQ(tables.AssetCost(1), c.cost1) << c.name;
    EXPECT_EQ(tables.AssetCost(3), c.cost3) << c.name;
    EXPECT_EQ(tables.TotalToday, c.total_today) << c.name;
  }
  // The rounding rule by itself, including exact halves, which the files above reach only at 2.5
  // records.
  EXPECT_EQ(RoundedRecordCount(258, 86), 3);
  EXPECT_EQ(RoundedRecordCount(43, 86), 0);   // half of one: to even
  EXPECT_EQ(RoundedRecordCount(129, 86), 2);  // one and a half: to even
  EXPECT_EQ(RoundedRecordCount(0, 86), 0);
}

TEST_F(ChartDataTest, AbsentAssetFiles) {
  // categs.dat is created empty; an absent assets.dat ends the run.
  EXPECT_THROW(LoadChartData(tm.files(), t, ChartDataHalf::kAssets), PlatformError);
  // The file is there although the load threw, because the categories are opened before the
  // register is found to be absent.
  EXPECT_TRUE(tm.FileExists("categs.dat"));
  EXPECT_TRUE(tm.ReadFile("categs.dat").empty());
  tm.WriteFile("assets.dat", Asset(1, 5, 5, 5));
  LoadChartData(tm.files(), t, ChartDataHalf::kAssets);
  EXPECT_EQ(t.AssetCost(1), 0.0f);  // category 1 has a name of zero bytes: not in use
}

// Covers both sides of the change to exponent form, 9999999 and 12345678, and values between -1
// and 0, which must lose their minus sign.
TEST(AmountTextTest, IntegerPartWithSignOrExponent) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {1234.99f, " 1234"}, {0.0f, " 0"},        {-0.0f, " 0"},          {0.75f, " 0"},
      {-0.75f, " 0"},      {-50.25f, "-50"},    {70.0f, " 70"},         {9999999.0f, " 9999999"},
      {-9999999.0f, "-9999999"},                {12345678.0f, " 1.234568E+07"},
      {-123456789.0f, "-1.234568E+08"},         {100000000.0f, " 1.000000E+08"},
      {3.0e38f, " 3.000000E+38"},
  };
  for (const auto& c : cases) EXPECT_EQ(AmountText(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace talmero
