/*
 * Reads the account and asset files into ChartTables and derives the sums the charts plot. Loading
 * runs in two halves: the asset half leaves sums by category, and the accounts half adds those
 * into the asset totals, so it has to come second. BuildCategoryMonths then works from the loaded
 * monthly analysis without touching a file. Running sums are kept in float, so the order of the
 * additions is part of the result.
 */
#include "plotter/chart_data.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "common/balance_files.h"
#include "common/bytes.h"
#include "common/settings.h"
#include "platform/error.h"
#include "platform/exact_maths.h"

namespace talmero {

namespace {

// In fiscal order, and so tied to FiscalMonth: position 10 is "January" here and FiscalMonth(10)
// is 1. Changing one without the other would put names over the wrong figures.
constexpr std::array<const char*, 12> kMonthNames = {"April",   "May",      "June",     "July",
                                                     "August",  "September", "October", "November",
                                                     "December", "January", "February", "March"};

float Single(Amount amount) { return static_cast<float>(amount.ToDouble()); }

// A double added to a single-precision running sum: the addition is made in
// double precision and the result held in single precision again.
void AddInto(float& sum, double value) { sum = static_cast<float>(static_cast<double>(sum) + value); }


// Records first to last of a file, read at once, and each of them by its
// record number.
class Records {
 public:
  // The whole range is copied into memory here, so the caller can close the file before asking for
  // a record.
  Records(RecordFile& file, int first, int last)
      : first_(first), length_(file.record_length()), bytes_(RecordImage::ReadRange(file, first, last)) {}
  template <std::size_t Length>
  std::array<std::uint8_t, Length> Record(int n) const {
    std::array<std::uint8_t, Length> record{};
    // CopyRecord counts from 1 within the image, not within the file: with first_ 15, file record
    // 16 is record 2 of the image.
    CopyRecord(bytes_, length_, n - first_ + 1, record);
    return record;
  }

 private:
  int first_;
  int length_;
  std::vector<std::uint8_t> bytes_;
};

void LoadAssets(FileSystem& files, ChartTables& t) {
  {
    RecordFile categs = files.OpenRecords(kAssetCategoriesFile, OpenMode::kReadWrite, kAssetCategoryRecordLength);
    const AssetCategoriesFile categories = AssetCategoriesFile::Read(categs);
    categs.Close();
    for (int k = 1; k <= kAssetCategories; ++k)
      t.AssetCategoryNames(k) = categories.categories[static_cast<std::size_t>(k - 1)].AssetCategoryName;
  }

  // Cleared before adding, so that a second load into the same tables does not double the sums.
  for (int k = 1; k <= kAssetCategories; ++k) t.AssetCost(k) = t.AssetReplacement(k) = t.AssetToday(k) = 0;
  auto file = files.Open(kAssetsFile, OpenMode::kReadOnly);
  const AssetsFile stored = AssetsFile::Read(*file);
  file->Close();

  for (int k = 1; k <= kAssetCategories; ++k) {
    // Needs the names read above. Assets of an unused category are left out, and a category number
    // such as 0, -1 or 21 matches no k, so those assets are left out too.
    if (!AssetCategoryInUse(t.AssetCategoryNames(k))) continue;
    for (const AssetRecord& asset : stored.assets) {
      if (asset.AssetCategoryNo != k) continue;
      AddInto(t.AssetCost(k), asset.CostPrice);
      AddInto(t.AssetReplacement(k), asset.ReplacementCost);
      AddInto(t.AssetToday(k), asset.TodayValue);
    }
  }
}

void LoadAccounts(FileSystem& files, ChartTables& t) {
  for (int p = 1; p <= 12; ++p) t.MonthNames(p) = kMonthNames[static_cast<std::size_t>(p - 1)];
  // Each file's records in one read (zero bytes past its end), taken apart
  // in memory.
  {
    RecordFile heads = files.OpenRecords("heads.dat", OpenMode::kReadOnly, kHeadingLength);
    const Records names(heads, CategoryHeadingRecord(1), CategoryHeadingRecord(kCategories));
    heads.Close();
    for (int c = 1; c <= kCategories; ++c)
      t.CategoryNames(c) = GetText(names.Record<kHeadingLength>(CategoryHeadingRecord(c)), 0, kHeadingLength);
  }
  for (int c = 1; c <= 6; ++c) t.IncomeNames(c) = t.CategoryNames(c);
  for (int e = 1; e <= 24; ++e) t.ExpenseNames(e) = t.CategoryNames(e + 6);
  {
    RecordFile balances = files.OpenRecords(kBalancesFile, OpenMode::kReadOnly, kAmountRecordLength);
    const Records totals(balances, CategoryTotalRecord(1), CategoryTotalRecord(kCategories));
    balances.Close();
    for (int c = 1; c <= kCategories; ++c)
      t.CategoryTotals(c) = Single(UnpackAmountRecord(totals.Record<kAmountRecordLength>(CategoryTotalRecord(c))));
  }
  // Magnitudes are taken category by category, before adding: an income category at -15.5 raises
  // TotalIncome by 15.5 rather than lowering it.
  for (int c = 1; c <= 6; ++c) t.IncomeTotals(c) = std::fabs(t.CategoryTotals(c));
  for (int e = 1; e <= 24; ++e) t.ExpenseTotals(e) = std::fabs(t.CategoryTotals(e + 6));
  {
    RecordFile analysis = files.OpenRecords(kAnalysisFile, OpenMode::kReadOnly, kAmountRecordLength);
    const Records months(analysis, AnalysisRecord(1, 1), AnalysisRecord(12, kCategories));
    analysis.Close();
    for (int m = 1; m <= 12; ++m)
      for (int c = 1; c <= kCategories; ++c)
        t.MonthAnalysis(m, c) = Single(UnpackAmountRecord(months.Record<kAmountRecordLength>(AnalysisRecord(m, c))));
  }

  // Signs are kept here, unlike in the year totals, so a refund lowers its month. The year totals
  // come from the balances file and need not equal the sum of these months.
  for (int p = 1; p <= 12; ++p) {
    float sum = 0;
    for (int c = 1; c <= 6; ++c) sum += t.MonthAnalysis(FiscalMonth(p), c);
    t.MonthlyIncome(p) = sum;
  }
  for (int p = 1; p <= 12; ++p) {
    float sum = 0;
    for (int c = 7; c <= 30; ++c) sum += t.MonthAnalysis(FiscalMonth(p), c);
    // Spending is stored as negative: -300 and a refund of 12 sum to -288 and are shown as 288.
    t.MonthlyExpense(p) = -sum;
  }
  // Adds up what LoadAssets left in the tables; without that half these totals would not reflect
  // the register.
  t.TotalAssetCost = t.TotalReplacement = t.TotalToday = 0;
  for (int k = 1; k <= kAssetCategories; ++k) t.TotalAssetCost += t.AssetCost(k);
  for (int k = 1; k <= kAssetCategories; ++k) t.TotalReplacement += t.AssetReplacement(k);
  for (int k = 1; k <= kAssetCategories; ++k) t.TotalToday += t.AssetToday(k);
  t.TotalIncome = t.TotalExpense = 0;
  for (int c = 1; c <= 6; ++c) t.TotalIncome += t.IncomeTotals(c);
  for (int e = 1; e <= 24; ++e) t.TotalExpense += t.ExpenseTotals(e);
}

}  // namespace

std::string AmountText(float value) {
  // NaN and infinity are dealt with first, because neither can be converted to an integer below.
  if (std::isnan(value)) return " NaN";
  if (std::isinf(value)) return value < 0 ? "-INF" : " INF";
  const double whole = std::trunc(static_cast<double>(value));
  // The sign is taken after truncation, so -0.75 becomes " 0" and not "-0".
  const std::string sign = whole < 0 ? "-" : " ";
  const double magnitude = std::fabs(whole);
  char digits[40];
  // Below 1e7 the value has at most seven digits and fits the integer type. 9999999 is written out
  // in full, while 12345678 goes on to the exponent form.
  if (magnitude < 1e7) {
    const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(magnitude));
    return sign + std::string(digits, result.ptr);
  }
  std::string text = ScientificText(magnitude, 6);
  for (char& ch : text)
    if (ch == 'e') ch = 'E';
  return sign + text;
}

void LoadChartData(FileSystem& files, ChartTables& tables, ChartDataHalf half) {
  if (half == ChartDataHalf::kAssets)
    LoadAssets(files, tables);
  else
    LoadAccounts(files, tables);
}

// Expects the accounts half to be loaded and a category from 1 to 30, which is not checked.
// Refunds add to the sum: months of -300 and 25 give 325, not 275.
void BuildCategoryMonths(ChartTables& t, int category) {
  t.CategoryMonthsSum = 0;
  for (int p = 1; p <= 12; ++p) {
    t.CategoryMonths(p) = std::fabs(t.MonthAnalysis(FiscalMonth(p), category));
    t.CategoryMonthsSum += t.CategoryMonths(p);
  }
}

}  // namespace talmero
